#!/bin/sh
# zalvo3ctl fleet against N emulated modules behind one relay emulator on loopback: the whole
# run's time against one module's time x N / jobs (1.00 = the sessions overlap perfectly).
# Each module is in an account of its own (the relay knows one PC per account, so modules of
# one account would take turns).
#   bench/fleet.sh [BIN] [MODULES] [JOBS...]       defaults: build/bin 50 4 8
set -e
BIN=${1:-build/bin}
COUNT=${2:-50}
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

"$BIN/zalvo3ctl" --simulate read -o "$WORK/site.GZD" >/dev/null 2>&1
HEADER="serial,server_password,file,module_password"
echo "$HEADER" >"$WORK/one.csv"
echo "$HEADER" >"$WORK/all.csv"
i=0
while [ "$i" -lt "$COUNT" ]; do
    # Server password byte P0 = i gives account (P0 >> 4) + (16 - (P0 & 15)) * 16.
    account=$(( (i >> 4) + (16 - (i & 15)) * 16 ))
    unit=$(( 0x101 + i ))
    serial=$(printf '%03X' "$unit")
    password=$(printf '%02X112233445566778899' "$i")
    "$BIN/zalvo3-modsim" --relay "$ADDRESS" --account "$account" --unit "$unit" \
        --status-period 0 >/dev/null 2>&1 &
    PIDS="$PIDS $!"
    line="$serial,$password,site.GZD,"
    [ "$i" -eq 0 ] && echo "$line" >>"$WORK/one.csv"
    echo "$line" >>"$WORK/all.csv"
    i=$((i + 1))
done
sleep 3 # every emulator has connected to the relay

now() { date +%s.%N; }
run() { # PLAN JOBS -> seconds
    start=$(now)
    "$BIN/zalvo3ctl" --relay "$ADDRESS" fleet "$1" --jobs "$2" >"$WORK/out" 2>"$WORK/err" ||
        { echo "fleet failed:" >&2; cat "$WORK/out" >&2; exit 1; }
    echo "$(now) - $start" | bc -l
}

ONE=$(run "$WORK/one.csv" 1)
printf 'one module (write and compare): %.1f s\n' "$ONE"
for jobs in $JOBS; do
    cp "$WORK/all.csv" "$WORK/all-$jobs.csv"
    WHOLE=$(run "$WORK/all-$jobs.csv" "$jobs")
    IDEAL=$(echo "$ONE * $COUNT / $jobs" | bc -l)
    printf '%d modules, --jobs %d: %.1f s; one module x %d / %d = %.1f s; ratio %.2f\n' \
        "$COUNT" "$jobs" "$WHOLE" "$COUNT" "$jobs" "$IDEAL" "$(echo "$WHOLE / $IDEAL" | bc -l)"
done
