#!/usr/bin/env bash
# The desktop application under Xvfb: milliseconds from exec to the main window on screen
# (median of 10 cold starts, each on fresh folders), resident memory after 10 s idle, and
# CPU time used over 60 s idle with its refresh loops running.
#
#   bash bench/app_startup.sh [build folder]     (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
app="$build/bin/reelhold"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "needs xvfb and x11-utils" >&2; exit 1; }

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
scratch=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; pkill -f "$scratch" 2>/dev/null || true; rm -rf "$scratch"' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1

fresh_home() { # a new set of per-user folders, so every start is a first start
    local home="$scratch/$1"
    mkdir -p "$home"/{data,config,cache,runtime}
    chmod 700 "$home/runtime"
    echo "$home"
}

launch() { # $1 = home; runs the app in the background, prints its pid
    local home=$1
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- "$app" >/dev/null 2>&1 &
    echo $!
}

window_shown() { # the main window (class reelhold) is mapped and viewable
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/\("reelhold" "Reelhold"\)/ {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && return 0
    done
    return 1
}

times=()
for run in $(seq 1 10); do
    home=$(fresh_home "run$run")
    start=$(date +%s%N)
    session=$(launch "$home")
    until window_shown; do sleep 0.002; done
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kill -TERM $(pgrep -P "$session" -x reelhold || true) 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    while window_shown; do sleep 0.01; done
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "cold start to window on screen (ms): ${times[*]}"
echo "median: $(((sorted[4] + sorted[5]) / 2)) ms (includes the poll of xwininfo, a few ms)"

home=$(fresh_home idle)
session=$(launch "$home")
until window_shown; do sleep 0.01; done
pid=$(pgrep -P "$session" -x reelhold)
sleep 10
echo "resident memory after 10 s idle: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu)
sleep 60
after=$(cpu)
used_ms=$(((after - before) * 1000 / ticks))
echo "CPU over 60 s idle: ${used_ms} ms ($(awk "BEGIN {printf \"%.3f\", $used_ms / 600}")% of one core)"
kill -TERM "$pid"
wait "$session" 2>/dev/null || true
exit 0
