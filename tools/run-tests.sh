#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: C++ unit and GUI tests (ctest;
# the GUI tests start their own Xvfb), the page's unit tests and the browser tests.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh || exit 1
source tools/node-path.sh
bash tools/build.sh -DNVT_TESTS=ON || exit 1

failed=0
(cd build && ctest --output-on-failure -j2 --timeout 600) || failed=1
node --test --test-concurrency=1 tests/page/ || failed=1
node --test --test-concurrency=1 tests/browser/ || failed=1
# Fuzz targets, briefly, over their committed corpora.
[[ -f tools/fuzz.sh ]] && { bash tools/fuzz.sh --brief || failed=1; }
exit $failed
