#!/usr/bin/env bash
# Runs one of the README's two commands as a new user would: in a throwaway minimal
# Debian 12 root (debootstrap --variant=minbase), as root, on a fresh clone of this
# repository's HEAD. Run it before finishing any change to the set-up, the packaging,
# the test scripts or the build: a green run on a development machine can hide a
# package that only happened to be there.
#
#   tools/fresh-check.sh test   bash .ci/run (the test command, strict as in CI)
#   tools/fresh-check.sh run    bash tools/run-app.sh under Xvfb, until the sign-in
#                               window shows
#
# The pristine root is made once and cached in $NVT_FRESH_CACHE (default
# /var/cache/nvt-fresh); every run works on a copy of it, so each starts from a bare
# minbase root. Downloaded .deb files are kept between runs to spare the mirror; what
# gets installed is decided afresh each time. The root shares the machine's network for
# Debian's and npm's registries; the project's test servers listen on loopback only.
# Everything the run mounted and copied is removed afterwards. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

mode=${1:-}
case $mode in
  test) command='bash .ci/run' ;;
  run) command='bash /tmp/run-until-shown.sh' ;;
  *) echo "usage: tools/fresh-check.sh test|run" >&2; exit 2 ;;
esac
[[ $(id -u) -eq 0 ]] || { echo "fresh-check: run as root (it makes and enters a chroot)" >&2; exit 1; }
if ! git diff --quiet HEAD || ! git diff --cached --quiet; then
  echo "fresh-check: note: uncommitted changes are not part of the check (it clones HEAD)" >&2
fi

cache=${NVT_FRESH_CACHE:-/var/cache/nvt-fresh}
pristine=$cache/bookworm-minbase
archives=$cache/apt-archives
mirror=${NVT_FRESH_MIRROR:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
  echo "fresh-check: installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
if [[ ! -f $pristine/.complete ]]; then
  echo "fresh-check: making the minimal Debian 12 root (once)"
  rm -rf --one-file-system "$pristine"
  mkdir -p "$pristine"
  debootstrap --variant=minbase bookworm "$pristine" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { echo "fresh-check: debootstrap failed, see $cache/debootstrap.log" >&2; exit 1; }
  # A Debian 12 installation has its updates and security suites enabled.
  rm -f "$pristine/etc/apt/sources.list"
  cat >"$pristine/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  touch "$pristine/.complete"
fi
mkdir -p "$archives/partial"

work=$(mktemp -d /var/tmp/nvt-fresh.XXXXXX)
root=$work/root
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  # Never delete through a mount that is still there.
  if findmnt -rn -o TARGET | grep -q "^$work"; then
    echo "fresh-check: $work still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
bind() { mkdir -p "$2" && mount "${@:3}" "$1" "$2" && mounts+=("$2"); }

cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Certificate authorities this machine's own network needs (an egress proxy's, say)
# belong to the network, not to Debian: the root trusts them too once ca-certificates
# is installed, and Node.js is pointed at the same bundle as here.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi
bind proc "$root/proc" -t proc
bind sysfs "$root/sys" -t sysfs
bind /dev "$root/dev" --bind
bind devpts "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666
bind tmpfs "$root/dev/shm" -t tmpfs -o mode=1777
bind tmpfs "$root/tmp" -t tmpfs -o mode=1777
bind "$archives" "$root/var/cache/apt/archives" --bind

# A minbase root has no git: the clone is made outside and copied in, as a fresh clone
# of HEAD with no build tree, no node_modules and nothing untracked.
git clone -q --no-hardlinks "$repo" "$root/root/project"
git -C "$root/root/project" checkout -q "$(git rev-parse HEAD)"
echo "fresh-check: $mode at $(git rev-parse --short HEAD) in $root"

# The run command ends by starting the app, which needs a display that only exists once
# the set-up has installed Xvfb: a loop beside the command starts one as soon as it can.
# The check passes when the main window is mapped and the app is still running 5 s later.
cat >"$root/tmp/run-until-shown.sh" <<'EOF'
export DISPLAY=:99
( while :; do
    if command -v Xvfb >/dev/null; then
      Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
      echo $! >/tmp/xvfb.pid
      wait $!
    fi
    sleep 2
  done ) &
xserver=$!
bash tools/run-app.sh >/tmp/run-app.log 2>&1 &
app=$!
shown=1
while kill -0 "$app" 2>/dev/null; do
  if command -v xdotool >/dev/null && xdotool search --onlyvisible --name '^Rodorav Avav$' >/dev/null 2>&1; then
    sleep 5
    kill -0 "$app" 2>/dev/null && shown=0
    break
  fi
  sleep 2
done
tail -n 20 /tmp/run-app.log
if ((shown == 0)); then echo "fresh-check: the sign-in window shows"; else echo "fresh-check: no window" >&2; fi
kill "$app" 2>/dev/null
kill "$xserver" 2>/dev/null
[[ -f /tmp/xvfb.pid ]] && kill "$(cat /tmp/xvfb.pid)" 2>/dev/null
wait
exit $shown
EOF

start=$(date +%s)
before=$(chroot "$root" dpkg-query -W -f='.\n' | wc -l)
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} /bin/bash -c "cd /root/project && $command"
rc=$?
set -e
after=$(chroot "$root" dpkg-query -W -f='.\n' | wc -l)
echo "fresh-check: $mode rc=$rc in $(($(date +%s) - start)) s; packages $before -> $after ($((after - before)) installed)"
exit $rc
