#!/usr/bin/env bash
# Installs the Debian packages Reelhold needs to build, run and test, when any is missing.
# As root it runs apt-get itself; otherwise it prints the exact command and fails.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libsqlite3-dev
    yt-dlp ffmpeg aria2 python3
    dbus dbus-x11 xvfb xauth x11-utils hyperfine
    openbox trayer xdotool desktop-file-utils appstream dpkg-dev file valgrind
    libxcb1-dev lintian man-db bsdextrautils
    at-spi2-core gir1.2-atspi-2.0 python3-gi
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Reelhold needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
