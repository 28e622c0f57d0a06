#!/usr/bin/env bash
# Puts deno's real Linux build into DESTDIR/deno for the tests, taken from the npm package that
# deno publishes. Without npm, its registry or a build for this machine the tests use a
# stand-in instead; this script then says so in one line and still succeeds.
set -uo pipefail
dest=${1:?usage: fetch-deno.sh DESTDIR}
mkdir -p "$dest"
if [ -x "$dest/deno" ] && "$dest/deno" --version >/dev/null 2>&1; then
    echo "deno already fetched: $("$dest/deno" --version | head -n1)"
    exit 0
fi
case "$(uname -m)" in
    x86_64) package=@deno/linux-x64-glibc ;;
    aarch64) package=@deno/linux-arm64-glibc ;;
    *) echo "no deno build for $(uname -m); the tests use a stand-in"; exit 0 ;;
esac
if ! command -v npm >/dev/null 2>&1; then
    echo "npm is not installed; the tests use a stand-in for deno"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! tarball=$(cd "$work" && timeout 300 npm pack --silent "$package" 2>/dev/null | tail -n1) \
    || [ -z "$tarball" ] || ! tar -xzf "$work/$tarball" -C "$work" package/deno 2>/dev/null; then
    echo "the npm registry did not answer with $package; the tests use a stand-in for deno"
    exit 0
fi
chmod 755 "$work/package/deno"
mv "$work/package/deno" "$dest/deno.tmp" && mv "$dest/deno.tmp" "$dest/deno"
echo "deno fetched: $("$dest/deno" --version | head -n1)"
