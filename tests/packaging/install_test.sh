#!/usr/bin/env bash
# Installs the .deb with dpkg into a throw-away minimal Debian root made from this
# machine's packages (tests/packaging/minimal_root.py), starts the installed program
# there under the test's X server, sees its window, and starts it a second time: the
# second start must hand over to the first and exit 0, leaving one window.
#
#   install_test.sh PACKAGE.deb        (under tools/with-display.sh; needs root)
#
# Exits 77 (skipped) with the reason where this machine cannot make such a root.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
title='Rodorav Avav'

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

if [[ ${1:-} == --inside ]]; then
  # In a private mount namespace: whatever is mounted here goes when it ends.
  root=$2 work=$3
  mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" && mount --rbind /sys "$root/sys" \
    && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || fail "cannot mount into the root"
  # In a subshell, so the program keeps the subshell's process id.
  run_in_root() {
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin HOME=/root LANG=C.UTF-8 \
      DISPLAY="$DISPLAY" XAUTHORITY=/tmp/xauth XDG_RUNTIME_DIR=/run/user/0 \
      DBUS_SESSION_BUS_ADDRESS=unix:path=/run/session-bus "$@"
  }
  (run_in_root dpkg -i /tmp/package.deb) > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i refused the package"; }
  echo "installed: $( (run_in_root dpkg-query -W -f='${Package} ${Version}' norvane-team) )"
  for f in /usr/bin/norvane-team /usr/share/applications/africa.norvane.team.desktop \
           /usr/share/metainfo/africa.norvane.team.metainfo.xml \
           /usr/share/icons/hicolor/128x128/apps/africa.norvane.team.png; do
    [[ -e $root$f ]] || fail "$f is not installed"
  done

  dbus-daemon --session --address="unix:path=$root/run/session-bus" --nofork --nopidfile >/dev/null 2>&1 &
  bus=$!
  (run_in_root norvane-team) > "$work/first.log" 2>&1 &
  first=$!
  trap 'kill $first $bus 2>/dev/null; wait $first $bus 2>/dev/null' EXIT
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)
  [[ -n $wid ]] || { cat "$work/first.log"; fail "the installed program showed no window"; }
  sleep 3   # the page loads in its web process; a web process that cannot start ends the view
  kill -0 $first 2>/dev/null || { cat "$work/first.log"; fail "the installed program ended"; }
  web=
  for p in $(pgrep -f /WebKitWebProcess); do
    [[ $(readlink "/proc/$p/root") == "$root" ]] && web=$p
  done
  [[ -n $web ]] || { cat "$work/first.log"; fail "no web process runs in the root"; }
  echo "window $wid shown by the installed program"

  (run_in_root timeout 30 norvane-team) > "$work/second.log" 2>&1
  status=$?
  [[ $status -eq 0 ]] || { cat "$work/second.log"; fail "the second start ended with status $status"; }
  sleep 1
  count=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)
  [[ $count -eq 1 ]] || fail "$count windows after the second start"
  kill -0 $first 2>/dev/null || fail "the first instance ended"
  echo "second start: exit 0, one window"
  exit 0
fi

deb=$(realpath -e "${1:?usage: install_test.sh PACKAGE.deb}") || fail "no package"
[[ $(id -u) -eq 0 ]] || skip "making and entering a root needs root"
for tool in unshare chroot mount dpkg-deb xdotool dbus-daemon python3 tar; do
  command -v $tool >/dev/null || skip "$tool is missing"
done
[[ -n ${DISPLAY:-} && -d /tmp/.X11-unix ]] || fail "run it under tools/with-display.sh"
unshare --mount --propagation private true 2>/dev/null || skip "no private mount namespace here"

work=$(mktemp -d /tmp/nvt-root-XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
mkdir "$root"
python3 "$here/minimal_root.py" "$root" "$deb"
case $? in 0) ;; 3) skip "a dependency of the package is not installed on this machine" ;; *) fail "no root" ;; esac
cp "$deb" "$root/tmp/package.deb"
mkdir -p "$root/tmp/.X11-unix" "$root/run/user/0"
chmod 700 "$root/run/user/0"
if [[ -n ${XAUTHORITY:-} && -f $XAUTHORITY ]]; then cp "$XAUTHORITY" "$root/tmp/xauth"; else touch "$root/tmp/xauth"; fi
unshare --mount --propagation private bash "$0" --inside "$root" "$work"
