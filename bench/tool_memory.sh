#!/usr/bin/env bash
# The metadata tool's memory on files whose metadata costs it far more than their bytes
# (bench/tool_memory.py), and on their twins that cost it little: each file written at its own
# size by the program (window and all, offscreen) and by other builds of it, the machine's memory
# read as given (a preloaded stand-in for sysconf's page count), one run a file.
#
#   bench/tool_memory.sh [-m MEGABYTES] [-g GUARD_MB] [-p NAME=BINARY]... [FILE...]
#
# -m the machine's memory as the program reads it (default 2000: a bound of 1000 MB). -g ends a
# run whose process tree holds more than GUARD_MB (default 3500). -p adds another build of the
# program (its quorvel, kv_decoder beside it or where its build tree made it). Without files it
# writes bench/tool_memory.py's set. Prints, for each file and build: the wall time, the largest
# resident memory of the program, of its metadata tool and of the tree at once, and what became
# of the file: "tags" (written with its Artist, or its packet's title), "no tags" (written
# without), its line, or "killed" at the guard.
set -euo pipefail
cd "$(dirname "$0")/.."
memory=2000 guard=3500 programs=()
while getopts "m:g:p:" opt; do
    case $opt in
        m) memory=$OPTARG ;;
        g) guard=$OPTARG ;;
        p) programs+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

work=${BENCH_WORK:-/tmp/quorvel-bench}/tool-memory
mkdir -p "$work"
source bench/program.sh
memory_builds "$work" ${programs[@]+"${programs[@]}"}
if [ $# -eq 0 ]; then
    python3 bench/tool_memory.py "$work/files" >/dev/null
    set -- "$work"/files/*
fi

printf '%-24s %-8s %7s %8s %9s %7s  %s\n' file build wall program exiftool tree outcome
for file in "$@"; do
    for i in "${!names[@]}"; do
        name=${names[$i]}
        out=$work/out-$name
        memory_run "$work" "$memory" "$guard" "$work/home-$name" "$out" "$work/$name" \
            "${binaries[$i]}" "$file"
        read -r _ wall _ status _ tree rest < <(grep '^wall ' "$work/$name.err" | tail -1)
        program=$(grep -o 'quorvel [0-9]*' <<<"$rest" | cut -d' ' -f2)
        tool=$(grep -o 'exiftool [0-9]*' <<<"$rest" | cut -d' ' -f2)
        output=$(find "$out" -name '*.jpg' | head -1)
        if [ "$status" = killed ]; then
            outcome="killed at $guard MB"
        elif line=$(grep "^Can't" "$work/$name.err" | grep -F "$file" | head -1) &&
            [ -n "$line" ]; then
            outcome=${line//$file/FILE}
        elif [ -n "$output" ] && [ -n "$(exiftool -q -q -m -s3 -Artist -XMP-dc:Title "$output")" ]; then
            outcome=tags
        elif [ -n "$output" ]; then
            outcome="no tags"
        else
            outcome="no output"
        fi
        printf '%-24s %-8s %6ss %5s MB %6s MB %4s MB  %s\n' "$(basename "$file")" "$name" \
            "$wall" "${program:-0}" "${tool:-0}" "$tree" "$outcome"
    done
done
