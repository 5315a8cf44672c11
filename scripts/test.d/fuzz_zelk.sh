#!/usr/bin/env bash
# Builds the Zelk frame-decoding fuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it for a fixed short time from the committed seed corpus. Exits non-zero when
# the fuzzer finds a crash, a leak, a sanitizer report or a hang.
# RAVLEN_FUZZ_SECONDS sets the run time (default 30); RAVLEN_FUZZ_SEED the mutation seed
# (default 1, so a run is repeatable; set 0 for a random one).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${RAVLEN_BUILD_DIR:-$root/build}/fuzz"
mkdir -p "$out"

cxx="$(command -v clang++-14 || command -v clang++)"
read -r -a qtflags <<< "$(pkg-config --cflags Qt6Core)"
read -r -a qtlibs <<< "$(pkg-config --libs Qt6Core)"

flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" "${qtflags[@]}")
objects=()
pids=()
for src in "$root"/src/ravlen_mds/zelk/*.cpp "$root"/src/ravlen_mds/util/*.cpp "$root/fuzz/zelk_frame_fuzz.cpp"; do
    obj="$out/$(basename "$src" .cpp).o"
    objects+=("$obj")
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" "${objects[@]}" "${qtlibs[@]}" -lz -lcrypto -o "$out/zelk_frame_fuzz"

# New inputs go to a scratch folder; the committed corpus is only read.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$out"
# RAVLEN_FUZZ_BUILD_ONLY=1 stops here, to replay a single input by hand.
if [ -n "${RAVLEN_FUZZ_BUILD_ONLY:-}" ]; then exit 0; fi
"$out/zelk_frame_fuzz" -max_total_time="${RAVLEN_FUZZ_SECONDS:-30}" -seed="${RAVLEN_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$root/fuzz/corpus"
echo "zelk fuzzer ran clean"
