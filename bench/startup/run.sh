#!/usr/bin/env bash
# Start-up and memory of the app beside a minimal WebKitGTK window and Chromium in app
# mode (when /usr/bin/chromium is there), under Xvfb, and the size of the stripped
# executable. Build first: bash tools/build.sh
#   bash bench/startup/run.sh [RUNS [REVISION]]
# With a git REVISION, the page of that revision is also launched in the minimal window,
# to compare a change to the page with the page before it; NVT_BENCH_OTHER_APP=path adds
# another build of the app, to compare a change to the host. NVT_BENCH_PAGES=dir:dir...
# launches other versions of the page (web/ directories) in the minimal window, to try a
# change to the page before making it; NVT_BENCH_QUICK=1 leaves out the compositing window.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target norvane-team nvt-minimal-window nvt-startup-bench >/dev/null
earlier=()
if [[ -n ${2:-} ]]; then
  earlier_dir=$(mktemp -d)
  trap 'rm -rf "$earlier_dir"' EXIT
  git archive "$2" web | tar -x -C "$earlier_dir"
  earlier=("$earlier_dir/web")
fi
# Chromium gets the same files from the development server on loopback.
chromium_url=-
if [[ -x /usr/bin/chromium ]]; then
  source tools/node-path.sh
  served=$(mktemp)
  node tools/dev-server.mjs --port 0 >"$served" &
  server=$!
  trap 'kill "$server" 2>/dev/null; rm -f "$served"; rm -rf "${earlier_dir:-}"' EXIT
  for _ in $(seq 50); do
    grep -q 'serving web/ at' "$served" && break
    sleep 0.1
  done
  chromium_url="$(sed -n 's/^serving web\/ at //p' "$served")index.html"
fi
tools/with-display.sh dbus-run-session -- \
  build/bench/startup/nvt-startup-bench build/norvane-team build/bench/startup/nvt-minimal-window "$PWD/web" \
  "${1:-10}" "$chromium_url" "${earlier[@]}" 2> >(grep -v -e dbus-daemon -e SpiRegistry -e GNOME_KEYRING -e "^\[[0-9:./]*ERROR:" -e "^/usr/bin/chromium:" >&2)
stripped=$(mktemp)
strip -o "$stripped" build/norvane-team
echo "stripped executable with every asset inside: $(stat -c %s "$stripped") bytes (target: under 2 MB)"
rm -f "$stripped"
