#!/usr/bin/env bash
# Builds everything but the benchmarks with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (its own folder: the flags differ from the normal build's) and runs every test
# under them in the throwaway home. Slow (the build alone takes the better part of an hour on
# four cores), so it is not part of scripts/test.sh.
# Leak checks are off by default: Qt, fontconfig and the browser engine keep memory to the end
# of the process by design, which buries our own leaks; RAVLEN_ASAN_LEAKS=1 turns them on.
# RAVLEN_ASAN_BUILD_DIR sets the folder, RAVLEN_ASAN_JOBS the build's jobs (default 4) and
# RAVLEN_ASAN_TESTS the tests' (default 3); further arguments go to ctest (e.g. -R, -L).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RAVLEN_ASAN_BUILD_DIR:-$root/build-asan}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
sanitize="-fsanitize=address,undefined"
# -O1 keeps the run time of the suite bearable; frames stay readable with the frame pointer.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DRAVLEN_BUILD_BENCH=OFF -DRAVLEN_TEST_TIMEOUT=900 \
    -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" -j"${RAVLEN_ASAN_JOBS:-4}"

leaks=0
[ "${RAVLEN_ASAN_LEAKS:-0}" = "1" ] && leaks=1
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
bash "$root/scripts/with-test-home.sh" \
    ctest --test-dir "$build" --output-on-failure -j"${RAVLEN_ASAN_TESTS:-3}" --timeout 900 "$@"
