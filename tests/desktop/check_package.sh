#!/usr/bin/env bash
# Builds the Debian package of an already built tree into a scratch folder, unpacks it into a
# scratch root and checks what a clean Debian 12 machine would get: the layout, the control
# fields, and the desktop file and AppStream metadata as the desktop's own validators see them.
#
#   bash check_package.sh <build folder> <version> [cpack]
set -euo pipefail
build=$1
version=$2
cpack=${3:-cpack}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture)
if ! "$cpack" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack could not make the package" >&2
    exit 1
fi
deb="$scratch/out/reelhold_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Layout.
id=org.reelhold.Reelhold
expected=(
    usr/bin/reelhold
    usr/share/applications/$id.desktop
    usr/share/metainfo/$id.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/$id.svg
    usr/share/icons/hicolor/symbolic/apps/$id-symbolic.svg
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=(usr/share/icons/hicolor/${size}x${size}/apps/$id.png)
done
for path in "${expected[@]}"; do
    [ -f "$root/$path" ] || fail "missing /$path"
done
[ -x "$root/usr/bin/reelhold" ] || fail "/usr/bin/reelhold is not executable"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] && ! file -b "$png" | grep -q "PNG image data, $size x $size" && fail "$png: $(file -b "$png")"
done
for tool in yt-dlp ffmpeg; do
    link="$root/usr/share/reelhold/bin/$tool"
    [ -L "$link" ] || { fail "/usr/share/reelhold/bin/$tool is not a link"; continue; }
    [ "$(readlink "$link")" = "/usr/bin/$tool" ] || fail "/usr/share/reelhold/bin/$tool -> $(readlink "$link")"
done
unexpected=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | grep -v -e '^usr/bin/reelhold$' \
    -e '^usr/share/applications/' -e '^usr/share/metainfo/' -e '^usr/share/icons/hicolor/' \
    -e '^usr/share/reelhold/bin/' || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = reelhold ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for package in ffmpeg libqt6core6 libqt6widgets6 libqt6dbus6 libqt6svg6 libsqlite3-0; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
[ "$(field Recommends)" = "yt-dlp, aria2" ] || fail "Recommends: $(field Recommends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"

# The desktop file: valid, opens links, keeps its Vietnamese entries.
desktop="$root/usr/share/applications/$id.desktop"
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Exec=reelhold %U' "$desktop" || fail "Exec is not 'reelhold %U'"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -q '^GenericName\[vi\]=' "$desktop" && grep -q '^Comment\[vi\]=' "$desktop" || fail "Vietnamese entries lost"

# The AppStream metadata: valid offline, in both languages, with this release.
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$metainfo" || fail "no release $version with a date"
grep -q '<summary xml:lang="vi">' "$metainfo" && grep -q '<p xml:lang="vi">' "$metainfo" || fail "no Vietnamese summary or description"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "no launchable"
grep -q '<binary>reelhold</binary>' "$metainfo" || fail "no provided binary"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "no content rating"

if [ "$failures" -ne 0 ]; then
    echo "$(basename "$deb"): $failures problems" >&2
    exit 1
fi
echo "$(basename "$deb"): layout, control fields, desktop file and metainfo checked"
