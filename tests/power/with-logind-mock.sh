#!/bin/sh
# Runs a command on a private bus where python3-dbusmock plays logind; the
# bus stands in for the system bus too. TROVANE_LOGIND_MOCK tells the tests
# the bus is theirs; they wait for the mock's name themselves.
set -eu
if ! command -v dbus-run-session >/dev/null || ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
    echo "with-logind-mock: dbus-run-session or python3-dbusmock missing (run scripts/bootstrap)" >&2
    exit 1
fi
exec dbus-run-session -- sh -c '
    DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" /usr/bin/python3 -m dbusmock --template logind >/dev/null 2>&1 &
    mock=$!
    trap "kill $mock" EXIT
    TROVANE_LOGIND_MOCK=1 "$@"
' with-logind-mock "$@"
