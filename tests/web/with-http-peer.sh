#!/bin/sh
# Runs a command beside the scripted HTTP(S) peer: a test CA and two server
# certificates made with openssl, the peer on three loopback ports, and
# TROVANE_HTTP_PEER, TROVANE_HTTPS_PEER, TROVANE_HTTPS_UNTRUSTED and
# TROVANE_TEST_CA telling the tests where they are.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
peer=
cleanup() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
quiet() { "$@" >/dev/null 2>&1; }
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
quiet openssl req -x509 $curve -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 -subj "/CN=Trovane Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
quiet openssl req $curve -keyout "$dir/leaf.key" -out "$dir/leaf.csr" -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost,DNS:a.test,DNS:b.test,DNS:nas.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$dir/leaf.ext"
quiet openssl x509 -req -in "$dir/leaf.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -out "$dir/leaf.pem" -days 2 \
    -extfile "$dir/leaf.ext"
quiet openssl req -x509 $curve -keyout "$dir/rogue.key" -out "$dir/rogue.pem" -days 2 -subj "/CN=localhost" \
    -addext subjectAltName=DNS:localhost,DNS:a.test,IP:127.0.0.1
mkfifo "$dir/ready"
python3 "$here/peers/http_peer.py" "$dir/ready" "$dir" &
peer=$!
read -r http https untrusted <"$dir/ready"
TROVANE_HTTP_PEER=$http TROVANE_HTTPS_PEER=$https TROVANE_HTTPS_UNTRUSTED=$untrusted TROVANE_TEST_CA=$dir/ca.pem "$@"
