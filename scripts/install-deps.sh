#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the terminal need.
set -euo pipefail
if [ "${RAVLEN_SKIP_INSTALL:-0}" = "1" ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    g++ cmake ninja-build ccache pkg-config git ca-certificates openssl \
    qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev qt6-webengine-dev qt6-webchannel-dev qcoro-qt6-dev \
    nlohmann-json3-dev zlib1g-dev libssl-dev libsqlite3-dev libicu-dev libboost-dev \
    libsecret-1-dev libsecret-1-0 libgumbo-dev \
    libgtest-dev libgmock-dev libbenchmark-dev \
    clang libclang-rt-14-dev \
    xauth dbus-x11 dbus gnome-keyring xvfb fonts-dejavu-core \
    fonts-roboto fonts-inter fonts-noto-core fonts-noto-cjk fonts-wqy-microhei \
    nodejs \
    >/dev/null
# npm builds the chart page. A Node.js from elsewhere may bring its own npm and refuse Debian's.
if ! command -v npm >/dev/null 2>&1; then
    $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
