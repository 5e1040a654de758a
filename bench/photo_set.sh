# Sourced by the benchmarks: make_photo_set DIR makes the shared set of twelve 5120x3200 (16 MP)
# JPEG photos in DIR (once), the wallpapers of Debian's plasma-workspace-wallpapers enlarged by
# ImageMagick (/usr/bin/convert: /usr/local/bin/convert may be a stand-in), with camera metadata
# written by exiftool; two of the twelve are portrait shots turned by their tag.
make_photo_set() {
    local dir=$1
    if [ "$(ls "$dir"/*.jpg 2>/dev/null | wc -l)" -ge 12 ]; then return; fi
    mkdir -p "$dir"
    local wallpapers=/usr/share/wallpapers
    local names=(Autumn BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf
                 Grey Kite OneStandsOut Path summer_1am)
    local i=0
    for name in "${names[@]}"; do
        i=$((i + 1))
        local src=$wallpapers/$name/contents/images/2560x1600.jpg
        local out=$dir/$(printf "IMG_%04d.jpg" "$i")
        /usr/bin/convert "$src" -strip -resize 5120x3200! -quality 92 -sampling-factor 2x2 "$out"
        local orientation=1
        [ $((i % 6)) -eq 0 ] && orientation=6
        exiftool -q -q -overwrite_original -n \
            -Make="Canon" -Model="Canon EOS 5D Mark IV" -LensModel="EF24-105mm f/4L IS II USM" \
            -DateTimeOriginal="2024:06:$(printf %02d "$i") 10:15:30" \
            -CreateDate="2024:06:$(printf %02d "$i") 10:15:30" \
            -ExposureTime=0.004 -FNumber=8 -ISO=200 -FocalLength=50 -ExposureProgram=3 \
            -MeteringMode=5 -Flash=16 -WhiteBalance=0 -ColorSpace=1 \
            -Artist="Bench Photographer" -Copyright="CC0" -Software="bench" \
            -GPSLatitude=48.137 -GPSLatitudeRef=N -GPSLongitude=11.575 -GPSLongitudeRef=E \
            -Orientation=$orientation -XResolution=300 -YResolution=300 -ResolutionUnit=2 \
            "$out"
    done
}
