#!/usr/bin/env bash
# Builds and runs every benchmark, then prints one table of the figures that have goals.
# Each benchmark's own full output goes to build/bench-results/; the table
# comes last. docs/performance.md says how to read it.
#   bash bench/run-all.sh [ROUNDS]     (cold launches per subject for the start-up
#                                       benchmarks; default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
bash tools/setup.sh >/dev/null
source tools/node-path.sh
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target norvane-team nvt-minimal-window nvt-startup-bench nvt-list-bench relay_bench \
  >/dev/null
# The first-data benchmark drives the test build, whose service origin a run may replace.
[[ -f build-automation/CMakeCache.txt ]] ||
  cmake -S . -B build-automation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVT_AUTOMATION=ON >/dev/null
cmake --build build-automation -j"$(nproc)" --target norvane-team >/dev/null

out=build/bench-results
rm -rf "$out"
mkdir -p "$out"
step() {
  local name=$1
  shift
  echo "== $name: $*" >&2
  if ! "$@" >"$out/$name.txt" 2>"$out/$name.err"; then
    echo "   failed; see $out/$name.err" >&2
  fi
}
step startup bash bench/startup/run.sh "$rounds"
step first-data node bench/first-data/run.mjs "$rounds"
step day node bench/day/run.mjs
step page-heap node bench/day/page-heap.mjs
step lists node bench/ticket-list/run.mjs
# The relay benchmark ends with status 1 when a call failed: against Node's HTTP/2 server
# at this rate a few do (see its header); its figures still print.
step relay build/bench/relay_bench

# One row per goal: what, figure, goal, met. A benchmark that failed or printed nothing
# shows "-" and "no figure".
row() { # what figure goal-text comparison(le|ge|info) limit
  local met="no figure"
  if [[ $4 == info ]]; then
    met=""
  elif [[ -n $2 && $2 != - ]]; then
    if awk -v v="$2" -v l="$5" -v c="$4" 'BEGIN { exit !((c == "le") ? v <= l : v >= l) }'; then met=met; else met="NOT met"; fi
  fi
  printf '%-52s %9s %-16s %s\n' "$1" "${2:--}" "$3" "$met"
}
app() { awk -v col="$1" '$1 == "app" { print $col; exit }' "$out/startup.txt"; }
first() { awk -v name="$1" 'index($0, name) == 1 { print $NF; exit }' "$out/first-data.txt"; }
rows_ms() { # list engine way(shipped|before) size column(laid|painted) -> ms
  awk -v list="$1" -v engine="$2" -v way="$3" -v n="$4" -v col="$5" '
    index($0, engine) == 1 { on = 1; next }
    on && /^[^ ]/ { exit }
    on && $1 == list && $2 == way && $3 == n { print (col == "laid") ? $8 : $10; exit }' "$out/lists.txt"
}
day() { # the figure after "LABEL:" in the day's summary
  awk -v name="$1" 'index($0, name ":") == 1 { sub(/^[^:]*: */, ""); print $1; exit }' "$out/day.txt"
}
relay_ratio() { # server, in the order the benchmark runs them: 1 for HTTP/1.1, 2 for HTTP/2
  grep -o 'ratio [0-9.]* (target' "$out/relay.txt" | awk -v k="$1" 'NR == k { print $2 }'
}

echo
printf '%-52s %9s %-16s %s\n' "measure" "figure" "goal" ""
row "sign-in form drawn, app / minimal WebKitGTK window" "$(app 5)" "at most 0.90" le 0.90
row "sign-in form drawn, app / Chromium --app" "$(app 6)" "at most 0.75" le 0.75
row "window mapped, app / minimal window" "$(app 3)" "at most 1.00" le 1.00
row "PSS, app / minimal window" "$(app 8)" "at most 1.00" le 1.00
row "PSS, app / Chromium --app" "$(app 9)" "at most 0.60" le 0.60
row "Jobs data, signed-in start, connection ahead / floor" "$(first '100 ms each way, connection ahead')" \
  "at most 1.20" le 1.20
row "Jobs data, signed-in start, nothing ahead / floor" "$(first '100 ms each way, nothing ahead')" "(as before)" info
for list in tickets customers leads approvals; do
  what=$(case $list in
    tickets) echo "ticket list" ;;
    customers) echo "customer results" ;;
    leads) echo "open leads" ;;
    approvals) echo "approvals" ;;
  esac)
  row "$what, 50 rows laid out, WebKitGTK, ms" "$(rows_ms $list WebKitGTK shipped 50 laid)" "at most 16" le 16
  row "$what, 50 rows painted, WebKitGTK, ms" "$(rows_ms $list WebKitGTK shipped 50 painted)" "at most 16" le 16
  row "$what, 500 rows laid out, WebKitGTK, ms" "$(rows_ms $list WebKitGTK shipped 500 laid)" "at most 50" le 50
  row "$what, 500 rows painted, WebKitGTK, ms" "$(rows_ms $list WebKitGTK shipped 500 painted)" "at most 50" le 50
  row "  the same, every row laid out as before, ms" "$(rows_ms $list WebKitGTK before 500 painted)" "(same run)" info
done
row "relay median / plain libcurl, HTTP/1.1" "$(relay_ratio 1)" "at most 1.10" le 1.10
row "relay median / plain libcurl, HTTP/2" "$(relay_ratio 2)" "at most 1.10" le 1.10
row "a working day: PSS growth, first to last third, %" "$(day 'largest PSS growth between thirds')" "at most 10" le 10
row "a working day: private memory (USS), thirds, %" "$(day 'largest USS growth between thirds')" "at most 10" le 10
row "a working day: host process USS, thirds, %" "$(day 'largest host process USS growth between thirds')" \
  "at most 10" le 10
row "a working day: PSS slope after change 200, MiB/100" "$(day 'largest PSS slope')" "(trend)" info
row "a working day: PSS change 200 to end, one sample, %" "$(day 'largest PSS growth')" "(GC swing)" info
row "a working day: host fds, growth after change 200" "$(day 'largest host fd growth')" "none" le 0
row "a working day: elements on the first tab, growth" "$(day 'largest element count growth')" "none" le 0
row "the same day in Chromium: page heap, KiB/100 changes" \
  "$(awk '/^largest page heap growth:/ { print $5; exit }' "$out/page-heap.txt")" "(after GC)" info
row "a working day: photos and notes on the service once" \
  "$(day 'field actions on the service once')" "all $(awk '/^field actions on the service once:/ { print $NF }' "$out/day.txt")" \
  ge "$(awk '/^field actions on the service once:/ { print $NF }' "$out/day.txt")"
echo "(machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo);" \
  "load average before the run's end: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
