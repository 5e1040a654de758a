#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need; with --tests also
# those of the tests; and the packages given as arguments (a benchmark's peers).
# Idempotent: does nothing when all of them are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qttools5-dev-tools qttranslations5-l10n
    libfreeimage-dev liblcms2-dev libseccomp-dev zlib1g-dev libx11-dev libimage-exiftool-perl
    fonts-freefont-ttf
)
if [ "${1:-}" = --tests ]; then
    shift
    packages+=(
        googletest libgtest-dev libgmock-dev
        xvfb xauth
        # the PNG reader's fuzzing step (scripts/fuzz.sh): clang with libFuzzer
        clang-14 libclang-rt-14-dev
        # CMYK fixtures and the reference conversion: ImageMagick, ghostscript's ICC profiles
        imagemagick libgs-common
    )
fi
packages+=("$@")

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
