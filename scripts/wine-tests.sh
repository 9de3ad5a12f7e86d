#!/usr/bin/env bash
# Runs the Windows package's tests (CTest label "win") under Wine, in a fresh Wine prefix that is
# removed afterwards. Needs a finished `cmake --build --preset windows`.
#
# wineserver is started persistent and the prefix is created before CTest: otherwise every test
# program waits seconds for wineserver's start and the prefix's first boot. Programs with windows or
# a tray icon get a virtual display (Xvfb).
#
# Usage: scripts/wine-tests.sh [BUILD_DIR [CTEST_ARGS...]]  (default: the windows preset's folder)
set -euo pipefail
cd "$(dirname "$0")/.."

WINEPREFIX="$(mktemp -d /tmp/zyr-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":${display}"

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# The service manager gives a starting service 10 s by default, which a busy machine can exceed for
# the first kernel-driver service (the driver-load test); it reads a longer limit when it starts.
wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_DWORD /d 180000 /f \
    </dev/null >/dev/null 2>&1
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1
build_dir=build/windows
status=0
if [ $# -gt 0 ]; then
    build_dir="$1"
    shift
    ctest --test-dir "$build_dir" -L win --output-on-failure "$@" || status=$?
else
    ctest --preset windows || status=$?
fi
# The pictures the tests took on the virtual display (the tray menu, ...) are CI artifacts.
for picture in "$build_dir"/screenshots/*.png; do
    if [ -e "$picture" ]; then echo "screenshot: $picture"; fi
done
exit "$status"
