#!/usr/bin/env bash
# Takes a picture of the X display while the favourites settings dialog is on it (Wine under Xvfb).
# The test program opens the dialog, prints "ZYR-SCREENSHOT-READY x y width height" once it is
# shown and then reads a line from its standard input; this script takes the picture in between, so
# both sides only ever block on the pipe between them.
#   favorite_screenshot.sh WINE TEST_PROGRAM OUT_DIR
# Writes OUT_DIR/favorite_settings.png and OUT_DIR/favorite_settings.rect (the dialog's place).
set -euo pipefail
wine_cmd=$1
program=$2
out=$3
mkdir -p "$out"
rm -f "$out/favorite_settings.png" "$out/favorite_settings.rect"
command -v import >/dev/null || { echo "ImageMagick's import is missing (scripts/install-deps.sh)"; exit 1; }

export ZYR_SCREENSHOT_HANDSHAKE=1
coproc SHOT { exec "$wine_cmd" "$program" --gtest_filter=FavoriteLibrary.ScreenshotOfTheSettingsDialog 2>&1; }
shot_pid=$SHOT_PID
rect=""
while IFS= read -r line <&"${SHOT[0]}"; do
    line=${line%$'\r'}
    echo "$line"
    if [[ $line == ZYR-SCREENSHOT-READY* ]]; then
        rect=${line#ZYR-SCREENSHOT-READY }
        break
    fi
done
if [ -z "$rect" ]; then
    echo "the test program ended before the dialog was on the screen"
    exit 1
fi
status=0
import -window root "$out/favorite_settings.png" || status=$?
echo "$rect" >"$out/favorite_settings.rect"
echo done >&"${SHOT[1]}"
cat <&"${SHOT[0]}" || true
wait "$shot_pid" || status=$?
exit "$status"
