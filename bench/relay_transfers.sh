#!/bin/sh
# Whole-image read, write, compare and an event download through the relay emulator on
# loopback, each timed as a whole zalvo3ctl run with farm-bench against the same run of
# "identity" (connect, log-in and one block), so that the difference is the transfer itself.
# The transfers' mandatory pauses (nine relay probes of three 200 ms pauses each) are taken
# off and printed, so what we add on top of the protocol stays visible.
#   bench/relay_transfers.sh build/bin [DELAY]      DELAY: relaysim --delay, e.g. 50-350
set -e
BIN=${1:-build/bin}
DELAY=${2:-0}
WORK=$(mktemp -d)
trap 'kill $RELAY $MODULE 2>/dev/null; rm -rf "$WORK"' EXIT

"$BIN/zalvo3-relaysim" --port 0 --delay "$DELAY" --query-period 0 >"$WORK/relay.out" 2>/dev/null &
RELAY=$!
while ! grep -q listening "$WORK/relay.out" 2>/dev/null; do sleep 0.1; done
ADDRESS=$(sed -n 's/^listening on //p' "$WORK/relay.out")
"$BIN/zalvo3-modsim" --relay "$ADDRESS" --account 256 --unit 167 --status-period 0 \
    --events 200 >/dev/null 2>&1 &
MODULE=$!
sleep 1

CTL="$BIN/zalvo3ctl --relay $ADDRESS --server-password 00112233445566778899 --serial 0A7"
$CTL read -o "$WORK/image.GZD" >/dev/null
echo "relay delay: $DELAY ms one way"
for job in "read -o $WORK/out.GZD" "write $WORK/image.GZD" "compare $WORK/image.GZD" \
           "--count 100 events"; do
    echo "== $job"
    farm-bench -n 3 --warmup 0 --timeout 900 --vs "$CTL identity" -- $CTL $job |
        grep -E "wall|ratio" || true
done
echo "mandatory pauses of read, write and compare: 9 x 600 ms = 5.4 s each"
