"""The maker's update server, an actor of the test network beside the box.

HTTP/1.0 on port 80 (config "ports" "update"), started when the config's
"services" hold "update".  It serves the files of DIR/updates/ (the test
writes them: "version_win", the installer and its detached signature
"<installer>.sig") under "/fw/Lumonest/<name>", with a Content-Length;
anything else is a 404.  Every request goes to the transcript (service
"update").

Faults (faults.json, section "update", read on every request):
  {"status": 404}            every answer has this status and no body
  {"missing": ["name"...]}   404 for these names only
  {"tamper": true}           one byte of every ".msi" body is flipped
  {"hold_after": n}          after n bytes of a ".msi" body the answer waits
                             while the plan still holds "hold_after" (the
                             test rewrites faults.json to let it go on)
  {"no_length": true}        no Content-Length header
"""

import http.server
import os
import socketserver
import threading
import time
import urllib.parse

PREFIX = "/fw/Lumonest/"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "ZovaUpdate/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        srv = self.server.owner
        plan = srv.faults.section("update")
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        name = path[len(PREFIX):] if path.startswith(PREFIX) else ""
        file = os.path.join(srv.folder, name) if name and "/" not in name and name not in (".", "..") else ""
        status = int(plan.get("status", 200))
        if not file or not os.path.isfile(file) or name in plan.get("missing", []):
            status = 404
        srv.transcript.write("update", method="GET", path=path, status=status)
        if status != 200:
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = bytearray(f.read())
        installer = name.endswith(".msi")
        if installer and plan.get("tamper") and body:
            body[len(body) // 2] ^= 0x01
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not plan.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        hold = plan.get("hold_after") if installer else None
        if hold is None:
            self.wfile.write(bytes(body))
            return
        hold = int(hold)
        self.wfile.write(bytes(body[:hold]))
        self.wfile.flush()
        srv.transcript.write("update", event="holding", path=path, sent=hold)
        while "hold_after" in srv.faults.section("update"):
            if srv.stopping.wait(0.05):
                return
        self.wfile.write(bytes(body[hold:]))


class UpdateServer(threading.Thread):
    def __init__(self, folder, faults, transcript, stopping, bind="0.0.0.0", port=80):
        super().__init__(daemon=True, name="update")
        os.makedirs(folder, exist_ok=True)
        self.folder, self.faults, self.transcript, self.stopping = folder, faults, transcript, stopping
        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.httpd = http.server.ThreadingHTTPServer((bind, port), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.owner = self

    def run(self):
        self.httpd.serve_forever(poll_interval=0.2)
