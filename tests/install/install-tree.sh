#!/bin/sh
# `cmake --install` of a built tree into a DESTDIR: the files an installed
# copy needs are there, its desktop entries and AppStream file validate, and
# the program run from the prefix opens its main window on the gtk back end
# (found in the prefix's lib/trovane) with no variable pointing at it.
# Usage: install-tree.sh <build tree>   (run under tests/gtk/with-display.sh)
set -eu
tree=$1
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "install-tree: $tool missing (run scripts/bootstrap)" >&2
        exit 1
    fi
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$tree" --prefix /usr/local >/dev/null
prefix=$dest/usr/local

status=0
for file in bin/trovane lib/trovane/trovane-gtk.so share/trovane/bundled-plugins/index.json \
    share/trovane/bundled-plugins/world-clock-1.0.0.zip share/trovane/bundled-plugins/world-clock-1.0.0.zip.minisig \
    share/applications/trovane.desktop share/applications/com.quorvantel.trovane.desktop \
    share/applications/com.quorvantel.trovane-ics.desktop \
    share/icons/hicolor/scalable/apps/com.quorvantel.trovane.svg share/icons/hicolor/48x48/apps/com.quorvantel.trovane.png \
    share/icons/hicolor/64x64/apps/com.quorvantel.trovane.png share/icons/hicolor/128x128/apps/com.quorvantel.trovane.png \
    share/icons/hicolor/256x256/apps/com.quorvantel.trovane.png share/metainfo/com.quorvantel.trovane.metainfo.xml \
    share/doc/trovane/copyright share/doc/trovane/notices.json; do
    if [ ! -f "$prefix/$file" ]; then
        echo "install-tree: $file is not installed" >&2
        status=1
    fi
done
[ -e "$prefix/bin/trovane-gtk.so" ] && { echo "install-tree: the gtk module is installed in bin" >&2; status=1; }
for size in 48 64 128 256; do
    file "$prefix/share/icons/hicolor/${size}x$size/apps/com.quorvantel.trovane.png" | grep -q "PNG image data, $size x $size," || {
        echo "install-tree: the ${size}x$size icon is not a PNG of that size" >&2
        status=1
    }
done
# The handlers have the names of the entries the program writes for itself.
grep -q '^MimeType=x-scheme-handler/qv-trovane;$' "$prefix/share/applications/com.quorvantel.trovane.desktop" || status=1
grep -q '^MimeType=text/calendar;$' "$prefix/share/applications/com.quorvantel.trovane-ics.desktop" || status=1
desktop-file-validate "$prefix"/share/applications/*.desktop || status=1

# The entries start the program by name where its bin is on the system's
# PATH, else by its full path, quoted as the Exec key wants where needed.
check_exec() { # <prefix> <Exec of the menu entry>
    local root
    root=$(mktemp -d -p "$dest")
    DESTDIR=$root cmake --install "$tree" --prefix "$1" >/dev/null
    local entries=$root$1/share/applications
    for entry in trovane com.quorvantel.trovane com.quorvantel.trovane-ics; do
        local want=$2
        [ "$entry" = trovane ] || want="$2 %[uf]"
        grep -qx "Exec=$want" "$entries/$entry.desktop" || {
            echo "install-tree: with prefix $1, $entry.desktop has $(grep '^Exec=' "$entries/$entry.desktop"), not Exec=$want" >&2
            status=1
        }
    done
    desktop-file-validate "$entries"/*.desktop || status=1
}
check_exec /usr 'trovane'
check_exec /usr/local/ 'trovane'
check_exec /opt/trovane '/opt/trovane/bin/trovane'
check_exec '/home/a b/.local/opt/trovane$' '"/home/a b/.local/opt/trovane\\\\$/bin/trovane"'
appstreamcli validate --no-net "$prefix/share/metainfo/com.quorvantel.trovane.metainfo.xml" >/dev/null || {
    appstreamcli validate --no-net "$prefix/share/metainfo/com.quorvantel.trovane.metainfo.xml" >&2
    status=1
}
[ "$status" -eq 0 ] || exit 1
# Not exec: the trap removes the installed trees (about 900 MB) when this ends.
"$here/gtk/app-window.sh" "$prefix/bin/trovane"
