# Sourced by bench/png_packet.sh and bench/jpeg_packet.sh: a source's tags copied by the program
# (window and all, offscreen), by other builds of it and by the metadata tool alone, in paired
# rounds: A B C A B C ... Needs rounds and programs set, bench/program.sh sourced.

# packet_builds NAME: the work folder NAME, our Release build in it, and the builds of programs
# (NAME=BINARY each) beside it in names and binaries.
packet_builds() {
    work=${BENCH_WORK:-/tmp/quorvel-bench}/$1
    mkdir -p "$work"
    scripts/setup.sh imagemagick
    build_release "$work/build" quorvel kv_decoder
    names=(ours) binaries=("$work/build/application/quorvel")
    local p
    for p in ${programs[@]+"${programs[@]}"}; do
        names+=("${p%%=*}")
        binaries+=("$(realpath "${p#*=}")")
    done
}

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

# run_alone SOURCE PLAIN: the tool alone, into $work/alone.jpg, a copy of PLAIN; prints its wall
# time.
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

# The header of paired_rounds' rows, the first column named as given.
paired_header() {
    printf '%-14s %-8s %8s %8s %14s %15s\n' "$1" tool wall_s write_s "ours/it wall" "ours/it write"
}

# paired_rounds LABEL SOURCE PLAIN: the rounds on SOURCE, the tool alone copying into a copy of
# PLAIN; prints a row for each tool: its median wall time and tag write (the tool alone's is its
# whole run) and the medians of the paired ratios of ours to it.
paired_rounds() {
    local label=$1 source=$2 plain=$3 i r tool wall write alone wall_ratio write_ratio
    declare -A walls=() writes=()
    for ((r = 0; r < rounds; r++)); do
        for i in "${!names[@]}"; do
            read -r wall write < <(run_program "${names[$i]}" "${binaries[$i]}" "$source")
            walls[${names[$i]}]+="$wall " writes[${names[$i]}]+="$write "
        done
        alone=$(run_alone "$source" "$plain")
        # The tool alone has no step of its own: its copy is its whole run.
        walls[alone]+="$alone " writes[alone]+="$alone "
    done
    for tool in "${names[@]}" alone; do
        wall_ratio=- write_ratio=-
        if [ "$tool" != ours ]; then
            wall_ratio=$(printf '%.2f' "$(paired_ratio "${walls[ours]}" "${walls[$tool]}")")
            write_ratio=$(printf '%.2f' "$(paired_ratio "${writes[ours]}" "${writes[$tool]}")")
        fi
        printf '%-14s %-8s %8.1f %8.1f %14s %15s\n' "$label" "$tool" \
            "$(tr ' ' '\n' <<<"${walls[$tool]}" | grep . | median)" \
            "$(tr ' ' '\n' <<<"${writes[$tool]}" | grep . | median)" "$wall_ratio" "$write_ratio"
    done
}
