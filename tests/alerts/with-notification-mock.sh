#!/bin/sh
# Runs a command on a private session bus where python3-dbusmock plays the
# desktop's notification server. TROVANE_NOTIFICATION_MOCK tells the tests
# the bus is theirs. Without dbus-daemon there is no bus to test on: the run
# is skipped (77); a missing dbusmock is a broken set-up and fails.
set -eu
if ! command -v dbus-daemon >/dev/null || ! command -v dbus-run-session >/dev/null; then
    echo "with-notification-mock: dbus-daemon missing, skipped (run scripts/bootstrap)" >&2
    exit 77
fi
if ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
    echo "with-notification-mock: python3-dbusmock missing (run scripts/bootstrap)" >&2
    exit 1
fi
exec dbus-run-session -- sh -c '
    /usr/bin/python3 -m dbusmock --template notification_daemon >/dev/null 2>&1 &
    mock=$!
    trap "kill $mock" EXIT
    gdbus wait --session --timeout 60 org.freedesktop.Notifications
    TROVANE_NOTIFICATION_MOCK=1 "$@"
' with-notification-mock "$@"
