#!/bin/sh
# Runs a command on a private message bus; the tests that need a system bus
# (logind and the session manager) play both buses on it with doubles of
# their own. TROVANE_TEST_BUS tells them the bus is theirs.
set -eu
if ! command -v dbus-run-session >/dev/null; then
    echo "with-bus: dbus-run-session missing (run scripts/bootstrap)" >&2
    exit 1
fi
TROVANE_TEST_BUS=1 dbus-run-session -- "$@"
