#!/usr/bin/env python3
"""Peers without the pairing code that keep every connection the receiver
lets them open, and open it again as soon as it is closed: one host with one
address (sending the opening bytes, then nothing) and one machine with ten
addresses (sending nothing). A third host's sixteen texts, sent by a second
instance of the program, must all get through while they do.

Usage: netns_crowd.py <binary> <ns-receiver> <ns-idle> <ns-crowd> <ns-sender>
"""
import ctypes
import os
import select
import shutil
import socket
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_peers import CLONE_NEWNET, LIBC, Instance, fail, step  # noqa: E402

RECEIVER = "10.249.0.1"
IDLE = ["10.249.0.11"]
CROWD = [f"10.249.0.{host}" for host in range(21, 31)]
SENDER = "10.249.0.31"
PORT = 24738
# What the receiver lets one host hold at once.
PER_HOST = 4
TEXTS = 16


class Holder:
    """Keeps PER_HOST connections from one address open, opening again at once."""

    def __init__(self, namespace, address, opening):
        self.namespace = namespace
        self.address = address
        self.opening = opening
        self.opened = 0
        self.closed_by_receiver = 0
        self.stopping = threading.Event()
        self.refused = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _connect(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((self.address, 0))
        sock.settimeout(5)
        try:
            sock.connect((RECEIVER, PORT))
            if self.opening:
                sock.sendall(b"QVRN\x03")
        except OSError:
            sock.close()
            return None
        sock.setblocking(False)
        self.opened += 1
        return sock

    def _run(self):
        # This thread alone moves into the peer's namespace, for good.
        target = os.open(f"/var/run/netns/{self.namespace}", os.O_RDONLY)
        if LIBC.setns(target, CLONE_NEWNET) != 0:
            fail(f"setns {self.namespace}: {os.strerror(ctypes.get_errno())}")
        os.close(target)
        held = []
        while not self.stopping.is_set():
            while len(held) < PER_HOST:
                sock = self._connect()
                if sock is None:
                    break
                held.append(sock)
            readable, _, _ = select.select(held, [], [], 0.05)
            for sock in readable:
                try:
                    # A challenge is read and waited past.
                    if sock.recv(64):
                        continue
                except OSError:
                    pass
                self.closed_by_receiver += 1
                self.refused.set()
                held.remove(sock)
                sock.close()
        for sock in held:
            sock.close()

    def stop(self):
        self.stopping.set()
        self.thread.join(10)


def main():
    binary, ns_receiver, ns_idle, ns_crowd, ns_sender = sys.argv[1:6]
    instances = []
    holders = []
    runtimes = []
    delivered = 0
    try:
        for namespace, address, name in ((ns_receiver, RECEIVER, "Oficina"), (ns_sender, SENDER, "Casa")):
            # Each instance its own runtime folder: the instance socket is a
            # path, which network namespaces do not split.
            runtime = tempfile.mkdtemp(prefix=f"trovane-crowd-run-{name}-")
            os.chmod(runtime, 0o700)
            runtimes.append(runtime)
            os.environ["XDG_RUNTIME_DIR"] = runtime
            instances.append(Instance(binary, namespace, address, name))
        receiver, sender = instances
        receiver.ok("lan_start", {"name": "Oficina", "code": "ABC-DEF"})

        step("idle peers take every place they can and open again at once")
        holders = [Holder(ns_idle, address, True) for address in IDLE]
        holders += [Holder(ns_crowd, address, False) for address in CROWD]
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
        closed = sum(holder.closed_by_receiver for holder in holders)
        print(f"{delivered} of {TEXTS} texts got through; the idle peers opened {opened} connections, {closed} closed by the receiver", flush=True)
        if failures:
            fail("texts refused:\n" + "\n".join(failures))
    finally:
        for holder in holders:
            holder.stop()
        problems = [problem for problem in (instance.stop() for instance in instances) if problem]
        for instance in instances:
            shutil.rmtree(instance.root, ignore_errors=True)
        for runtime in runtimes:
            shutil.rmtree(runtime, ignore_errors=True)
    if problems:
        fail("\n".join(problems))
    print(f"PASS: {delivered} texts through idle peers on {len(holders)} addresses", flush=True)


if __name__ == "__main__":
    main()
