#!/bin/sh
# Runs a command on a private X server (Xvfb) with openbox as its window
# manager and on a private session bus, so the gtk back end's tests never touch
# the user's own desktop. TROVANE_TEST_DISPLAY tells the tests that the display
# and the bus are their own.
set -eu
for tool in Xvfb openbox dbus-daemon xprop xdotool trayer; do
    if ! command -v "$tool" >/dev/null; then
        echo "with-display: $tool missing (run scripts/bootstrap)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid=
openbox_pid=
bus_pid=
cleanup() {
    for pid in $openbox_pid $bus_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number and writes it to the pipe once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r number <"$work/display"
export DISPLAY=":$number"

mkfifo "$work/bus"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/bus.log" 2>&1 &
bus_pid=$!
read -r DBUS_SESSION_BUS_ADDRESS <"$work/bus"
export DBUS_SESSION_BUS_ADDRESS

mkdir -p "$work/home/.config/openbox"
HOME=$work/home openbox >"$work/openbox.log" 2>&1 &
openbox_pid=$!
# The window manager owns the screen once it set _NET_SUPPORTING_WM_CHECK.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "with-display: openbox did not start" >&2
        cat "$work/openbox.log" >&2
        exit 1
    fi
    sleep 0.1
done

# WebKitGTK as root in a container: no sandbox, no GPU.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
# GTK and fontconfig keep caches for the life of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TROVANE_TEST_DISPLAY=1
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work"
"$@"
