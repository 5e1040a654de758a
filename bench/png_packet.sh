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

work=${BENCH_WORK:-/tmp/quorvel-bench}/png-packet
mkdir -p "$work"
scripts/setup.sh imagemagick
source bench/program.sh
build_release "$work/build" quorvel kv_decoder
names=(ours) binaries=("$work/build/application/quorvel")
for p in ${programs[@]+"${programs[@]}"}; do
    names+=("${p%%=*}")
    binaries+=("$(realpath "${p#*=}")")
done

# run_program NAME BINARY SOURCE: prints "wall tag_write" in seconds.
run_program() {
    local home=$work/home-$1 out=$work/out-$1
    rm -rf "$home" "$out"
    mkdir -p "$out"
    program_settings "$home" "$out" 100% 100% 80
    local env=() start end
    read -ra env <<<"$(program_env "$home")"
    start=$(date +%s.%N)
    "${env[@]}" QUORVEL_STEP_TIMES=1 "$2" "$3" >"$work/$1.log" 2>&1 || echo "$1 failed:" \
        "$(grep -m 1 "^Can't" "$work/$1.log")" >&2
    end=$(date +%s.%N)
    local write
    write=$(sed -n 's/.*tag write \([0-9.]*\).*/\1/p' "$work/$1.log" | head -n 1)
    echo "$(echo "$end - $start" | bc) $(echo "${write:-0} / 1000" | bc -l)"
}

# run_alone SOURCE PLAIN: the tool alone, into a copy of PLAIN; prints its wall time.
run_alone() {
    cp "$2" "$work/alone.jpg"
    local start end
    start=$(date +%s.%N)
    exiftool -m -q -overwrite_original -tagsFromFile "$1" -all:all "$work/alone.jpg" \
        >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

ancestors() { exiftool -m -s -s -s -XMP:DocumentAncestors "$1" | tr ',' '\n' | grep -c . || true; }

# paired_ratio A B: the median of A[r] / B[r] over the rounds (space-separated lists), leaving
# out a round where either gave no figure (a run that wrote no tags has no tag write).
paired_ratio() {
    local a b
    read -ra a <<<"$1"
    read -ra b <<<"$2"
    for ((r = 0; r < rounds; r++)); do
        [ "$(echo "${a[$r]} > 0 && ${b[$r]} > 0" | bc -l)" = 1 ] && echo "${a[$r]} / ${b[$r]}" | bc -l
    done | median
}

printf '%-6s %-8s %8s %8s %14s %15s\n' MB tool wall_s write_s "ours/it wall" "ours/it write"
for size in "$@"; do
    source_png=$work/packet_$size.png
    expected=$(python3 bench/png_packet.py "$size" "$source_png" ${language:+"$language"})
    /usr/bin/convert "$source_png" -strip "$work/plain.jpg"
    declare -A walls=() writes=()
    for ((r = 0; r < rounds; r++)); do
        for i in "${!names[@]}"; do
            read -r wall write < <(run_program "${names[$i]}" "${binaries[$i]}" "$source_png")
            walls[${names[$i]}]+="$wall " writes[${names[$i]}]+="$write "
        done
        alone=$(run_alone "$source_png" "$work/plain.jpg")
        # The tool alone has no step of its own: its copy is its whole run.
        walls[alone]+="$alone " writes[alone]+="$alone "
    done
    for tool in "${names[@]}" alone; do
        wall_ratio=- write_ratio=-
        if [ "$tool" != ours ]; then
            wall_ratio=$(printf '%.2f' "$(paired_ratio "${walls[ours]}" "${walls[$tool]}")")
            write_ratio=$(printf '%.2f' "$(paired_ratio "${writes[ours]}" "${writes[$tool]}")")
        fi
        printf '%-6s %-8s %8.1f %8.1f %14s %15s\n' "$size" "$tool" \
            "$(tr ' ' '\n' <<<"${walls[$tool]}" | grep . | median)" \
            "$(tr ' ' '\n' <<<"${writes[$tool]}" | grep . | median)" "$wall_ratio" "$write_ratio"
    done
    for tool in "${names[@]}"; do
        got=$(ancestors "$(ls "$work/out-$tool"/*.jpg 2>/dev/null | head -n 1)" 2>/dev/null || echo 0)
        [ "$got" = "$expected" ] || echo "  $tool: $got of $expected ancestors in its output"
    done
    unset walls writes
done
