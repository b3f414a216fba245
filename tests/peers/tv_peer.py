#!/usr/bin/env python3
"""The TV's side of the companion link, on 127.0.0.1, for the remote's tests.

Pairs by a fixed PIN (SRP-6a, 3072-bit group, SHA-512), verifies pairings
(X25519, Ed25519), seals the session frames (ChaCha20-Poly1305) and answers
the session requests, the button presses and the attention-state question.
Prints "port N" once it listens, then serves until killed or until its own
time limit. Every message it receives is appended to the journal file as a
JSON line before it is answered.

--fault chooses one misbehaviour: busy (pair-setup answers busy with a retry
delay), verify-auth (pair-verify's first answer is an authentication error),
forget (the pairing is unknown at pair-verify's last step), tamper, truncate,
oversize, drop (on the first button request: a bad tag, half a frame, a
too-long length, a closed connection), drop-after-power (the first power
button is answered and switches the TV, then the connection closes before
the status event), drop-idle, reset-idle (once the
first button is answered the session ends, closed or reset, and then
{"dropped": fault} is journalled), drop-unread (once the first button is
answered, the session ends when the next request arrives, unread), refuse
(button requests are refused with a text holding control characters), start-malformed (the
answer to TVRCSessionStart is not OPACK), start-silent (TVRCSessionStart is
never answered), no-salt, short-proof (a 63-byte proof), tv-signature (a
bad signature on the TV's long-term key).

The attention state (--state) is the TV's, not a session's: a power button
switches it for every later session.
"""
import argparse
import hashlib
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
from cryptography.exceptions import InvalidSignature, InvalidTag

LIFETIME_S = 300
N = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF",
    16,
)
G = 5
N_LEN = 384
TV_ID = b"5C:8D:4E:11:22:33"

journal_lock = threading.Lock()
# The idle drops end one session only, so the next one works.
dropped_once = threading.Event()
controllers = {}  # controller id -> its long-term public key
controllers_lock = threading.Lock()
# Set by SIGUSR2: the TV is unplugged. Its port still takes connections, but
# nothing it reads from then on is answered.
unplugged = threading.Event()


# --- TLV8 ---------------------------------------------------------------

def tlv_encode(items):
    out = bytearray()
    for kind, value in items:
        if not value:
            out += bytes([kind, 0])
        for start in range(0, len(value), 255):
            chunk = value[start:start + 255]
            out += bytes([kind, len(chunk)]) + chunk
    return bytes(out)


def tlv_decode(data):
    items, pos, last = [], 0, None
    while pos < len(data):
        kind, length = data[pos], data[pos + 1]
        value = data[pos + 2:pos + 2 + length]
        if len(value) != length:
            raise ValueError("cut TLV")
        if kind == last:
            items[-1][1] += value
        else:
            items.append([kind, bytes(value)])
        last = kind
        pos += 2 + length
    return {kind: value for kind, value in reversed(items)}


# --- OPACK (the plain forms) ----------------------------------------------

class Data(bytes):
    pass


def op_encode(value):
    if value is None:
        return b"\x04"
    if value is True:
        return b"\x01"
    if value is False:
        return b"\x02"
    if isinstance(value, int):
        if 0 <= value <= 39:
            return bytes([0x08 + value])
        if value < 0:
            return b"\x33" + struct.pack("<q", value)
        for tag, size in ((0x30, 1), (0x31, 2), (0x32, 4), (0x33, 8)):
            if value < 1 << (8 * size):
                return bytes([tag]) + value.to_bytes(size, "little")
    if isinstance(value, float):
        return b"\x36" + struct.pack("<d", value)
    if isinstance(value, (bytes, Data)) and not isinstance(value, str):
        n = len(value)
        if n <= 32:
            return bytes([0x70 + n]) + value
        if n <= 255:
            return b"\x91" + bytes([n]) + value
        return b"\x92" + n.to_bytes(2, "little") + value
    if isinstance(value, str):
        raw = value.encode()
        n = len(raw)
        if n <= 32:
            return bytes([0x40 + n]) + raw
        if n <= 255:
            return b"\x61" + bytes([n]) + raw
        return b"\x62" + n.to_bytes(2, "little") + raw
    if isinstance(value, list):
        out = bytes([0xD0 + len(value)]) if len(value) < 15 else b"\xdf"
        out += b"".join(op_encode(v) for v in value)
        return out + (b"\x03" if len(value) >= 15 else b"")
    if isinstance(value, dict):
        out = bytes([0xE0 + len(value)]) if len(value) < 15 else b"\xef"
        for k, v in value.items():
            out += op_encode(k) + op_encode(v)
        return out + (b"\x03" if len(value) >= 15 else b"")
    raise TypeError(type(value))


def op_decode(data):
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise ValueError("cut OPACK")
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    def value():
        t = take(1)[0]
        if t == 0x01:
            return True
        if t == 0x02:
            return False
        if t == 0x04:
            return None
        if 0x08 <= t <= 0x2F:
            return t - 8
        if 0x30 <= t <= 0x33:
            return int.from_bytes(take(1 << (t - 0x30)), "little")
        if t == 0x36:
            return struct.unpack("<d", take(8))[0]
        if 0x40 <= t <= 0x60:
            return take(t - 0x40).decode(errors="replace")
        if t in (0x61, 0x62):
            return take(int.from_bytes(take(t - 0x60), "little")).decode(errors="replace")
        if 0x70 <= t <= 0x90:
            return Data(take(t - 0x70))
        if t in (0x91, 0x92, 0x93):
            return Data(take(int.from_bytes(take({0x91: 1, 0x92: 2, 0x93: 4}[t]), "little")))
        if 0xD0 <= t <= 0xDF:
            out = []
            while (t == 0xDF and data[pos] != 0x03) or (t != 0xDF and len(out) < t - 0xD0):
                out.append(value())
            if t == 0xDF:
                take(1)
            return out
        if 0xE0 <= t <= 0xEF:
            out = {}
            while (t == 0xEF and data[pos] != 0x03) or (t != 0xEF and len(out) < t - 0xE0):
                k = value()
                out.setdefault(k if not isinstance(k, list) else str(k), value())
            if t == 0xEF:
                take(1)
            return out
        raise ValueError("OPACK type %02x" % t)

    return value()


def to_json(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, list):
        return [to_json(v) for v in value]
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    return value


# --- crypto ------------------------------------------------------------

def sha512(*parts):
    return hashlib.sha512(b"".join(parts)).digest()


def be(number):
    return number.to_bytes(max(1, (number.bit_length() + 7) // 8), "big")


def pad(number):
    return number.to_bytes(N_LEN, "big")


def hkdf(salt, info, key):
    return HKDF(algorithm=hashes.SHA512(), length=32, salt=salt or None, info=info).derive(key)


def raw_public(key):
    return key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def nonce(label):
    return b"\x00\x00\x00\x00" + label


class Connection:
    def __init__(self, peer, args, sock):
        self.peer = peer
        self.args = args
        self.sock = sock
        self.send_key = None
        self.receive_key = None
        self.send_counter = 0
        self.receive_counter = 0
        self.srp = None
        self.verify = None
        self.buttons_seen = 0
        self.drop_pending = False

    # frames
    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read_frame(self):
        header = self.read_exact(4)
        body = self.read_exact(int.from_bytes(header[1:], "big"))
        if self.receive_key and body:
            nonce12 = self.receive_counter.to_bytes(8, "little") + b"\x00" * 4
            self.receive_counter += 1
            body = ChaCha20Poly1305(self.receive_key).decrypt(nonce12, body, header)
        if unplugged.is_set():
            threading.Event().wait()
        return header[0], body

    def frame_bytes(self, kind, body):
        if self.send_key and body:
            header = bytes([kind]) + (len(body) + 16).to_bytes(3, "big")
            nonce12 = self.send_counter.to_bytes(8, "little") + b"\x00" * 4
            self.send_counter += 1
            return header + ChaCha20Poly1305(self.send_key).encrypt(nonce12, body, header)
        return bytes([kind]) + len(body).to_bytes(3, "big") + body

    def write_frame(self, kind, body):
        self.sock.sendall(self.frame_bytes(kind, body))

    def journal(self, entry):
        if self.args.journal:
            with journal_lock, open(self.args.journal, "a") as out:
                out.write(json.dumps(entry) + "\n")

    # pairing
    def pairing_answer(self, kind, xid, items):
        self.write_frame(kind, op_encode({"_pd": Data(tlv_encode(items)), "_x": xid}))

    def pair_setup(self, message, items):
        state = items.get(6, b"\x00")[0]
        xid = message.get("_x", 0)
        if state == 1:
            if self.args.fault == "busy":
                self.pairing_answer(4, xid, [(6, b"\x02"), (7, b"\x06"), (8, b"\x1e")])
                return
            salt = b"\x5a" + os.urandom(15)
            x = int.from_bytes(sha512(salt, sha512(b"Pair-Setup:" + self.args.pin.encode())), "big")
            v = pow(G, x, N)
            b = int.from_bytes(os.urandom(32), "big")
            k = int.from_bytes(sha512(be(N), pad(G)), "big")
            B = (k * v + pow(G, b, N)) % N
            self.srp = {"salt": salt, "v": v, "b": b, "B": B}
            if self.args.fault == "no-salt":
                self.pairing_answer(4, xid, [(6, b"\x02"), (3, be(B))])
                return
            self.pairing_answer(4, xid, [(6, b"\x02"), (2, salt), (3, be(B))])
        elif state == 3:
            srp = self.srp
            A = int.from_bytes(items[3], "big")
            u = int.from_bytes(sha512(pad(A), pad(srp["B"])), "big")
            S = pow(A * pow(srp["v"], u, N), srp["b"], N)
            K = sha512(be(S))
            group = bytes(a ^ b for a, b in zip(sha512(be(N)), sha512(be(G))))
            expected = sha512(group, sha512(b"Pair-Setup"), srp["salt"], be(A), be(srp["B"]), K)
            if items.get(4) != expected:
                self.pairing_answer(4, xid, [(6, b"\x04"), (7, b"\x02")])
                return
            srp["K"] = K
            proof = sha512(be(A), expected, K)
            self.pairing_answer(4, xid, [(6, b"\x04"), (4, proof[:63] if self.args.fault == "short-proof" else proof)])
        elif state == 5:
            K = self.srp["K"]
            key = hkdf(b"Pair-Setup-Encrypt-Salt", b"Pair-Setup-Encrypt-Info", K)
            sub = tlv_decode(ChaCha20Poly1305(key).decrypt(nonce(b"PS-Msg05"), items[5], None))
            controller_x = hkdf(b"Pair-Setup-Controller-Sign-Salt", b"Pair-Setup-Controller-Sign-Info", K)
            Ed25519PublicKey.from_public_bytes(sub[3]).verify(sub[10], controller_x + sub[1] + sub[3])
            name = op_decode(sub[17]).get("name")
            with controllers_lock:
                controllers[sub[1]] = sub[3]
            self.journal({"pairing": sub[1].decode(), "name": name})
            accessory_x = hkdf(b"Pair-Setup-Accessory-Sign-Salt", b"Pair-Setup-Accessory-Sign-Info", K)
            tv_public = raw_public(self.peer.long_term)
            signature = self.peer.long_term.sign(accessory_x + TV_ID + tv_public)
            if self.args.fault == "tv-signature":
                signature = bytes([signature[0] ^ 1]) + signature[1:]
            sealed = ChaCha20Poly1305(key).encrypt(nonce(b"PS-Msg06"), tlv_encode([(1, TV_ID), (3, tv_public), (10, signature)]), None)
            self.pairing_answer(4, xid, [(6, b"\x06"), (5, sealed)])

    def pair_verify(self, message, items):
        state = items.get(6, b"\x00")[0]
        xid = message.get("_x", 0)
        if state == 1:
            if self.args.fault == "verify-auth":
                self.pairing_answer(6, xid, [(6, b"\x02"), (7, b"\x02")])
                return
            ephemeral = X25519PrivateKey.generate()
            own_public = raw_public(ephemeral)
            peer_public = items[3]
            shared = ephemeral.exchange(X25519PublicKey.from_public_bytes(peer_public))
            key = hkdf(b"Pair-Verify-Encrypt-Salt", b"Pair-Verify-Encrypt-Info", shared)
            signature = self.peer.long_term.sign(own_public + TV_ID + peer_public)
            sealed = ChaCha20Poly1305(key).encrypt(nonce(b"PV-Msg02"), tlv_encode([(1, TV_ID), (10, signature)]), None)
            self.verify = {"shared": shared, "key": key, "own": own_public, "peer": peer_public}
            self.pairing_answer(6, xid, [(6, b"\x02"), (3, own_public), (5, sealed)])
        elif state == 3:
            verify = self.verify
            sub = tlv_decode(ChaCha20Poly1305(verify["key"]).decrypt(nonce(b"PV-Msg03"), items[5], None))
            with controllers_lock:
                known = controllers.get(sub[1])
            try:
                if self.args.fault == "forget" or known is None:
                    raise InvalidSignature()
                Ed25519PublicKey.from_public_bytes(known).verify(sub[10], verify["peer"] + sub[1] + verify["own"])
            except InvalidSignature:
                self.pairing_answer(6, xid, [(6, b"\x04"), (7, b"\x02")])
                return
            self.pairing_answer(6, xid, [(6, b"\x04")])
            self.receive_key = hkdf(b"", b"ClientEncrypt-main", verify["shared"])
            self.send_key = hkdf(b"", b"ServerEncrypt-main", verify["shared"])

    # session
    def answer(self, xid, content=None, extra=None):
        message = {"_c": content if content is not None else {}, "_t": 3, "_x": xid}
        message.update(extra or {})
        self.write_frame(8, op_encode(message))

    @property
    def state(self):
        return self.peer.state

    def status_event(self):
        self.write_frame(8, op_encode({"_i": "TVSystemStatus", "_t": 1, "_c": {"state": self.state}}))

    def button(self, xid, content):
        fault = self.args.fault
        self.buttons_seen += 1
        if self.buttons_seen == 1 and fault in ("tamper", "truncate", "oversize", "drop"):
            if fault == "drop":
                raise EOFError
            frame = bytearray(self.frame_bytes(8, op_encode({"_c": {}, "_t": 3, "_x": xid})))
            if fault == "tamper":
                frame[-1] ^= 0x01
                self.sock.sendall(bytes(frame))
            elif fault == "truncate":
                self.sock.sendall(bytes(frame[: len(frame) // 2]))
                time.sleep(LIFETIME_S)
            else:
                self.sock.sendall(b"\x08\x10\x00\x01")
            return
        if fault == "refuse":
            self.answer(xid, extra={"_em": "no\n\x1b[31mahora\u202e"})
            return
        self.answer(xid)
        code, pressed = content.get("_hidC"), content.get("_hBtS")
        if pressed == 2 and fault in ("drop-idle", "reset-idle", "drop-unread") and not dropped_once.is_set():
            dropped_once.set()
            self.drop_pending = True
        if pressed == 2 and code in (12, 13):
            self.peer.state = 3 if code == 13 else 1
            if fault == "drop-after-power" and not dropped_once.is_set():
                dropped_once.set()
                raise EOFError
            self.status_event()

    def session(self, message):
        name, xid, content = message.get("_i"), message.get("_x"), message.get("_c")
        if message.get("_t") != 2:
            return
        if name == "_hidC":
            self.button(xid, content)
        elif name == "FetchAttentionState":
            self.answer(xid, {"state": self.state})
        elif name == "TVRCSessionStart" and self.args.fault == "start-malformed":
            self.write_frame(8, b"\x00\x01")
        elif name == "TVRCSessionStart" and self.args.fault == "start-silent":
            pass
        else:
            self.answer(xid)

    def drop(self):
        fault = self.args.fault
        if fault == "reset-idle":
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif fault == "drop-unread":
            # Closing with the request unread makes the system reset the connection.
            select.select([self.sock], [], [])
        self.sock.close()
        self.journal({"dropped": fault})
        raise EOFError

    def serve(self):
        while True:
            if self.drop_pending:
                self.drop()
            kind, body = self.read_frame()
            message = op_decode(body) if body else {}
            if kind in (3, 4, 5, 6):
                items = tlv_decode(message.get("_pd", b""))
                self.journal({"frame": kind, "state": items.get(6, b"\x00")[0], "x": message.get("_x"),
                              "extras": {k: v for k, v in message.items() if k not in ("_pd", "_x")}})
                if kind in (3, 4):
                    self.pair_setup(message, items)
                else:
                    self.pair_verify(message, items)
            elif kind == 8:
                self.journal({"frame": 8, "i": message.get("_i"), "t": message.get("_t"), "x": message.get("_x"),
                              "c": to_json(message.get("_c"))})
                self.session(message)


SERVICE_TYPE = "_companion-link._tcp.local."


def dns_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def read_dns_name(packet, at):
    labels = []
    jumps = 0
    while True:
        length = packet[at]
        if length & 0xC0 == 0xC0:
            at = ((length & 0x3F) << 8) | packet[at + 1]
            jumps += 1
            if jumps > 16:
                raise ValueError("loop")
            continue
        at += 1
        if length == 0:
            return ".".join(labels) + ".", at
        labels.append(packet[at:at + length].decode(errors="replace"))
        at += length


class MdnsResponder:
    """Answers PTR queries for the companion-link type on 224.0.0.251:5353
    with PTR, SRV, TXT and A records of this TV (127.0.0.1, the current port)."""

    def __init__(self, instance, model, port):
        self.instance = instance
        self.model = model
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if hasattr(socket, "SO_REUSEPORT"):
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.sock.bind(("0.0.0.0", 5353))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("224.0.0.251") + socket.inet_aton("0.0.0.0"))
        threading.Thread(target=self.serve, daemon=True).start()

    def answer(self):
        full = self.instance + "." + SERVICE_TYPE
        host = "tv-peer.local."
        txt = b"".join(bytes([len(e)]) + e for e in [b"rpMd=" + self.model.encode(), b"rpMRtID=" + TV_ID])
        records = [
            (dns_name(SERVICE_TYPE), 12, 1, dns_name(full)),
            (dns_name(full), 33, 0x8001, struct.pack(">HHH", 0, 0, self.port) + dns_name(host)),
            (dns_name(full), 16, 0x8001, txt),
            (dns_name(host), 1, 0x8001, socket.inet_aton("127.0.0.1")),
        ]
        out = struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0)
        for name, kind, klass, data in records:
            out += name + struct.pack(">HHIH", kind, klass, 120, len(data)) + data
        return out

    def serve(self):
        while True:
            packet, _ = self.sock.recvfrom(9000)
            try:
                flags, questions = struct.unpack(">HH", packet[2:6])
                if flags & 0x8000:
                    continue
                at = 12
                wanted = False
                for _ in range(questions):
                    name, at = read_dns_name(packet, at)
                    kind = struct.unpack(">H", packet[at:at + 2])[0]
                    at += 4
                    wanted = wanted or (name.lower() == SERVICE_TYPE.lower() and kind in (12, 255))
                if wanted:
                    self.sock.sendto(self.answer(), ("224.0.0.251", 5353))
            except (ValueError, IndexError, struct.error):
                pass


class Peer:
    def __init__(self, args):
        self.args = args
        self.long_term = Ed25519PrivateKey.generate()
        self.state = args.state


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pin", default="1234")
    parser.add_argument("--fault", default="")
    parser.add_argument("--journal", default="")
    parser.add_argument("--state", type=int, default=1)
    # The pairing identifier the TV sends, as hexadecimal bytes.
    parser.add_argument("--tv-id-hex", default="")
    # Announce the TV by mDNS under this instance name; SIGUSR1 then moves it
    # to a new port (journalled as {"moved": port}).
    parser.add_argument("--mdns", default="")
    parser.add_argument("--model", default="AppleTV6,2")
    args = parser.parse_args()
    if args.tv_id_hex:
        global TV_ID
        TV_ID = bytes.fromhex(args.tv_id_hex)
    peer = Peer(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("port %d pid %d" % (listener.getsockname()[1], os.getpid()), flush=True)
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    responder = MdnsResponder(args.mdns, args.model, listener.getsockname()[1]) if args.mdns else None
    listeners = [listener]

    def move(*_):
        fresh = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        fresh.bind(("127.0.0.1", 0))
        fresh.listen(8)
        old_listener = listeners[0]
        listeners[0] = fresh
        responder.port = fresh.getsockname()[1]
        old_listener.close()
        if args.journal:
            with journal_lock, open(args.journal, "a") as out:
                out.write(json.dumps({"moved": responder.port}) + "\n")

    if responder:
        signal.signal(signal.SIGUSR1, move)

    def unplug(*_):
        unplugged.set()
        if args.journal:
            with journal_lock, open(args.journal, "a") as out:
                out.write(json.dumps({"unplugged": True}) + "\n")

    signal.signal(signal.SIGUSR2, unplug)

    def run(sock):
        try:
            Connection(peer, args, sock).serve()
        except (EOFError, OSError, ValueError, KeyError, InvalidTag, InvalidSignature):
            pass
        finally:
            sock.close()

    while True:
        try:
            sock, _ = listeners[0].accept()
        except OSError:
            continue
        threading.Thread(target=run, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    main()
