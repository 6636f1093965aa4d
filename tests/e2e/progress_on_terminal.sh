#!/bin/sh
# zalvo3ctl events on a terminal (a pseudo-terminal made by script(1)) shows one progress line
# rewritten in place; into a file or a pipe it prints none of it.
# Usage: progress_on_terminal.sh BINDIR
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

command="'$bin/zalvo3ctl' --simulate --no-book --count 8 events"
# script copies what the terminal shows to its standard output; bounded by timeout.
timeout 120 script -qec "$command" /dev/null >"$work/terminal" </dev/null ||
    fail "events on a terminal: exit $?"
grep -q "$(printf '\revents 8 of 8')" "$work/terminal" ||
    fail "no progress line on the terminal: $(od -c "$work/terminal" | head -20)"
grep -q "$(printf '\revents 1 of 8')" "$work/terminal" ||
    fail "the progress line does not count up"

timeout 120 "$bin/zalvo3ctl" --simulate --no-book --count 8 events >"$work/out" 2>"$work/err" ||
    fail "events into files: exit $?"
if grep -q " of 8" "$work/err" "$work/out"; then fail "progress written into a file"; fi
grep -q "$(printf '\r')" "$work/err" && fail "a carriage return in the error file"
[ "$(grep -c . "$work/out")" -eq 9 ] || fail "the table is not 9 lines: $(cat "$work/out")"
echo "ok"
