#!/usr/bin/env bash
# Instructions per quote of the end-to-end quote stream (BM_QuoteStreamOverTlsEndToEnd) under
# callgrind: the client process runs under valgrind, the simulated server in its own process
# does not. The bench dumps its idle and its stream window apart; the figure is
#   (stream window - idle window) / quotes the client decoded in the stream window,
# the quotes counted as calls of the connection's typed-quote handler. Also printed: the same
# over the quotes the server says it sent. Several builds alternate, `rounds` times each, and
# the medians close the output:
#   bash scripts/with-test-home.sh bash bench/quote_stream_callgrind.sh [rounds] build-dir...
# RAVLEN_QUOTE_STREAM_WINDOW_MS (default here 4,000) and RAVLEN_QUOTE_STREAM_RATE pass through;
# the rate moves the figure: the socket's read, the TLS record, the event loop's turn and the
# acknowledgements' flush are shared by the quotes that arrive together, ten every 10 ms at
# 1,000 a second and fifty at the bench's 5,000 (about 14.4k against 11.2k a quote, same build).
# RAVLEN_CALLGRIND_KEEP=dir keeps the dumps there for callgrind_annotate, one folder per run named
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
        # Named by the build's place in the arguments: two builds both called build/ keep apart.
        dir="$work/$i.$round"
        mkdir -p "$dir"
        valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
            --callgrind-out-file="$dir/cg.out" \
            "$b/bench/ravlen_bench" --benchmark_filter='^BM_QuoteStreamOverTlsEndToEnd/' \
            --benchmark_format=json >"$dir/bench.json" 2>"$dir/valgrind.log" || true
        python3 - "$dir" "$i:$b" "$round" <<'EOF' | tee -a "$work/figures"
import glob, json, os, sys
d, build, rnd = sys.argv[1], sys.argv[2], sys.argv[3]
dumps = {}
for path in glob.glob(d + "/cg.out*"):
    desc, total, quotes, pending = "", 0, 0, False
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger: Client Request: "):
                desc = line.split(": ", 3)[-1].strip()
            elif line.startswith("summary:"):
                # The whole run's cost as callgrind documents it for a dump; "totals:" (a sum
                # of the cost lines, from the cachegrind format) falls short of it in the idle
                # window.
                total = int(line.split()[1])
            elif line.startswith("cfn="):
                pending = "HalvexClientComm::_onZelkQuote(" in line
            elif pending and line.startswith("calls="):
                quotes += int(line[6:].split()[0])
                pending = False
    if desc:
        dumps[desc] = (total, quotes)
bench = json.load(open(d + "/bench.json"))["benchmarks"][0]
idle, stream = dumps["quote stream idle"][0], dumps["quote stream"]
sent = bench["quotes_per_s"] * float(os.environ["RAVLEN_QUOTE_STREAM_WINDOW_MS"]) / 1000.0
print(f"{build} round {rnd}: per decoded quote {(stream[0] - idle) / stream[1]:.0f} "
      f"({stream[1]} decoded), per sent quote {(stream[0] - idle) / sent:.0f}")
EOF
        if [[ -n ${RAVLEN_CALLGRIND_KEEP:-} ]]; then
            mkdir -p "$RAVLEN_CALLGRIND_KEEP"
            cp -r "$dir" "$RAVLEN_CALLGRIND_KEEP/"
        fi
    done
done
echo "medians (per decoded quote):"
for i in "${!builds[@]}"; do
    b="$i:${builds[$i]}"
    grep -F "$b round" "$work/figures" | awk '{print $7}' | sort -n |
        awk -v b="$b" '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; print b ": " m " (" NR " runs)"}'
done
