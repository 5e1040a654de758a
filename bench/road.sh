#!/usr/bin/env bash
# Times the program's own command line (quorvel FILE..., window and all, offscreen) on the batch
# job's road (load with tags, 32 bits, fit, profile, white under alpha, JPEG with the metadata
# written back) against vipsthumbnail, GraphicsMagick and ImageMagick doing the same job on the
# same files, in paired rounds.
#
#   bench/road.sh [-w WIDTH] [-h HEIGHT] [-q QUALITY] [-r ROUNDS] [-c 'NAME=COMMAND']... [FILE...]
#
# -c adds a tool of your own (another build, say): COMMAND is split into words, "@OUT@" in it
# becomes the tool's empty output folder and the files follow its last word.
#
# Without files it makes its own set: twelve 5120x3200 (16 MP) JPEG photos with camera
# metadata, enlarged from Debian's plasma-workspace-wallpapers. Installs its peers itself.
set -euo pipefail
cd "$(dirname "$0")/.."
width=1500 height=1500 quality=60 rounds=5
extra=()
while getopts "w:h:q:r:c:" opt; do
    case $opt in
        w) width=$OPTARG ;;
        h) height=$OPTARG ;;
        q) quality=$OPTARG ;;
        r) rounds=$OPTARG ;;
        c) extra+=("$OPTARG") ;;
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

if [ $# -eq 0 ]; then
    make_photo_set "$work/inputs"
    set -- "$work"/inputs/*.jpg
fi

# Ours, built optimised: the program and the scaler's benchmark.
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" --target quorvel quorvel_bench_scale >/dev/null
ours=$(find "$work/build" -type f -name quorvel -perm -u+x | head -1)
[ -n "$ours" ] || { echo "no quorvel binary in $work/build" >&2; exit 1; }

source bench/program.sh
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
    if [ "$name" = quorvel ]; then
        program_settings "$home" "$out" "$width" "$height" "$quality"
        read -ra env <<<"$(program_env "$home")"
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
declare -A command
command[quorvel]="$ours"
command[vipsthumbnail]="vipsthumbnail -s $box -o @OUT@/%s.jpg[Q=$quality]"
command[gm]="gm mogrify -output-directory @OUT@ -create-directories -auto-orient -resize $box -quality $quality -format jpg"
command[imagemagick]="$im_mogrify -path @OUT@ -auto-orient -resize $box -quality $quality -format jpg"
for e in ${extra[@]+"${extra[@]}"}; do
    tools+=("${e%%=*}")
    command[${e%%=*}]=${e#*=}
done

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
        echo "$round $(run_once "$t" "${words[@]}" "$@")" >>"$runs_file"
    done
done

echo "$# files, fit into $box, JPEG quality $quality, $rounds paired rounds;" \
    "load average $(cut -d" " -f1-3 /proc/loadavg)"
awk -v order="${tools[*]}" '
    function median(list,    a, m, i, j, t) {
        m = split(list, a, " ")
        for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
            t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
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

echo
"$work/build/bench/quorvel_bench_scale"
