#!/bin/sh
# The program itself on the gtk back end (run under with-display.sh): its
# "main" window appears on the X server, and SIGTERM ends it cleanly. With
# --print-windows it prints each window's line as the headless back end
# does, and the main window's address and token reach its bridge.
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

# Polls the command $2 for up to 30 s while the program runs; fails with $1.
wait_or_fail() {
    tries=0
    until $2; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "app-window: $1" >&2
            cat "$work/err" >&2
            exit 1
        fi
        sleep 0.1
    done
}
find_main() { window=$(main_window); }
find_line() { line=$(grep -m 1 '^window main ' "$work/out"); }

start_program "$binary"
window=
wait_or_fail "no main window appeared" find_main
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

start_program "$binary" --print-windows
line=
wait_or_fail "no window line with --print-windows" find_line
answer=$(python3 - "${line#window main }" <<'EOF'
import sys
import urllib.parse
import urllib.request

url = urllib.parse.urlsplit(sys.argv[1])
request = urllib.request.Request(
    f"{url.scheme}://{url.netloc}/ipc/is_dev_build",
    data=b"{}",
    headers={"X-Trovane-Token": url.fragment, "Content-Type": "application/json"},
)
with urllib.request.urlopen(request, timeout=20) as response:
    print(response.status, response.read().decode())
EOF
) || answer="no answer"
kill -TERM "$pid"
wait "$pid" || true
pid=
case $answer in
"200 true" | "200 false") ;;
*)
    echo "app-window: the bridge at the printed main window's address answered: $answer" >&2
    exit 1
    ;;
esac
echo "app-window: main window $window, clean exit; the printed address reaches the bridge"
