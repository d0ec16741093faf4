"""The box's network services: LAN discovery and set-up (UDP 8877), the TLS
JSON command service (12345) and the HTTP playback server (8080).

Each server runs on threads of its own (one accept thread, one thread per
connection or per probe answer) and writes what it receives to the
transcript.
"""

import base64
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse

from .commands import CommandService

SETUP_PROBE = b"Z-OVA?"
FIND_PREFIX = "FIND_ZOVA/"


def _local_address_towards(peer):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.connect((peer, 9))
        return s.getsockname()[0]
    finally:
        s.close()


def _connect_retry(addr, seconds=3.0):
    """Connects to the prober's answer port; the prober starts its server just
    before it broadcasts, so the first tries may be refused."""
    end = time.monotonic() + seconds
    while True:
        try:
            return socket.create_connection(addr, timeout=5)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


class Discovery(threading.Thread):
    """UDP 8877: "FIND_ZOVA/<mac>" (base64) and the set-up probe "Z-OVA?"."""

    def __init__(self, device, faults, transcript, bind="0.0.0.0", port=8877, answer_port=10001,
                 client_ctx=None):
        super().__init__(daemon=True, name="discovery")
        self.device, self.faults, self.transcript = device, faults, transcript
        self.answer_port = answer_port
        self.client_ctx = client_ctx
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind((bind, port))

    def run(self):
        while True:
            try:
                data, (peer, pport) = self.sock.recvfrom(4096)
            except OSError:
                return
            # decided here, in arrival order; answered on a thread of its own
            job = self._probe(data, peer)
            if job:
                threading.Thread(target=job[0], args=job[1:], daemon=True).start()

    def _probe(self, data, peer):
        if data == SETUP_PROBE:
            self.transcript.write("discovery", kind="setup", peer=peer, probe=data.decode())
            return (self._setup_answer, peer)
        try:
            text = base64.b64decode(data, validate=True).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            self.transcript.write("discovery", kind="unknown", peer=peer, raw=data.hex())
            return
        if not text.startswith(FIND_PREFIX):
            self.transcript.write("discovery", kind="unknown", peer=peer, probe=text)
            return
        mac = text[len(FIND_PREFIX):]
        plan = self.faults.section("discovery")
        answer = (mac.upper() == self.device["mac"].upper()) and plan.get("answer", True) \
            and self.faults.count("probe") > int(plan.get("skip", 0))
        self.transcript.write("discovery", kind="find", peer=peer, mac=mac, answered=bool(answer))
        if answer:
            return (self._find_answer, peer, plan)
        return None

    def _find_answer(self, peer, plan):
        ip = plan.get("ip") or _local_address_towards(peer)
        fields = "%s/%s/%s" % (plan.get("mac", self.device["mac"]),
                               plan.get("name", self.device["name"]), ip)
        payload = plan["raw"].encode() if "raw" in plan else base64.b64encode(fields.encode())
        try:
            with _connect_retry((peer, self.answer_port)) as c:
                c.sendall(payload)
                self.transcript.write("discovery", kind="answer", peer=peer, sent=payload.decode())
        except OSError as e:
            self.transcript.write("discovery", kind="answer", peer=peer, error=str(e))

    def _setup_answer(self, peer):
        plan = self.faults.section("setup")
        if not plan.get("answer", True):
            return
        d = self.device
        status = plan.get("status", "1" if d.get("configured") else "0")
        ip = plan.get("ip") or _local_address_towards(peer)
        text = plan.get("raw") or "%s/%s/%s/%s" % (status, d["mac"][:12], d["room"][:8], ip)
        payload = base64.b64encode(text.encode())
        try:
            with _connect_retry((peer, self.answer_port)) as raw:
                with self.client_ctx.wrap_socket(raw) as c:
                    c.sendall(payload)
                    echo = c.recv(4096)
            self.transcript.write("discovery", kind="setup-answer", peer=peer, sent=text,
                                  echo_ok=(echo == payload))
        except (OSError, ssl.SSLError) as e:
            self.transcript.write("discovery", kind="setup-answer", peer=peer, error=str(e))


class JsonService(threading.Thread):
    """TLS on 12345: one request per connection, one reply."""

    def __init__(self, service, server_ctx, bind="0.0.0.0", port=12345):
        super().__init__(daemon=True, name="json")
        self.service = service
        self.ctx = server_ctx
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((bind, port))
        self.sock.listen(64)

    def run(self):
        while True:
            try:
                conn, peer = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn, peer[0]), daemon=True).start()

    @staticmethod
    def _read_request(c):
        """One request: the first read, and more while the text is not yet a
        whole JSON object and more arrives within half a second."""
        data = c.recv(65536)
        while data:
            try:
                json.loads(data.decode("utf-8"))
                break
            except (ValueError, UnicodeDecodeError):
                pass
            r, _, _ = select.select([c], [], [], 0.5)
            if not r and not c.pending():
                break
            more = c.recv(65536)
            if not more:
                break
            data += more
        return data

    def _serve(self, conn, peer):
        conn.settimeout(30)
        try:
            with self.ctx.wrap_socket(conn, server_side=True) as c:
                data = self._read_request(c)
                if not data:
                    return
                reply = self.service.answer(data.decode("utf-8", "replace"), "lan", peer)
                if reply.delay:
                    time.sleep(reply.delay)
                if reply.action == "drop" or reply.text is None and reply.action != "silent":
                    return
                if reply.action == "silent":
                    c.settimeout(reply.hold)
                    try:
                        while c.recv(4096):
                            pass
                    except OSError:
                        pass
                    return
                out = reply.text.encode("utf-8")
                if reply.action == "partial":
                    out = out[:reply.nbytes]
                c.sendall(out)
                if reply.action != "partial":
                    try:
                        c.unwrap()
                    except (OSError, ssl.SSLError):
                        pass
        except (OSError, ssl.SSLError) as e:
            self.service.transcript.write("json", channel="lan", peer=peer, error=str(e))


class _HttpHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZovaHTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_HEAD(self):
        self._serve(head=True)

    def do_GET(self):
        self._serve(head=False)

    def _serve(self, head):
        box = self.server.box
        plan = box.faults.section("http")
        rng = self.headers.get("Range", "")
        rec = {"method": self.command, "path": self.path, "range": rng}
        try:
            rel = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path, errors="strict")
            path = box.tree.box_path(rel)
            if "\0" in rel or not os.path.isfile(path):
                raise FileNotFoundError(rel)
        except Exception as e:          # any path that names no file of the box
            box.transcript.write("http", status=404, error=str(e), **rec)
            self.send_error(404)
            return
        size = os.path.getsize(path)
        start, end, status = 0, size - 1, 200
        if rng:
            try:
                unit, ranges = rng.split("=", 1)
                first, last = ranges.split(",")[0].strip().split("-", 1)
                if unit.strip() != "bytes":
                    raise ValueError(unit)
                if first == "":
                    start, end = max(0, size - int(last)), size - 1
                else:
                    start = int(first)
                    end = min(int(last), size - 1) if last else size - 1
                if start >= size or start > end:
                    raise IndexError
                status = 206
            except IndexError:
                box.transcript.write("http", status=416, **rec)
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            except ValueError:
                start, end, status = 0, size - 1, 200
        if plan.get("status"):
            status = int(plan["status"])
        if plan.get("delay"):
            time.sleep(float(plan["delay"]))
        length = end - start + 1
        box.transcript.write("http", status=status, start=start, end=end, **rec)
        self.send_response(status)
        self.send_header("Content-Type", _mime(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(length))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if head or status >= 300:
            return
        limit = int(plan["drop_after"]) if "drop_after" in plan else None
        sent = 0
        with open(path, "rb") as f:
            f.seek(start)
            while sent < length:
                chunk = f.read(min(65536, length - sent))
                if not chunk:
                    break
                if limit is not None and sent + len(chunk) >= limit:
                    self.wfile.write(chunk[:max(0, limit - sent)])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.wfile.write(chunk)
                sent += len(chunk)


def _mime(path):
    low = path.lower()
    for ext, m in ((".mp4", "video/mp4"), (".mkv", "video/x-matroska"), (".mp3", "audio/mpeg"),
                   (".flac", "audio/flac"), (".jpg", "image/jpeg"), (".jpeg", "image/jpeg"),
                   (".png", "image/png"), (".gif", "image/gif")):
        if low.endswith(ext):
            return m
    return "application/octet-stream"


class HttpService(threading.Thread):
    def __init__(self, box, bind="0.0.0.0", port=8080):
        super().__init__(daemon=True, name="http")
        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.httpd = http.server.ThreadingHTTPServer((bind, port), _HttpHandler)
        self.httpd.daemon_threads = True
        self.httpd.box = box

    def run(self):
        self.httpd.serve_forever(poll_interval=0.2)
