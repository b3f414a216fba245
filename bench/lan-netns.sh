#!/bin/sh
# A 1 GiB file from one instance to another across two network namespaces,
# beside socat over the same veth link; prints both and the ratio.
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/tests/lan/with-netns.sh" "${1:?usage: lan-netns.sh <release trovane binary>}" --bench
