#!/bin/sh
# Runs the given command in a network namespace of its own (a user namespace
# makes it without privileges) whose loopback carries multicast, so mDNS
# between the tests and the simulator never leaves this machine. Where no
# namespace can be made the command runs as it is and those cases skip.
if ! command -v ip >/dev/null 2>&1 || ! unshare -rn true 2>/dev/null; then
    echo "with-netns: no network namespace can be made here (unshare -rn or ip missing or refused); the mDNS cases skip"
    exec "$@"
fi
exec unshare -rn sh -c 'ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && TROVANE_MDNS_NETNS=1 exec "$@"' sh "$@"
