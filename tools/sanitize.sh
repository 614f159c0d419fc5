#!/usr/bin/env bash
# Builds the relay, bridge and keyring tests with the address and undefined-behaviour
# sanitizers into build-asan/ and runs them: unit, network and GUI (each GUI test under
# its own Xvfb). Leak reports from the system libraries the web view loads are suppressed by
# tests/sanitizers/lsan.supp; undefined behaviour fails the test.
#   tools/sanitize.sh [-DNVT_WERROR=ON]   extra CMake settings are passed on
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(relay_unit_tests relay_alloc_test relay_net_tests host_unit_test bridge_gui_test app_gui_test secret_gui_test)
tests='^(relay_(unit_tests|alloc_test|net_tests|proxy_.*|roots_only_builtin|tls_key_log)|host_unit_test|bridge_gui_test|app_gui_test|secret_(keyring|none|fake)_gui_test)$'

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNVT_TESTS=ON -DNVT_SANITIZE=ON "$@" >/dev/null
cmake --build build-asan -j"$(nproc)" --target "${targets[@]}"
cd build-asan && ctest --output-on-failure -j2 --timeout 600 -R "$tests"
