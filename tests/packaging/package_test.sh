#!/usr/bin/env bash
# The .deb that cpack made: its name, its control fields from the identity record, its
# dependencies found from the linked libraries, its program built hardened, and lintian
# without errors or warnings.
#
#   package_test.sh PACKAGE_DIR EXECUTABLE VERSION PUBLISHER DESCRIPTION
set -uo pipefail
dir=$1 exe=$2 version=$3 publisher=$4 description=$5
failed=0
check() {
  if [[ $2 != "$3" ]]; then echo "FAILED: $1: '$2', expected '$3'"; failed=1; fi
}

name=${exe}_${version}_$(dpkg --print-architecture).deb
check "packages made" "$(cd "$dir" && ls -- *.deb)" "$name"
deb=$dir/$name
[[ -f $deb ]] || exit 1
field() { dpkg-deb -f "$deb" "$1"; }

check "Package" "$(field Package)" "$exe"
check "Version" "$(field Version)" "$version"
check "Maintainer" "$(field Maintainer | sed 's/ <.*//')" "$publisher"
check "synopsis" "$(field Description | head -n1)" "$description"
# dpkg-shlibdeps names each library package with the least version the program needs.
depends=$(field Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libbrotli1 libglib2.0-0; do
  grep -qE "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || { echo "FAILED: Depends lacks $lib (>= …): $depends"; failed=1; }
done

# The program as shipped: position-independent, stack protector, fortified calls,
# read-only relocations bound at start. Branch protection is built in but cannot show:
# Debian 12's C start files carry no such mark, and the linker keeps it only when every
# object has it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
hardening=$(hardening-check --nocfprotection "$unpacked/usr/bin/$exe" 2>&1)
status=$?
sed 1d <<<"$hardening"
[[ $status -eq 0 ]] || { echo "FAILED: hardening-check (status $status)"; failed=1; }

out=$(lintian --fail-on error,warning --pedantic "$deb" 2>&1)
status=$?
grep -v 'root privileges' <<<"$out"
[[ $status -eq 0 ]] || { echo "FAILED: lintian (status $status)"; failed=1; }

[[ $failed -eq 0 ]] && echo "package: $name, $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB"
exit $failed
