#!/bin/sh
# zalvo3ctl sweep against N emulated modules behind one relay emulator on loopback, as
# bench/fleet.sh measures fleet: one module's check alone, then the whole book with each --jobs
# value against one module's time x N / jobs (1.00 = the sessions overlap perfectly). The book
# is filled by a first check of every module, so the sweeps measured are the daily ones: the
# parameters read and compared, the statuses gathered, only the new events fetched.
#   bench/sweep.sh [BIN] [MODULES] [JOBS...]       defaults: build/bin 20 4 8
set -e
DEFAULT_COUNT=20
. "$(dirname "$0")/relay_modules.sh"
BOOK=$WORK/book.sqlite
PASSWORD=4711

echo "serial,server_password,module_password" >"$WORK/secrets.csv"
chmod 600 "$WORK/secrets.csv"
module_added() { # I SERIAL SERVER_PASSWORD ACCOUNT
    echo "$2,$3,$PASSWORD" >>"$WORK/secrets.csv"
    if [ "$1" -eq 0 ]; then FIRST="$4:$2"; fi
}
start_modules --password "$PASSWORD" --status-period 500 --events 50 \
    --last-test-report K1=delivered

# The book: every module checked once (its relay serial, a version, its events).
CHECKS=
i=0
while [ "$i" -lt "$COUNT" ]; do
    serial=$(printf '%03X' $(( 0x101 + i )))
    ZALVO3_SERVER_PASSWORD=$(printf '%02X112233445566778899' "$i") ZALVO3_PASSWORD=$PASSWORD \
        "$BIN/zalvo3ctl" --relay "$ADDRESS" --serial "$serial" --book "$BOOK" check \
        >/dev/null 2>&1 &
    CHECKS="$CHECKS $!"
    i=$((i + 1))
done
for pid in $CHECKS; do wait "$pid" || true; done

run() { # JOBS [SITE] -> seconds
    start=$(now)
    status=0
    "$BIN/zalvo3ctl" --relay "$ADDRESS" --book "$BOOK" sweep --secrets "$WORK/secrets.csv" \
        --jobs "$1" ${2:+--site "$2"} >"$WORK/out" 2>"$WORK/err" || status=$?
    [ "$status" -le 1 ] || { echo "sweep failed:" >&2; cat "$WORK/err" >&2; exit 1; }
    echo "$(now) - $start" | bc -l
}

ONE=$(run 1 "$FIRST")
printf 'one module (check: identity, read, statuses, new events): %.1f s\n' "$ONE"
ratios "$ONE" run
tail -1 "$WORK/out"
