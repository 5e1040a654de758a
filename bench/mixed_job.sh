#!/usr/bin/env bash
# One job of good photos and files whose metadata takes the metadata tool past its bound, each of
# those under two names, by the program (built Release) and by other builds of it, the machine's
# memory read as given: what each photo's output carries against the same photo written alone by
# the same build.
#
#   bench/mixed_job.sh [-m MEGABYTES] [-g GUARD_MB] [-r ROUNDS] [-p NAME=BINARY]... FILE...
#
# -m the machine's memory as the program reads it (default 2000: a bound of 1000 MB). -g ends a
# run whose process tree holds more than GUARD_MB (default 16000). -r runs the job that many times
# for each build, the builds taking turns. -p adds another build of the program (its quorvel,
# kv_decoder beside it or where its build tree made it). FILE: the job's files in its order; one
# given as "twice:FILE" (a file past the bound) goes into the job under a second name right after
# itself (one name given twice is one file of the job), the others are photos. Prints for each
# build and round the wall time, the largest resident memory of the metadata tool and of the
# tree, the files that failed in a line, and for each photo its tags written alone and in the job
# and how many of them differ (`exiftool -a -G1 -n`, less the file system's, the file's own and
# the ICC header's date).
set -euo pipefail
cd "$(dirname "$0")/.."
memory=2000 guard=16000 rounds=1 programs=()
while getopts "m:g:r:p:" opt; do
    case $opt in
        m) memory=$OPTARG ;;
        g) guard=$OPTARG ;;
        r) rounds=$OPTARG ;;
        p) programs+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "files, please" >&2; exit 2; }

work=${BENCH_WORK:-/tmp/quorvel-bench}/mixed-job
rm -rf "$work/files"
mkdir -p "$work/files"
source bench/program.sh
memory_builds "$work" ${programs[@]+"${programs[@]}"}

job=() photos=()
for file in "$@"; do
    base=$(basename "${file#twice:}")
    cp "${file#twice:}" "$work/files/$base"
    job+=("$work/files/$base")
    if [[ $file == twice:* ]]; then
        cp "${file#twice:}" "$work/files/twin-$base"
        job+=("$work/files/twin-$base")
    else
        photos+=("$work/files/$base")
    fi
done

# run NAME BINARY OUT FILE...: the job under the memory given; prints its time and memory.
run() {
    local name=$1 binary=$2 out=$3
    shift 3
    memory_run "$work" "$memory" "$guard" "$work/home-$name" "$out" "$out" "$binary" "$@"
    grep '^wall ' "$out.err" | tail -1
}

tags() {
    exiftool -a -G1 -s -n "$1" | grep -Ev '^\[(System|File|ExifTool)\]|^\[ICC-header\] +ProfileDateTime ' |
        sort
}

for i in "${!names[@]}"; do
    for photo in "${photos[@]}"; do
        run "${names[$i]}" "${binaries[$i]}" "$work/alone-${names[$i]}-$(basename "$photo")" \
            "$photo" >/dev/null
    done
done
for round in $(seq "$rounds"); do
    for k in "${!names[@]}"; do
        i=$(((k + round - 1) % ${#names[@]}))
        name=${names[$i]} out=$work/job-${names[$i]}
        echo "== ${name}, round $round: $(run "$name" "${binaries[$i]}" "$out" "${job[@]}")"
        grep "^Can't" "$out.err" | sed "s|$work/files/||g" || true
        for photo in "${photos[@]}"; do
            stem=$(basename "${photo%.*}")
            alone=$(find "$work/alone-$name-$(basename "$photo")" -name "$stem*.jpg" | head -1)
            inside=$(find "$out" -name "$stem*.jpg" | head -1)
            if [ -z "$inside" ] || [ -z "$alone" ]; then
                echo "$stem: no output"
                continue
            fi
            differ=$(diff <(tags "$alone") <(tags "$inside") | grep -c '^[<>]' || true)
            echo "$stem: alone $(tags "$alone" | wc -l) tags, in the job $(tags "$inside" | wc -l), $differ lines differ"
        done
    done
done
