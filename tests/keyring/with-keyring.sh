#!/bin/sh
# Runs a command on a private session bus with an unlocked gnome-keyring, so
# tests exercise the real Secret Service without touching the user's keyring.
# TROVANE_TEST_KEYRING tells the tests that the keyring is their own.
set -eu
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "with-keyring: dbus-run-session or gnome-keyring-daemon missing (run scripts/bootstrap)" >&2
    exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The keyring files go into a throw-away home.
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home TROVANE_TEST_KEYRING=1 \
    dbus-run-session -- sh -c 'printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"' sh "$@"
