"""A minimal STUN/TURN client (RFC 5389 / 5766) for probing the relay: a
binding request, and a TURN allocation with long-term credentials."""
import hashlib
import hmac
import os
import socket
import struct

MAGIC = 0x2112A442
BINDING, ALLOCATE = 0x0001, 0x0003
A_USERNAME, A_MI, A_ERROR, A_REALM, A_NONCE = 0x0006, 0x0008, 0x0009, 0x0014, 0x0015
A_XOR_RELAYED, A_XOR_MAPPED, A_TRANSPORT = 0x0016, 0x0020, 0x0019


def _attr(t, v):
    pad = (4 - len(v) % 4) % 4
    return struct.pack("!HH", t, len(v)) + v + b"\0" * pad


def _message(mtype, tid, attrs, key=None):
    body = b"".join(_attr(t, v) for t, v in attrs)
    if key is not None:
        head = struct.pack("!HHI", mtype, len(body) + 24, MAGIC) + tid
        mac = hmac.new(key, head + body, hashlib.sha1).digest()
        body += _attr(A_MI, mac)
    return struct.pack("!HHI", mtype, len(body), MAGIC) + tid + body


def parse(data):
    """(message type, transaction id, {attribute type: value})."""
    if len(data) < 20:
        raise ValueError("short STUN message")
    mtype, length, magic = struct.unpack("!HHI", data[:8])
    if magic != MAGIC:
        raise ValueError("not STUN")
    tid, attrs, pos = data[8:20], {}, 20
    while pos + 4 <= 20 + length:
        t, n = struct.unpack("!HH", data[pos:pos + 4])
        attrs.setdefault(t, data[pos + 4:pos + 4 + n])
        pos += 4 + n + (4 - n % 4) % 4
    return mtype, tid, attrs


def xor_address(v):
    port = struct.unpack("!H", v[2:4])[0] ^ (MAGIC >> 16)
    ip = struct.unpack("!I", v[4:8])[0] ^ MAGIC
    return socket.inet_ntoa(struct.pack("!I", ip)), port


def _ask(sock, server, msg, timeout):
    sock.settimeout(timeout)
    for _ in range(3):
        sock.sendto(msg, server)
        try:
            data, _ = sock.recvfrom(2048)
            return parse(data)
        except socket.timeout:
            continue
    return None


def binding(server, timeout=0.5, sock=None):
    """The mapped address the server saw, or None when it does not answer."""
    own = sock is None
    sock = sock or socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        r = _ask(sock, server, _message(BINDING, os.urandom(12), []), timeout)
        if r and r[0] == 0x0101 and A_XOR_MAPPED in r[2]:
            return xor_address(r[2][A_XOR_MAPPED])
        return None
    finally:
        if own:
            sock.close()


def allocate(server, user, password, timeout=1.0, bind_ip="0.0.0.0"):
    """A TURN allocation over UDP. Returns ("ok", (relay ip, port)) or
    ("error", code) or ("timeout", None)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((bind_ip, 0))
    try:
        transport = [(A_TRANSPORT, struct.pack("!B3x", 17))]
        r = _ask(sock, server, _message(ALLOCATE, os.urandom(12), transport), timeout)
        if r is None:
            return "timeout", None
        if r[0] != 0x0113 or A_REALM not in r[2] or A_NONCE not in r[2]:
            return "error", _code(r[2])
        realm, nonce = r[2][A_REALM], r[2][A_NONCE]
        key = hashlib.md5(b"%s:%s:%s" % (user.encode(), realm, password.encode())).digest()
        attrs = transport + [(A_USERNAME, user.encode()), (A_REALM, realm), (A_NONCE, nonce)]
        r = _ask(sock, server, _message(ALLOCATE, os.urandom(12), attrs, key), timeout)
        if r is None:
            return "timeout", None
        if r[0] == 0x0103 and A_XOR_RELAYED in r[2]:
            return "ok", xor_address(r[2][A_XOR_RELAYED])
        return "error", _code(r[2])
    finally:
        sock.close()


def _code(attrs):
    v = attrs.get(A_ERROR)
    if not v or len(v) < 4:
        return 0
    return (v[2] & 7) * 100 + v[3]
