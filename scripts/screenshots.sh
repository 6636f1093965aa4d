#!/bin/sh
# Takes the user guide's pictures: every tab of the main window and the main secondary windows,
# around an emulated module, drawn offscreen (no display needed), into docs/images/.
#   sh scripts/screenshots.sh [BUILD_DIR] [LANGUAGE]    (default: build, en; hu, sk, ro too)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
LANGUAGE=${2:-en}
[ -f "$BUILD/CMakeCache.txt" ] || sh scripts/build.sh "$BUILD"
cmake --build "$BUILD" --target zalvo3-screenshots >/dev/null
OUT=docs/images
[ "$LANGUAGE" = en ] || OUT=docs/images/$LANGUAGE
mkdir -p "$OUT"
rm -f "$OUT"/*.png
QT_QPA_PLATFORM=offscreen "$BUILD/bin/zalvo3-screenshots" "$OUT" "$LANGUAGE"
