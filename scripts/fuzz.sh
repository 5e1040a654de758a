#!/usr/bin/env bash
# Fuzzes the toolkit's PNG reader, then its other readers of file bytes, with libFuzzer (clang, AddressSanitizer+UBSan, assertions on),
# against its own general row decoder and against libpng (FreeImage's PNG loader),
# for FUZZ_SECONDS (default 60), starting from the encoder's files and the inputs it found before
# (tests/data/fpng/, run first). A crash leaves its input in build-fuzz/ and fails the run; such
# an input belongs in tests/data/fpng/, with a case in the decoder's tests.
# The readers of file bytes (thumbnail hiding, TIFF directory, CMYK check, embedded profiles) run
# the same way from their seed program's files and tests/data/readers/, in build-fuzz/readers_*.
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
"$out/fpng_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$out/seeds" tests/data/fpng

# The file readers: Qt Core for their byte arrays, zlib for the PNG profile.
readers=("$image"/embedded_thumbnails.cpp "$image"/embedded_profile.cpp "$image"/error_lines.cpp
         "$image"/declared_size.cpp "$image"/declared_size_pict.cpp "$image"/declared_size_xbm.cpp
         "$image"/least_bytes.cpp "$image"/least_bytes_chunks.cpp "$image"/least_bytes_tiff.cpp)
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
"$out/readers_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/readers_" "$out/readers_corpus" \
    "$out/readers_seeds" "${found[@]}"
