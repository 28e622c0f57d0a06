#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds Reelhold and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/ensure-packages.sh"
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/fetch-deno.sh" "$root/build/deno"
cd "$root/build"
ctest --output-on-failure --no-tests=error --parallel 2
