#!/usr/bin/env bash
# Runs a command on an X display of its own, like `xvfb-run -a`, but Xvfb picks the
# display number itself (-displayfd) and says when it is ready. xvfb-run -a picks the
# number before the server starts, so a run that begins while the last run's server is
# still going away can get a display that never comes up, and the command then fails
# with no display at all.
#   tools/with-display.sh [--screen WxHxD] COMMAND [ARG...]
set -uo pipefail
screen=1280x1024x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi
[[ $# -gt 0 ]] || { echo "usage: with-display.sh [--screen WxHxD] COMMAND [ARG...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with-display: Xvfb is not installed" >&2; exit 1; }

dir=$(mktemp -d /tmp/nvt-display-XXXXXX)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT

number=
for _ in $(seq 300); do
  # The server writes the number and a newline once it accepts connections.
  if read -r number <"$dir/display" && [[ $number =~ ^[0-9]+$ ]]; then break; fi
  number=
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [[ -z $number ]]; then
  echo "with-display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

DISPLAY=:$number "$@"
