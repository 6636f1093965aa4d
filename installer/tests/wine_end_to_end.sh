#!/bin/sh
# portwright under Wine, end to end: one throw-away prefix for every case, a virtual X display,
# the window's texts read from its log (PORTWRIGHT_LOG), the registry read from the prefix.
#   wine_end_to_end.sh WINDOWS_BUILD_DIR
set -u
BUILD=$1
WINE=${WINE:-/usr/lib/wine/wine64}
WORK=$(mktemp -d)
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PORTWRIGHT_LOG="$WORK/log.txt"
failures=0

cleanup() {
    "$(dirname "$WINE")/wineserver" -k 2>/dev/null
    kill "$XVFB" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# One display for the whole run.
DISPLAY_NUMBER=$((90 + $$ % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1024x768x24 >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=":$DISPLAY_NUMBER"
sleep 1

check() { # description, condition already evaluated as $?
    if [ "$2" -eq 0 ]; then echo "ok    $1"; else echo "FAIL  $1"; failures=$((failures + 1)); fi
}
log_has() { grep -q -- "$1" "$PORTWRIGHT_LOG" 2>/dev/null; }
registered_version() {
    # The Version key of our stand-in control's class, or nothing.
    sed -n '/CLSID\\\\{8F2E6B1A-4C3D-4E5F-9A0B-1C2D3E4F5A6B}\\\\Version\]/,/^$/ s/^@="\(.*\)"/\1/p' \
        "$WINEPREFIX/system.reg"
}
leftover_folders() { ls -d "$WINEPREFIX"/drive_c/users/*/Temp/ipb* 2>/dev/null | wc -l; }
wait_quiet() { "$(dirname "$WINE")/wineserver" -w; }
run() { # arguments...; waits for every process of the prefix (relaunches included)
    rm -f "$PORTWRIGHT_LOG"
    timeout 120 "$WINE" "$WORK/portwright.exe" "$@" >/dev/null 2>&1
    timeout 120 "$(dirname "$WINE")/wineserver" -w
}

cp "$BUILD/portwright_en.exe" "$WORK/portwright.exe"
timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
# Whatever this Wine reports by default, the prefix says Windows 7 (NT 6.1: version code 8,
# regsp.exe started with "runas"), so the cases below do not depend on the Wine release.
timeout 120 "$WINE" winecfg -v win7 >/dev/null 2>&1
wait_quiet

# 1. No component, no argument: the state is shown and the program waits for the user.
rm -f "$PORTWRIGHT_LOG"
"$WINE" "$WORK/portwright.exe" >/dev/null 2>&1 &
sleep 8
log_has "status Service not installed"; check "no component: 'Service not installed' is shown" $?
! log_has "^close"; check "no component, no argument: the program waits" $?
timeout 60 "$WINE" "$BUILD/pwpost.exe" close >/dev/null 2>&1
wait_quiet

# 2. install: installs and ends; the keys are there and the ipb folder is gone.
run install
log_has "status Service installed"; check "install: installed" $?
log_has "^close"; check "install: the program ends" $?
[ "$(registered_version)" = "3.0" ]; check "install: version 3.0 registered" $?
[ "$(leftover_folders)" -eq 0 ]; check "install: no ipb folder left" $?

# 3. install again: ends at once and changes nothing.
run install
! log_has "^run "; check "install over 3.0: nothing run" $?
log_has "^close"; check "install over 3.0: the program ends at once" $?

# 4. An older version: removed, then the program relaunches itself with sreinstall.
mkdir -p "$WORK/old" && cp "$BUILD/old/SPort.dll" "$BUILD/regsp.exe" "$WORK/old/"
(cd "$WORK/old" && timeout 60 "$WINE" regsp.exe /u /s SPort.dll && timeout 60 "$WINE" regsp.exe /s SPort.dll) >/dev/null 2>&1
wait_quiet
[ "$(registered_version)" = "2.9" ]; check "older version 2.9 registered for the test" $?
run install
log_has "status Removing old service..."; check "older version: removed first" $?
log_has "relaunch sreinstall"; check "older version: relaunched with sreinstall" $?
[ "$(registered_version)" = "3.0" ]; check "older version: 3.0 installed by the relaunch" $?
[ "$(leftover_folders)" -eq 0 ]; check "older version: no ipb folder left" $?

# 5. Remove (the button, pressed as a user would) unregisters.
rm -f "$PORTWRIGHT_LOG"
"$WINE" "$WORK/portwright.exe" >/dev/null 2>&1 &
sleep 5
timeout 60 "$WINE" "$BUILD/pwpost.exe" remove >/dev/null 2>&1
sleep 8
log_has "status Removing..."; check "remove: removing shown" $?
log_has "status Service not installed"; check "remove: 'Service not installed' shown after" $?
timeout 60 "$WINE" "$BUILD/pwpost.exe" close >/dev/null 2>&1
wait_quiet # the registry reaches its file when the wine server ends
[ -z "$(registered_version)" ]; check "remove: the control is unregistered" $?
[ "$(leftover_folders)" -eq 0 ]; check "remove: no ipb folder left" $?

# 6. The Hungarian build's texts.
cp "$BUILD/portwright_hu.exe" "$WORK/portwright.exe"
rm -f "$PORTWRIGHT_LOG"
"$WINE" "$WORK/portwright.exe" >/dev/null 2>&1 &
sleep 6
log_has "status A szolgáltatás nincs telepítve."; check "Hungarian texts with their accents" $?
timeout 60 "$WINE" "$BUILD/pwpost.exe" close >/dev/null 2>&1
wait_quiet

[ "$failures" -eq 0 ]
