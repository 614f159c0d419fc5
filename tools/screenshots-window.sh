#!/usr/bin/env bash
# Screenshots of the real app window under Xvfb, in the light and the dark GTK theme: the
# sign-in screen, then the demo company's Jobs screen, reached by clicking "Try the demo"
# and "Start" (the demo answers from memory, so nothing leaves the machine).
#
#   tools/screenshots-window.sh [executable, default build/norvane-team] [output folder, default docs/screenshots]
#
# Writes window-signin-light.png, window-jobs-light.png, window-signin-dark.png and
# window-jobs-dark.png. Needs Xvfb (tools/with-display.sh), xdotool and imagemagick (import).
# Each run starts from empty storage, in a throw-away XDG home, so no saved session is used.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --inside ]]; then
  exe=$2 out=$3 scheme=$4
  home=$(mktemp -d)
  pid=
  cleanup() {
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$home"
  }
  trap cleanup EXIT
  export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  if [[ $scheme == dark ]]; then
    # The web view reports a dark colour-scheme preference when GTK runs a dark theme.
    printf '[Settings]\ngtk-application-prefer-dark-theme=1\n' > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
    export GTK_THEME=Adwaita:dark
  else
    export GTK_THEME=Adwaita
  fi
  "$exe" >"$home/app.log" 2>&1 &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Rodorav Avav$' | head -n1) || {
    echo "screenshots-window: no window appeared; the app said:" >&2; cat "$home/app.log" >&2; exit 1; }
  sleep 4   # the page, its fonts and the first render
  import -window "$wid" "$out/window-signin-$scheme.png"
  # Positions in the 420 x 860 window: the "Try the demo" link under the form, then the
  # sheet's "Start" button at the bottom right (the role stays "Admin (all tabs)", whose
  # first tab is Jobs).
  xdotool mousemove --window "$wid" 210 628 click 1
  sleep 1.5
  xdotool mousemove --window "$wid" 308 817 click 1
  sleep 4   # sign-in, permissions and the dashboard, each a few hundred milliseconds
  xdotool mousemove --window "$wid" 0 0
  import -window "$wid" "$out/window-jobs-$scheme.png"
  echo "screenshots-window: $out/window-signin-$scheme.png, $out/window-jobs-$scheme.png"
  exit 0
fi

exe=$(realpath -e "${1:-build/norvane-team}") || { echo "screenshots-window: build the app first" >&2; exit 1; }
mkdir -p "${2:-docs/screenshots}"
out=$(realpath "${2:-docs/screenshots}")
run=()
command -v dbus-run-session >/dev/null && run=(dbus-run-session --)
for scheme in light dark; do
  tools/with-display.sh --screen 1024x1024x24 "${run[@]}" bash "$0" --inside "$exe" "$out" "$scheme"
done
