#!/bin/sh
# Load: a 1000-event log downloaded three times in a row over the paced line, 20 program
# sessions at once through one relay emulator, and (with --gui) the configurator under a flood
# of statuses and text messages for ten minutes.
#   bench/load.sh [build/bin] [--gui]
set -eu
BIN=${1:-build/bin}
GUI=${2:-}
WORK=$(mktemp -d)
PIDS=""
trap 'kill $PIDS 2>/dev/null || true; rm -rf "$WORK"' EXIT
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# SKIP_EVENTS=1 leaves the three minutes of event downloads out.
if [ "${SKIP_EVENTS:-}" != 1 ]; then
echo "== 1000 events, three downloads in a row (paced line, 19200 baud)"
"$BIN/zalvo3-modsim" --events 1000 --status-period 0 >"$WORK/modsim.out" 2>/dev/null &
PIDS="$PIDS $!"
while [ ! -s "$WORK/modsim.out" ]; do sleep 0.1; done
PTY=$(head -1 "$WORK/modsim.out")
for run in 1 2 3; do
    start=$(now)
    "$BIN/zalvo3ctl" --port "$PTY" --count 1000 events --csv "$WORK/events$run.csv" 2>/dev/null
    echo "download $run: $(since "$start") s, $(($(wc -l <"$WORK/events$run.csv") - 1)) rows"
done
cmp -s "$WORK/events1.csv" "$WORK/events2.csv" && cmp -s "$WORK/events1.csv" "$WORK/events3.csv" &&
    echo "the three lists are identical" || echo "THE LISTS DIFFER"
fi

echo "== 20 sessions at once through one relay emulator"
# The relay knows one program session per account, so each session has its own account: the
# server password's first byte HL gives the account H + (16 - L) x 16.
password() { printf '%02X112233445566778899' "$1"; }
account() { echo $(( ($1 >> 4) + (16 - ($1 & 15)) * 16 )); }
"$BIN/zalvo3-relaysim" --port 0 --query-period 0 >"$WORK/relay.out" 2>/dev/null &
PIDS="$PIDS $!"
while ! grep -q listening "$WORK/relay.out" 2>/dev/null; do sleep 0.1; done
ADDRESS=$(sed -n 's/^listening on //p' "$WORK/relay.out")
for i in $(seq 0 19); do
    "$BIN/zalvo3-modsim" --relay "$ADDRESS" --account "$(account "$i")" --unit $((160 + i)) \
        --status-period 0 >/dev/null 2>&1 &
    PIDS="$PIDS $!"
done
sleep 2
session() {
    ZALVO3_SERVER_PASSWORD=$(password "$1") "$BIN/zalvo3ctl" --relay "$ADDRESS" \
        --serial "$(printf 'SN %03X' $((160 + $1)))" read -o "$WORK/module$1.GZD" 2>"$WORK/err$1"
}
start=$(now)
session 0
one=$(since "$start")
echo "one session alone: $one s"
start=$(now)
SESSIONS=""
for i in $(seq 0 19); do
    session "$i" &
    SESSIONS="$SESSIONS $!"
done
ok=0
for pid in $SESSIONS; do wait "$pid" && ok=$((ok + 1)); done
all=$(since "$start")
echo "20 sessions at once: $all s, $ok of 20 read the whole image"

if [ "$GUI" = "--gui" ]; then
    echo "== the configurator under 100 statuses and 100 text messages a second, 10 minutes"
    QT_QPA_PLATFORM=offscreen "$BIN/bench_gui_load" --seconds 600 2>/dev/null
fi
