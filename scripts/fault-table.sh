#!/bin/sh
# Reruns the fault-injection scenarios (line noise, unplugging, a module or relay breaking down
# mid-transfer, a relay talking nonsense, an update server stalling) against the emulators and
# writes their table to docs/fault-injection.md. Takes about ten minutes, mostly real time.
#   sh scripts/fault-table.sh [BUILD_DIR]      (default: build; built first when missing)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
[ -f "$BUILD/CMakeCache.txt" ] || sh scripts/build.sh "$BUILD"
cmake --build "$BUILD" --target e2e_faults gui_fault_injection_test gui_relay_test \
    shell_updater_test zalvo3ctl zalvo3-modsim zalvo3-relaysim >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen ZALVO_BIN_DIR="$PWD/$BUILD/bin"
status=0
run() {
    name=$1
    shift
    "$BUILD/bin/$name" --gtest_output="json:$out/$name.json" "$@" >"$out/$name.log" 2>&1 ||
        { status=1; echo "$name: some scenarios failed (see the table)"; }
}
run e2e_faults
run gui_fault_injection_test
run gui_relay_test --gtest_filter='*GoesAway*'
run shell_updater_test --gtest_filter='*StallingMidDownload*'
mkdir -p docs
python3 scripts/fault_table.py "$out"/*.json >docs/fault-injection.md
echo "docs/fault-injection.md written"
exit $status
