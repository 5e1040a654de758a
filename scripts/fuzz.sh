#!/usr/bin/env bash
# Fuzzes the toolkit's PNG reader with libFuzzer (clang, AddressSanitizer+UBSan, assertions on),
# against its own general row decoder and against libpng (FreeImage's PNG loader),
# for FUZZ_SECONDS (default 60), starting from the encoder's files and the inputs it found before
# (tests/data/fpng/, run first). A crash leaves its input in build-fuzz/ and fails the run; such
# an input belongs in tests/data/fpng/, with a case in the decoder's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/seeds" "$out/corpus"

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
