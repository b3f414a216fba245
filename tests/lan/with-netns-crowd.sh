#!/bin/sh
# Runs a receiving instance of the program in one network namespace and
# three peers in three more, all joined by a bridge inside the receiver's
# (the machine's own network is never touched), and drives them through
# tests/lan/netns_crowd.py. Skips (77) where namespaces cannot be made.
#   receiver  10.249.0.1
#   idle      10.249.0.11            (one address)
#   crowd     10.249.0.21 … .30      (one machine, ten addresses)
#   sender    10.249.0.31            (a second instance of the program)
set -u
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:?usage: with-netns-crowd.sh <trovane binary>}
tag=$$
receiver=trv-crowd-r-$tag
names="idle crowd sender"
cleanup() {
    ip netns del "$receiver" 2>/dev/null
    for name in $names; do ip netns del "trv-crowd-$name-$tag" 2>/dev/null; done
}
trap cleanup EXIT INT TERM
if [ "$(id -u)" -ne 0 ] || ! ip netns add "$receiver" 2>/dev/null; then
    echo "SKIP: network namespaces cannot be made here (needs root and ip netns)"
    exit 77
fi
for name in $names; do
    if ! ip netns add "trv-crowd-$name-$tag"; then
        echo "SKIP: a namespace for the $name peer cannot be made"
        exit 77
    fi
done
set -e
ip -n "$receiver" link set lo up
ip -n "$receiver" link add lan type bridge
ip -n "$receiver" addr add 10.249.0.1/24 dev lan
ip -n "$receiver" link set lan up
index=0
for name in $names; do
    index=$((index + 1))
    peer=trv-crowd-$name-$tag
    ip -n "$peer" link set lo up
    ip -n "$receiver" link add "port$index" type veth peer name uplink netns "$peer"
    ip -n "$receiver" link set "port$index" master lan up
    ip -n "$peer" link set uplink up
done
ip -n "trv-crowd-idle-$tag" addr add 10.249.0.11/24 dev uplink
for host in 21 22 23 24 25 26 27 28 29 30; do
    ip -n "trv-crowd-crowd-$tag" addr add "10.249.0.$host/24" dev uplink
done
ip -n "trv-crowd-sender-$tag" addr add 10.249.0.31/24 dev uplink
set +e
python3 "$here/netns_crowd.py" "$binary" "$receiver" "trv-crowd-idle-$tag" "trv-crowd-crowd-$tag" "trv-crowd-sender-$tag"
