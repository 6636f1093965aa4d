#!/bin/sh
# zalvo3ctl provision (the USB bench) against the module emulator on its paced 19200-baud line:
# the time one module takes at the bench (identify, back up, write, compare; then without the
# backup) against the time its bytes need on the wire, as a ratio (1.00 = the wire's limit).
#   bench/provision.sh [BIN] [REPEAT]           defaults: build/bin 3
set -e
BIN=${1:-build/bin}
REPEAT=${2:-3}
WORK=$(mktemp -d)
PIDS=
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

"$BIN/zalvo3ctl" --simulate read -o "$WORK/site.GZD" >/dev/null 2>&1
printf 'CTID_ACCOUNT,PHONE_NUMBERS.1,label\n0B01,+36701111111,bench\n' >"$WORK/values.csv"

one() { # [--no-backup] -> "SECONDS WIRE_MS BYTES"
    rm -f "$WORK/report.json" "$WORK/module.state"
    "$BIN/zalvo3ctl" --port "$WORK/usb" provision "$WORK/site.GZD" --values "$WORK/values.csv" \
        --count 1 --report "$WORK/report.json" "$@" >"$WORK/out" 2>"$WORK/err" &
    bench=$!
    PIDS="$PIDS $bench"
    # The module alone on its line: no status pushes, only the bench's own bytes.
    "$BIN/zalvo3-modsim" --link "$WORK/usb" --status-period 0 --line-report \
        --state "$WORK/module.state" >/dev/null 2>"$WORK/module.err" &
    module=$!
    PIDS="$PIDS $module"
    wait "$bench" || { echo "provision failed:" >&2; cat "$WORK/out" "$WORK/err" >&2; exit 1; }
    kill "$module"
    wait "$module" || true
    seconds=$(sed -n 's/.*"duration_s": *\([0-9.]*\).*/\1/p' "$WORK/report.json")
    line=$(grep '^line:' "$WORK/module.err")
    bytes=$(echo "$line" | sed 's/line: \([0-9]*\) bytes from the host, \([0-9]*\) from.*/\1 + \2/' | bc)
    wire=$(echo "$line" | sed 's/.*module, \([0-9]*\) ms on the wire/\1/')
    echo "$seconds $wire $bytes"
}

for mode in backup no-backup; do
    i=0
    while [ "$i" -lt "$REPEAT" ]; do
        if [ "$mode" = backup ]; then one; else one --no-backup; fi
        i=$((i + 1))
    done >"$WORK/$mode"
    # The median run by time.
    set -- $(sort -n "$WORK/$mode" | sed -n "$(( (REPEAT + 1) / 2 ))p")
    printf '%-34s %5.1f s, %5d bytes = %5.1f s on the wire, ratio %.2f\n' \
        "one module at the bench ($mode):" "$1" "$3" "$(echo "$2 / 1000" | bc -l)" \
        "$(echo "$1 * 1000 / $2" | bc -l)"
done
