#!/usr/bin/env bash
# Installs the packages, builds, and runs every test: unit, integration (real TLS server on
# loopback, real SQLite files, a real Secret Service), end-to-end, a benchmark smoke run
# and the protocol fuzzer for a fixed short time.
# RAVLEN_SKIP_INSTALL=1 skips the package step on a machine that already has them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RAVLEN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1   # tests run as root; the shipped program never sets this
XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# The Secret Service runs in a private session bus with an unlocked keyring.
ctest_log="$build/ctest-output.txt"
set +e
dbus-run-session -- bash -c '
    set -euo pipefail
    printf "ravlen-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    ctest --test-dir "'"$build"'" --output-on-failure -j"$(nproc)" --timeout 300
' 2>&1 | tee "$ctest_log"
ctest_status=${PIPESTATUS[0]}
set -e
if [ "$ctest_status" != "0" ]; then
    echo "ctest failed (status $ctest_status)"
    exit 1
fi

"$build/bench/ravlen_bench" --benchmark_min_time=0.01 --benchmark_format=console >/dev/null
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
