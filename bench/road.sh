#!/usr/bin/env bash
# Times the per-image road (load with tags, 32 bits, fit, profile, white under alpha, JPEG with
# the metadata written back) against vipsthumbnail, GraphicsMagick and ImageMagick doing the
# same job on the same files, one after another in one run.
#
#   bench/road.sh [-w WIDTH] [-h HEIGHT] [-q QUALITY] [-r RUNS] [FILE...]
#
# Without files it makes its own set: twelve 5120x3200 (16 MP) JPEG photos with camera
# metadata, enlarged from Debian's plasma-workspace-wallpapers. Installs its peers itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
width=1500 height=1500 quality=60 runs=3
while getopts "w:h:q:r:" opt; do
    case $opt in
        w) width=$OPTARG ;;
        h) height=$OPTARG ;;
        q) quality=$OPTARG ;;
        r) runs=$OPTARG ;;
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

# Ours, built optimised.
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
    -DKV_BUILD_APP=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" --target quorvel_bench_road quorvel_bench_scale >/dev/null
ours=$work/build/bench/quorvel_bench_road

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
    if ! /usr/bin/time -v -o "$log" "${args[@]}" >"$work/$name.log" 2>&1; then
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

cat "$@" >/dev/null  # every tool finds the files in the page cache
box=${width}x${height}
runs_file=$work/runs.txt
: >"$runs_file"
# The tools take turns in every round, so a busy spell of the machine hits them alike; each
# tool's best round by wall time counts.
for round in $(seq "$runs"); do
    {
        run_once quorvel "$ours" -w "$width" -h "$height" -q "$quality" -o @OUT@ "$@"
        run_once vipsthumbnail vipsthumbnail -s "$box" -o "@OUT@/%s.jpg[Q=$quality]" "$@"
        run_once gm gm mogrify -output-directory @OUT@ -create-directories -auto-orient \
            -resize "$box" -quality "$quality" -format jpg "$@"
        run_once imagemagick "$im_mogrify" -path @OUT@ -auto-orient -resize "$box" \
            -quality "$quality" -format jpg "$@"
    } >>"$runs_file"
done
results=$work/results.txt
awk '!($1 in best) || $2 < best[$1] {best[$1] = $2; row[$1] = $0; if (!($1 in seen)) order[++n] = $1; seen[$1] = 1}
     END {for (i = 1; i <= n; i++) print row[order[i]]}' "$runs_file" >"$results"

echo "$# files, fit into $box, JPEG quality $quality, best of $runs rounds; load average $(cut -d" " -f1-3 /proc/loadavg)"
awk 'NR == 1 {w0 = $2; c0 = $3; m0 = $4}
     {rows[NR] = $0; w[NR] = $2; c[NR] = $3; m[NR] = $4; n[NR] = $1; f[NR] = $5}
     END {
        printf "%-14s %9s %9s %9s %7s %8s %8s %8s\n", "tool", "wall s", "cpu s", "peak MB",
               "files", "wall/x", "cpu/x", "peak/x"
        for (i = 1; i <= NR; i++)
            printf "%-14s %9.2f %9.2f %9.0f %7d %8.2f %8.2f %8.2f\n", n[i], w[i], c[i], m[i],
                   f[i], w[i] / w0, c[i] / c0, m[i] / m0
     }' "$results"
echo "(x = quorvel)"

echo
"$work/build/bench/quorvel_bench_scale"
