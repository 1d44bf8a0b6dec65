#!/usr/bin/env bash
# Cross-builds the widget-free core, oxilume-cli and their tests as Windows
# programs with MinGW-w64 and runs them under wine: the frame decoding, port
# discovery on the prefix's registry, the Win32 serial port on a pseudo-
# terminal mapped as a COM port, and oxilume-cli.exe against the Linux
# oxilume-sim. Of the 32-bit build only oxilume-cli is compiled: wine64
# alone cannot run it.
# Needs the Linux build (build/, or $OXILUME_BUILD_DIR) for the emulator, the
# Linux oxilume-cli and the pseudo-terminal peer. Exits non-zero on failure.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
host=${OXILUME_BUILD_DIR:-$top/build}
build=${OXILUME_WIN64_BUILD_DIR:-$top/build-win64}
build32=${OXILUME_WIN32_BUILD_DIR:-$top/build-win32}
jobs=$(nproc)
t0=$SECONDS
phase() { echo "--- post-wine: $1 ($((SECONDS - t0)) s)"; }

bash "$top/scripts/install-deps.sh" || exit 1
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "post-wine: $tool is missing" >&2; exit 1; }
done
[ -f "$host/build.ninja" ] || { echo "post-wine: no Linux build in $host (run scripts/build.sh first)" >&2; exit 1; }

phase "Linux programs the tests run beside the .exe"
cmake --build "$host" --parallel "$jobs" --target oxilume-sim oxilume-cli oxilume_wine_pty_peer || exit 1

# A prefix of this build's own, without a display; wine's own messages and
# the wineserver's (its exit dump is large) go to a log, never to a test's
# output. The wineserver is started first and kept: a server started by a
# test would hold ctest's output pipe open, and the first start of a prefix
# takes long enough to time out a test's discovery.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
stop_wineserver() { wineserver -k >/dev/null 2>&1; }
trap stop_wineserver EXIT
phase "wineserver and prefix ($WINEPREFIX)"
mkdir -p "$WINEPREFIX"
wineserver -p >"$build/wineserver.log" 2>&1 || { echo "post-wine: wineserver did not start" >&2; exit 1; }
timeout 300 wine cmd /c exit >>"$build/wineserver.log" 2>&1 || {
  echo "post-wine: wine cannot run in $WINEPREFIX (see $build/wineserver.log)" >&2; exit 1; }

phase "x86_64 build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DOXILUME_WERROR=ON -DBUILD_TESTING=ON -DOXILUME_HOST_BIN="$host/bin" >/dev/null || exit 1
cmake --build "$build" --parallel "$jobs" || exit 1

phase "i686 build (compile only)"
cmake -S "$top" -B "$build32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DOXILUME_WERROR=ON -DBUILD_TESTING=OFF >/dev/null || exit 1
# The program and the core it is made of; the test programs (and GoogleTest)
# would be compiled for nothing, as nothing runs them.
cmake --build "$build32" --parallel "$jobs" --target oxilume-cli || exit 1

phase "tests under wine"
cd "$build" || exit 1
failed=0
# Every group must be there: a test binary that wine cannot start lists no
# tests at all, and that must not pass as "nothing failed".
for group in decode wine.registry wine.serial wine.cli; do
  ctest -N -R "^${group//./\\.}(\\.|$)" | grep -q 'Total Tests: [1-9]' || {
    echo "post-wine: no tests in group $group" >&2; failed=1; }
done
ctest --no-tests=error --output-on-failure --timeout 300 -j2 || failed=1
phase "done"
exit $failed
