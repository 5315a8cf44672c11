#!/usr/bin/env bash
# Installs the packages, builds, and runs every test: unit, integration (real TLS server on
# loopback, real SQLite files, a real Secret Service in a throwaway home), end-to-end, a benchmark smoke run
# and the protocol fuzzer for a fixed short time.
# RAVLEN_SKIP_INSTALL=1 skips the package step on a machine that already has them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RAVLEN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# Every test runs in a throwaway home with its own session bus and keyring (see
# with-test-home.sh): the real keyring, preference files and databases stay untouched.
ctest_log="$build/ctest-output.txt"
set +e
bash "$root/scripts/with-test-home.sh" \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 2>&1 | tee "$ctest_log"
ctest_status=${PIPESTATUS[0]}
set -e
# A test that crashed printed its stack (tests/support/crash_trace.cpp) with bare offsets into
# our own binaries; name them here, so the log alone shows where it happened.
if grep -q '^\*\*\* test process got SIG' "$ctest_log"; then
    echo "frames of the crashed tests:"
    grep -oE '^[^ ()]+\(\+0x[0-9a-f]+\)' "$ctest_log" | sort -u | while IFS= read -r frame; do
        binary=${frame%%(*}
        offset=${frame#*(+}
        offset=${offset%)}
        [ -f "$binary" ] && echo "  $frame  $(addr2line -Cfipe "$binary" "$offset" 2>/dev/null)"
    done
fi
if [ "$ctest_status" != "0" ]; then
    echo "ctest failed (status $ctest_status)"
    exit 1
fi

# In the throwaway home as well: the end-to-end benchmarks sign in and open the main window.
bash "$root/scripts/with-test-home.sh" "$build/bench/ravlen_bench" --benchmark_min_time=0.01 --benchmark_format=console >/dev/null
for extra in "$root"/scripts/test.d/*.sh; do
    [ -e "$extra" ] && bash "$extra"
done
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -1)
total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
if [ -z "$summary" ]; then
    echo "ctest printed no summary"
    exit 1
fi
echo "tests: $((total - failed)) passed, $failed failed"
