#!/usr/bin/env bash
# Builds the release .deb: a Release build in build-package/ (hardened by the build
# itself, see cmake/hardening.cmake) with Debian's own build flags (dpkg-buildflags) on
# top, then cpack. Prints where the package is and its size.
#
#   bash tools/package.sh     -> build-package/package/norvane-team_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack >/dev/null)
deb=$(ls build-package/package/*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
