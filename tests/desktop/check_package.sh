#!/usr/bin/env bash
# Builds the Debian package of an already built tree into a scratch folder, unpacks it into a
# scratch root and checks what a clean Debian 12 machine would get: the layout, the control
# fields, the desktop file and AppStream metadata as the desktop's own validators see them, the
# manual page against the program's own help, and the whole package as Debian's checker,
# lintian, sees it (no error, no warning).
#
#   bash check_package.sh <build folder> <version> [cpack] [source folder]
set -euo pipefail
build=$1
version=$2
cpack=${3:-cpack}
source=${4:-$(cd "$(dirname "$0")/../.." && pwd)}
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
    usr/share/man/man1/reelhold.1.gz
    usr/share/doc/reelhold/copyright
    usr/share/doc/reelhold/changelog.gz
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
    # Relative, so that it points at /usr/bin/$tool wherever the tree is unpacked.
    [ "$(readlink -m "$link")" = "$root/usr/bin/$tool" ] || fail "/usr/share/reelhold/bin/$tool -> $(readlink "$link")"
done
unexpected=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | grep -v -e '^usr/bin/reelhold$' \
    -e '^usr/share/applications/' -e '^usr/share/metainfo/' -e '^usr/share/icons/hicolor/' \
    -e '^usr/share/reelhold/bin/' -e '^usr/share/man/man1/reelhold\.1\.gz$' \
    -e '^usr/share/doc/reelhold/copyright$' -e '^usr/share/doc/reelhold/changelog\.gz$' || true)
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
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "no project licence"

# Licence, copyright and changelog: the package's copyright file is the source's, names the
# licence the source carries in full, and the changelog's latest entry is this version.
cmp -s "$root/usr/share/doc/reelhold/copyright" "$source/packaging/copyright" || fail "copyright differs from the source's"
grep -q '^License: GPL-3.0-or-later$' "$root/usr/share/doc/reelhold/copyright" || fail "copyright names no GPL-3.0-or-later"
cmp -s "$source/COPYING" /usr/share/common-licenses/GPL-3 || fail "COPYING is not the text of the GPL version 3"
changelog_version=$(zcat "$root/usr/share/doc/reelhold/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1) \
    || fail "changelog: $changelog_version"
[ "$changelog_version" = "$version" ] || fail "the changelog's latest entry is $changelog_version, not $version"

# The manual page: every option of the packaged program's help, with its own words, and nothing
# else under OPTIONS.
manual=$(zcat "$root/usr/share/man/man1/reelhold.1.gz" | MANWIDTH=200 man -l - 2>/dev/null | col -bx)
help=$(env -u LANGUAGE LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$scratch/settings" "$root/usr/bin/reelhold" --help)
help_options=$(grep -E '^ +(-[a-z], )?--[a-z-]+  ' <<<"$help" | sed -E 's/^ +//; s/  +/ | /' || true)
manual_options=$(awk '/^OPTIONS/ {on=1; next} /^[A-Z]/ {on=0} on' <<<"$manual" \
    | sed -E 's/^ +//' | awk 'NF == 0 {next} /^-/ {if (name) print name " | " text; name=$0; text=""; next} \
        {text = text (text ? " " : "") $0} END {if (name) print name " | " text}')
[ -n "$help_options" ] || fail "the help lists no option"
[ "$help_options" = "$manual_options" ] || fail "the manual's options differ from --help:
--help:
$help_options
manual:
$manual_options"

# Debian's own checker: no error and no warning.
if ! lintian_report=$(lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1); then
    fail "lintian: $lintian_report"
fi
problems=$(grep -E '^[EW]: ' <<<"$lintian_report" || true)
[ -z "$problems" ] || fail "lintian: $problems"

if [ "$failures" -ne 0 ]; then
    echo "$(basename "$deb"): $failures problems" >&2
    exit 1
fi
echo "$(basename "$deb"): layout, control fields, desktop file, metainfo, manual page and lintian checked"
