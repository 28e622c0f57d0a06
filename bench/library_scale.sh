#!/usr/bin/env bash
# The desktop application with a long history: for 1,000, 100,000 and 1,000,000 finished
# records (titles of 20-120 characters with Vietnamese text, real-looking links and paths),
# the time to a visible window, resident memory with the Library shown, and the CPU time and
# wake-ups (context switches of all its threads) over 30 s idle, shown and minimised.
#
#   bash bench/library_scale.sh [build folder] [counts...]     (default: build/ 1000 100000 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
counts=("${@:-1000 100000 1000000}")
[ $# -gt 0 ] || counts=(1000 100000 1000000)
app="$build/bin/reelhold"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
for tool in Xvfb xdotool sqlite3 openbox; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

display=:$((60 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
scratch=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; pkill -f "$scratch" 2>/dev/null || true; rm -rf "$scratch"' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1
openbox >/dev/null 2>&1 &

launch() { # $1 = home; prints the pid of the application
    local home=$1
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" "$app" >/dev/null 2>&1 &
    echo $!
}

window_id() { xdotool search --sync --onlyvisible --class reelhold 2>/dev/null | head -1; }

ticks() { # CPU ticks of the process
    awk '{print $14 + $15}' "/proc/$1/stat"
}

switches() { # context switches of each thread, "tid count" per line: each is a wake-up or a preemption
    local task
    for task in /proc/"$1"/task/*; do
        awk -v tid="${task##*/}" '/ctxt_switches/ {s += $2} END {print tid, s}' "$task/status" 2>/dev/null
    done | sort
}

woken() { # $1, $2 = two switches() listings: the switches in between, over threads that lived then
    join -a 2 -e 0 -o 1.2,2.2 <(echo "$1") <(echo "$2") | awk '{s += $2 - $1} END {print s}'
}

fill() { # $1 = database file, $2 = count
    sqlite3 "$1" <<SQL
PRAGMA journal_mode = WAL;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $2),
words(w) AS (SELECT 'Hướng dẫn nấu phở bò Hà Nội chuẩn vị cho người mới bắt đầu — Tập đặc biệt mùa Tết Nguyên Đán, phỏng vấn nghệ sĩ Nhân dân về âm nhạc truyền thống và những câu chuyện chưa kể ở Sài Gòn xưa')
INSERT INTO downloads (url, title, format_selector, output_dir, output_path, status, error_message, created_at)
SELECT 'https://www.youtube.com/watch?v=' || substr(hex(randomblob(8)), 1, 11),
       substr(w, 1 + abs(random()) % 60, 20 + abs(random()) % 101),
       'bestvideo[height<=1080]+bestaudio/best[height<=1080]',
       '/home/lan/Videos/Reelhold',
       CASE WHEN x % 10 = 0 THEN NULL ELSE '/home/lan/Videos/Reelhold/' || substr(w, 1 + x % 60, 40) || ' [' || x || '].mp4' END,
       CASE WHEN x % 10 = 0 THEN 'error' ELSE 'completed' END,
       CASE WHEN x % 10 = 0 THEN 'ERROR: [youtube] Video unavailable. This video is private' END,
       datetime('2024-01-01', '+' || (x * 60) || ' seconds')
FROM n, words;
SQL
}

printf "%-9s %8s %9s %11s %11s %11s %11s\n" records "window" "RSS(MB)" "CPU% shown" "wake/s shown" "CPU% hidden" "wake/s hidden"
for count in "${counts[@]}"; do
    home="$scratch/h$count"
    mkdir -p "$home"/{data,config,cache,runtime}
    chmod 700 "$home/runtime"
    # A first run makes the database; then the history is written into it.
    pid=$(launch "$home"); window_id >/dev/null; sleep 2; kill "$pid"; wait "$pid" 2>/dev/null || true
    db="$home/data/org.reelhold.Reelhold/wex-downloader.db"
    fill "$db" "$count" >/dev/null
    sqlite3 "$db" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null

    start=$(date +%s%N)
    pid=$(launch "$home")
    win=$(window_id)
    shown_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    sleep 2
    # Library: two sections down the sidebar, which has the focus at start.
    xdotool key --window "$win" Down Down 2>/dev/null || true
    sleep 8
    rss=$(awk '/VmRSS/ {print int($2 / 1024)}' /proc/$pid/status)
    t0=$(ticks $pid); s0=$(switches $pid); sleep 30; t1=$(ticks $pid); s1=$(switches $pid)
    cpu_shown=$(awk -v t=$((t1 - t0)) 'BEGIN {printf "%.2f", t / 30}')   # ticks are 1/100 s
    wake_shown=$(awk -v s="$(woken "$s0" "$s1")" 'BEGIN {printf "%.2f", s / 30}')
    xdotool windowminimize --sync "$win" >/dev/null 2>&1 || true
    sleep 2
    t0=$(ticks $pid); s0=$(switches $pid); sleep 30; t1=$(ticks $pid); s1=$(switches $pid)
    cpu_hidden=$(awk -v t=$((t1 - t0)) 'BEGIN {printf "%.2f", t / 30}')
    wake_hidden=$(awk -v s="$(woken "$s0" "$s1")" 'BEGIN {printf "%.2f", s / 30}')
    printf "%-9s %6s ms %9s %11s %11s %11s %11s\n" "$count" "$shown_ms" "$rss" "$cpu_shown" "$wake_shown" "$cpu_hidden" "$wake_hidden"
    kill "$pid"; wait "$pid" 2>/dev/null || true
done
