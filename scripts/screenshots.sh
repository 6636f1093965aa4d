#!/bin/sh
# Takes the user guide's pictures: every tab of the main window and the main secondary windows,
# around an emulated module, drawn offscreen (no display needed), into docs/images/; and the same
# with a 12-point face and at the screen scale factor 1.5, on a 1920 x 1080 screen, into its
# large-font/ and scale-1.5/ folders.
#   sh scripts/screenshots.sh [BUILD_DIR] [LANGUAGE]    (default: build, en; hu, sk, ro too)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
LANGUAGE=${2:-en}
[ -f "$BUILD/CMakeCache.txt" ] || sh scripts/build.sh "$BUILD"
cmake --build "$BUILD" --target zalvo3-screenshots >/dev/null
OUT=docs/images
[ "$LANGUAGE" = en ] || OUT=docs/images/$LANGUAGE
mkdir -p "$OUT" "$OUT/large-font" "$OUT/scale-1.5"
rm -f "$OUT"/*.png "$OUT"/large-font/*.png "$OUT"/scale-1.5/*.png
QT_QPA_PLATFORM=offscreen "$BUILD/bin/zalvo3-screenshots" "$OUT" "$LANGUAGE"

SCREEN=$(mktemp)
trap 'rm -f "$SCREEN"' EXIT
cat >"$SCREEN" <<'JSON'
{ "screens": [ { "name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
# 128 dots per inch make the standard 9-point face as large as a 12-point one.
QT_QPA_PLATFORM=offscreen:configfile=$SCREEN QT_FONT_DPI=128 \
    "$BUILD/bin/zalvo3-screenshots" "$OUT/large-font" "$LANGUAGE"
QT_QPA_PLATFORM=offscreen:configfile=$SCREEN QT_SCALE_FACTOR=1.5 \
    "$BUILD/bin/zalvo3-screenshots" "$OUT/scale-1.5" "$LANGUAGE"
