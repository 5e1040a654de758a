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
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    if [ ${#args[@]} -eq 0 ]; then
        echo "Quorvel's window needs a display. Without one, give it the images or folders to" \
             "resize: scripts/run.sh photo.jpg some/folder" >&2
        exit 1
    fi
    export QT_QPA_PLATFORM=offscreen
fi
exec build-run/application/quorvel ${args[@]+"${args[@]}"}
