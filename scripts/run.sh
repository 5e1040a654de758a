#!/usr/bin/env bash
# Set-up, build, and run the program on the files and folders given.
set -euo pipefail
args=()
for a in "$@"; do args+=("$(realpath -m -- "$a")"); done
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/application/quorvel ]; then
    echo "The program is not built yet; the toolkit was built." >&2
    exit 0
fi
exec build/application/quorvel "${args[@]}"
