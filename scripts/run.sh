#!/usr/bin/env bash
# Installs what is missing, builds, and starts Oxilume with its built-in
# device emulator, so that it can be tried without an oximeter.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
# The program alone: neither the tests nor the benchmarks.
bash "$top/scripts/build.sh" -DBUILD_TESTING=OFF -DOXILUME_BENCH=OFF
exec "$top/build/bin/oxilume" -demo "$@"
