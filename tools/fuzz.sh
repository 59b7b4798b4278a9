#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang-14 (AddressSanitizer and
# UBSan) in build-fuzz/, and fuzzes one of them.
#   tools/fuzz.sh                       builds every target and lists them
#   tools/fuzz.sh NAME [SECONDS] [ARGS] fuzzes NAME for SECONDS (600 by default); ARGS go to libFuzzer
# The saved inputs in tests/fuzz/corpus/NAME seed the run and are never changed; what
# the run learns goes to build-fuzz/corpus/NAME, and an input that finds a fault to
# build-fuzz/findings/NAME/. Copy such an input into tests/fuzz/corpus/NAME/ once the
# fault is mended, and ./test replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || { echo "fuzz: run as root, or install ${missing[*]} by hand" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# shellcheck disable=SC2086
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIRIVO_SANITIZE=ON -DRADIRIVO_BUILD_FUZZERS=ON \
      -DRADIRIVO_BUILD_TESTS=OFF ${RADIRIVO_CCACHE:-} >/dev/null
targets=$(ls tests/fuzz/corpus)

if [ $# -eq 0 ]; then
  # shellcheck disable=SC2046
  cmake --build build-fuzz -j2 --target $(for t in $targets; do echo "fuzz_$t"; done)
  echo "fuzz targets: $targets"
  exit 0
fi

name=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
echo "$targets" | grep -qx "$name" || { echo "fuzz: no target $name (targets: $targets)" >&2; exit 2; }
cmake --build build-fuzz -j2 --target "fuzz_$name"
mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
exec "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
     -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name/" "$@" \
     "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name"
