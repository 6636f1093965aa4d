# Sourced by bench/fleet.sh and bench/sweep.sh: N emulated modules behind one relay emulator on
# loopback, each in an account of its own (the relay knows one PC per account, so modules of one
# account would take turns), and the ratio of a whole run to one module's time x N / jobs
# (1.00 = the sessions overlap perfectly).
# Before sourcing: DEFAULT_COUNT; the script's arguments are [BIN] [MODULES] [JOBS...].
BIN=${1:-build/bin}
COUNT=${2:-$DEFAULT_COUNT}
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

# start_modules MODSIM-OPTIONS...: COUNT module emulators connected to the relay; for each the
# caller's module_added I SERIAL SERVER_PASSWORD ACCOUNT.
start_modules() {
    i=0
    while [ "$i" -lt "$COUNT" ]; do
        # Server password byte P0 = i gives account (P0 >> 4) + (16 - (P0 & 15)) * 16.
        account=$(( (i >> 4) + (16 - (i & 15)) * 16 ))
        unit=$(( 0x101 + i ))
        serial=$(printf '%03X' "$unit")
        server=$(printf '%02X112233445566778899' "$i")
        "$BIN/zalvo3-modsim" --relay "$ADDRESS" --account "$account" --unit "$unit" "$@" \
            >/dev/null 2>&1 &
        PIDS="$PIDS $!"
        module_added "$i" "$serial" "$server" "$account"
        i=$((i + 1))
    done
    sleep 3 # every emulator has connected to the relay
}

now() { date +%s.%N; }

# ratios ONE RUN: for each --jobs value, the seconds of `RUN JOBS` (the whole run) against ONE
# (one module alone) x COUNT / JOBS.
ratios() {
    for jobs in $JOBS; do
        WHOLE=$($2 "$jobs")
        IDEAL=$(echo "$1 * $COUNT / $jobs" | bc -l)
        printf '%d modules, --jobs %d: %.1f s; one module x %d / %d = %.1f s; ratio %.2f\n' \
            "$COUNT" "$jobs" "$WHOLE" "$COUNT" "$jobs" "$IDEAL" "$(echo "$WHOLE / $IDEAL" | bc -l)"
    done
}
