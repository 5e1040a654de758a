#!/usr/bin/env bash
# Metadata fidelity of the per-image road against vipsthumbnail's on the same photos: for each
# output, the tags of its source that are lost, changed or that draw new `exiftool -validate`
# warnings (bench/tag_diff.pl says what is compared and what is left out by design).
#
#   bench/fidelity.sh [-v] [-p BINARY] [-b BINARY] [FILE...]
#
# Without files it measures two sets: the photo set of bench/road.sh with the metadata that
# photographers' editors add on top of a camera's (XMP copies of EXIF tags, lists, language
# alternatives, raw-converter settings, IPTC, rationals, Flash, line breaks, an empty value),
# and the 2560x1600 wallpaper photos of plasma-workspace-wallpapers as shipped, their tags as
# the cameras and editors wrote them. -v lists every lost and changed tag. Installs its peers
# itself.
#
# -p takes the program under test from BINARY (another build's quorvel, kv_decoder beside it)
# instead of building it from this checkout. -b runs another build of the program (BINARY) on
# the same files too, and compares each of our outputs with that build's, tag by tag: its
# tags that ours lost or changed, the tags only ours has, and our new validation warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
verbose=() program= baseline=
while getopts "vp:b:" opt; do
    case $opt in
        v) verbose=(-v) ;;
        p) program=$(realpath "$OPTARG") ;;
        b) baseline=$(realpath "$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

work=${BENCH_WORK:-/tmp/quorvel-bench}
mkdir -p "$work"

# The peer and the tools that make the input set: this benchmark's own set-up.
peers=(libvips-tools imagemagick plasma-workspace-wallpapers)
scripts/setup.sh "${peers[@]}"

source bench/program.sh
if [ -z "$program" ]; then
    build_release "$work/build" quorvel
    program=$work/build/application/quorvel
fi

# ---- The road under test ----------------------------------------------------------------
# run_road OUT FILE...: writes one JPEG per file into the folder OUT, fitted into 1500 x 1500
# at quality 60: the program's command line, with a home of its own whose settings choose OUT.
# BINARY, when set, is the build to run.
run_road() {
    local out=$1 home=$work/fidelity/home
    shift
    program_settings "$home" "$out" 1500 1500 60
    $(program_env "$home") "${BINARY:-$program}" "$@"
}
# ------------------------------------------------------------------------------------------

run_vips() {
    local out=$1
    shift
    vipsthumbnail -s 1500x1500 -o "$out/%s.jpg[Q=60]" "$@"
}

source bench/photo_set.sh

# The editors' layer, varied from photo to photo.
make_fidelity_set() {
    local dir=$1
    if [ "$(ls "$dir"/*.jpg 2>/dev/null | wc -l)" -ge 12 ]; then return; fi
    make_photo_set "$work/inputs"
    mkdir -p "$dir"
    local flashes=(0 1 5 7 8 9 13 16 24 25 31 65)
    local i=0
    for photo in "$work"/inputs/IMG_00*.jpg; do
        i=$((i + 1))
        local out=$dir/$(basename "$photo")
        cp "$photo" "$out"
        local day
        day=$(printf %02d "$i")
        local turned=()
        [ $((i % 6)) -eq 0 ] && turned=(-XMP-tiff:Orientation=6)
        local unit=$((i % 2 + 2))
        exiftool -q -q -overwrite_original -n \
            -ExifIFD:Flash="${flashes[i - 1]}" -ExifIFD:MaxApertureValue=4.97 \
            -ExifIFD:ExposureCompensation=-0.33 -ExifIFD:FocalPlaneXResolution=3648.12 \
            -ExifIFD:FocalPlaneYResolution=3651.58 -ExifIFD:FocalPlaneResolutionUnit=$unit \
            -ExifIFD:LensSpecification="24 105 4 4" -ExifIFD:BodySerialNumber="0312$day" \
            -ExifIFD:SubSecTimeOriginal="4$i" -ExifIFD:OffsetTimeOriginal=+02:00 \
            -ExifIFD:UserComment^= \
            -IFD0:ImageDescription="Frame $i"$'\n'"second line" \
            -GPS:GPSAltitude=512.3 -GPS:GPSAltitudeRef=0 -GPS:GPSTimeStamp=08:15:30 \
            -GPS:GPSDateStamp="2024:06:$day" \
            -JFIF:ResolutionUnit=$((i % 2 + 1)) -JFIF:XResolution=240 -JFIF:YResolution=240 \
            -XMP-dc:Title="Photo $i" -XMP-dc:Title-de="Foto $i" \
            -XMP-dc:Description="Taken on day $i."$'\n'"Edited twice." \
            -XMP-dc:Subject=Close-up -XMP-dc:Subject=Colors -XMP-dc:Subject="Kite, red" \
            -XMP-dc:Creator="Bench Photographer" -XMP-dc:Rights=CC0 \
            -XMP-photoshop:City=Munich -XMP-photoshop:Country=Germany \
            -XMP-crs:Version=15.0 -XMP-crs:Saturation=-19 -XMP-crs:Vibrance=10 \
            -XMP-crs:Exposure2012=0.35 -XMP-crs:WhiteBalance="As Shot" \
            -XMP-xmp:Rating=$((i % 5 + 1)) -XMP-xmp:Label=Green \
            -XMP-exif:DateTimeOriginal="2024:06:$day 10:15:30" \
            -XMP-tiff:Make=Canon -XMP-tiff:Model="Canon EOS 5D Mark IV" "${turned[@]}" \
            -XMP-aux:Lens="EF24-105mm f/4L IS II USM" -XMP-aux:SerialNumber="0312$day" \
            -IPTC:Keywords=Close-up -IPTC:Keywords=Colors -IPTC:City=Munich \
            -IPTC:Caption-Abstract="Frame $i"$'\n'"second line" -IPTC:By-line="Bench Photographer" \
            "$out"
    done
}

# The output of a source in a folder: the JPEG named after it.
output_of() {
    local folder=$1 base
    base=$(basename "${2%.*}")
    find "$folder" -maxdepth 1 -type f \( -name "$base.jpg" -o -name "${base}_*.jpg" \) | head -1
}

# measure SET FILE...: one line per tool for the files; with -b, one for the other build and
# one for our outputs against its outputs.
measure() {
    local set=$1
    shift
    echo "$set: $# files, fit into 1500x1500, JPEG quality 60;" \
        "load average $(cut -d" " -f1-3 /proc/loadavg)"
    printf "%-14s %7s %7s %8s %9s\n" tool files lost changed warnings
    local tools=(quorvel)
    [ -n "$baseline" ] && tools+=(baseline)
    tools+=(vipsthumbnail)
    for tool in "${tools[@]}"; do
        out=$work/fidelity/out/$tool
        rm -rf "$out"
        mkdir -p "$out"
        case $tool in
            quorvel) run_road "$out" "$@" >"$work/fidelity/$tool.log" 2>&1 || true ;;
            baseline) BINARY=$baseline run_road "$out" "$@" >"$work/fidelity/$tool.log" 2>&1 || true ;;
            *) run_vips "$out" "$@" >"$work/fidelity/$tool.log" 2>&1 || true ;;
        esac
        files=0 lost=0 changed=0 warnings=0
        for source in "$@"; do
            output=$(output_of "$out" "$source")
            if [ -z "$output" ]; then
                echo "$tool: no output for $source" >&2
                continue
            fi
            [ ${#verbose[@]} -gt 0 ] && echo "$tool: $(basename "$source")" >&2
            read -r l c w < <(perl bench/tag_diff.pl "${verbose[@]}" \
                kv_toolkit/kv/exif/deny_list.txt "$source" "$output")
            files=$((files + 1)) lost=$((lost + l)) changed=$((changed + c))
            warnings=$((warnings + w))
        done
        printf "%-14s %7d %7d %8d %9d\n" $tool $files $lost $changed $warnings
    done
    [ -n "$baseline" ] || return 0
    echo "quorvel's outputs against the other build's ($baseline):"
    printf "%-14s %7s %7s %8s %9s %7s\n" "" files lost changed warnings added
    files=0 lost=0 changed=0 warnings=0 added=0
    for source in "$@"; do
        ours=$(output_of "$work/fidelity/out/quorvel" "$source")
        theirs=$(output_of "$work/fidelity/out/baseline" "$source")
        if [ -z "$ours" ] || [ -z "$theirs" ]; then
            echo "against the other build: ${ours:-no output of ours}, ${theirs:-no output of" \
                "the other build} for $source" >&2
            continue
        fi
        [ ${#verbose[@]} -gt 0 ] && echo "quorvel against the other build: $(basename "$source")" >&2
        read -r l c w a < <(perl bench/tag_diff.pl "${verbose[@]}" -o \
            kv_toolkit/kv/exif/deny_list.txt "$theirs" "$ours")
        files=$((files + 1)) lost=$((lost + l)) changed=$((changed + c))
        warnings=$((warnings + w)) added=$((added + a))
    done
    printf "%-14s %7d %7d %8d %9d %7d\n" "quorvel" $files $lost $changed $warnings $added
}

if [ $# -gt 0 ]; then
    measure "given" "$@"
    exit 0
fi
make_fidelity_set "$work/fidelity/inputs"
measure "editors' tags" "$work"/fidelity/inputs/*.jpg
echo
# Each wallpaper is named after its folder: every one of them is called 2560x1600.jpg.
shipped=$work/fidelity/shipped
rm -rf "$shipped"
mkdir -p "$shipped"
for photo in /usr/share/wallpapers/*/contents/images/2560x1600.jpg; do
    name=${photo#/usr/share/wallpapers/}
    cp -p "$photo" "$shipped/${name%%/*}.jpg"
done
measure "wallpapers as shipped" "$shipped"/*.jpg
