#!/usr/bin/env python3
"""A scripted HTTP(S) server on 127.0.0.1 for the web client's tests.

Serves plain HTTP, HTTPS with a certificate of the test CA, and HTTPS with a
certificate nobody trusts, each on an ephemeral port. Writes the three ports
as one line ("http https untrusted") to the file named by its first argument
(a FIFO the wrapper reads), then serves until it is killed or until its own
time limit runs out.

The plain port also stands in for a forward proxy: a request line naming a
whole address ("GET http://site.example/ HTTP/1.1") is served by its path.
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LIFETIME_S = 1800
documents = {}
# The request headers of the last GET of each document, answered by /seen/<name>.
fetched_headers = {}
documents_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        url = urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        query = parse_qs(url.query)
        head = parts[0] if parts else ""
        if head == "":
            # A site whose front page sends the visitor to its login page.
            self.reply(302, b"", [("Location", "/login")])
        elif head == "login":
            self.reply(200, b"login", [("Content-Type", "text/plain")])
        elif head == "status":
            code = int(parts[1])
            self.reply(code, f"status {code}".encode(), [("Content-Type", "text/plain")])
        elif head == "echo":
            payload = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": self.body().decode("utf-8", "replace"),
            }
            self.reply(200, json.dumps(payload).encode(), [("Content-Type", "application/json")])
        elif head == "redirect":
            # /redirect/N counts down to /redirect/0, which answers 200.
            left = int(parts[1])
            code = query.get("code", ["302"])[0]
            if left == 0:
                self.reply(200, b"done", [("Content-Type", "text/plain")])
            else:
                self.reply(int(code), b"", [("Location", f"/redirect/{left - 1}?code={code}")])
        elif head == "loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif head == "to":
            code = int(query.get("code", ["302"])[0])
            self.reply(code, b"moved", [("Location", query["url"][0])])
        elif head == "bytes":
            self.reply(200, b"a" * int(parts[1]), [("Content-Type", "application/octet-stream")])
        elif head == "chunked":
            total = int(parts[1])
            self.send_response(int(query.get("code", ["200"])[0]))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"a" * 65536
            while total > 0:
                piece = chunk[: min(total, len(chunk))]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                total -= len(piece)
            self.wfile.write(b"0\r\n\r\n")
        elif head == "declare":
            self.send_response(200)
            self.send_header("Content-Length", parts[1])
            self.end_headers()
            self.wfile.flush()
            time.sleep(5)
        elif head == "slow":
            # The head at once, then one byte a second.
            self.send_response(200)
            self.send_header("Content-Length", "60")
            self.end_headers()
            for _ in range(60):
                self.wfile.write(b"a")
                self.wfile.flush()
                time.sleep(1)
        elif head == "stall":
            time.sleep(60)
        elif head == "latin1":
            self.reply(200, "café".encode("latin-1"), [("Content-Type", "text/plain; charset=iso-8859-1")])
        elif head == "ctype":
            self.reply(200, b"x", [("Content-Type", "text/plain; name=caf\xc3\xa9")])
        elif head == "doc":
            name = parts[1]
            if self.command == "PUT":
                with documents_lock:
                    documents[name] = self.body()
                self.reply(204)
            else:
                with documents_lock:
                    document = documents.get(name)
                    fetched_headers[name] = [[k, v] for k, v in self.headers.items()]
                if document is None:
                    self.reply(404, b"no such document")
                elif document.startswith(b"status:"):
                    self.reply(int(document[7:]), b"")
                else:
                    self.reply(200, document, [("Content-Type", "text/plain; charset=utf-8")])
        elif head == "seen":
            with documents_lock:
                seen = fetched_headers.get(parts[1])
            self.reply(200, json.dumps(seen).encode(), [("Content-Type", "application/json")])
        elif head == ".well-known" and parts[1:] == ["trovane-claim"] and self.command == "POST":
            # A metrics source's claim exchange: a code starting with GONE is spent,
            # one starting with AWAY is sent on to another origin (localhost in place
            # of 127.0.0.1); any other one buys the feed /doc/metrics on this origin
            # and a token.
            code = json.loads(self.body() or b"{}").get("code", "")
            host = self.headers.get("Host", "")
            if code.startswith("GONE"):
                self.reply(404, b"no such claim")
            elif code.startswith("AWAY") and host.startswith("127.0.0.1:"):
                self.reply(307, b"", [("Location", f"http://localhost:{host.split(':')[1]}/.well-known/trovane-claim")])
            else:
                answer = {"version": 1, "feedUrl": f"http://{self.headers.get('Host')}/doc/metrics", "token": f"tok-{code}", "name": "Pasos"}
                self.reply(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        else:
            self.reply(404, b"unknown route")

    do_GET = do_POST = do_PUT = do_HEAD = do_PATCH = do_DELETE = do_PURGE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (caps, time-outs, probes) are the point of most routes.
        pass


def serve(certificate=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    ready, folder = sys.argv[1], sys.argv[2]
    ports = [serve(), serve(f"{folder}/leaf.pem", f"{folder}/leaf.key"), serve(f"{folder}/rogue.pem", f"{folder}/rogue.key")]
    with open(ready, "w") as out:
        out.write(" ".join(map(str, ports)) + "\n")
    time.sleep(LIFETIME_S)


if __name__ == "__main__":
    main()
