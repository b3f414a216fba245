"""Peers that keep a number of connections open and open each again as soon
as the server closes it: the floods of the bridge's and the LAN receiver's
tests."""
import select
import threading


class Reopening:
    """Keeps `count` connections made by `connect` (a socket, or None when it
    cannot be made) open on a thread of its own, which first runs `enter`."""

    def __init__(self, connect, count, enter=None):
        self.connect = connect
        self.count = count
        self.enter = enter
        self.opened = 0
        self.closed_by_server = 0
        # Set once all of them were open at once, and once the server closed one.
        self.full = threading.Event()
        self.refused = threading.Event()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        if self.enter:
            self.enter()
        held = {}
        while not self.stopping.is_set():
            while len(held) < self.count and not self.stopping.is_set():
                sock = self.connect()
                if sock is None:
                    break
                sock.setblocking(False)
                held[sock.fileno()] = sock
                self.opened += 1
            if len(held) >= self.count:
                self.full.set()
            poller = select.poll()
            for descriptor in held:
                poller.register(descriptor, select.POLLIN)
            for descriptor, _ in poller.poll(50):
                sock = held[descriptor]
                try:
                    # What the server sends (a challenge) is read and waited past.
                    if sock.recv(512):
                        continue
                except OSError:
                    pass
                self.closed_by_server += 1
                self.refused.set()
                del held[descriptor]
                sock.close()
        for sock in held.values():
            sock.close()

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
