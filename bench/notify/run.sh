#!/usr/bin/env bash
# Idle CPU of the app with the notice watcher stopped, then running, each for SECONDS
# (default 120), under Xvfb on a session bus of its own. Build first: bash tools/build.sh
#   bash bench/notify/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target nvt-notify-bench >/dev/null
tools/with-display.sh dbus-run-session -- build/bench/notify/nvt-notify-bench "${1:-120}" \
  2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
