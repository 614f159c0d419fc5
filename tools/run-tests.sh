#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: C++ unit and GUI tests (ctest;
# the GUI tests start their own Xvfb), the relay and bridge tests again in a sanitizer
# build, the page's unit tests, the browser tests and the WebDriver journeys through the
# test build of the executable, after the lint. --strict (on in CI) turns every compiler
# and lint warning into a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
strict=OFF
[[ ${1:-} == --strict ]] && strict=ON
bash tools/setup.sh || exit 1
source tools/node-path.sh
bash tools/build.sh -DNVT_TESTS=ON -DNVT_WERROR=$strict || exit 1

failed=0
if [[ $strict == ON ]]; then npx eslint --max-warnings 0 . || failed=1; else npx eslint . || failed=1; fi
# C++ layout as .clang-format gives it: reported always, a failure with --strict.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run $([[ $strict == ON ]] && echo -Werror) || failed=1
# JavaScript layout as .prettierrc.json gives it (tools/format.sh applies it): reported always, a failure with --strict.
bash tools/format.sh --check || [[ $strict == OFF ]] || failed=1
# clang-tidy over the host's sources (.clang-tidy): reported always, a failure with --strict.
bash tools/tidy.sh $([[ $strict == ON ]] && echo --strict) || failed=1
(cd build && ctest --output-on-failure -j2 --timeout 600) || failed=1
# The relay and bridge tests again under the address and undefined-behaviour sanitizers.
bash tools/sanitize.sh -DNVT_WERROR=$strict || failed=1
node --test --test-concurrency=1 tests/page/ || failed=1
node --test --test-concurrency=1 tests/browser/ || failed=1
# The test build of the executable, driven through WebDriver (it builds into build-automation/).
bash tools/webdriver-tests.sh $([[ $strict == ON ]] && echo --strict) || failed=1
# Fuzz targets, briefly, over their committed corpora.
[[ -f tools/fuzz.sh ]] && { bash tools/fuzz.sh --brief || failed=1; }
exit $failed
