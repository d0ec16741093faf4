"""A small websocket (RFC 6455) layer for the signalling server and its clients.

Only what the signalling protocol needs: text, binary, close, ping and pong
frames, continuation frames on receive, masking on the client side. No
extensions and no sub-protocols.
"""
import base64
import hashlib
import os
import socket
import ssl
import struct
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
OP_CONT, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10


class ProtocolError(Exception):
    pass


def accept_key(key):
    return base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()


def encode_frame(opcode, payload, mask):
    """One final frame; clients mask, servers don't."""
    if isinstance(payload, str):
        payload = payload.encode()
    head = bytes([0x80 | opcode])
    n = len(payload)
    mbit = 0x80 if mask else 0
    if n < 126:
        head += bytes([mbit | n])
    elif n < 65536:
        head += bytes([mbit | 126]) + struct.pack("!H", n)
    else:
        head += bytes([mbit | 127]) + struct.pack("!Q", n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i & 3] for i, b in enumerate(payload))


class FrameReader:
    """Feed bytes, take whole messages: (opcode, payload bytes)."""

    def __init__(self, max_size=1 << 20):
        self.buf = b""
        self.partial_op = None
        self.partial = b""
        self.max_size = max_size

    def feed(self, data):
        self.buf += data
        out = []
        while True:
            frame = self._one()
            if frame is None:
                return out
            fin, op, payload = frame
            if op >= 8:  # control frames are never fragmented
                out.append((op, payload))
                continue
            if op == OP_CONT:
                if self.partial_op is None:
                    raise ProtocolError("continuation without a start")
                self.partial += payload
            else:
                if self.partial_op is not None:
                    raise ProtocolError("new message inside a fragmented one")
                self.partial_op, self.partial = op, payload
            if len(self.partial) > self.max_size:
                raise ProtocolError("message too large")
            if fin:
                out.append((self.partial_op, self.partial))
                self.partial_op, self.partial = None, b""

    def _one(self):
        b = self.buf
        if len(b) < 2:
            return None
        fin = b[0] & 0x80
        op = b[0] & 0x0F
        masked = b[1] & 0x80
        n = b[1] & 0x7F
        pos = 2
        if n == 126:
            if len(b) < 4:
                return None
            n = struct.unpack("!H", b[2:4])[0]
            pos = 4
        elif n == 127:
            if len(b) < 10:
                return None
            n = struct.unpack("!Q", b[2:10])[0]
            pos = 10
        if n > self.max_size:
            raise ProtocolError("frame too large")
        key = None
        if masked:
            if len(b) < pos + 4:
                return None
            key = b[pos:pos + 4]
            pos += 4
        if len(b) < pos + n:
            return None
        payload = b[pos:pos + n]
        if key:
            payload = bytes(x ^ key[i & 3] for i, x in enumerate(payload))
        self.buf = b[pos + n:]
        return fin, op, payload


class Client:
    """A blocking websocket client over TLS, enough for scripted tests and
    for the tunnel ends' signalling role. recv() takes a time limit."""

    def __init__(self, host, port, cafile, server_hostname=None, timeout=10):
        ctx = ssl.create_default_context(cafile=cafile)
        raw = socket.create_connection((host, port), timeout=timeout)
        self.sock = ctx.wrap_socket(raw, server_hostname=server_hostname or host)
        key = base64.b64encode(os.urandom(16)).decode()
        req = ("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n" % (host, port, key))
        self.sock.sendall(req.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ProtocolError("server closed during the handshake")
            head += chunk
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        if " 101 " not in lines[0] + " ":
            raise ProtocolError("handshake refused: " + lines[0])
        hdrs = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip()
                for l in lines[1:] if ":" in l}
        if hdrs.get("sec-websocket-accept") != accept_key(key):
            raise ProtocolError("bad Sec-WebSocket-Accept")
        self.reader = FrameReader()
        self.queue = self.reader.feed(rest)
        self.closed = False

    def send_text(self, text):
        self.sock.sendall(encode_frame(OP_TEXT, text, True))

    def send_frame(self, op, payload):
        self.sock.sendall(encode_frame(op, payload, True))

    def recv(self, timeout):
        """The next text or binary message as (opcode, bytes); None on time-out
        or when the connection ended (then .closed is set)."""
        end = time.monotonic() + timeout
        while True:
            while self.queue:
                op, payload = self.queue.pop(0)
                if op == OP_PING:
                    self.sock.sendall(encode_frame(OP_PONG, payload, True))
                elif op == OP_CLOSE:
                    self.closed = True
                    return None
                elif op in (OP_TEXT, OP_BINARY):
                    return op, payload
            left = end - time.monotonic()
            if left <= 0 or self.closed:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except (socket.timeout, ssl.SSLError):
                return None
            except OSError:
                self.closed = True
                return None
            if not data:
                self.closed = True
                return None
            self.queue.extend(self.reader.feed(data))

    def recv_text(self, timeout):
        m = self.recv(timeout)
        return None if m is None else m[1].decode("utf-8", "replace")

    def close(self):
        try:
            self.sock.sendall(encode_frame(OP_CLOSE, struct.pack("!H", 1000), True))
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass
        self.closed = True
