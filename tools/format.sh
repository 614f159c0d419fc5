#!/usr/bin/env bash
# Lays out the tree: the JavaScript of the page, the tests, the tools and the benchmarks
# with Prettier (.prettierrc.json), the C++ with clang-format (.clang-format).
#   tools/format.sh           formats every file in place
#   tools/format.sh --check   changes nothing; lists the JavaScript files laid out otherwise
#                             and fails when there is one (the C++ check is the test command's)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node-path.sh

javascript() {
  git ls-files -z -- 'web/*.js' 'tests/*.js' 'tests/*.mjs' 'tools/*.js' 'tools/*.mjs' 'bench/*.js' 'bench/*.mjs' \
    'eslint.config.js' ':!:web/fonts/*'
}

if [[ ${1:-} == --check ]]; then
  javascript | xargs -0 npx --no-install prettier --check --log-level warn
  exit
fi
javascript | xargs -0 npx --no-install prettier --write --log-level warn
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i
