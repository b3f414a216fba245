# Shared by the display scripts (sourced): set `script` to the script's name,
# and `work` and `log` as they come to exist.

# Says what failed, with the ends of the program's log and stderr, and exits.
fail() {
    echo "$script: $*" >&2
    [ -n "$log" ] && [ -f "$log" ] && tail -n 40 "$log" >&2
    [ -f "$work/err" ] && tail -n 20 "$work/err" >&2
    exit 1
}

# Polls a condition (a shell command) ten times a second, for at most $1
# tenths of a second.
within() {
    limit=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -gt "$limit" ] && return 1
        sleep 0.1
    done
}
