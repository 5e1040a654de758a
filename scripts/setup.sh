#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need, and the
# packages given as arguments (a benchmark's peers).
# Idempotent: does nothing when all of them are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev
    qtbase5-dev qttools5-dev-tools qttranslations5-l10n
    libfreeimage-dev liblcms2-dev zlib1g-dev libimage-exiftool-perl
    fonts-freefont-ttf
    libx11-dev xvfb xauth
    # the PNG reader's fuzzing step (scripts/fuzz.sh): clang with libFuzzer
    clang-14 libclang-rt-14-dev
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
