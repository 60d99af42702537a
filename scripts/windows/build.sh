#!/usr/bin/env bash
# make windows: the core and the command line for 64-bit Windows, cross-built with Debian's
# mingw-w64, their tests run under wine, the outputs compared with the Linux build's byte
# for byte, and the folder a clerk copies (dist/windows/ZDRLab).
#
# The libraries come from Debian's sources, built once into a cache outside the checkout
# (scripts/windows/deps.sh). Environment: JOBS (default 2), ZDR_WINDOWS_CACHE, and
# ZDR_LINUX_BUILD, the Linux build to compare with (default build/release; built if missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS="${JOBS:-2}"
build=build/windows
linux="${ZDR_LINUX_BUILD:-build/release}"
stage() { echo "windows: $* ($((SECONDS - start)) s)" >&2; }
start=$SECONDS

bash scripts/windows/setup.sh
prefix="$(JOBS=$JOBS bash scripts/windows/deps.sh)"
stage "libraries ready in $prefix"

cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64.cmake \
  -DZDR_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
nice cmake --build "$build" -j "$JOBS"
stage "built zdrlab.exe, zdrgen.exe and the tests"

ctest --test-dir "$build" -j "$JOBS" --output-on-failure
stage "tests passed under wine"

if [ ! -x "$linux/src/zdrlab" ] || [ ! -x "$linux/tools/zdrgen" ]; then
  cmake --preset release >/dev/null
  nice cmake --build --preset release -j "$JOBS"
  linux=build/release
fi
python3 scripts/windows/compare.py "$linux" "$build" "$build/compare"
stage "outputs identical to the Linux build's"

bash scripts/windows/package.sh "$build" dist/windows/ZDRLab
stage "the folder to copy: dist/windows/ZDRLab"
