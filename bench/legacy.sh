#!/usr/bin/env bash
# The decoder process's cost on the road: the program's command line (offscreen, Release) on a
# folder of TIFF, PSD and GIF photos, against a build of the last revision that decoded them in
# the program's own process, in paired rounds (the order turned each round). Prints each
# build's median wall and CPU time and the median of the rounds' wall ratios.
#
#   bench/legacy.sh [ROUNDS [PHOTOS]]
#
# The files: the first PHOTOS (default 4) photos of the shared set (16 MP, bench/photo_set.sh),
# each as a 5120x3200 TIFF (LZW), PSD and GIF, made by ImageMagick once.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
photos=${2:-4}
# The last revision whose loader decoded every format in the program's process.
in_process_revision=67d5dc8

work=${BENCH_WORK:-/tmp/quorvel-bench}
mkdir -p "$work"
scripts/setup.sh time imagemagick plasma-workspace-wallpapers
source bench/photo_set.sh
source bench/program.sh

make_photo_set "$work/inputs"
files=$work/legacy-photos-$photos
if [ "$(ls "$files" 2>/dev/null | wc -l)" -lt $((photos * 3)) ]; then
    mkdir -p "$files"
    for photo in $(ls "$work"/inputs/*.jpg | head -"$photos"); do
        name=$(basename "$photo" .jpg)
        # A name of each format's own: the outputs are named by the base name.
        /usr/bin/convert "$photo" -compress lzw "$files/$name-tif.tif"
        /usr/bin/convert "$photo" "$files/$name-psd.psd"
        /usr/bin/convert "$photo" "$files/$name-gif.gif"
    done
fi

build_release "$work/build" quorvel
source_in_process=$work/in-process-source
if [ ! -d "$source_in_process" ]; then
    git worktree add --detach "$source_in_process" "$in_process_revision" >/dev/null
fi
(cd "$source_in_process" && build_release "$work/build-in-process" quorvel)

declare -A binary=([isolated]=$work/build/application/quorvel
                   [in-process]=$work/build-in-process/application/quorvel)
home=$work/legacy-home
runs=$work/legacy-runs.txt
: >"$runs"
cat "$files"/* >/dev/null
for round in $(seq "$rounds"); do
    order=(isolated in-process)
    [ $((round % 2)) -eq 0 ] && order=(in-process isolated)
    for build in "${order[@]}"; do
        out=$work/legacy-out/$build
        rm -rf "$out"
        mkdir -p "$out"
        program_settings "$home" "$out" 1500 1500 60
        read -ra env <<<"$(program_env "$home")"
        /usr/bin/time -f "%e %U %S %M" -o "$work/legacy.time" "${env[@]}" "${binary[$build]}" \
            "$files"/* >"$work/legacy-$build.log" 2>&1
        written=$(ls "$out" | wc -l)
        [ "$written" -eq $((photos * 3)) ] || { echo "$build wrote $written files" >&2; exit 1; }
        echo "$round $build $(cat "$work/legacy.time")" >>"$runs"
    done
done

echo "$((photos * 3)) files ($photos photos as TIFF, PSD and GIF, 5120x3200), $rounds paired rounds;" \
    "load average $(cut -d" " -f1-3 /proc/loadavg)"
awk '
    function median(list,    a, m, i, j, t) {
        m = split(list, a, " ")
        for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
            t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    { wall[$1, $2] = $3; cpu[$2] = cpu[$2] " " $4 + $5; walls[$2] = walls[$2] " " $3
      peak[$2] = peak[$2] " " $6; rounds[$1] = 1 }
    END {
        for (r in rounds) ratios = ratios " " wall[r, "isolated"] / wall[r, "in-process"]
        printf "%-11s %8s %8s %8s\n", "build", "wall s", "cpu s", "peak MB"
        for (b in walls) printf "%-11s %8.2f %8.2f %8.0f\n", b, median(walls[b]), median(cpu[b]),
                                median(peak[b]) / 1024
        printf "wall isolated/in-process, median of the rounds: %.3f\n", median(ratios)
    }' "$runs"
