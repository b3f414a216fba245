#!/usr/bin/env python3
"""Peers without the pairing code that keep every connection the receiver
lets them open, and open it again as soon as it is closed: one host with one
address (sending the opening bytes, then nothing) and one machine with ten
addresses (sending nothing). A third host's sixteen texts, sent by a second
instance of the program, must all get through while they do.

Usage: netns_crowd.py <binary> <ns-receiver> <ns-idle> <ns-crowd> <ns-sender>
"""
import os
import shutil
import socket
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "support")]
from netns_peers import Instance, enter_namespace, fail, step  # noqa: E402
from reopening import Reopening  # noqa: E402

RECEIVER = "10.249.0.1"
IDLE = ["10.249.0.11"]
CROWD = [f"10.249.0.{host}" for host in range(21, 31)]
SENDER = "10.249.0.31"
PORT = 24738
# What the receiver lets one host hold at once.
PER_HOST = 4
TEXTS = 16


def hold_places(namespace, address, opening):
    """PER_HOST connections from `address`, on a thread that alone moves into the peer's namespace, for good."""

    def connect():
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((address, 0))
        sock.settimeout(5)
        try:
            sock.connect((RECEIVER, PORT))
            if opening:
                sock.sendall(b"QVRN\x03")
        except OSError:
            sock.close()
            return None
        return sock

    flood = Reopening(connect, PER_HOST, lambda: enter_namespace(namespace))
    flood.address = address
    return flood


def main():
    binary, ns_receiver, ns_idle, ns_crowd, ns_sender = sys.argv[1:6]
    instances = []
    holders = []
    delivered = 0
    try:
        for namespace, address, name in ((ns_receiver, RECEIVER, "Oficina"), (ns_sender, SENDER, "Casa")):
            instances.append(Instance(binary, namespace, address, name))
        receiver, sender = instances
        receiver.ok("lan_start", {"name": "Oficina", "code": "ABC-DEF"})

        step("idle peers take every place they can and open again at once")
        holders = [hold_places(ns_idle, address, True) for address in IDLE]
        holders += [hold_places(ns_crowd, address, False) for address in CROWD]
        for holder in holders:
            if not holder.refused.wait(60):
                fail(f"{holder.address} was never closed by the receiver: its places are not full")

        step(f"{TEXTS} texts from a third host")
        mark = receiver.mark()
        failures = []
        for index in range(TEXTS):
            text = f"texto {index}"
            succeeded, value = sender.call("lan_send", {"kind": "text", "name": "Casa", "host": RECEIVER, "payload": text, "code": "ABC-DEF"})
            if not succeeded:
                failures.append(f"{text}: {value}")
                continue
            receiver.wait("lan-incoming", lambda p, text=text: p.get("text") == text and p["host"] == SENDER, mark)
            delivered += 1
        opened = sum(holder.opened for holder in holders)
        closed = sum(holder.closed_by_server for holder in holders)
        print(f"{delivered} of {TEXTS} texts got through; the idle peers opened {opened} connections, {closed} closed by the receiver", flush=True)
        if failures:
            fail("texts refused:\n" + "\n".join(failures))
    finally:
        for holder in holders:
            holder.stop()
        problems = [problem for problem in (instance.stop() for instance in instances) if problem]
        for instance in instances:
            shutil.rmtree(instance.root, ignore_errors=True)
    if problems:
        fail("\n".join(problems))
    print(f"PASS: {delivered} texts through idle peers on {len(holders)} addresses", flush=True)


if __name__ == "__main__":
    main()
