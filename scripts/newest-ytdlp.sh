#!/usr/bin/env bash
# Fetches the newest yt-dlp that Debian offers (the unstable suite's package) into the given
# folder, so that the tests can run against what people run today as well as against Debian
# 12's own. It comes from the Debian archive this machine's apt already uses, checked by apt
# against Debian's archive keys, and is only unpacked (dpkg -x), never installed: the
# machine's own yt-dlp stays as it is. Afterwards <folder>/bin/yt-dlp runs it on the
# machine's python3.
#
# Never fails the caller: when the package cannot be had (no network, no Debian archive in
# apt's sources) it says so in one line and leaves any earlier copy in place.
set -uo pipefail
dest=${1:?usage: newest-ytdlp.sh <folder>}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
work="$dest/apt"

say_unavailable() {
    if [ -x "$dest/bin/yt-dlp" ]; then
        echo "newest yt-dlp: $1; using the copy fetched earlier ($("$dest/bin/yt-dlp" --version 2>/dev/null))"
    else
        echo "newest yt-dlp: $1; the tests run against Debian 12's yt-dlp alone"
    fi
    exit 0
}

# The Debian archive of this machine's sources (its main suite, not the security one).
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
archive=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Origin: Debian' \
          "Codename: $codename" 2>/dev/null | head -n 1)
[ -n "$archive" ] || say_unavailable "no Debian archive among apt's sources"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || say_unavailable "Debian's archive keyring is missing"

rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb [signed-by=$keyring] $archive unstable main" > "$work/sources.list"
: > "$work/status"
apt_options=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
             -o "Dir::State::status=$work/status" -o APT::Sandbox::User="$(id -un)")
apt-get "${apt_options[@]}" update > "$work/update.log" 2>&1 \
    || say_unavailable "apt could not read the unstable suite (see $work/update.log)"
(cd "$work" && apt-get "${apt_options[@]}" download yt-dlp > "$work/download.log" 2>&1) \
    || say_unavailable "apt could not download the package (see $work/download.log)"
package=$(ls "$work"/yt-dlp_*.deb 2>/dev/null | head -n 1)
[ -n "$package" ] || say_unavailable "apt fetched no package"

rm -rf "$dest/root" "$dest/bin"
dpkg -x "$package" "$dest/root" || say_unavailable "dpkg could not unpack $package"
mkdir -p "$dest/bin"
cat > "$dest/bin/yt-dlp" <<EOF
#!/bin/sh
# yt-dlp from Debian's unstable suite, unpacked here, on this machine's python3.
PYTHONPATH="$dest/root/usr/lib/python3/dist-packages\${PYTHONPATH:+:\$PYTHONPATH}" exec /usr/bin/python3 -m yt_dlp "\$@"
EOF
chmod 755 "$dest/bin/yt-dlp"
rm -rf "$work/lists" "$work/cache"
version=$("$dest/bin/yt-dlp" --version 2>/dev/null) || {
    rm -rf "$dest/bin"
    say_unavailable "the unpacked yt-dlp does not run on this machine's python3"
}
echo "newest yt-dlp: $version (Debian unstable, in $dest)"
