#!/bin/sh
# zalvo3ctl fleet against N emulated modules behind one relay emulator on loopback: the whole
# run's time against one module's time x N / jobs (1.00 = the sessions overlap perfectly).
#   bench/fleet.sh [BIN] [MODULES] [JOBS...]       defaults: build/bin 50 4 8
set -e
DEFAULT_COUNT=50
. "$(dirname "$0")/relay_modules.sh"

"$BIN/zalvo3ctl" --simulate read -o "$WORK/site.GZD" >/dev/null 2>&1
HEADER="serial,server_password,file,module_password"
echo "$HEADER" >"$WORK/one.csv"
echo "$HEADER" >"$WORK/all.csv"
module_added() { # I SERIAL SERVER_PASSWORD ACCOUNT
    line="$2,$3,site.GZD,"
    if [ "$1" -eq 0 ]; then echo "$line" >>"$WORK/one.csv"; fi
    echo "$line" >>"$WORK/all.csv"
}
start_modules --status-period 0

run() { # PLAN JOBS -> seconds
    start=$(now)
    "$BIN/zalvo3ctl" --relay "$ADDRESS" fleet "$1" --jobs "$2" >"$WORK/out" 2>"$WORK/err" ||
        { echo "fleet failed:" >&2; cat "$WORK/out" >&2; exit 1; }
    echo "$(now) - $start" | bc -l
}
# Each --jobs value in a work folder of its own, so that nothing counts as done before.
run_all() { # JOBS -> seconds
    cp "$WORK/all.csv" "$WORK/all-$1.csv"
    run "$WORK/all-$1.csv" "$1"
}

ONE=$(run "$WORK/one.csv" 1)
printf 'one module (write and compare): %.1f s\n' "$ONE"
ratios "$ONE" run_all
