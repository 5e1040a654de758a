#!/usr/bin/env bash
# A PNG's large XMP packet on the program's road against the metadata tool's own copy of the
# source's tags: PNGs of a packet of Photoshop's DocumentAncestors (bench/png_packet.py) of each
# size, each written at its own size by the program (window and all, offscreen), by other builds
# of it, and copied by exiftool alone (-m -tagsFromFile SOURCE -all:all into a JPEG of the same
# size), in paired rounds: A B C A B C ...
#
#   bench/png_packet.sh [-r ROUNDS] [-l LANGUAGE] [-p NAME=BINARY]... [MEGABYTES...]
#
# -p adds another build of the program (its quorvel, kv_decoder beside it). -l writes the
# packet's chunk with that language (the tool then reads no XMP of it). Prints, for each size,
# each tool's median wall time and the program's tag write (from QUORVEL_STEP_TIMES; the tool
# alone's is its whole run), and the medians of the paired ratios of ours to each; then checks
# that every output holds every ancestor. Sizes default to 0.5 1 2 4 7.9.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5 language= programs=()
while getopts "r:l:p:" opt; do
    case $opt in
        r) rounds=$OPTARG ;;
        l) language=$OPTARG ;;
        p) programs+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 0.5 1 2 4 7.9

source bench/program.sh
source bench/packet_rounds.sh
packet_builds png-packet

ancestors() { exiftool -m -s -s -s -XMP:DocumentAncestors "$1" | tr ',' '\n' | grep -c . || true; }

paired_header MB
for size in "$@"; do
    source_png=$work/packet_$size.png
    expected=$(python3 bench/png_packet.py "$size" "$source_png" ${language:+"$language"})
    /usr/bin/convert "$source_png" -strip "$work/plain.jpg"
    paired_rounds "$size" "$source_png" "$work/plain.jpg"
    for tool in "${names[@]}"; do
        got=$(ancestors "$(ls "$work/out-$tool"/*.jpg 2>/dev/null | head -n 1)" 2>/dev/null || echo 0)
        [ "$got" = "$expected" ] || echo "  $tool: $got of $expected ancestors in its output"
    done
done
