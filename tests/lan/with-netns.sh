#!/bin/sh
# Runs two instances of the program in two network namespaces joined by a
# veth pair made inside them (the machine's own network is never touched),
# and drives them through tests/lan/netns_peers.py. Skips (77) where
# namespaces cannot be made.
set -u
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:?usage: with-netns.sh <trovane binary> [--bench]}
shift
a=trv-lan-a-$$
b=trv-lan-b-$$
cleanup() {
    ip netns del "$a" 2>/dev/null
    ip netns del "$b" 2>/dev/null
}
trap cleanup EXIT INT TERM
if [ "$(id -u)" -ne 0 ] || ! ip netns add "$a" 2>/dev/null; then
    echo "SKIP: network namespaces cannot be made here (needs root and ip netns)"
    exit 77
fi
if ! ip netns add "$b"; then
    echo "SKIP: a second network namespace cannot be made"
    exit 77
fi
set -e
ip -n "$a" link set lo up
ip -n "$b" link set lo up
ip -n "$a" link add veth-lan type veth peer name veth-lan netns "$b"
ip -n "$a" addr add 10.248.0.1/24 broadcast 10.248.0.255 dev veth-lan
ip -n "$b" addr add 10.248.0.2/24 broadcast 10.248.0.255 dev veth-lan
ip -n "$a" link set veth-lan up
ip -n "$b" link set veth-lan up
# The limited broadcast (255.255.255.255) leaves through the only link there is.
ip -n "$a" route add default dev veth-lan
ip -n "$b" route add default dev veth-lan
set +e
python3 "$here/netns_peers.py" "$binary" "$a" 10.248.0.1 "$b" 10.248.0.2 "$@"
