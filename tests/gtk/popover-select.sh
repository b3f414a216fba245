#!/bin/sh
# A drop-down list (a <select>) opened inside the popover on the gtk back end
# (run under with-display.sh): its list shows while the popover stays up past
# the blur's re-check, a pick reaches the page and the list closes; opened
# again, Escape closes it; the popover is still up after both.
set -eu
script=popover-select
. "$(dirname "$0")/script-support.sh"
binary=$1
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

log=

. "$(dirname "$0")/program-windows.sh"
config=$work/appdata/com.quorvantel.trovane/config
mkdir -p "$config"
# Terms not yet accepted pin the popover, and a pinned popover ignores blurs.
printf '{"data":{"acceptedVersion":"1.5"}}' >"$config/legal.json"
# The popover opens on the Math tab with its sheet collapsed: the unit
# converter's "from" unit is the list at (281, 273) of the 360 × 480 popover.
printf '{"data":{"lastActiveTab":"math","activeSpace":"Personal"}}' >"$config/device.json"
printf '{"data":{"collapsedWidgets":["calc"]}}' >"$config/layout.json"
start_program "$binary"

find_main() { window=$(main_window); }
within 300 find_main || fail "no main window appeared"
find_log() { log=$(find "$work/local" -name trovane.log | head -n 1) && [ -n "$log" ]; }
within 200 find_log || fail "no log file"

shown() { xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; }
field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }
# Nothing logged for half a second (longer than the blur's 350 ms re-check).
quiet() {
    lines=$(wc -l <"$log")
    sleep 0.5
    [ "$(wc -l <"$log")" = "$lines" ]
}

# The page has laid the converter out once it recorded the converter's size.
laid_out() { tr -d ' \n' <"$config/device.json" 2>/dev/null | grep -q '"converter":{"w"'; }
within 300 laid_out || fail "the page never laid the converter out"
# The set-up shows the popover at start; a blur of the window manager's may
# put it away before the page is up, and the popover hotkey brings it back.
up() {
    quiet || return 1
    if ! shown; then
        xdotool key ctrl+alt+super+w
        within 200 shown || return 1
        quiet || return 1
    fi
    shown
}
within 5 up || fail "the popover did not stay up to begin with"

x=$(field "$window" 'Absolute upper-left X')
y=$(field "$window" 'Absolute upper-left Y')
# The list is a window of the program's own: a menu, or WebKit's combo list.
list_up() {
    for id in $(xdotool search --onlyvisible --pid "$pid" . 2>/dev/null); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -Eq '_NET_WM_WINDOW_TYPE_(POPUP_MENU|COMBO)' && return 0
    done
    return 1
}
list_gone() { ! list_up; }
before=0
since_open() { tail -n +"$((before + 1))" "$log"; }
counted_open() { since_open | grep -q 'dialogs_open=1 (delta=1)'; }
counted_closed() { since_open | grep -q 'dialogs_open=0 (delta=-1)'; }

# Opens the list and checks that the popover outlives the blur the list causes.
open_list() {
    before=$(wc -l <"$log")
    xdotool mousemove $((x + 281)) $((y + 273)) click 1
    within 100 list_up || fail "a click on the converter's unit did not open its list ($1)"
    within 50 counted_open || fail "the open list was not counted like a dialog ($1)"
    within 20 quiet || fail "the log never went quiet with the list open ($1)"
    shown || fail "the popover hid while its own list was open ($1)"
    list_up || fail "the list closed by itself ($1)"
}

# Closes it and checks that the popover is still up.
after_close() {
    within 100 list_gone || fail "the list stayed open ($1)"
    within 50 counted_closed || fail "the closed list still counts as open ($1)"
    within 20 quiet || fail "the log never went quiet after the list closed ($1)"
    shown || fail "the popover hid once its list closed ($1)"
}

open_list "pick"
xdotool key Down Return
after_close "pick"
picked() { grep -q '"from"' "$config/converter.data.json" 2>/dev/null && ! grep -q '"from": *"m"' "$config/converter.data.json"; }
within 100 picked || fail "the pick never reached the page"

open_list "Escape"
xdotool key Escape
after_close "Escape"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "popover-select: the list opened twice over the popover, which stayed up; a pick chose $(sed -n 's/.*"from": *"\([^"]*\)".*/\1/p' "$config/converter.data.json")"
