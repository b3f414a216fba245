#!/usr/bin/env python3
"""Drives two instances of the program, each in its own network namespace,
through discovery, text, image and file sends with consent, cancellation
from either side, a wrong pairing code and a sender that disappears.

Usage: netns_peers.py <binary> <ns-a> <address-a> <ns-b> <address-b>
Each bridge call is made on a socket opened inside that instance's namespace.
"""
import base64
import ctypes
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from app_output import SANITIZER_REPORT, WINDOW_LINE, fail  # noqa: E402

CLONE_NEWNET = 0x40000000
LIBC = ctypes.CDLL(None, use_errno=True)
TINY_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
)
EVENTS = ["lan-peer", "lan-incoming", "lan-verdict", "lan-progress", "lan-done", "lan-error"]
WAIT_S = 60
# The sanitized build checks its heap for leaks on the way out.
STOP_GRACE_S = 30


def step(message):
    print(f"== {message}", flush=True)


def enter_namespace(namespace):
    """Moves the calling thread into the named network namespace."""
    target = os.open(f"/var/run/netns/{namespace}", os.O_RDONLY)
    try:
        if LIBC.setns(target, CLONE_NEWNET) != 0:
            fail(f"setns {namespace}: {os.strerror(ctypes.get_errno())}")
    finally:
        os.close(target)


def socket_in(namespace, port):
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    try:
        enter_namespace(namespace)
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        finally:
            LIBC.setns(own, CLONE_NEWNET)
    finally:
        os.close(own)


class Instance:
    def __init__(self, binary, namespace, address, name):
        self.namespace = namespace
        self.address = address
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"trovane-lan-{name}-")
        self.downloads = os.path.join(self.root, "home", "Downloads")
        os.makedirs(os.path.join(self.root, "home"))
        # A runtime folder of its own: a path socket is not split by network
        # namespaces, so a shared one would hand this instance to the other.
        os.makedirs(os.path.join(self.root, "runtime"), mode=0o700)
        self.events = []
        self.changed = threading.Condition()
        env = dict(os.environ)
        env.update(
            HOME=os.path.join(self.root, "home"),
            APPDATA=os.path.join(self.root, "roaming"),
            LOCALAPPDATA=os.path.join(self.root, "local"),
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
            TROVANE_HOST="headless",
            TROVANE_LAN_VERDICT_MS="3000",
        )
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, binary, "--host=headless"],
            env=env,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            start_new_session=True,
        )
        # Its output from the first sanitizer report on, if one comes.
        self.report = []
        deadline = time.time() + WAIT_S
        for line in self.process.stdout:
            self._note(line)
            match = WINDOW_LINE.match(line)
            if match:
                self.port, self.token = int(match.group(1)), match.group(2)
                break
            if time.time() > deadline:
                break
        else:
            fail(f"{name} printed no window line")
        self.drainer = threading.Thread(target=self._drain, daemon=True)
        self.drainer.start()
        self._open_events()
        for event in EVENTS:
            self.call("plugin:event|listen", {"event": event})

    def _note(self, line):
        if self.report or SANITIZER_REPORT.search(line):
            self.report.append(line)

    def _drain(self):
        for line in self.process.stdout:
            self._note(line)
            if os.environ.get("LAN_NETNS_VERBOSE"):
                print(f"[{self.name}] {line}", end="", flush=True)

    def call(self, command, args=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_S)
        connection.sock = socket_in(self.namespace, self.port)
        body = json.dumps(args or {})
        connection.request(
            "POST",
            f"/ipc/{command}",
            body=body,
            headers={"X-Trovane-Token": self.token, "Content-Type": "application/json", "Host": f"127.0.0.1:{self.port}"},
        )
        response = connection.getresponse()
        text = response.read().decode()
        connection.close()
        value = json.loads(text) if text else None
        return (response.status == 200, value)

    def ok(self, command, args=None):
        succeeded, value = self.call(command, args)
        if not succeeded:
            fail(f"{self.name} {command}: {value}")
        return value

    def _open_events(self):
        sock = socket_in(self.namespace, self.port)
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall(
            (
                f"GET /events?page=netns-driver HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
            ).encode()
        )
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                fail(f"{self.name}: event socket closed during the upgrade")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            fail(f"{self.name}: event socket refused: {head!r}")
        self._send_frame(sock, self.token.encode())
        self.socket = sock
        first = threading.Event()

        def read():
            sock.settimeout(None)
            while True:
                frame = self._read_frame(sock)
                if frame is None:
                    return
                first.set()
                try:
                    message = json.loads(frame)
                except ValueError:
                    continue
                if isinstance(message, dict) and "event" in message:
                    with self.changed:
                        self.events.append((message["event"], message.get("payload")))
                        self.changed.notify_all()

        threading.Thread(target=read, daemon=True).start()
        if not first.wait(WAIT_S):
            fail(f"{self.name}: no ready frame on the event socket")

    @staticmethod
    def _send_frame(sock, payload):
        mask = os.urandom(4)
        header = bytes([0x81])
        length = len(payload)
        if length < 126:
            header += bytes([0x80 | length])
        else:
            header += bytes([0x80 | 126]) + struct.pack(">H", length)
        sock.sendall(header + mask + bytes(byte ^ mask[index % 4] for index, byte in enumerate(payload)))

    @staticmethod
    def _read_exact(sock, count):
        data = b""
        while len(data) < count:
            chunk = sock.recv(count - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def _read_frame(self, sock):
        head = self._read_exact(sock, 2)
        if head is None:
            return None
        length = head[1] & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read_exact(sock, 2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read_exact(sock, 8))[0]
        payload = self._read_exact(sock, length)
        if payload is None:
            return None
        return payload.decode("utf-8", "replace")

    def wait(self, event, where=lambda payload: True, after=0):
        """The first event of that name, from index `after` on, that `where` accepts."""
        deadline = time.time() + WAIT_S
        with self.changed:
            while True:
                for index in range(after, len(self.events)):
                    name, payload = self.events[index]
                    if name == event and where(payload):
                        return payload
                remaining = deadline - time.time()
                if remaining <= 0:
                    fail(f"{self.name}: no {event} within {WAIT_S}s; events: {self.events[-10:]}")
                self.changed.wait(remaining)

    def mark(self):
        with self.changed:
            return len(self.events)

    def partials(self):
        """Partial files left in Downloads or in the program's folder for them there."""
        found = []
        for folder in (self.downloads, os.path.join(self.downloads, ".trovane-incoming")):
            if os.path.isdir(folder):
                found += [name for name in os.listdir(folder) if name.endswith(".qvrn-part")]
        return found

    # Stops the instance; answers what went wrong, if anything: a sanitizer
    # report, or an exit other than a clean one on SIGTERM.
    def stop(self):
        problem = None
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(STOP_GRACE_S)
                if self.process.returncode != 0:
                    problem = f"{self.name} ended with {self.process.returncode} on SIGTERM"
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
                problem = f"{self.name} did not end within {STOP_GRACE_S} s of SIGTERM"
        elif self.process.returncode != 0:
            problem = f"{self.name} ended by itself with {self.process.returncode}"
        return self.fault() or problem

    def kill(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        return self.fault()

    def fault(self):
        # The drain thread reads the last lines after the exit.
        self.drainer.join(5)
        return f"{self.name} reported a fault:\n{''.join(self.report)}" if self.report else None


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def send_file(sender, receiver, path, code="ABC-DEF"):
    succeeded, value = sender.call(
        "lan_send_file", {"name": sender.name, "host": receiver.address, "path": path, "code": code}
    )
    if not succeeded:
        fail(f"lan_send_file: {value}")
    return value


# The sender's and the receiver's read and write size, which socat is given too.
PROTOCOL_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "lan", "lan_protocol.h")
# The transfer reads the file twice (its digest, then the blocks) and checks
# the digest on arrival: at most this many times socat's plain copy.
BENCH_GOAL_RATIO = 1.5


def file_block_bytes():
    with open(PROTOCOL_HEADER, encoding="utf-8") as header:
        found = re.search(r"FILE_BLOCK_BYTES = ([0-9']+);", header.read())
    if not found:
        fail(f"no FILE_BLOCK_BYTES in {PROTOCOL_HEADER}")
    return int(found.group(1).replace("'", ""))


def bench(binary, ns_a, address_a, ns_b, address_b):
    """Times a 1 GiB file from A to B, accepted at once, against socat over the same link with the program's block size."""
    if not shutil.which("socat"):
        print("SKIP: socat is not installed (scripts/bench-peers installs it)", flush=True)
        return
    work = tempfile.mkdtemp(prefix="trovane-lan-bench-")
    a = b = None
    try:
        big = os.path.join(work, "gib.bin")
        with open(big, "wb") as stream:
            block = os.urandom(1 << 20)
            for _ in range(1024):
                stream.write(block)
        a = Instance(binary, ns_a, address_a, "Oficina")
        b = Instance(binary, ns_b, address_b, "Casa")
        for instance in (a, b):
            instance.ok("lan_start", {"name": instance.name, "code": "ABC-DEF"})
        b.wait("lan-peer", lambda p: p["host"] == address_a)
        mark_a, mark_b = a.mark(), b.mark()
        started = time.monotonic()
        transfer = send_file(a, b, big)
        offer = b.wait("lan-incoming", lambda p: p["kind"] == "file", mark_b)
        b.ok("lan_accept_file", {"id": offer["id"], "accept": True})
        done = a.wait("lan-done", lambda p: p["id"] == transfer, mark_a)
        ours = time.monotonic() - started
        if "error" in done:
            fail(f"bench transfer failed: {done}")
        received = b.wait("lan-done", lambda p: p["id"] == offer["id"], mark_b)["path"]
        os.remove(received)

        target = os.path.join(b.downloads, "socat.bin")
        block = str(file_block_bytes())
        listener = subprocess.Popen(
            ["ip", "netns", "exec", ns_b, "socat", "-b", block, "-u", "TCP-LISTEN:24739,reuseaddr", f"CREATE:{target}"]
        )
        time.sleep(0.3)
        started = time.monotonic()
        subprocess.run(
            ["ip", "netns", "exec", ns_a, "socat", "-b", block, "-u", f"OPEN:{big}", f"TCP:{address_b}:24739,retry=20"], check=True
        )
        listener.wait(120)
        theirs = time.monotonic() - started
        size_mib = os.path.getsize(big) / (1 << 20)
        print(f"lan 1 GiB A->B: {ours:.2f} s ({size_mib / ours:.0f} MiB/s, digest pass and SHA-256 check included)")
        print(f"socat 1 GiB A->B: {theirs:.2f} s ({size_mib / theirs:.0f} MiB/s)")
        ratio = ours / theirs
        verdict = "meets" if ratio <= BENCH_GOAL_RATIO else "misses"
        print(
            f"lan: 1 GiB file A->B {ours:.2f} s; peer socat ({block}-byte blocks) {theirs:.2f} s; "
            f"ratio {ratio:.2f}×; goal ≤ {BENCH_GOAL_RATIO}×: {verdict}",
            flush=True,
        )
    finally:
        for instance in (a, b):
            if instance:
                instance.stop()
                shutil.rmtree(instance.root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary, ns_a, address_a, ns_b, address_b = sys.argv[1:6]
    if "--bench" in sys.argv[6:]:
        bench(binary, ns_a, address_a, ns_b, address_b)
        return
    work = tempfile.mkdtemp(prefix="trovane-lan-files-")
    instances = []
    roots = []
    try:
        a = Instance(binary, ns_a, address_a, "Oficina")
        b = Instance(binary, ns_b, address_b, "Casa")
        instances += [a, b]
        roots += [a.root, b.root]
        for instance in (a, b):
            instance.ok("lan_start", {"name": instance.name, "code": "ABC-DEF"})

        step("discovery both ways")
        peer_of_a = a.wait("lan-peer", lambda p: p["host"] == address_b)
        peer_of_b = b.wait("lan-peer", lambda p: p["host"] == address_a)
        assert peer_of_a["name"] == "Casa" and peer_of_a["compatible"] is True, peer_of_a
        assert peer_of_b["name"] == "Oficina" and peer_of_b["port"] == 24738, peer_of_b

        step("text")
        a.ok("lan_send", {"kind": "text", "name": "Oficina", "host": address_b, "payload": "hola, ¿qué tal?", "code": "ABC-DEF"})
        text = b.wait("lan-incoming", lambda p: p["kind"] == "text")
        assert text["text"] == "hola, ¿qué tal?" and text["from"] == "Oficina" and text["host"] == address_a, text

        step("image")
        data_url = "data:image/png;base64," + base64.b64encode(TINY_PNG).decode()
        a.ok("lan_send", {"kind": "image", "name": "Oficina", "host": address_b, "filename": "foto.png", "payload": data_url, "code": "ABC-DEF"})
        image = b.wait("lan-incoming", lambda p: p["kind"] == "image")
        assert image["filename"] == "foto.png" and image["dataUrl"].startswith("data:image/png;base64,"), image
        saved = b.ok("lan_save_image", {"filename": image["filename"], "dataUrl": image["dataUrl"]})
        assert os.path.basename(saved) == "foto.png", saved

        step("wrong pairing code")
        succeeded, error = a.call("lan_send", {"kind": "text", "name": "Oficina", "host": address_b, "payload": "x", "code": "XXX-XXX"})
        assert not succeeded and error == "bad_code", error
        b.wait("lan-error", lambda p: p["error"] == "bad_code" and p["host"] == address_a)

        step("file accepted")
        small = os.path.join(work, "informe.pdf")
        with open(small, "wb") as stream:
            stream.write(os.urandom(3 * 1024 * 1024 + 17))
        mark_a, mark_b = a.mark(), b.mark()
        transfer = send_file(a, b, small)
        offer = b.wait("lan-incoming", lambda p: p["kind"] == "file", mark_b)
        assert offer["filename"] == "informe.pdf" and offer["size"] == os.path.getsize(small), offer
        listed = b.ok("lan_transfers")
        assert listed and listed[0]["state"] == "proposed", listed
        b.ok("lan_accept_file", {"id": offer["id"], "accept": True})
        done_b = b.wait("lan-done", lambda p: p["id"] == offer["id"], mark_b)
        done_a = a.wait("lan-done", lambda p: p["id"] == transfer, mark_a)
        assert "path" in done_b and "error" not in done_a, (done_a, done_b)
        assert sha256_of(done_b["path"]) == sha256_of(small), "received file differs from the sent one"
        assert not b.partials(), b.partials()

        big = os.path.join(work, "grande.bin")
        with open(big, "wb") as stream:
            stream.truncate(256 << 20)

        for who in ("sender", "receiver"):
            step(f"cancellation by the {who} during the data")
            mark_a, mark_b = a.mark(), b.mark()
            transfer = send_file(a, b, big)
            offer = b.wait("lan-incoming", lambda p: p["kind"] == "file", mark_b)
            b.ok("lan_accept_file", {"id": offer["id"], "accept": True})
            b.wait("lan-progress", lambda p: p["id"] == offer["id"], mark_b)
            if who == "sender":
                a.ok("lan_cancel", {"id": transfer})
            else:
                b.ok("lan_cancel", {"id": offer["id"]})
            done_a = a.wait("lan-done", lambda p: p["id"] == transfer, mark_a)
            done_b = b.wait("lan-done", lambda p: p["id"] == offer["id"], mark_b)
            if who == "sender":
                assert done_a.get("error") == "cancelled", done_a
                assert done_b.get("error", "").startswith("conn_lost"), done_b
            else:
                assert done_b.get("error") == "cancelled", done_b
                assert done_a.get("error", "").split(":")[0] in ("conn_lost", "peer_save_failed"), done_a
            assert not b.partials(), b.partials()

        step("file refused")
        mark_a, mark_b = a.mark(), b.mark()
        transfer = send_file(a, b, small)
        offer = b.wait("lan-incoming", lambda p: p["kind"] == "file", mark_b)
        b.ok("lan_accept_file", {"id": offer["id"], "accept": False})
        assert a.wait("lan-done", lambda p: p["id"] == transfer, mark_a).get("error") == "peer_declined"
        assert b.wait("lan-done", lambda p: p["id"] == offer["id"], mark_b).get("error") == "rejected"

        step("file offer timed out (the other way)")
        mark_a, mark_b = a.mark(), b.mark()
        transfer = send_file(b, a, small)
        offer = a.wait("lan-incoming", lambda p: p["kind"] == "file", mark_a)
        assert a.wait("lan-verdict", lambda p: p["id"] == offer["id"], mark_a)["accepted"] is False
        assert a.wait("lan-done", lambda p: p["id"] == offer["id"], mark_a).get("error") == "rejected"
        assert b.wait("lan-done", lambda p: p["id"] == transfer, mark_b).get("error") == "peer_declined"
        assert not a.partials()

        step("a sender that disappears mid-file")
        # A fresh receiver: the refusal above put the sender in its cool-down.
        problem = b.stop()
        if problem:
            fail(problem)
        instances.remove(b)
        b = Instance(binary, ns_b, address_b, "Casa")
        instances.append(b)
        roots.append(b.root)
        b.ok("lan_start", {"name": "Casa", "code": "ABC-DEF"})
        mark_b = b.mark()
        send_file(a, b, big)
        offer = b.wait("lan-incoming", lambda p: p["kind"] == "file", mark_b)
        b.ok("lan_accept_file", {"id": offer["id"], "accept": True})
        b.wait("lan-progress", lambda p: p["id"] == offer["id"], mark_b)
        problem = a.kill()
        if problem:
            fail(problem)
        instances.remove(a)
        done_b = b.wait("lan-done", lambda p: p["id"] == offer["id"], mark_b)
        assert done_b.get("error", "").startswith("conn_lost"), done_b
        assert not b.partials(), b.partials()
    except AssertionError as failure:
        fail(f"assertion: {failure}")
    finally:
        problems = [problem for problem in (instance.stop() for instance in instances) if problem]
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    if problems:
        fail("\n".join(problems))
    print("PASS: LAN transfer between two namespaces", flush=True)


if __name__ == "__main__":
    main()
