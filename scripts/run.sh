#!/usr/bin/env bash
# Set-up, build the program (only the program, optimised) and run it on the files and folders
# given. Without a display it runs headless, which needs files to work on.
set -euo pipefail
args=()
for a in "$@"; do args+=("$(realpath -m -- "$a")"); done
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target quorvel
# Where no display can be opened the program itself runs the files headless, or says that its
# window needs one.
exec build-run/application/quorvel ${args[@]+"${args[@]}"}
