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

# ---- Fonts for every language ----------------------------------------------------------------------
# The dialogs, captions and menus are drawn in Tahoma, as on Windows: Wine's own (fonts-wine), which
# has Latin, Cyrillic and Arabic. On Windows Tahoma also draws Hebrew and Thai, and Wine shapes those
# scripts with the dialog font alone (font links do not reach them), so they are merged into the
# prefix's Tahoma from Debian's Noto fonts, keeping Tahoma's metrics. Greek and the East Asian
# scripts come, as on Windows, from fonts linked to Tahoma (Noto Sans, Noto Sans CJK).
install_fonts() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts" noto=/usr/share/fonts/truetype/noto
    mkdir -p "$fonts"
    # Wine's own fonts (Marlett draws the caption buttons), where this Wine looks for fonts.
    cp /usr/share/wine/fonts/*.ttf "$fonts/"
    /usr/bin/python3 - "$fonts" "$noto" <<'PY' || return 1
import os
import sys
from fontTools.merge import Merger, Options
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem

fonts, noto = sys.argv[1], sys.argv[2]
for base, weight, out in (("tahoma.ttf", "Regular", "tahoma.ttf"), ("tahomabd.ttf", "Bold", "tahomabd.ttf")):
    base_path = "/usr/share/wine/fonts/" + base
    upem = TTFont(base_path)["head"].unitsPerEm
    parts = []
    for i, path in enumerate([base_path, f"{noto}/NotoSansHebrew-{weight}.ttf", f"{noto}/NotoSansThai-{weight}.ttf"]):
        font = TTFont(path)
        if font["head"].unitsPerEm != upem:
            scale_upem(font, upem)
        # Hinting programs of different fonts do not mix: the outlines are kept without them.
        for tag in ("fpgm", "prep", "cvt ", "hdmx", "LTSH", "VDMX", "gasp"):
            if tag in font:
                del font[tag]
        for name in font.getGlyphOrder():
            font["glyf"][name].removeHinting()
        font["maxp"].maxSizeOfInstructions = 0
        part = f"{fonts}/.{out}.part{i}"
        font.save(part)
        parts.append(part)
    merged = Merger(options=Options(drop_tables=["vmtx", "vhea", "MATH", "STAT", "kern"])).merge(parts)
    # Tahoma's line metrics and average width, so that text and dialogs measure as with Tahoma.
    first = TTFont(base_path)
    for attr in ("ascent", "descent", "lineGap"):
        setattr(merged["hhea"], attr, getattr(first["hhea"], attr))
    for attr in ("sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent", "usWinDescent", "xAvgCharWidth"):
        setattr(merged["OS/2"], attr, getattr(first["OS/2"], attr))
    merged.save(f"{fonts}/{out}")
    for part in parts:
        os.remove(part)
PY
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    wine reg add "$key" /v Tahoma /t REG_MULTI_SZ \
        /d 'NotoSans-Regular.ttf,Noto Sans\0NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f </dev/null >/dev/null 2>&1
    wine reg add "$key" /v 'Tahoma Bold' /t REG_MULTI_SZ \
        /d 'NotoSans-Bold.ttf,Noto Sans\0NotoSansCJK-Bold.ttc,Noto Sans CJK JP' /f </dev/null >/dev/null 2>&1
}

wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
install_fonts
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
# ---- The gallery ----------------------------------------------------------------------------------
# The language tests leave one picture per language of each dialog and menu under
# screenshots/languages/<family>/NNNN-Language.png; each family becomes one contact sheet of all 30,
# screenshots/<family>_languages.png.
make_gallery() {
    local screenshots=$1 family_dir family label_font
    command -v montage >/dev/null || { echo "ImageMagick's montage is missing (scripts/install-deps.sh)"; return 1; }
    label_font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    for family_dir in "$screenshots"/languages/*/; do
        [ -d "$family_dir" ] || continue
        family=$(basename "$family_dir")
        compgen -G "$family_dir*.png" >/dev/null || continue
        montage -font "$label_font" -pointsize 12 -label '%t' "$family_dir"*.png -tile 6x \
            -geometry '+16+8' -background '#c8ccd0' -depth 8 "$screenshots/${family}_languages.png" || return 1
    done
}
if [ -d "$build_dir/screenshots/languages" ]; then
    make_gallery "$build_dir/screenshots" || status=1
fi

# The pictures the tests took on the virtual display (the tray menu, ...) are CI artifacts.
for picture in "$build_dir"/screenshots/*.png; do
    if [ -e "$picture" ]; then echo "screenshot: $picture"; fi
done
exit "$status"
