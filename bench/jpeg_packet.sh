#!/usr/bin/env bash
# A JPEG's extended XMP on the program's road against the metadata tool's own copy of the
# source's tags: camera JPEGs (640 x 427, EXIF turned by 90 degrees, a thumbnail, IPTC) whose XMP
# goes on in extended XMP of a layout of bench/jpeg_packet.py to the size given, or JPEGs given,
# each written at its own size by the program (window and all, offscreen), by other builds of it,
# and copied by exiftool alone (-m -tagsFromFile SOURCE -all:all into a JPEG of its pixels), in
# paired rounds: A B C A B C ...
#
#   bench/jpeg_packet.sh [-r ROUNDS] [-p NAME=BINARY]... [LAYOUT:MEGABYTES | FILE.jpg]...
#
# -p adds another build of the program (its quorvel, kv_decoder beside it). Prints, for each
# source, each tool's median wall time and the program's tag write (from QUORVEL_STEP_TIMES; the
# tool alone's is its whole run), and the medians of the paired ratios of ours to each; then
# checks that every output holds as many XMP values (list items each) as the tool alone's.
# Sources default to ancestors:7.9 items:7.9 namespace:2 history:7.9 (the tool takes hundreds of
# bytes of memory for each byte of a namespace it does not know).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3 programs=()
while getopts "r:p:" opt; do
    case $opt in
        r) rounds=$OPTARG ;;
        p) programs+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- ancestors:7.9 items:7.9 namespace:2 history:7.9

source bench/program.sh
source bench/packet_rounds.sh
packet_builds jpeg-packet

# The camera's JPEG that the layouts' XMP goes into.
/usr/bin/convert -seed 1 -size 640x427 plasma:fractal -quality 85 "$work/camera.jpg"
/usr/bin/convert -size 160x107 xc:gray "$work/thumbnail.jpg"
exiftool -q -overwrite_original -IFD0:Make=Canon -IFD0:Model="EOS R6" -IFD0:Orientation#=6 \
    -ExifIFD:FNumber=8 -ExifIFD:ExposureTime=1/640 "-ThumbnailImage<=$work/thumbnail.jpg" \
    -IPTC:Keywords=harbour "$work/camera.jpg"

# The XMP values of a file, each item of a list one (the tool prints control characters as dots).
xmp_values() {
    exiftool -m -s3 -sep '^|^' -XMP:all "$1" 2>/dev/null | awk -F '\\^\\|\\^' '{ n += NF } END { print n + 0 }'
}

paired_header source
for given in "$@"; do
    if [ -f "$given" ]; then
        source_jpeg=$given label=$(basename "$given")
    else
        source_jpeg=$work/${given/:/_}.jpg label=$given
        python3 bench/jpeg_packet.py "${given%%:*}" "${given#*:}" "$work/camera.jpg" \
            "$source_jpeg" >/dev/null
    fi
    /usr/bin/convert "$source_jpeg" -strip "$work/plain.jpg"
    paired_rounds "$label" "$source_jpeg" "$work/plain.jpg"
    expected=$(xmp_values "$work/alone.jpg")
    for tool in "${names[@]}"; do
        got=$(xmp_values "$(ls "$work/out-$tool"/*.jpg 2>/dev/null | head -n 1)" 2>/dev/null || echo 0)
        [ "$got" = "$expected" ] || echo "  $tool: $got of the tool alone's $expected XMP values"
    done
done
