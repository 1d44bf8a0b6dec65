#!/usr/bin/env bash
# Builds the widget-free core (serial, link, emulator, command-line tool) with
# ThreadSanitizer in its own build folder and runs their tests there. Exits
# non-zero when a test fails or the sanitizer reports a race.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${OXILUME_TSAN_BUILD_DIR:-$top/build-tsan}

if command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
else
  compilers=()
fi

cmake -S "$top" -B "$build" -G Ninja "${compilers[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXILUME_CORE_ONLY=ON -DOXILUME_WERROR=ON -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null || exit 1
# Only the test programs of the groups run below (and the programs they
# start): the benchmarks and the other tests would be built for nothing.
targets=(oxilume_link_tests oxilume_link_e2e_tests oxilume_cli_tests oxilume_sim_tests
         oxilume_serial_tests test_decode)
# Test programs of the core build that this stage leaves out on purpose.
not_run=(test_night ports_discovery_test ports_cli_test)
cmake --build "$build" --parallel 2 --target "${targets[@]}" || exit 1
# A test program in neither list would leave its tests out unseen.
unlisted=$(cd "$build" && ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: \(.*\)_NOT_BUILT$/\1/p' |
           grep -vxF -f <(printf '%s\n' "${not_run[@]}") || true)
if [ -n "$unlisted" ]; then
  echo "post-tsan: test programs neither built nor left out on purpose: $unlisted" >&2
  exit 1
fi

# halt_on_error makes a report fail the test that caused it. The suppressions
# file is for code outside the project only.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66 suppressions=$top/scripts/tsan.supp ${TSAN_OPTIONS:-}"

# Some kernels hand out mappings that ThreadSanitizer's fixed memory layout
# cannot take; run without address randomisation when setarch can do that.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

cd "$build" || exit 1
"${run[@]}" ctest --output-on-failure --timeout 900 -j2 -R '^(link|cli|sim|serial|decode)\.'
