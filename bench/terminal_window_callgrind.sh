#!/usr/bin/env bash
# Instructions of the signed-in main window (BM_TerminalMarketWatchOverTlsEndToEnd) under
# callgrind: the paused market's window and the busy market's, each dumped apart by the bench,
# read from the dump's summary line (the whole window's cost, every thread). Beside them, the
# calls and inclusive instructions of the ticker tape's and the market watch rows' paints, the
# two views a still window must not keep painting. Several builds alternate, `rounds` times
# each, and the medians close the output:
#   bash scripts/with-test-home.sh bash bench/terminal_window_callgrind.sh [rounds] build-dir-or-bench-binary...
# RAVLEN_QUOTE_STREAM_WINDOW_MS (default here 4,000) and RAVLEN_BENCH_HIDE_TICKER pass through.
# RAVLEN_CALLGRIND_KEEP=dir keeps the dumps there, one folder per run named
# <place of the build in the arguments, from 0>.<round>. Not part of the test run.
set -euo pipefail
rounds=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    rounds=$1
    shift
fi
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=(build)
export RAVLEN_QUOTE_STREAM_WINDOW_MS=${RAVLEN_QUOTE_STREAM_WINDOW_MS:-4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((round = 1; round <= rounds; ++round)); do
    for i in "${!builds[@]}"; do
        b=${builds[$i]}
        bin=$b
        [[ -d $b ]] && bin="$b/bench/ravlen_bench"
        dir="$work/$i.$round"
        mkdir -p "$dir"
        valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
            --callgrind-out-file="$dir/cg.out" \
            "$bin" --benchmark_filter='^BM_TerminalMarketWatchOverTlsEndToEnd/' \
            --benchmark_format=json >"$dir/bench.json" 2>"$dir/valgrind.log" || true
        python3 - "$dir" "$i:$b" "$round" <<'EOF' | tee -a "$work/figures"
import glob, sys
d, build, rnd = sys.argv[1], sys.argv[2], sys.argv[3]
views = {"tape": "TickerTapeStrip::paintEvent(", "rows": "MarketWatchRowsView::paintEvent("}
for path in sorted(glob.glob(d + "/cg.out*")):
    desc, total, pending = "", 0, None
    calls = {v: 0 for v in views}
    cost = {v: 0 for v in views}
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger: Client Request: "):
                desc = line.split(": ", 3)[-1].strip()
            elif line.startswith("summary:"):
                total = int(line.split()[1])
            elif line.startswith("cfn="):
                pending = next((v for v, name in views.items() if name in line), None)
            elif pending and line.startswith("calls="):
                calls[pending] += int(line[6:].split()[0])
                cost[pending] += int(next(f).split()[1])
                pending = None
    if desc:
        print(f"{build} round {rnd} {desc.replace(' ', '_')}: {total / 1e6:.2f} M"
              + "".join(f", {v} paints {calls[v]} {cost[v] / 1e6:.2f} M" for v in views))
EOF
        if [[ -n ${RAVLEN_CALLGRIND_KEEP:-} ]]; then
            mkdir -p "$RAVLEN_CALLGRIND_KEEP"
            cp -r "$dir" "$RAVLEN_CALLGRIND_KEEP/"
        fi
    done
done
echo "medians (M instructions in the window):"
for i in "${!builds[@]}"; do
    b="$i:${builds[$i]}"
    for window in terminal_idle terminal_stream; do
        grep -F "$b round" "$work/figures" | grep -F " $window:" | awk '{print $5}' | sort -n |
            awk -v b="$b" -v w="$window" '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; print b " " w ": " m " (" NR " runs)"}'
    done
done
