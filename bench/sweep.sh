#!/bin/sh
# zalvo3ctl sweep against N emulated modules behind one relay emulator on loopback, as
# bench/fleet.sh measures fleet: one module's check alone, then the whole book with each --jobs
# value against one module's time x N / jobs (1.00 = the sessions overlap perfectly). The book
# is filled by a first check of every module, so the sweeps measured are the daily ones: the
# parameters read and compared, the statuses gathered, only the new events fetched.
#   bench/sweep.sh [BIN] [MODULES] [JOBS...]       defaults: build/bin 20 4 8
set -e
BIN=${1:-build/bin}
COUNT=${2:-20}
shift 2 2>/dev/null || shift $#
JOBS=${*:-4 8}
WORK=$(mktemp -d)
PIDS=
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

"$BIN/zalvo3-relaysim" --port 0 --query-period 0 >"$WORK/relay.out" 2>/dev/null &
PIDS="$PIDS $!"
while ! grep -q listening "$WORK/relay.out" 2>/dev/null; do sleep 0.1; done
ADDRESS=$(sed -n 's/^listening on //p' "$WORK/relay.out")
BOOK=$WORK/book.sqlite
PASSWORD=4711

echo "serial,server_password,module_password" >"$WORK/secrets.csv"
chmod 600 "$WORK/secrets.csv"
i=0
while [ "$i" -lt "$COUNT" ]; do
    # Server password byte P0 = i gives account (P0 >> 4) + (16 - (P0 & 15)) * 16.
    account=$(( (i >> 4) + (16 - (i & 15)) * 16 ))
    unit=$(( 0x101 + i ))
    serial=$(printf '%03X' "$unit")
    server=$(printf '%02X112233445566778899' "$i")
    "$BIN/zalvo3-modsim" --relay "$ADDRESS" --account "$account" --unit "$unit" \
        --password "$PASSWORD" --status-period 500 --events 50 \
        --last-test-report K1=delivered >/dev/null 2>&1 &
    PIDS="$PIDS $!"
    echo "$serial,$server,$PASSWORD" >>"$WORK/secrets.csv"
    [ "$i" -eq 0 ] && FIRST="$account:$serial"
    i=$((i + 1))
done
sleep 3 # every emulator has connected to the relay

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

now() { date +%s.%N; }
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
for jobs in $JOBS; do
    WHOLE=$(run "$jobs")
    IDEAL=$(echo "$ONE * $COUNT / $jobs" | bc -l)
    printf '%d modules, --jobs %d: %.1f s; one module x %d / %d = %.1f s; ratio %.2f\n' \
        "$COUNT" "$jobs" "$WHOLE" "$COUNT" "$jobs" "$IDEAL" "$(echo "$WHOLE / $IDEAL" | bc -l)"
done
tail -1 "$WORK/out"
