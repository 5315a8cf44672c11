#!/usr/bin/env bash
# The demo: installs the packages, builds, starts the simulated trading server on
# localhost:8443 with a live demo market and runs the terminal against it. The server stops
# when the terminal exits. The terminal needs a display (DISPLAY or WAYLAND_DISPLAY).
# RAVLEN_DEMO_MARKET picks the server kind: own (default), mt4 or mt5; the login to use is
# printed (simserver --help lists them all).
set -euo pipefail
kind="${RAVLEN_DEMO_MARKET:-own}"
case "$kind" in
    own) login="demo1001 / demo-pass-1001" ;;
    mt4 | mt5) login="51001 / mt-pass-51001" ;;
    *)
        echo "RAVLEN_DEMO_MARKET takes own, mt4 or mt5, not: $kind" >&2
        exit 2
        ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RAVLEN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

pki="$HOME/.local/share/ravlen-demo/pki"
log="$(mktemp)"
"$build/tools/simserver/simserver" --port 8443 --pki "$pki" --demo-market "$kind" >"$log" 2>&1 &
server_pid=$!
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    rm -f "$log"
}
trap stop_server EXIT

# The server prints one line once it listens (the first start also makes its certificates).
ready=""
for _ in $(seq 1 600); do
    ready="$(grep -m1 '^simserver listening on ' "$log" || true)"
    [ -n "$ready" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "the simulated server did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "the simulated server did not report that it listens:" >&2
    cat "$log" >&2
    exit 1
fi
echo "$ready"
echo "demo market: $kind; sign in to \"Simulated server\" with $login"
ca="${ready##* ca=}"

# glibc backs the terminal's heap with transparent huge pages (see docs/development.md); a
# GLIBC_TUNABLES that already decides on glibc.malloc.hugetlb is kept as it is.
tunables="${GLIBC_TUNABLES:-}"
case "$tunables" in
    *glibc.malloc.hugetlb*) ;;
    "") tunables="glibc.malloc.hugetlb=1" ;;
    *) tunables="$tunables:glibc.malloc.hugetlb=1" ;;
esac

status=0
GLIBC_TUNABLES="$tunables" RAVLEN_TRUST_CA="$ca" RAVLEN_DEMO_HOST="localhost:8443" "$build/ravlen_terminal" "$@" \
    || status=$?
exit "$status"
