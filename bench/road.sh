#!/usr/bin/env bash
# Times the program's own command line (quorvel FILE..., window and all, offscreen) on the batch
# job's road (load with tags, 32 bits, fit, profile, white under alpha, JPEG with the metadata
# written back) against vipsthumbnail, GraphicsMagick and ImageMagick doing the same job on the
# same files, in paired rounds.
#
#   bench/road.sh [-w WIDTH] [-h HEIGHT] [-q QUALITY] [-r ROUNDS] [-c 'NAME=COMMAND']...
#                 [-p NAME=BINARY]... [-b BINARY] [FILE...]
#
# -c adds a tool of your own: COMMAND is split into words, "@OUT@" in it becomes the tool's
# empty output folder and the files follow its last word. -p adds another build of the program
# (BINARY, its quorvel, kv_decoder beside it) as a tool of its own: it takes its output folder
# from its settings, so it runs as ours does, with a home of its own and the same job.
#
# Then it runs the program twice more, untimed, with QUORVEL_STEP_TIMES: as it is, and taking
# the files one after another (QUORVEL_SERIAL), and prints where a file's time went; and it
# checks that the outputs of the two are identical, pixels and tags. -b BINARY takes another
# build of the program (the previous commit's, say) as the one-after-another road instead.
#
# Without files it makes its own set: twelve 5120x3200 (16 MP) JPEG photos with camera
# metadata, enlarged from Debian's plasma-workspace-wallpapers. Installs its peers itself.
set -euo pipefail
cd "$(dirname "$0")/.."
width=1500 height=1500 quality=60 rounds=5 baseline=
extra=() programs=()
while getopts "w:h:q:r:c:p:b:" opt; do
    case $opt in
        w) width=$OPTARG ;;
        h) height=$OPTARG ;;
        q) quality=$OPTARG ;;
        r) rounds=$OPTARG ;;
        c) extra+=("$OPTARG") ;;
        p) programs+=("$OPTARG") ;;
        b) baseline=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

work=${BENCH_WORK:-/tmp/quorvel-bench}
mkdir -p "$work"

# The peers and the tools that make the input set: this benchmark's own set-up.
peers=(libvips-tools graphicsmagick imagemagick plasma-workspace-wallpapers time)
scripts/setup.sh "${peers[@]}"

# ImageMagick's own programs: /usr/local/bin/convert may be a stand-in.
im_mogrify=/usr/bin/mogrify

source bench/photo_set.sh
source bench/program.sh

if [ $# -eq 0 ]; then
    make_photo_set "$work/inputs"
    set -- "$work"/inputs/*.jpg
fi

# Ours, built optimised: the program and the scaler's benchmark.
build_release "$work/build" quorvel quorvel_bench_scale
ours=$work/build/application/quorvel

home=$work/home

# One job of one tool, writing into its own empty folder (the argument @OUT@). Prints
# "name wall cpu peak files".
run_once() {
    local name=$1
    shift
    local out=$work/out/$name
    local args=("${@//@OUT@/$out}")
    rm -rf "$out"
    mkdir -p "$out"
    local log=$work/$name.time
    local env=()
    if [ -n "${program_tool[$name]:-}" ]; then
        program_settings "$home-$name" "$out" "$width" "$height" "$quality"
        read -ra env <<<"$(program_env "$home-$name")"
    fi
    if ! /usr/bin/time -v -o "$log" ${env[@]+"${env[@]}"} "${args[@]}" >"$work/$name.log" 2>&1; then
        echo "$name failed:" >&2
        tail -5 "$work/$name.log" >&2
        return 1
    fi
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
    cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$log")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$log")
    echo "$name $wall $cpu $rss $(find "$out" -type f | wc -l)"
}

box=${width}x${height}
tools=(quorvel vipsthumbnail gm imagemagick)
declare -A command program_tool
command[quorvel]="$ours"
program_tool[quorvel]=1
command[vipsthumbnail]="vipsthumbnail -s $box -o @OUT@/%s.jpg[Q=$quality]"
command[gm]="gm mogrify -output-directory @OUT@ -create-directories -auto-orient -resize $box -quality $quality -format jpg"
command[imagemagick]="$im_mogrify -path @OUT@ -auto-orient -resize $box -quality $quality -format jpg"
for e in ${extra[@]+"${extra[@]}"}; do
    tools+=("${e%%=*}")
    command[${e%%=*}]=${e#*=}
done
for e in ${programs[@]+"${programs[@]}"}; do
    tools+=("${e%%=*}")
    command[${e%%=*}]=$(realpath "${e#*=}")
    program_tool[${e%%=*}]=1
done

# The median of a list of numbers (-1 for none), for the awk programs below.
median='
    function median(list,    a, m, i, j, t) {
        m = split(list, a, " ")
        if (m == 0) return -1
        for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
            t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }'

cat "$@" >/dev/null  # every tool finds the files in the page cache
runs_file=$work/runs.txt
: >"$runs_file"
# Every round runs every tool once, the order turned by one place each round, so a busy spell
# of the machine and the position in the round hit them alike. A figure is the median over the
# rounds of each round's ratio to ours.
n=${#tools[@]}
for round in $(seq "$rounds"); do
    for k in $(seq 0 $((n - 1))); do
        t=${tools[$(((k + round) % n))]}
        read -r -a words <<<"${command[$t]}"
        # An assignment, so that a failed run ends the benchmark (set -e).
        row=$(run_once "$t" "${words[@]}" "$@")
        echo "$round $row" >>"$runs_file"
    done
done

echo "$# files, fit into $box, JPEG quality $quality, $rounds paired rounds;" \
    "load average $(cut -d" " -f1-3 /proc/loadavg)"
awk -v order="${tools[*]}" "$median"'
    { w[$1, $2] = $3; c[$1, $2] = $4; m[$1, $2] = $5; f[$2] = $6; rounds[$1] = 1 }
    END {
        printf "%-14s %9s %9s %9s %7s %8s %8s %8s\n", "tool", "wall s", "cpu s", "peak MB",
               "files", "wall/x", "cpu/x", "peak/x"
        n = split(order, tool, " ")
        for (i = 1; i <= n; i++) {
            t = tool[i]; lw = lc = lm = rw = rc = rm = ""
            for (r in rounds) {
                lw = lw " " w[r, t]; lc = lc " " c[r, t]; lm = lm " " m[r, t]
                rw = rw " " w[r, t] / w[r, "quorvel"]; rc = rc " " c[r, t] / c[r, "quorvel"]
                rm = rm " " m[r, t] / m[r, "quorvel"]
            }
            printf "%-14s %9.2f %9.2f %9.0f %7d %8.2f %8.2f %8.2f\n", t, median(lw),
                   median(lc), median(lm), f[t], median(rw), median(rc), median(rm)
        }
    }' "$runs_file"
echo "(medians over the rounds; x = quorvel, each ratio taken within its round)"

# ---- Where the time went, and the identical-output check ----------------------------------
# run_steps NAME OUT [VARIABLE=VALUE...] BINARY: one untimed run with its step times in
# $work/NAME.steps.
run_steps() {
    local name=$1 out=$2
    shift 2
    rm -rf "$out"
    mkdir -p "$out"
    program_settings "$home" "$out" "$width" "$height" "$quality"
    local env=()
    read -ra env <<<"$(program_env "$home")"
    "${env[@]}" QUORVEL_STEP_TIMES=1 "$@" "${files[@]}" >"$work/$name.steps" 2>&1 || true
}
files=("$@")
run_steps overlapped "$work/out/overlapped" "$ours"
if [ -n "$baseline" ]; then
    run_steps serial "$work/out/serial" "$baseline"
    serial_name="$(basename "$baseline") (-b)"
else
    run_steps serial "$work/out/serial" QUORVEL_SERIAL=1 "$ours"
    serial_name="one after another"
fi

echo
echo "Where a file's time went, ms (QUORVEL_STEP_TIMES): the first file, then the median of the"
echo "others; load average $(cut -d" " -f1-3 /proc/loadavg)"
awk "$median"'
    FNR == 1 { run = FILENAME ~ /overlapped/ ? 1 : 2; seen[run] = 0 }
    /^step times / {
        line = $0; sub(/^[^:]*: /, "", line); sub(/ ms$/, "", line)
        n = split(line, parts, ", ")
        for (i = 1; i <= n; i++) {
            step = parts[i]; sub(/ [^ ]*$/, "", step)
            value = parts[i]; sub(/.* /, "", value)
            if (!(step in order)) { order[step] = ++steps; name[steps] = step }
            if (seen[run] == 0) first[run, step] = value
            else rest[run, step] = rest[run, step] " " value
        }
        seen[run]++
    }
    /^timer time: / { total[run] = $3 }
    END {
        printf "%-12s %18s %18s\n", "step", "overlapped", "one after another"
        printf "%-12s %9s %8s %9s %8s\n", "", "first", "others", "first", "others"
        for (k = 1; k <= steps; k++) {
            s = name[k]
            printf "%-12s %9.1f %8.1f", s, first[1, s], median(rest[1, s])
            # A build without the step times (-b) has none to show.
            if ((2, s) in first) printf " %9.1f %8.1f\n", first[2, s], median(rest[2, s])
            else printf " %9s %8s\n", "-", "-"
        }
        printf "%-12s %18.2f %18.2f\n", "job, s", total[1], total[2]
    }' "$work/overlapped.steps" "$work/serial.steps"

# Pixels (decoded to raw RGB by GraphicsMagick) and tags (exiftool -a -G1 -n, less the file
# system's and the file's own, and the time that Little CMS stamps into the built-in sRGB
# profile when it is made) of every output against the one-after-another road's.
tags() {
    exiftool -a -G1 -n -s "$1" |
        grep -Ev '^\[(System|File|ExifTool)\]|^\[ICC-header\] +ProfileDateTime '
}
pixels_same=0 tags_same=0 outputs=0
for a in "$work"/out/overlapped/*.jpg; do
    b=$work/out/serial/$(basename "$a")
    outputs=$((outputs + 1))
    if [ ! -f "$b" ]; then
        echo "no output of the one-after-another road for $(basename "$a")" >&2
        continue
    fi
    if [ "$(gm convert "$a" rgb:- | md5sum)" = "$(gm convert "$b" rgb:- | md5sum)" ]; then
        pixels_same=$((pixels_same + 1))
    else
        echo "pixels differ: $(basename "$a")" >&2
    fi
    if diff <(tags "$a") <(tags "$b") >&2; then
        tags_same=$((tags_same + 1))
    else
        echo "tags differ: $(basename "$a")" >&2
    fi
done
serial_outputs=$(find "$work/out/serial" -name '*.jpg' | wc -l)
echo
echo "Outputs against those of the one-after-another road ($serial_name): $outputs and" \
    "$serial_outputs files; pixels identical in $pixels_same, tags identical in $tags_same"

echo
"$work/build/bench/quorvel_bench_scale"
