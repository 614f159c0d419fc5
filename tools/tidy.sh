#!/usr/bin/env bash
# clang-tidy over the host's sources with the checks of .clang-tidy, using the compile
# commands of build/ (tools/build.sh makes them). Prints every finding; with --strict
# (on in CI) a finding fails the run.
#   tools/tidy.sh [--strict]
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/compile_commands.json ]] || { echo "tidy: build/ has no compile commands; run tools/build.sh" >&2; exit 1; }
findings=$(run-clang-tidy -quiet -p build -j"$(nproc)" "$PWD/src/.*\\.cpp\$" 2>/dev/null \
  | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^[^ ].*: (warning|error): ' | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings"
  echo "tidy: $(wc -l <<<"$findings") finding(s)"
  [[ ${1:-} == --strict ]] && exit 1
fi
exit 0
