#!/usr/bin/env bash
# Runs the program's command line (quorvel GOOD FORGED GOOD, built in Release, offscreen) with
# each hostile file between two good 2560x1600 photos, and reports each run's peak resident
# memory and wall time (/usr/bin/time -v). The hostile files: JPEGs whose Exif thumbnail
# declares 65476x65402 and 30000x30000, a JPEG whose SOF declares 65000x65000, a 222-byte TIFF
# declaring 25000x25000, a TIFF of 40000x40000 in one deflate strip, a FIFO, small GIF, DDS,
# MNG, uncompressed SGI, XBM and PICT files declaring 65535 (GIF) or 60000 pixels a side, a
# small file of each format whose coding bounds the pixels a byte gives (BMP, TGA run-length
# and raw, GIF, PCX, PBM, PGM, PPM, PFM, PNG, PSD, RAS, HDR, DDS, IFF, WBMP, XPM, XBM, CUT,
# ICO, MNG, uncompressed SGI, a 222-byte uncompressed TIFF) declaring 20000 x 20000, within the
# size limit, 64x64 PNGs of compressed text: 234 KB whose 30 chunks inflate to 240 MB, 51 KB
# whose comment inflates to 50 MB, two chunks of 7.9 MB (within the bounds), and the folder
# "damaged": every legacy format's small sample cut short, with bytes changed and with
# its sizes forged (tests/kv/image/damaged_files.h), every fourth variant: about 290 files in
# one run.
#
#   bench/forged.sh
#
# Checks per run: under 1 GB and 60 s (a file declaring 20000 x 20000: 200 MB and 10 s), both
# good photos written, and for a file refused for its size or as damaged (or a FIFO) exit status
# 1 with one line naming it; a file with a forged thumbnail is a good photo (its thumbnail is
# never decoded): written, exit status 0, no line; so is the PNG of text within the bounds, and
# one past them is refused in one line, within 200 MB (the metadata tool never reads it). The
# damaged folder's run: exit status 1, and each of its files written or named in exactly one line
# that starts with "Can't ". A run still going after 120 s is stopped and reported as a hang. Exit
# status 1 when a check failed.
# KV_DECODE_SECONDS, when set, reaches the program.
set -euo pipefail
cd "$(dirname "$0")/.."

work=${BENCH_WORK:-/tmp/quorvel-bench}
mkdir -p "$work"
scripts/setup.sh time

source bench/program.sh
build_release "$work/build" quorvel quorvel_bench_forge
ours=$work/build/application/quorvel

files=$work/forged
rm -rf "$files"
mkdir -p "$files"
"$work/build/bench/quorvel_bench_forge" "$files"
mkfifo "$files/pipe.jpg"

home=$work/forged-home
out=$work/forged-out
read -ra env <<<"$(program_env "$home")"

# The damaged files named in no line and not written, or named in more than one line, from
# the run's standard error and its outputs.
damaged_faults() {
    local err=$1 out=$2
    find "$files/damaged" -type f | sort >"$work/forged-damaged.list"
    (cd "$out" && ls) >"$work/forged-damaged.outputs"
    awk -v list="$work/forged-damaged.list" -v outputs="$work/forged-damaged.outputs" '
        BEGIN {
            while ((getline path < list) > 0) { paths[++n] = path }
            while ((getline name < outputs) > 0) {
                sub(/_[0-9]+x[0-9]+\.jpg$/, "", name); written[name] = 1
            }
        }
        /^Can.t / { lines[++m] = $0 }
        END {
            for (i = 1; i <= n; ++i) {
                named = 0
                for (j = 1; j <= m; ++j) {
                    at = index(lines[j], paths[i])
                    if (at == 0) continue
                    after = substr(lines[j], at + length(paths[i]), 1)
                    if (after == "" || index(".:;, ", after)) ++named
                }
                base = paths[i]; sub(/^.*\//, "", base); sub(/\.[^.]*$/, "", base)
                if (named > 1 || (named == 0 && !(base in written))) ++faults
            }
            print faults + 0
        }' "$err"
}

status=0
printf '%-20s %5s %9s %8s %5s %s\n' file exit "peak MB" "wall s" lines checks
for name in thumbnail_65476.jpg thumbnail_30000.jpg sof_65000.jpg header_25000.tif \
    strip_40000.tif pipe.jpg gif_65535.gif dds_60000.dds mng_60000.mng sgi_60000.sgi \
    xbm_60000.xbm pict_60000.pct bmp_20000.bmp tga_20000.tga tga_raw_20000.tga gif_20000.gif \
    pcx_20000.pcx pbm_20000.pbm pgm_20000.pgm ppm_20000.ppm pfm_20000.pfm png_20000.png \
    psd_20000.psd ras_20000.ras sgi_20000.sgi hdr_20000.hdr dds_20000.dds iff_20000.iff \
    wbmp_20000.wbmp xpm_20000.xpm xbm_20000.xbm cut_20000.cut \
    ico_20000.ico mng_20000.mng tif_20000.tif ztxt_30.png ztxt_50m.png ztxt_2.png damaged; do
    rm -rf "$out"
    mkdir -p "$out"
    # The damaged folder's small pictures go into a small box: the run times their decodes.
    if [ "$name" = damaged ]; then box=64 good_size=64x40; else box=1500 good_size=1500x937; fi
    program_settings "$home" "$out" "$box" "$box" 60
    log=$work/forged-$name
    code=0
    # timeout is the program's parent, so that its kill reaches a program whose stop waits for
    # a decode that never ends; time waits for both and reports the program's peak.
    /usr/bin/time -v -o "$log.time" timeout -k 5 120 "${env[@]}" \
        ${KV_DECODE_SECONDS:+KV_DECODE_SECONDS=$KV_DECODE_SECONDS} "$ours" \
        "$files/good_a.jpg" "$files/$name" "$files/good_b.jpg" >"$log.out" 2>"$log.err" ||
        code=$?
    failed=()
    if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
        failed+=("hang (stopped after 120 s)")
        # A reader still waiting in the FIFO's open (the metadata tool, say) gets its end.
        [ -p "$files/$name" ] && timeout 5 bash -c ': <>"$1"' _ "$files/$name" || true
    elif [ "$code" -gt 128 ]; then
        failed+=("ended by signal $((code - 128))")
    fi
    peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log.time" 2>/dev/null || true)
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log.time" 2>/dev/null || true)
    seconds=$(awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }' \
        <<<"${wall:-0}")
    lines=$(grep -c -F "$files/$name" "$log.err" || true)
    [ -n "$peak_kb" ] && [ "$peak_kb" -lt $((1 << 20)) ] || failed+=("peak over 1 GB")
    awk -v s="$seconds" 'BEGIN { exit !(s < 60) }' || failed+=("60 s or more")
    for good in good_a good_b; do
        [ -f "$out/${good}_$good_size.jpg" ] || failed+=("$good not written")
    done
    case $name in
        thumbnail_*)
            [ "$code" -eq 0 ] || failed+=("exit status $code")
            [ "$lines" -eq 0 ] || failed+=("$lines lines")
            [ -f "$out/${name%.jpg}_1500x937.jpg" ] || failed+=("its photo not written")
            ;;
        ztxt_2.png)
            [ "$code" -eq 0 ] || failed+=("exit status $code")
            [ "$lines" -eq 0 ] || failed+=("$lines lines")
            [ -f "$out/${name%.png}_1500x1500.jpg" ] || failed+=("its picture not written")
            ;;
        ztxt_*)
            [ "$code" -eq 1 ] || failed+=("exit status $code")
            [ "$lines" -eq 1 ] || failed+=("$lines lines")
            [ -n "$peak_kb" ] && [ "$peak_kb" -lt $((200 << 10)) ] || failed+=("peak over 200 MB")
            ;;
        *_20000.*)
            [ "$code" -eq 1 ] || failed+=("exit status $code")
            [ "$lines" -eq 1 ] || failed+=("$lines lines")
            [ -n "$peak_kb" ] && [ "$peak_kb" -lt $((200 << 10)) ] || failed+=("peak over 200 MB")
            awk -v s="$seconds" 'BEGIN { exit !(s < 10) }' || failed+=("10 s or more")
            ;;
        damaged)
            [ "$code" -eq 1 ] || failed+=("exit status $code")
            lines=$(grep -c "^Can't " "$log.err" || true)
            faults=$(damaged_faults "$log.err" "$out")
            [ "$faults" -eq 0 ] || failed+=("$faults files neither written nor named in one line")
            ;;
        *)
            [ "$code" -eq 1 ] || failed+=("exit status $code")
            [ "$lines" -eq 1 ] || failed+=("$lines lines")
            ;;
    esac
    if [ ${#failed[@]} -eq 0 ]; then
        checks=ok
    else
        checks=$(IFS=,; echo "${failed[*]}")
        status=1
    fi
    printf '%-20s %5s %9.0f %8.2f %5s %s\n' "$name" "$code" "$(((${peak_kb:-0} + 512) / 1024))" \
        "$seconds" "$lines" "$checks"
done
exit $status
