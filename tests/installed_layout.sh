#!/usr/bin/env bash
# The install rules and the launcher, without a display: the files an install holds (the menu entry and the
# AppStream data valid), and how the launcher makes the user's working folder and its imgs link before it hands
# over to the program. The program is stopped right at its start by a malformed setting, which it reports by
# name with status 1: that it did so shows the real program ran, with the launcher's arguments.
# Usage: installed_layout.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 <build folder>}" && pwd)
# shellcheck source=support/script_checks.sh
. "$root/tests/support/script_checks.sh"
require_tools "scripts/deps.sh test installs it" desktop-file-validate appstreamcli

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/lanbi bin/lanbi-standin lib/lanbi/lanbi; do
    check "$file is an executable" test -x "$prefix/$file"
done
check "the launcher is a POSIX shell script" grep -qx '#!/bin/sh' <(head -n 1 "$prefix/bin/lanbi")
check "nothing but the launcher and the stand-in is on the PATH" \
    test "$(ls "$prefix/bin" | tr '\n' ' ')" == "lanbi lanbi-standin "
check "every image is installed" diff -r "$root/imgs" "$prefix/share/lanbi/imgs"
# Width and height from a PNG's header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
for side in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${side}x$side/apps/lanbi.png
    check "icon $side x $side" test "$(png_size "$icon")" == "$side $side"
done
desktop=$prefix/share/applications/lanbi.desktop
check "the menu entry is valid" desktop-file-validate "$desktop"
for line in "Name=澜笔AI伪原创" "Exec=lanbi" "Icon=lanbi" "Categories=Office;"; do
    check "the menu entry has $line" grep -qxF "$line" "$desktop"
done
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
check "the AppStream data is valid" appstreamcli validate --no-net "$metainfo"
check "the AppStream data launches the menu entry" \
    grep -qF '<launchable type="desktop-id">lanbi.desktop</launchable>' "$metainfo"

# The launcher, stopped by the program's check of its settings; "-platform offscreen" reaches the program only
# through the launcher's arguments, since there is no display to fall back on.
launch() {
    local launcher=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" LANBI_TIMEOUT_MS=soon \
        "$launcher" -platform offscreen >"$tmp/out" 2>&1 && return 1
    local status=$?
    [[ $status -eq 1 ]] && grep -q LANBI_TIMEOUT_MS "$tmp/out"
}
# Runs the rest of the line in folder $1.
in_folder() {
    local folder=$1
    shift
    (cd "$folder" && "$@")
}
mode() {
    ls -ld "$1" | cut -c1-10
}

data=$tmp/data/fresh
check "a first start runs the program with the launcher's arguments" launch "$prefix/bin/lanbi" XDG_DATA_HOME="$data"
check "it made the working folder, private to the user" test "$(mode "$data/lanbi")" == drwx------
check "with a link to the installed images" test "$(readlink "$data/lanbi/imgs")" == "$prefix/share/lanbi/imgs"

home=$tmp/home
mkdir -p "$home"
check "without XDG_DATA_HOME the folder is under HOME" launch "$prefix/bin/lanbi" -u XDG_DATA_HOME HOME="$home"
check "namely ~/.local/share/lanbi" test -L "$home/.local/share/lanbi/imgs"
rm -rf "$home/.local"
check "a relative XDG_DATA_HOME is none" launch "$prefix/bin/lanbi" XDG_DATA_HOME=relative HOME="$home"
check "and the folder is under HOME" test -L "$home/.local/share/lanbi/imgs"

# cd looks a relative folder up in CDPATH first and then prints the folder it went to.
cdpath=$tmp/data/cdpath
mkdir -p "$tmp/decoy/prefix/bin"
check "a start named from the working folder with CDPATH set" \
    in_folder "$tmp" launch prefix/bin/lanbi CDPATH="$tmp/decoy:." XDG_DATA_HOME="$cdpath"
check "finds the images of the install it belongs to" test "$(readlink "$cdpath/lanbi/imgs")" == "$prefix/share/lanbi/imgs"

stale=$tmp/data/stale
mkdir -p "$stale/lanbi"
ln -s "$tmp/gone/share/lanbi/imgs" "$stale/lanbi/imgs"
check "a start with a link left by another install" launch "$prefix/bin/lanbi" XDG_DATA_HOME="$stale"
check "points it at this install" test "$(readlink "$stale/lanbi/imgs")" == "$prefix/share/lanbi/imgs"

own=$tmp/data/own
mkdir -p "$own/lanbi/imgs"
echo mine >"$own/lanbi/imgs/logo.ico"
check "a start with a folder imgs of the user's" launch "$prefix/bin/lanbi" XDG_DATA_HOME="$own"
check "keeps that folder" test ! -L "$own/lanbi/imgs"
check "as it is" test "$(cat "$own/lanbi/imgs/logo.ico")" == mine
check "and says so" grep -q "not a link to the installed images" "$tmp/out"

mv "$prefix" "$tmp/moved"
mkdir -p "$tmp/elsewhere/bin"
ln -s "$tmp/moved/bin/lanbi" "$tmp/elsewhere/bin/lanbi"
check "the moved install, through a link to its launcher" launch "$tmp/elsewhere/bin/lanbi" XDG_DATA_HOME="$data"
check "moves the images link with it" test "$(readlink "$data/lanbi/imgs")" == "$tmp/moved/share/lanbi/imgs"
rm -rf "$tmp/moved/share/lanbi/imgs"
check "an install without its images still starts the program" launch "$tmp/moved/bin/lanbi" XDG_DATA_HOME="$data"
check "and tells why the windows have no pictures" grep -q "the installed images are missing" "$tmp/out"

finish_checks
