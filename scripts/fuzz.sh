#!/usr/bin/env bash
# Fuzzes the toolkit's PNG reader, then its other readers of file bytes, with libFuzzer (clang, AddressSanitizer+UBSan, assertions on),
# against its own general row decoder and against libpng (FreeImage's PNG loader),
# for FUZZ_SECONDS each (default 45), starting from the encoder's files and the inputs it found before
# (tests/data/fpng/, run first). A crash leaves its input in build-fuzz/ and fails the run; such
# an input belongs in tests/data/fpng/, with a case in the decoder's tests.
# The readers of file bytes (thumbnail hiding, TIFF directory, CMYK check, embedded profiles,
# headers' sizes (an OpenEXR header among the seeds),
# PNG chunk walks, what a PNG's compressed chunks inflate to, its XMP packet, a JPEG's XMP bytes) run the same way from their seed program's files and tests/data/readers/, in
# build-fuzz/readers_*.
# The JPEG road (the checks, then FreeImage and libjpeg, every block guarded) runs from its seed
# program's files, small photos and tests/data/jpeg/, in build-fuzz/jpeg_*; a file it finds
# belongs in tests/data/jpeg/, whose files the frame walk's tests read.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/seeds" "$out/corpus" "$out/readers_seeds" "$out/readers_corpus"

image=kv_toolkit/kv/image
sources=("$image"/fpng.cpp "$image"/fpng_checksum.cpp "$image"/fpng_deflate.cpp
         "$image"/fpng_huffman.cpp "$image"/fpng_decode.cpp "$image"/fpng_inflate.cpp
         "$image"/fpng_inflate_rows.cpp)
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -Ikv_toolkit)
clang++-14 "${flags[@]}" -fsanitize=address,undefined "${sources[@]}" \
    tests/kv/image/fpng_pictures.cpp tests/kv/image/fpng_fuzz_seeds.cpp -o "$out/fpng_fuzz_seeds"
# The target compares with libpng, read through FreeImage.
clang++-14 "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${sources[@]}" tests/kv/image/fpng_fuzz.cpp -lfreeimage -o "$out/fpng_fuzz"

"$out/fpng_fuzz_seeds" "$out/seeds"
# A unit takes milliseconds; the long time-out keeps a busy machine from reporting a stall.
"$out/fpng_fuzz" -max_total_time="${FUZZ_SECONDS:-45}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$out/seeds" tests/data/fpng

# The file readers: Qt Core for their byte arrays, zlib for the PNG profile and chunks' CRCs.
readers=("$image"/embedded_thumbnails.cpp "$image"/jpeg_markers.cpp "$image"/embedded_profile.cpp
         "$image"/error_lines.cpp "$image"/declared_size.cpp "$image"/declared_size_exr.cpp
         "$image"/declared_size_pict.cpp "$image"/declared_size_webp.cpp "$image"/declared_size_xbm.cpp
         "$image"/least_bytes.cpp "$image"/least_bytes_chunks.cpp "$image"/least_bytes_tiff.cpp
         "$image"/png_chunks.cpp "$image"/png_text.cpp "$image"/jpeg_xmp.cpp
         kv_toolkit/kv/foundation/escaped_name.cpp)
qt=($(pkg-config --cflags Qt5Core) -fPIC)
clang++-14 "${flags[@]}" "${qt[@]}" -fsanitize=address,undefined tests/kv/image/tiff_bytes.cpp \
    tests/kv/image/file_readers_fuzz_seeds.cpp $(pkg-config --libs Qt5Core) -lz \
    -o "$out/readers_fuzz_seeds"
clang++-14 "${flags[@]}" "${qt[@]}" -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined "${readers[@]}" tests/kv/image/file_readers_fuzz.cpp \
    $(pkg-config --libs Qt5Core) -lz -lfreeimage -o "$out/readers_fuzz"

"$out/readers_fuzz_seeds" "$out/readers_seeds"
# Small files of the formats whose headers the program reads, by ImageMagick's own program.
for suffix in gif dds mng jng sgi pict xbm wbmp j2k jp2; do
    [ -f "$out/readers_seeds/seed.$suffix" ] ||
        /usr/bin/convert -size 12x9 gradient:red-blue "$out/readers_seeds/seed.$suffix"
done
found=()
[ -d tests/data/readers ] && found=(tests/data/readers)
"$out/readers_fuzz" -max_total_time="${FUZZ_SECONDS:-45}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/readers_" "$out/readers_corpus" \
    "$out/readers_seeds" "${found[@]}"

# The JPEG road of the program's own process: FreeImage's JPEG plug-in over libjpeg, behind the
# program's checks; from photos with thumbnails too, which FreeImage would load nested. Neither library is instrumented, so every block is guarded by an allocator
# of the target's own, which takes the place of AddressSanitizer's (UBSan stays for our code).
# The allocator's check first: FreeImage alone, on a file that makes it write past its bitmap,
# must be stopped.
jpeg=("$image"/freeimage_decode.cpp "$image"/size_limit.cpp "$image"/declared_size.cpp
      "$image"/declared_size_pict.cpp "$image"/declared_size_xbm.cpp "$image"/least_bytes.cpp
      "$image"/least_bytes_chunks.cpp "$image"/least_bytes_tiff.cpp "$image"/error_lines.cpp
      "$image"/embedded_thumbnails.cpp "$image"/embedded_profile.cpp "$image"/jpeg_markers.cpp
      "$image"/jpeg_scan_cost.cpp "$image"/tiff_layouts.cpp
      "$image"/png_chunks.cpp "$image"/declared_size_exr.cpp "$image"/declared_size_webp.cpp
      kv_toolkit/kv/decoder/isolated_decode.cpp kv_toolkit/kv/decoder/decoder_process.cpp
      kv_toolkit/kv/decoder/reader_types.cpp
      kv_toolkit/kv/decoder/ready_decoders.cpp kv_toolkit/kv/foundation/escaped_name.cpp
      kv_toolkit/kv/foundation/memory_bound.cpp)
guarded=(tests/kv/image/guarded_allocator.cpp tests/kv/image/jpeg_frames.cpp)
clang++-14 "${flags[@]}" -fsanitize=undefined "${guarded[@]}" \
    tests/kv/image/guarded_allocator_check.cpp -lfreeimage -o "$out/jpeg_guard_check"
if { "$out/jpeg_guard_check"; } 2>/dev/null; then
    echo "The guarded allocator let FreeImage write past its bitmap." >&2
    exit 1
fi
clang++-14 "${flags[@]}" tests/kv/image/jpeg_frames.cpp tests/kv/image/jpeg_thumbnails.cpp \
    tests/kv/image/jpeg_road_fuzz_seeds.cpp -o "$out/jpeg_fuzz_seeds"
# The decoder process is never started for a JPEG: its path is not needed.
clang++-14 "${flags[@]}" "${qt[@]}" -fsanitize=fuzzer,undefined -fno-sanitize-recover=undefined \
    -DKV_DECODER_BUILD_PATH='""' "${jpeg[@]}" "${guarded[@]}" tests/kv/image/jpeg_road_fuzz.cpp \
    $(pkg-config --libs Qt5Core) -lz -lfreeimage -lpthread -o "$out/jpeg_fuzz"

mkdir -p "$out/jpeg_seeds" "$out/jpeg_corpus"
"$out/jpeg_fuzz_seeds" "$out/jpeg_seeds"
# Photos made small by ImageMagick in the layouts a camera or an editor writes; real files
# where their packages are installed: libjxl's test JPEGs, Plasma's wallpapers made small.
i=0
for options in "" "-interlace JPEG" "-colorspace Gray" "-colorspace CMYK" "-sampling-factor 1x1" \
               "-sampling-factor 2x1 -define jpeg:restart-interval=1" "-quality 100"; do
    i=$((i + 1))
    [ -f "$out/jpeg_seeds/made_$i.jpg" ] ||
        /usr/bin/convert -size 24x17 plasma:fractal $options "$out/jpeg_seeds/made_$i.jpg"
done
for f in /usr/share/libjxl-testdata/jxl/flower/flower_small*.jpg \
         /usr/share/libjxl-testdata/jxl/jpeg_reconstruction/*.jpg; do
    [ -f "$f" ] && cp -n "$f" "$out/jpeg_seeds/"
done
for f in /usr/share/wallpapers/*/contents/images/640x480.jpg; do
    name=$(basename "$(dirname "$(dirname "$(dirname "$f")")")")
    [ -f "$f" ] && { [ -f "$out/jpeg_seeds/$name.jpg" ] ||
        /usr/bin/convert "$f" -resize 48x36 "$out/jpeg_seeds/$name.jpg"; }
done
found=()
[ -d tests/data/jpeg ] && found=(tests/data/jpeg)
# The dictionary's markers and signatures lead it to the segments FreeImage reads itself.
"$out/jpeg_fuzz" -max_total_time="${FUZZ_SECONDS:-45}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict=tests/kv/image/jpeg_road_fuzz.dict -artifact_prefix="$out/jpeg_" \
    "$out/jpeg_corpus" "$out/jpeg_seeds" "${found[@]}"
