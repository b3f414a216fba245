#!/bin/sh
# The popover's road on the gtk back end (run under with-display.sh), with
# trayer as the XEmbed tray: the tray icon appears (and the popover shown at
# start moves beside it once it has its place), a click on it shows "main"
# with its page, beside the icon where the placement rule puts it, the first
# click on the application menu's button opens the menu, a click on another
# window hides it, the global hotkey toggles it and the tray menu's
# "Salir" ends the program cleanly.
set -eu
script=popover-tray
. "$(dirname "$0")/script-support.sh"
binary=$1
work=$(mktemp -d)
pid=
tray_pid=
other_pid=
cleanup() {
    for p in $pid $other_pid $tray_pid; do
        kill "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

log=
. "$(dirname "$0")/program-windows.sh"
mkdir -p "$work/appdata/com.quorvantel.trovane/config"
# Terms not yet accepted pin the popover, and a pinned popover ignores blurs.
printf '{"data":{"acceptedVersion":"1.5"}}' >"$work/appdata/com.quorvantel.trovane/config/legal.json"
# Another window to click on, away from the popover and the tray; up before
# the program, so that it never takes the focus from the popover by appearing.
xmessage -geometry 200x80+10+10 -name other "other window" >/dev/null 2>&1 &
other_pid=$!
other_window() { other=$(xdotool search --onlyvisible --pid "$other_pid" . 2>/dev/null | head -n 1) && [ -n "$other" ]; }
within 200 other_window || fail "the other window did not appear"

trayer --edge bottom --align right --width 10 >/dev/null 2>&1 &
tray_pid=$!
start_program "$binary"

alive() { kill -0 "$pid" 2>/dev/null; }

find_main() { window=$(main_window); }
within 300 find_main || fail "no main window appeared"
find_log() { log=$(find "$work/local" -name trovane.log | head -n 1) && [ -n "$log" ]; }
within 200 find_log || fail "no log file"

shown() { xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! shown; }
field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }

# The icon sits in the tray once its plug is embedded with a size above 1×1;
# GTK gives the plug the icon's title.
icon_window() {
    for id in $(xdotool search --onlyvisible --pid "$pid" . 2>/dev/null); do
        [ "$id" = "$window" ] && continue
        width=$(field "$id" Width)
        height=$(field "$id" Height)
        if [ "$width" -gt 1 ] && [ "$height" -gt 1 ] && [ "$width" -lt 100 ] && [ "$height" -lt 100 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
find_icon() { icon=$(icon_window); }
within 300 find_icon || fail "the tray icon never appeared in the XEmbed tray"
icon_x=$(field "$icon" 'Absolute upper-left X')
icon_y=$(field "$icon" 'Absolute upper-left Y')
icon_w=$(field "$icon" Width)
icon_h=$(field "$icon" Height)
click_x=$((icon_x + icon_w / 2))
click_y=$((icon_y + icon_h / 2))

# Nothing logged for half a second: the window manager's focus changes have
# settled, and the last hide is past the 200 ms in which the toggle ignores
# a click.
quiet() {
    lines=$(wc -l <"$log")
    sleep 0.5
    [ "$(wc -l <"$log")" = "$lines" ]
}

# The set-up shows the popover once at start; the popover hotkey puts it away.
# On a busy machine a blur of the window manager's may come after the 250 ms
# grace and put it away first, so the hotkey is pressed only while it is up.
within 300 shown || fail "the popover was not shown at start"
# trayer embeds the icon some time after the set-up showed the popover: the
# program hears when the icon gets its place, and a popover still up then
# moves beside it (before, it stayed at the fallback place).
icon_placed() { grep -q 'popover: el icono del tray ya tiene su lugar' "$log"; }
within 300 icon_placed || fail "the program never heard that the tray icon got its place"
start_place="before the first show"
if grep -q 'popover: el icono del tray ya tiene su lugar (lo pongo al lado)' "$log"; then
    start_place="after the first show, the popover moved beside it"
    beside() { grep -A 10 'el icono del tray ya tiene su lugar (lo pongo al lado)' "$log" | grep -q 'popover: icon_cx='; }
    within 20 beside || fail "the popover shown at start did not move beside the icon once it was placed"
fi
put_away() {
    if shown; then
        xdotool key ctrl+alt+super+w
        within 200 hidden || return 1
    fi
    quiet && hidden
}
within 5 put_away || fail "the hotkey did not hide the popover"

xdotool mousemove "$click_x" "$click_y" click 1
within 200 shown || fail "a click on the tray icon did not show the popover"
# Its page runs in WebKitGTK: it logs its first frame through the bridge.
page_up() { grep -q 'label=main eval=[0-9]*ms first_frame=' "$log"; }
within 300 page_up || fail "the popover's page never reported its first frame"

# The placement rule on the 1280×1024 screen's work area (what the window
# manager leaves beside its panels) at the scale GDK_SCALE gives, with the
# popover's own size: in logical pixels, centred on the icon and kept 4 px
# inside the work area, above the icon when it does not fit below it. GTK
# reports the icon's rectangle in whole logical pixels.
work_area() {
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | cut -d, -f1-4 | tr -d ' ')
    [ -n "$area" ] || area="0,0,1280,1024"
    echo "$area"
}
expected() {
    awk -v s="${GDK_SCALE:-1}" -v area="$(work_area)" -v ix="$icon_x" -v iy="$icon_y" -v iw="$icon_w" -v ih="$icon_h" -v w="$1" -v h="$2" 'BEGIN {
        split(area, a, ",")
        left = a[1] / s; top = a[2] / s; right = (a[1] + a[3]) / s; bottom = (a[2] + a[4]) / s
        w /= s; h /= s
        ix = int(ix / s); iy = int(iy / s); iw = int(iw / s); ih = int(ih / s)
        x = ix + iw * 0.5 - w / 2
        hi = right - w - 4; if (hi < left + 4) hi = left + 4
        if (x < left + 4) x = left + 4; if (x > hi) x = hi
        y = (bottom < iy + ih + h + 4) ? iy - h - 4 : iy + ih
        hi = bottom - h - 4; if (hi < top + 4) hi = top + 4
        if (y < top + 4) y = top + 4; if (y > hi) y = hi
        printf "%.0f %.0f\n", x * s, y * s
    }'
}
placed() {
    width=$(field "$window" Width)
    height=$(field "$window" Height)
    actual="$(field "$window" 'Absolute upper-left X') $(field "$window" 'Absolute upper-left Y')"
    want=$(expected "$width" "$height")
    [ "$actual" = "$want" ]
}
within 200 placed || fail "the popover (${width}x${height}) is at $actual, the rule puts it at $want (icon ${icon_w}x${icon_h}+${icon_x}+${icon_y}, work area $(work_area))"
grep -q 'popover: icon_cx=' "$log" || fail "the placement beside the icon was not logged"

# The first click on the application menu's "···" button after the tray
# showed the popover opens the menu: its third entry, "Switch to the compact
# rail", is then under (250, 100), and the page records the switch. Until the
# menu shows, a click there lands on the panel's padding, so it is repeated
# until the switch is recorded (the menu's code may take a while to come on a
# loaded machine).
scale=${GDK_SCALE:-1}
popover_x=$(field "$window" 'Absolute upper-left X')
popover_y=$(field "$window" 'Absolute upper-left Y')
device=$work/appdata/com.quorvantel.trovane/config/device.json
xdotool mousemove $((popover_x + 339 * scale)) $((popover_y + 20 * scale)) click 1
compact() { cat "$device" 2>/dev/null | tr -d ' \n' | grep -q '"compactRail":true'; }
picked=
for attempt in $(seq 1 240); do
    xdotool mousemove $((popover_x + 250 * scale)) $((popover_y + 100 * scale)) click 1
    if within 5 compact; then
        picked=$attempt
        break
    fi
done
[ -n "$picked" ] || fail "the first click on the application menu's button after the tray showed the popover did not open the menu"

# A click on the other window just after the show: the blur comes early, is
# taken as spurious and the re-check 350 ms later hides the popover (a blur
# after the 250 ms grace hides it at once).
# Only the lines logged after the click tell which way it went: the show at
# start may have had a spurious blur of its own.
before=$(wc -l <"$log")
xdotool mousemove 100 40 click 1
within 200 hidden || fail "a click on another window left the popover up"
since_click() { tail -n +"$((before + 1))" "$log"; }
rechecked() { since_click | grep -q 'blur re-chequeado: era real, escondo el popover'; }
if since_click | grep -q 'blur descartado (espurio)'; then
    within 20 rechecked || fail "a spurious blur hid the popover without its re-check"
    path="through the re-check"
else
    path="at once"
fi

# The popover hotkey brings it back.
within 20 quiet || fail "the log never went quiet after the popover was hidden"
xdotool key ctrl+alt+super+w
within 200 shown || fail "the hotkey did not show the popover"

# The tray menu's last item is "Salir": the program logs why and ends with 0.
xdotool mousemove "$click_x" "$click_y" click 3
menu_up() {
    for id in $(xdotool search --onlyvisible --pid "$pid" . 2>/dev/null); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
    done
    return 1
}
within 200 menu_up || fail "a right click on the icon did not open its menu"
xdotool key Up Return
exited() { ! alive; }
within 200 exited || fail "«Salir» did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with $status after «Salir»"
grep -q 'quit: pedido por «Salir» del tray' "$log" || fail "the quit was not logged"
echo "popover-tray: icon ${icon_w}x${icon_h}+${icon_x}+${icon_y} placed $start_place, popover at $actual, its menu opened by the first click, hidden by a click elsewhere $path, toggled by the hotkey, ended by «Salir»"
