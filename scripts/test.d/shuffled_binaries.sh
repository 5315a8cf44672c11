#!/usr/bin/env bash
# Runs every test binary whole, in one process, in a shuffled order: ctest gives each test a
# process of its own, so state one test leaves behind (a global, a registry entry, a coroutine
# still running) only shows here. One seed a run, printed; repeat a failure with
#   RAVLEN_SHUFFLE_SEED=<seed> bash scripts/test.d/shuffled_binaries.sh
# or with the printed command for the one binary. The binaries run side by side, each in its own
# throwaway home (scripts/with-test-home.sh), and their output goes to build/shuffled/. To find the
# earlier test that leaves the state behind, run the tests the binary's log there lists before
# the failing one, in that order, with RAVLEN_TEST_ORDER (tests/support/ordered_run.h) and halve
# the list.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${RAVLEN_BUILD_DIR:-$root/build}"
# A fixed seed by default, so the test command gives the same answer on every run; pass
# RAVLEN_SHUFFLE_SEED=random (or a number) to try other orders.
seed="${RAVLEN_SHUFFLE_SEED:-42}"
if [ "$seed" = random ]; then
    seed=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 100000 + 1 ))
fi
out="$build/shuffled"
mkdir -p "$out"
echo "whole test binaries, shuffled with seed $seed (RAVLEN_SHUFFLE_SEED=$seed repeats it)"

binaries=()
for name in zelk_tests mds_tests ams_tests e2e_tests app_tests webview_tests; do
    [ -x "$build/tests/$name" ] && binaries+=("$name")
done

pids=()
for name in "${binaries[@]}"; do
    # Screens the tests save land in the output folder, not in the checkout.
    (cd "$out" && exec timeout 1200 bash "$root/scripts/with-test-home.sh" "$build/tests/$name" \
        --gtest_shuffle --gtest_random_seed="$seed" >"$out/$name.log" 2>&1) &
    pids+=($!)
done

failed=0
for i in "${!binaries[@]}"; do
    name="${binaries[$i]}"
    if wait "${pids[$i]}"; then
        echo "  $name: $(grep -E '^\[  PASSED  \]' "$out/$name.log" | tail -1)"
    else
        failed=$((failed + 1))
        echo "  $name FAILED in one process with seed $seed; repeat with:"
        echo "    bash scripts/with-test-home.sh $build/tests/$name --gtest_shuffle --gtest_random_seed=$seed"
        grep -E '^\[  FAILED  \]|^\*\*\* test process got SIG' "$out/$name.log" | sort -u | sed 's/^/    /' || true
        # What each failed check said, so that a failure seen only on another machine can be read.
        grep -E -A6 ': Failure$' "$out/$name.log" | head -60 | sed 's/^/    > /' || true
        tail -5 "$out/$name.log" | sed 's/^/    | /'
    fi
done
if [ "$failed" != "0" ]; then
    echo "$failed test binaries failed in one shuffled process (seed $seed)"
    exit 1
fi
echo "every test binary passed in one shuffled process (seed $seed)"
