#!/usr/bin/env bash
# Runs a build of the program over a folder of files and keeps, for each file, what became of
# it; compares two such sweeps.
#
#   bench/sweep.sh run [-j JOBS] [-n FILES] [-t SECONDS] [-s SIZE] BINARY FOLDER RECORDS
#   bench/sweep.sh compare A B [DETAILS]
#
# run: the program (BINARY, its quorvel, with kv_decoder beside it) takes the files under
# FOLDER whose names it reads, FILES to a run (default 1: each file's own exit status), JOBS
# runs at a time (default 4), each under `timeout SECONDS` (default 120) and
# `/usr/bin/time -v`, with a home of its own whose settings send its outputs into its own
# folder (SIZE: a box WxH, default 1500x1500 as bench/road.sh, or a percentage such as 100%;
# quality 60). Files of one stem go to different runs
# (their outputs would take one name). With FILES > 1 a file's exit status is the run's where
# the run crashed or timed out, else 1 where a line names it or nothing was written; the files
# of a run that crashed or timed out are run again one by one. RECORDS/records.jsonl then holds a line
# per file: the run's exit status, the lines on standard error that name the file, the output
# written, its tags (exiftool -a -G1 -n, less the file system's, the file's own and the ICC
# header's date), a checksum of its pixels decoded by GraphicsMagick, and the run's peak
# resident memory and wall time. The runs' own files stay under RECORDS/runs.
#
# compare: sweep A (the baseline) against sweep B of the same folder: files written by one and
# not by the other, files failed by B, outputs whose tags or pixels differ, runs over 200 MB
# and 1 GB, crashes (exit status 128 and above) and timeouts. Prints a summary and writes the
# details to DETAILS (default B/compare-with-A's-name.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/program.sh"

# one BINARY RUN SECONDS: one run of the program on the files listed in RUN/files.
one() {
    local binary=$1 run=$2 seconds=$3 status=0
    local files=()
    mapfile -t files <"$run/files"
    rm -rf "$run/out" "$run/home"
    mkdir -p "$run/out" "$run/home/run"
    chmod 700 "$run/home/run"
    local size=${SWEEP_SIZE:-1500x1500}
    if [[ $size == *% ]]; then
        program_settings "$run/home" "$run/out" "$size" "$size" 60
    else
        program_settings "$run/home" "$run/out" "${size%x*}" "${size#*x}" 60
    fi
    local env=()
    read -ra env <<<"$(program_env "$run/home")"
    (
        ulimit -c 0
        exec /usr/bin/time -v -o "$run/time" timeout -k 10 "$seconds" "${env[@]}" \
            XDG_RUNTIME_DIR="$run/home/run" "$binary" "${files[@]}" \
            </dev/null >"$run/stdout" 2>"$run/stderr"
    ) || status=$?
    echo "$status" >"$run/status"
    rm -rf "$run/home"
}

usage() {
    sed -n '5,6p' "$0" | sed 's/^# *//' >&2
    exit 2
}

case ${1:-} in
    one)
        shift
        one "$@"
        ;;
    run)
        shift
        jobs=4 per_run=1 seconds=120
        while getopts "j:n:t:s:" opt; do
            case $opt in
                s) export SWEEP_SIZE=$OPTARG ;;
                j) jobs=$OPTARG ;;
                n) per_run=$OPTARG ;;
                t) seconds=$OPTARG ;;
                *) usage ;;
            esac
        done
        shift $((OPTIND - 1))
        [ $# -eq 3 ] || usage
        binary=$(realpath "$1") folder=$(realpath "$2") records=$3
        [ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }
        # The outputs' pixel checksums (GraphicsMagick), tags (exiftool) and time -v.
        "$here/../scripts/setup.sh" graphicsmagick time
        rm -rf "$records"
        mkdir -p "$records"
        records=$(realpath "$records")
        {
            echo "binary $binary"
            echo "commit $(git -C "$(dirname "$binary")" rev-parse HEAD 2>/dev/null || echo -)"
            echo "folder $folder"
            echo "files per run $per_run, jobs $jobs, timeout $seconds s, size ${SWEEP_SIZE:-1500x1500}"
            echo "start $(date -Is), load average $(cut -d' ' -f1-3 /proc/loadavg)"
        } >"$records/sweep.txt"
        echo "$seconds" >"$records/timeout"
        runs=$(python3 "$here/sweep.py" plan "$folder" "$records" "$per_run")
        echo "$runs runs over $folder, $jobs at a time" >&2
        seq 0 $((runs - 1)) | xargs -P "$jobs" -I{} \
            bash "$0" one "$binary" "$records/runs/{}" "$seconds"
        if [ "$per_run" -gt 1 ]; then
            read -r first last < <(python3 "$here/sweep.py" split "$records")
            if [ "$last" -ge "$first" ]; then
                echo "runs $first to $last: the files of runs that crashed or timed out" >&2
                seq "$first" "$last" | xargs -P "$jobs" -I{} \
                    bash "$0" one "$binary" "$records/runs/{}" "$seconds"
            fi
        fi
        echo "end $(date -Is), load average $(cut -d' ' -f1-3 /proc/loadavg)" >>"$records/sweep.txt"
        python3 "$here/sweep.py" collect "$folder" "$records" "$jobs"
        ;;
    compare)
        shift
        [ $# -ge 2 ] && [ $# -le 3 ] || usage
        python3 "$here/sweep.py" compare "$@"
        ;;
    *) usage ;;
esac
