#!/usr/bin/env bash
# Set-up, configure, build and run every test; then the sanitizer trees run the tests
# that asked for AddressSanitizer+UBSan or ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/setup.sh --tests

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# GCC 12's ThreadSanitizer expects the memory layout of a kernel with few random bits in mmap
# addresses; with a larger vm.mmap_rnd_bits (newer kernels default to 32) its tests die at
# start with "unexpected memory mapping". Running them with address randomisation turned off
# (setarch -R, for this process tree only) works whatever the kernel's setting. Where the
# personality call is not allowed, they run as they are.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

for san in address thread; do
    cmake -S . -B "build-$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=$san
    cmake --build "build-$san" -j "$jobs" --target sanitized_tests
    run=()
    [ "$san" = thread ] && run=("${no_aslr[@]}")
    (cd "build-$san" && \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
        ${run[@]+"${run[@]}"} ctest --output-on-failure -j "$jobs")
done

# The PNG reader, the other readers of file bytes and the JPEG road under libFuzzer, each for a
# bounded time.
scripts/fuzz.sh

echo "All tests passed."
