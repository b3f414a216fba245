#!/bin/sh
# Runs a command on a private X server (Xvfb) with openbox as its window
# manager and on a private session bus that activates no services, so the gtk
# back end's tests never touch the user's own desktop nor depend on what the
# machine has installed. TROVANE_TEST_DISPLAY tells the tests that the display
# and the bus are their own.
#
# Several of these run at once under ctest; a server or window manager that
# dies while starting is started again, a few times, before giving up.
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

alive() {
    kill -0 "$1" 2>/dev/null
}

# Waits up to 30 s for a condition while the process it depends on lives.
wait_for() {
    pid=$1
    shift
    tries=0
    until "$@"; do
        alive "$pid" || return 1
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || return 1
        sleep 0.1
    done
}

display_answers() {
    xprop -root >/dev/null 2>&1
}

wm_owns_screen() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Xvfb picks a free display number and writes it to the pipe once it listens.
start_xvfb() {
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >>"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    number=
    read -r number <"$work/display" || true
    [ -n "$number" ] || return 1
    export DISPLAY=":$number"
    wait_for "$xvfb_pid" display_answers
}

start_openbox() {
    HOME=$work/home openbox >>"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    # The window manager owns the screen once it set _NET_SUPPORTING_WM_CHECK.
    wait_for "$openbox_pid" wm_owns_screen
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

mkdir -p "$work/home/.config/openbox"
attempt=0
until start_xvfb && start_openbox; do
    attempt=$((attempt + 1))
    if [ "$attempt" -ge 3 ]; then
        echo "with-display: the X server or openbox did not start" >&2
        cat "$work/xvfb.log" "$work/openbox.log" >&2 2>/dev/null || true
        exit 1
    fi
    [ -z "$openbox_pid" ] || stop "$openbox_pid"
    [ -z "$xvfb_pid" ] || stop "$xvfb_pid"
    openbox_pid=
    xvfb_pid=
done

# A session bus that starts no service on demand: what answers on it is what
# the tests put there, whatever daemons the machine has installed (a
# notification daemon would otherwise be started by the first call to it).
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
mkfifo "$work/bus"
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus" >"$work/bus.log" 2>&1 &
bus_pid=$!
read -r DBUS_SESSION_BUS_ADDRESS <"$work/bus"
export DBUS_SESSION_BUS_ADDRESS

# WebKitGTK as root in a container: no sandbox, no GPU (compositing stays
# on, in Mesa's software GL, where WEBKIT_DISABLE_COMPOSITING_MODE=0 is given).
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE="${WEBKIT_DISABLE_COMPOSITING_MODE:-1}"
export LIBGL_ALWAYS_SOFTWARE=1
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
# GTK's settings stay in memory: no settings daemon is started on the bus.
export GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
# GTK and fontconfig keep caches for the life of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TROVANE_TEST_DISPLAY=1
# Tests that must hold the window manager back for a moment (SIGSTOP) find it here.
export TROVANE_TEST_WM_PID="$openbox_pid"
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work"
"$@"
