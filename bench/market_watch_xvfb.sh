#!/usr/bin/env bash
# The market watch list's figures on a real X server: Xvfb with Qt's xcb platform instead of the
# offscreen one, so that every repaint goes through the X backing store as on a desktop. Runs
# the list benchmark (300 symbols at 33 Hz, 40 visible rows: paints per second, frame time,
# quote to pixel) a few times; the repetitions' medians close the output. Not part of the
# test run.
#   bash scripts/with-test-home.sh bash bench/market_watch_xvfb.sh [build-dir]
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1800x24" "$build/bench/ravlen_bench" \
    --benchmark_filter='MarketWatchListLiveQuotes' \
    --benchmark_repetitions="${RAVLEN_BENCH_REPETITIONS:-3}"
