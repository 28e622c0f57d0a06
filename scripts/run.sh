#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds Reelhold and launches it from the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/ensure-packages.sh"
bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/bin/reelhold" "$@"
