#!/bin/sh
# portwright under Wine, end to end: the 64-bit build of the program with a 64-bit stand-in
# control (only 64-bit Wine runs here), one throw-away prefix for every case, a virtual X
# display, the window's texts read from its log (PORTWRIGHT_LOG), the window itself looked at
# and used through pwpost, the registry read from the prefix. Every wait is bounded; the run
# keeps its trash, prefix and display to itself and removes them at the end.
#   wine_end_to_end.sh WINDOWS_BUILD_DIR
set -u
BUILD=$1
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER="$(dirname "$WINE")/wineserver"
WORK=$(mktemp -d)
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The deleted folders go to the trash: this run's own, not the user's.
export XDG_DATA_HOME="$WORK/data"
TRASH="$XDG_DATA_HOME/Trash/files"
LOG="$WORK/log.txt"
ALL_LOGS="$WORK/all-logs.txt" # every case's log, for the folders the run made
REPORT="$WORK/report.txt"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
export PORTWRIGHT_LOG="$(windows_path "$LOG")"
failures=0
XVFB=

cleanup() {
    timeout 60 "$WINESERVER" -k 2>/dev/null
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

check() { # description, condition already evaluated as $?
    if [ "$2" -eq 0 ]; then echo "ok    $1"; else echo "FAIL  $1"; failures=$((failures + 1)); fi
}
log_has() { grep -q -- "$1" "$LOG" 2>/dev/null; }
# 0 also before the program has written its log at all.
log_count() {
    count=$(grep -c -- "$1" "$LOG" 2>/dev/null)
    echo "${count:-0}"
}
# Waits until the log has COUNT lines matching PATTERN (one by default), at most SECONDS (90).
wait_log() {
    n=0
    while [ "$(log_count "$1")" -lt "${2:-1}" ]; do
        n=$((n + 1))
        [ "$n" -gt $((${3:-90} * 5)) ] && {
            echo "      (no '$1' in the log after ${3:-90} s)"
            return 1
        }
        sleep 0.2
    done
}
registered_version() {
    # The Version key of our stand-in control's class, or nothing.
    sed -n '/CLSID\\\\{8F2E6B1A-4C3D-4E5F-9A0B-1C2D3E4F5A6B}\\\\Version\]/,/^$/ s/^@="\(.*\)"/\1/p' \
        "$WINEPREFIX/system.reg"
}
leftover_folders() { ls -d "$WINEPREFIX"/drive_c/users/*/Temp/ipb* 2>/dev/null | wc -l; }
wait_quiet() { timeout 120 "$WINESERVER" -w; }
pwpost() { timeout 60 "$WINE" "$BUILD/pwpost.exe" "$@" >/dev/null 2>&1; }
fresh_log() { [ -f "$LOG" ] && cat "$LOG" >>"$ALL_LOGS"; rm -f "$LOG"; }
start() { # arguments...: the program in the background, with a fresh log
    fresh_log
    "$WINE" "$WORK/portwright.exe" "$@" >/dev/null 2>&1 &
}
run() { # arguments...; waits for every process of the prefix (relaunches included)
    fresh_log
    timeout 120 "$WINE" "$WORK/portwright.exe" "$@" >/dev/null 2>&1
    wait_quiet
}
report_has() { grep -qx -- "$1" "$REPORT" 2>/dev/null || { sed 's/^/      /' "$REPORT"; false; }; }
inspect() { rm -f "$REPORT"; pwpost inspect "$(windows_path "$REPORT")"; }

# One display for the whole run, on a number the server picks itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB=$!
n=0
until [ -s "$WORK/display" ]; do
    n=$((n + 1))
    [ "$n" -gt 150 ] && { echo "FAIL  Xvfb did not start"; exit 1; }
    sleep 0.2
done
export DISPLAY=":$(cat "$WORK/display")"

cp "$BUILD/portwright_en.exe" "$WORK/portwright.exe"
timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
# Whatever this Wine reports by default, the prefix says Windows 7 (NT 6.1: version code 8,
# regsp.exe started with "runas"), so the cases below do not depend on the Wine release.
timeout 120 "$WINE" winecfg -v win7 >/dev/null 2>&1
wait_quiet

# 1. No component, no argument: the state is shown and the program waits for the user; the
#    window as designed; the keyboard moves between the buttons and Esc closes.
start
pwpost ready; check "no component: the window gets ready" $?
wait_log "status Service not installed"; check "no component: 'Service not installed' is shown" $?
[ "$(grep -v '^view ' "$LOG")" = "$(printf 'status Please wait!\nstatus Service not installed')" ]
check "no component, no argument: nothing else happens (no run, no close)" $?
# The 64-bit build reads the component's keys in the 64-bit view, where its stand-in registers.
log_has "^view 64$"; check "registry: the view of the program's own bitness (64)" $?
inspect
report_has "client=426x88"; check "window: client area 426 x 88" $?
report_has "window_centred=yes"; check "window: centred on the screen" $?
report_has "label_font16=yes"; check "window: Label1 drawn in a 16-pixel font" $?
report_has "label_centred=yes"; check "window: Label1 centred in its panel" $?
report_has "default=103"; check "window: Button1 is the default button" $?
report_has "drawn_default=103"; check "window: Button1 drawn as the default" $?
report_has "focus=103"; check "window: the focus is on the default button" $?
pwpost key tab && pwpost focus-is 104; check "keyboard: Tab moves to Button2" $?
pwpost key tab && pwpost focus-is 103; check "keyboard: Tab moves back to Button1" $?
pwpost key escape
wait_log "^close"; check "keyboard: Esc closes the window" $?
wait_quiet
! log_has "^run "; check "no component: nothing was run" $?
[ -z "$(registered_version)" ]; check "no component: the registry is unchanged" $?

# 2. install: installs and ends; the keys are there and the ipb folder is gone.
run install
log_has "status Service installed"; check "install: installed" $?
log_has "^close"; check "install: the program ends" $?
log_has '^run runas .*regsp.exe /s SPort.dll$'; check "install: regsp.exe started with runas" $?
[ "$(registered_version)" = "3.0" ]; check "install: version 3.0 registered" $?
[ "$(leftover_folders)" -eq 0 ]; check "install: no ipb folder left" $?

# 3. install again: ends at once and changes nothing.
run install
! log_has "^run "; check "install over 3.0: nothing run" $?
log_has "^close"; check "install over 3.0: the program ends at once" $?

# 4. Version 3.0 registered but its server cannot be loaded: not installed, so install removes
#    it first and the relaunch installs it again.
rm -f "$WINEPREFIX/drive_c/windows/system32/SPort.dll"
[ "$(registered_version)" = "3.0" ]; check "unloadable 3.0: still registered for the test" $?
run install
log_has "status Removing old service..."; check "unloadable 3.0: counts as not installed" $?
log_has '^run runas .*regsp.exe /u /s SPort.dll$'; check "unloadable 3.0: unregistered first" $?
log_has "relaunch sreinstall"; check "unloadable 3.0: relaunched with sreinstall" $?
[ -f "$WINEPREFIX/drive_c/windows/system32/SPort.dll" ]; check "unloadable 3.0: the server is back" $?

# 5. An older version: removed, then the program relaunches itself with sreinstall.
mkdir -p "$WORK/old" && cp "$BUILD/old/SPort.dll" "$BUILD/regsp.exe" "$WORK/old/"
(cd "$WORK/old" && timeout 60 "$WINE" regsp.exe /u /s SPort.dll && timeout 60 "$WINE" regsp.exe /s SPort.dll) >/dev/null 2>&1
wait_quiet
[ "$(registered_version)" = "2.9" ]; check "older version 2.9 registered for the test" $?
run install
log_has "status Removing old service..."; check "older version: removed first" $?
log_has "relaunch sreinstall"; check "older version: relaunched with sreinstall" $?
[ "$(registered_version)" = "3.0" ]; check "older version: 3.0 installed by the relaunch" $?
[ "$(leftover_folders)" -eq 0 ]; check "older version: no ipb folder left" $?

# 6. Enter presses the default button: Remove when installed, then Install when not.
start
pwpost ready
wait_log "status Service installed"
inspect
report_has "default=104"; check "installed: Button2 is the default button" $?
report_has "focus=104"; check "installed: the focus is on Button2" $?
pwpost key return
wait_log "status Removing..."; check "Enter when installed: removes" $?
wait_log "status Service not installed"; check "Enter when installed: 'Service not installed' after" $?
pwpost ready
pwpost key return
wait_log "status Installing..."; check "Enter when not installed: installs" $?
wait_log "status Service installed" 2; check "Enter when not installed: 'Service installed' after" $?

# 7. Closing while Remove runs: the close waits until the action has cleaned up.
pwpost remove-then-close
wait_log "^close$"; check "close during remove: the window closes in the end" $?
wait_quiet # the registry reaches its file when the wine server ends
log_has "^close waits for the running step"; check "close during remove: the close waited" $?
[ "$(grep -n '' "$LOG" | grep -E ':(run |status Please wait)' | tail -1 | cut -d: -f1)" -lt \
  "$(grep -n '^close$' "$LOG" | cut -d: -f1)" ]
check "close during remove: closed after the last step" $?
[ -z "$(registered_version)" ]; check "remove: the control is unregistered" $?
[ "$(leftover_folders)" -eq 0 ]; check "remove: no ipb folder left" $?

# 8. The Hungarian build's texts.
cp "$BUILD/portwright_hu.exe" "$WORK/portwright.exe"
start
pwpost ready
wait_log "status A szolgáltatás nincs telepítve."; check "Hungarian texts with their accents" $?
pwpost key escape
wait_log "^close"
wait_quiet

# 9. A registration that keeps failing (a folder stands where the control must go): the
#    automatic rounds stop, and the window itself says why.
cp "$BUILD/portwright_en.exe" "$WORK/portwright.exe"
mkdir -p "$WINEPREFIX/drive_c/windows/system32/SPort.dll"
start reinstall
# Four rounds of unpacking, registering and waiting 5 s take a while under Wine.
wait_log "^stopped " 1 400; check "failing registration: the rounds stop" $?
inspect
report_has "reason=Stopped: the component could not be registered after repeated attempts."
check "failing registration: the reason is in the window" $?
report_has "reason_shown=yes"; check "failing registration: the reason is inside the panel" $?
report_has "label=Service not installed"; check "failing registration: 'Service not installed'" $?
[ "$(log_count '^run .*regsp.exe /s SPort.dll$')" -eq 4 ]
rounds=$?
check "failing registration: four rounds, no more" $rounds
[ "$rounds" -eq 0 ] || sed 's/^/      /' "$LOG"
pwpost key escape
wait_log "^close"
wait_quiet
rmdir "$WINEPREFIX/drive_c/windows/system32/SPort.dll"

# Every unpacked package this run made went to this run's trash, none to the user's.
fresh_log
made=$(grep -o 'ipb[a-y0-8]\{5\}' "$ALL_LOGS" | sort -u)
[ -n "$made" ]; check "trash: the run unpacked packages" $?
missing=0
leaked=0
for name in $made; do
    [ -e "$TRASH/$name" ] || missing=$((missing + 1))
    [ -e "${HOME:-/nonexistent}/.local/share/Trash/files/$name" ] && leaked=$((leaked + 1))
done
[ "$missing" -eq 0 ]; check "trash: every deleted folder is in this run's trash" $?
[ "$leaked" -eq 0 ]; check "trash: none in the user's trash" $?

[ "$failures" -eq 0 ]
