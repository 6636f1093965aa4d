#!/usr/bin/env bash
# Idle cost of the configurator while it is connected to a module that only pushes its status:
# CPU time and wake-ups (context switches) of GPRS_Zalvo3_Velorin over the first seconds after
# start (connecting) and over a quiet minute afterwards.
#
# Usage: bench/measure_idle.sh [BIN_DIR]
#   BIN_DIR   folder with GPRS_Zalvo3_Velorin and zalvo3-modsim (default: $ZALVO_BIN_DIR,
#             else build-live/bin next to this script's folder)
# Environment: IDLE_SECONDS (60), START_SECONDS (10), STATUS_PERIOD_MS (2000).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-${ZALVO_BIN_DIR:-$here/../build-live/bin}}
idle_seconds=${IDLE_SECONDS:-60}
start_seconds=${START_SECONDS:-10}
status_period=${STATUS_PERIOD_MS:-2000}

for program in GPRS_Zalvo3_Velorin zalvo3-modsim; do
    if [[ ! -x $bin/$program ]]; then
        echo "measure_idle: $bin/$program not found (build it or pass the bin folder)" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/zalvo-idle.XXXXXX)
mkdir -p "$work/app" "$work/links" "$work/config"
# The program watches the folder of the link, so the link gets a folder of its own.
link=$work/links/module
modsim_pid=
gui_pid=

stop() {
    local pid=$1
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop "$gui_pid" || true
    stop "$modsim_pid" || true
    rm -rf "$work"
}
trap cleanup EXIT

clk_tck=$(getconf CLK_TCK)

# CPU time of all threads in ms (utime + stime, fields 14 and 15 after the command name).
cpu_ms() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) } # the command name may hold spaces
    read -r -a f <<<"$stat"
    echo $(((f[11] + f[12]) * 1000 / clk_tck))
}

# Context switches (voluntary + involuntary): of the main thread, and summed over all threads.
switches_main() {
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status"
}
switches_all() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}'
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

declare -A sample
take_sample() { # name pid
    sample[$1.wall]=$(now_ms)
    sample[$1.cpu]=$(cpu_ms "$2")
    sample[$1.main]=$(switches_main "$2")
    sample[$1.all]=$(switches_all "$2")
    sample[$1.tasks]=$(ls "/proc/$2/task" | sort -n | tr '\n' ' ')
}

report() { # label from to
    local wall=$((sample[$3.wall] - sample[$2.wall]))
    local cpu=$((sample[$3.cpu] - sample[$2.cpu]))
    local main=$((sample[$3.main] - sample[$2.main]))
    local all=$((sample[$3.all] - sample[$2.all]))
    # A thread that ended takes its count with it: the sum is only meaningful over one set.
    local same=0
    [[ ${sample[$2.tasks]} == "${sample[$3.tasks]}" ]] && same=1
    awk -v l="$1" -v w="$wall" -v c="$cpu" -v m="$main" -v a="$all" -v same="$same" \
        -v n="$(wc -w <<<"${sample[$3.tasks]}")" 'BEGIN {
        printf "%-22s %8.1f %8d %8.2f %12.2f %12s   %d\n", l, w / 1000, c, 100 * c / w,
               1000 * m / w, same ? sprintf("%.2f", 1000 * a / w) : "n/a", n }'
}

"$bin/zalvo3-modsim" --link "$link" --status-period "$status_period" >"$work/modsim.out" 2>&1 &
modsim_pid=$!
for _ in $(seq 50); do
    [[ -e $link ]] && break
    sleep 0.1
done
[[ -e $link ]] || { echo "measure_idle: the emulator did not come up" >&2; exit 1; }

cp "$bin/GPRS_Zalvo3_Velorin" "$work/app/"
(cd "$work/app" && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
    exec ./GPRS_Zalvo3_Velorin --port "$link" >"$work/gui.out" 2>&1) &
gui_pid=$!

take_sample start "$gui_pid"
sleep "$start_seconds"
take_sample connected "$gui_pid"

pty=$(readlink -f "$link")
if ls -l "/proc/$gui_pid/fd" 2>/dev/null | grep -q -- "-> $pty\$"; then
    port_state="open ($pty)"
else
    port_state="NOT open ($pty)"
fi

sleep "$idle_seconds"
take_sample idle "$gui_pid"

echo "GPRS_Zalvo3_Velorin --port <emulator link>, module status every $status_period ms"
echo "module port after ${start_seconds} s: $port_state"
printf "%-22s %8s %8s %8s %12s %12s   %s\n" phase "wall s" "CPU ms" "CPU %" "wakeups/s" "(all thr.)" threads
report "start (0-${start_seconds} s)" start connected
report "idle (${idle_seconds} s)" connected idle
echo "(wake-ups: voluntary + involuntary context switches per second of the main thread, and of"
echo " all threads when no thread started or ended in the phase; threads: at the phase's end)"

gui_exit=0
stop "$gui_pid" || gui_exit=$?
gui_pid=
stop "$modsim_pid" || true
modsim_pid=
echo "program ended (exit $gui_exit)"
