# Sourced by the scripts that drive the program on a display.

# The window whose role (its label) is "main", among the windows of the
# process $pid.
main_window() {
    for id in $(xdotool search --pid "$pid" . 2>/dev/null); do
        if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '= "main"$'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
