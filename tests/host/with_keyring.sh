#!/usr/bin/env bash
# Runs a command beside a fresh, unlocked keyring on the current session bus (start it
# under dbus-run-session), as a desktop session has one after log-in.
set -euo pipefail
home=$(mktemp -d /tmp/nvt-keyring-XXXXXX)
export XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p -m 700 "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
printf 'keyring password' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/daemon.log" 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null; rm -rf "$home"' EXIT
up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null \
    | grep -q '"org.freedesktop.secrets"'
}
for _ in $(seq 100); do up && break; sleep 0.1; done
up || { echo "the keyring did not start:" >&2; cat "$home/daemon.log" >&2; exit 1; }
"$@"
