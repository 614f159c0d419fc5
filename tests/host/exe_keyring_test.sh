#!/usr/bin/env bash
# The shipped program signs in to the demo company and keeps the token in the keyring,
# not in its data directory. Run with_keyring.sh under Xvfb, with the program as $1.
set -euo pipefail
exe=$1
home=$(mktemp -d /tmp/nvt-exe-XXXXXX)
export HOME=$home XDG_DATA_HOME=$home/share XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$exe" 2>"$home/stderr" &
app_pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Rodorav Avav$' | head -n1)
[[ -n $wid ]] || fail "no window"
xdotool windowfocus --sync "$wid"

# The sign-in screen, typed as a person would once the page is up.
token=
# From the heading, which has focus when no e-mail is remembered; a field typed into
# twice (a page that came up late) is emptied first.
field() {
  xdotool key --window "$wid" Tab ctrl+a BackSpace
  xdotool type --window "$wid" --delay 20 "$1"
}
for _ in 1 2 3; do
  sleep 3
  field DEMO
  field admin@sample-fibre.demo
  field vexa
  xdotool key --window "$wid" Return
  for _ in $(seq 50); do
    token=$(secret-tool lookup application africa.norvane.team company DEMO || true)
    [[ -n $token ]] && break 2
    sleep 0.2
  done
done
[[ -n $token ]] || fail "no token in the keyring"
echo "token kept in the keyring (${#token} characters)"

kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
data=$XDG_DATA_HOME/africa.norvane.team
[[ -d $data/localstorage ]] || fail "no local storage written under $data"
python3 - "$token" "$data" "$XDG_CACHE_HOME" <<'PY'
import os, sys
token = sys.argv[1]
forms = [token.encode(), token.encode('utf-16-le'), token.encode('utf-16-be')]
found = []
for top in sys.argv[2:]:
    for root, _, files in os.walk(top):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            with open(path, 'rb') as f:
                data = f.read()
            if any(form in data for form in forms):
                found.append(path)
if found:
    sys.exit('FAIL: the token is in ' + ', '.join(found))
PY
echo "no file of the program holds it"
