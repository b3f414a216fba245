#!/usr/bin/env python3
"""The program under a hard descriptor limit of 1,024, flooded with
connections that send part of a head and open again as soon as they are
closed; then its limit is lowered under it (prlimit --pid), as a user may.
Every real call is answered, the program ends cleanly on SIGTERM, and the
sanitized build reports nothing: it needs descriptors of its own for its
checks, which the bridge must leave it.

Usage: descriptor_flood.py <trovane binary>
"""
import http.client
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from app_output import SANITIZER_REPORT, WINDOW_LINE, fail  # noqa: E402
from reopening import Reopening  # noqa: E402

HARD_LIMIT = 1024
FLOOD = 1100
LOWERED = 256
CALLS = 5
WAIT_S = 60
PARTIAL_HEAD = b"POST /ipc/lan_default_name HTTP/1.1\r\nHost: 127.0.0.1\r\n"


def partial_head(port):
    sock = socket.socket()
    try:
        sock.connect(("127.0.0.1", port))
        sock.sendall(PARTIAL_HEAD)
    except OSError:
        sock.close()
        return None
    return sock


def main():
    binary = sys.argv[1]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 2 * FLOOD:
        print(f"SKIP: the flood needs {2 * FLOOD} descriptors and the hard limit here is {hard}", flush=True)
        sys.exit(77)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if not shutil.which("prlimit"):
        print("SKIP: prlimit (util-linux) is not installed", flush=True)
        sys.exit(77)
    root = tempfile.mkdtemp(prefix="trovane-descriptors-")
    env = dict(os.environ)
    env.update(
        HOME=os.path.join(root, "home"),
        XDG_CONFIG_HOME=os.path.join(root, "config"),
        XDG_DATA_HOME=os.path.join(root, "data"),
        XDG_CACHE_HOME=os.path.join(root, "cache"),
        XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
        TROVANE_HOST="headless",
    )
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(key, None)
    os.makedirs(env["HOME"])
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    process = subprocess.Popen(
        ["prlimit", f"--nofile={HARD_LIMIT}:{HARD_LIMIT}", "--", binary, "--host=headless"],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        start_new_session=True,
    )
    output = []
    flood = None
    try:
        for line in process.stdout:
            output.append(line)
            match = WINDOW_LINE.match(line)
            if match:
                port, token = int(match.group(1)), match.group(2)
                break
        else:
            fail("the program printed no window line")
        threading.Thread(target=lambda: output.extend(process.stdout), daemon=True).start()

        def call():
            started = time.monotonic()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT_S)
            connection.request(
                "POST", "/ipc/lan_default_name", body="{}", headers={"X-Trovane-Token": token, "Host": f"127.0.0.1:{port}"}
            )
            response = connection.getresponse()
            response.read()
            connection.close()
            if response.status != 200:
                fail(f"a real call answered {response.status}")
            return (time.monotonic() - started) * 1000

        flood = Reopening(lambda: partial_head(port), FLOOD)
        if not flood.full.wait(WAIT_S):
            fail(f"the flood opened only {flood.opened} connections")
        print("real calls under the flood: " + ", ".join(f"{call():.1f} ms" for _ in range(CALLS)), flush=True)
        subprocess.run(["prlimit", f"--pid={process.pid}", f"--nofile={LOWERED}:{LOWERED}"], check=True)
        print(
            f"after lowering the limit to {LOWERED}: " + ", ".join(f"{call():.1f} ms" for _ in range(CALLS)) + f"; the flood opened {flood.opened}",
            flush=True,
        )
    except OSError as error:
        fail(f"a real call failed: {error}")
    finally:
        if flood:
            flood.stop()
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(root, ignore_errors=True)
    time.sleep(0.2)
    reports = [index for index, line in enumerate(output) if SANITIZER_REPORT.search(line)]
    if reports:
        fail("the program reported a fault:\n" + "".join(output[reports[0] : reports[0] + 30]))
    if process.returncode != 0:
        fail(f"the program ended with {process.returncode} on SIGTERM")
    print("PASS: every real call answered through the flood and the lowered limit", flush=True)


if __name__ == "__main__":
    main()
