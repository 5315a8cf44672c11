#!/usr/bin/env bash
# Runs a command inside a throwaway home: a fresh HOME and XDG folders, a private session bus
# listening inside that home, and an unlocked keyring stored there. Tests then never reach the
# real keyring, preference files or databases of the person running them, and the tests that
# would touch them refuse to run unless RAVLEN_TEST_HOME names the HOME they see.
#   bash scripts/with-test-home.sh ctest --test-dir build -R Secret
set -euo pipefail
if [ "$#" -eq 0 ]; then
    echo "usage: $0 command [arguments...]" >&2
    exit 2
fi

home="$(mktemp -d "${TMPDIR:-/tmp}/ravlen-test-home.XXXXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/state" "$home/run"
chmod 700 "$home" "$home/run"

# The bus listens in the throwaway runtime folder, so its address shows where it lives.
cat >"$home/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

export HOME="$home"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run"
export RAVLEN_TEST_HOME="$home"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QTWEBENGINE_DISABLE_SANDBOX=1   # tests run as root; the shipped program never sets this
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

set +e
dbus-run-session --config-file="$home/session-bus.conf" -- bash -c '
    # The keyring keeps its files under XDG_DATA_HOME, inside the throwaway home.
    printf "ravlen-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    exec "$@"
' ravlen-test-home "$@"
status=$?
set -e
exit "$status"
