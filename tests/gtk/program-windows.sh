# Sourced by the scripts that drive the program on a display.

# Starts the program $1 on the gtk back end, with any further arguments, its
# folders under $work and its output in $work/out and $work/err; its process
# id goes to $pid.
start_program() {
    program=$1
    shift
    mkdir -p "$work/appdata" "$work/local" "$work/runtime" "$work/data" "$work/config"
    APPDATA=$work/appdata LOCALAPPDATA=$work/local XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
        "$program" --host=gtk "$@" >"$work/out" 2>"$work/err" &
    pid=$!
}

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
