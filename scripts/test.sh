#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds Reelhold and runs every test. The tests
# that run yt-dlp run twice: against Debian 12's yt-dlp and against the newest one Debian
# offers (fetched into the build tree; without it they run against Debian 12's alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/ensure-packages.sh"
bash "$root/scripts/newest-ytdlp.sh" "$root/build/ytdlp-newest"
bash "$root/scripts/fetch-deno.sh" "$root/build/deno"
bash "$root/scripts/build.sh" "$root/build"
echo "yt-dlp: $(yt-dlp --version) (Debian 12, $(command -v yt-dlp))"
if [ -x "$root/build/ytdlp-newest/bin/yt-dlp" ]; then
    echo "yt-dlp: $("$root/build/ytdlp-newest/bin/yt-dlp" --version) (newest, the tests named *_newest_ytdlp)"
fi
cd "$root/build"
ctest --output-on-failure --no-tests=error --parallel 2
