#!/bin/sh
# The program itself on the gtk back end (run under with-display.sh): its
# "main" window appears on the X server, and SIGTERM ends it cleanly.
set -eu
binary=$1
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/program-windows.sh"
start_program "$binary"

tries=0
window=
until window=$(main_window); do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "app-window: no main window appeared" >&2
        cat "$work/err" >&2
        exit 1
    fi
    sleep 0.1
done
if grep -q '^window ' "$work/out"; then
    echo "app-window: the gtk back end printed headless window lines" >&2
    exit 1
fi

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
    echo "app-window: the program ended with $status after SIGTERM" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "app-window: main window $window, clean exit"
