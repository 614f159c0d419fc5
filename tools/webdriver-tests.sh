#!/usr/bin/env bash
# Builds the test build of the executable (WebKit automation allowed, CMake option
# NVT_AUTOMATION) into build-automation/ and drives it through Debian's WebKitWebDriver:
# the journeys in tests/webdriver/, each file with its own Xvfb, D-Bus session, data
# directory and stand-in service over HTTPS. The shipped executable in build/ is built
# too: one test checks that it refuses to be driven.
#   bash tools/webdriver-tests.sh [--strict] [test files…]
set -euo pipefail
cd "$(dirname "$0")/.."
strict=OFF
[[ ${1:-} == --strict ]] && { strict=ON; shift; }
bash tools/setup.sh
source tools/node-path.sh
cmake -S . -B build-automation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVT_AUTOMATION=ON -DNVT_WERROR=$strict >/dev/null
cmake --build build-automation -j"$(nproc)" --target norvane-team
# The shipped executable too, which must refuse to be driven.
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVT_WERROR=$strict >/dev/null
cmake --build build -j"$(nproc)" --target norvane-team
if (($#)); then files=("$@"); else files=(tests/webdriver/); fi
# A hung driver or app fails its test instead of stalling the run.
node --test --test-concurrency=1 --test-timeout=180000 "${files[@]}"
