#!/usr/bin/env bash
# Builds the relay's fuzz targets with clang and libFuzzer (address and undefined-behaviour
# sanitizers on) into build-fuzz/, then runs each one.
#   tools/fuzz.sh           each target for 120 s (FUZZ_SECONDS to change)
#   tools/fuzz.sh --brief   each target for a few seconds: the test command's run
# New inputs go to build-fuzz/corpus/<target>; the committed corpus is only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-120}
[[ ${1:-} == --brief ]] && seconds=3

CXX=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
[[ -n $CXX ]] || { echo "fuzz: clang++ not found" >&2; exit 1; }

out=build-fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)
core=(src/relay/path_rule.cpp src/relay/headers.cpp src/relay/utf8.cpp src/relay/base64.cpp
      src/relay/media_type.cpp src/relay/multipart.cpp)

failed=0
for target in path_rule base64 media_type multipart; do
  binary=$out/${target}_fuzz
  if [[ ! -x $binary || -n $(find tests/relay/fuzz src/relay -newer "$binary" -name '*.[ch]*' -print -quit) ]]; then
    echo "fuzz: building $target"
    "$CXX" "${flags[@]}" "tests/relay/fuzz/${target}_fuzz.cpp" "${core[@]}" -o "$binary"
  fi
  mkdir -p "$out/corpus/$target"
  echo "fuzz: running $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$out/${target}-" "$out/corpus/$target" "tests/relay/fuzz/corpus/$target" \
      >"$out/$target.log" 2>&1; then
    echo "fuzz: $target FAILED; see $out/$target.log" >&2
    tail -n 30 "$out/$target.log" >&2
    failed=1
  else
    grep -E '^(#[0-9]+ +DONE|Done)' "$out/$target.log" | tail -n 1 || true
  fi
done
exit $failed
