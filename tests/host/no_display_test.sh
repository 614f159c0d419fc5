#!/usr/bin/env bash
# Without any display the executable says so and aborts; no window can open.
set -u
exe=$1
out=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/nonexistent "$exe" 2>&1 </dev/null)
status=$?
if [[ $out != *"Failed to initialize gtk backend!"* ]]; then
  echo "unexpected output: $out"; exit 1
fi
# abort() ends the process with SIGABRT: the shell reports 128 + 6.
if [[ $status -ne 134 ]]; then
  echo "expected an abort (134), got status $status"; exit 1
fi
echo "no display: '$out', status $status"
