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
    share/applications/trovane.desktop share/applications/trovane-link.desktop share/applications/trovane-calendar.desktop \
    share/icons/hicolor/scalable/apps/com.quorvantel.trovane.svg share/metainfo/com.quorvantel.trovane.metainfo.xml \
    share/doc/trovane/copyright share/doc/trovane/notices.json; do
    if [ ! -f "$prefix/$file" ]; then
        echo "install-tree: $file is not installed" >&2
        status=1
    fi
done
[ -e "$prefix/bin/trovane-gtk.so" ] && { echo "install-tree: the gtk module is installed in bin" >&2; status=1; }
grep -q '^MimeType=x-scheme-handler/qv-trovane;$' "$prefix/share/applications/trovane-link.desktop" || status=1
grep -q '^MimeType=text/calendar;$' "$prefix/share/applications/trovane-calendar.desktop" || status=1
desktop-file-validate "$prefix"/share/applications/*.desktop || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/com.quorvantel.trovane.metainfo.xml" >/dev/null || {
    appstreamcli validate --no-net "$prefix/share/metainfo/com.quorvantel.trovane.metainfo.xml" >&2
    status=1
}
[ "$status" -eq 0 ] || exit 1
exec "$here/gtk/app-window.sh" "$prefix/bin/trovane"
