"""The signalling role of a tunnel end, on a GLib main loop: one websocket
over TLS to the signalling server, read through an fd watch; texts from the
server go to on_text(text), the end of the connection to on_closed()."""
import random
import socket
import ssl

from gi.repository import GLib

import ws


class SignalClient:
    def __init__(self, host, port, cafile, on_text, on_closed, keepalive=10):
        self.on_text, self.on_closed = on_text, on_closed
        self.conn = ws.Client(host, port, cafile)
        self.conn.sock.settimeout(0.5)
        self.closed = False
        self.watch = GLib.io_add_watch(self.conn.sock.fileno(), GLib.PRIORITY_DEFAULT,
                                       GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self._readable)
        self.timer = GLib.timeout_add_seconds(keepalive, self._keepalive) if keepalive else 0
        self.hello_id = random.randint(100, 9999)
        self.send("HELLO %d" % self.hello_id)
        GLib.idle_add(lambda: self._deliver() and False)  # texts that came with the handshake

    def send(self, text):
        if self.closed:
            return False
        try:
            self.conn.send_text(text)
            return True
        except OSError:
            self._end()
            return False

    def _keepalive(self):
        self.send("ZU_KEEPALIVE")
        return not self.closed

    def _readable(self, fd, cond):
        try:
            data = self.conn.sock.recv(65536)
        except (socket.timeout, ssl.SSLWantReadError):
            return True
        except OSError:
            data = b""
        if not data:
            self._end()
            return False
        try:
            self.conn.queue.extend(self.conn.reader.feed(data))
            # TLS may hold more decrypted bytes than the fd shows
            while self.conn.sock.pending():
                self.conn.queue.extend(self.conn.reader.feed(self.conn.sock.recv(65536)))
        except ws.ProtocolError:
            self._end()
            return False
        return self._deliver()

    def _deliver(self):
        while self.conn.queue and not self.closed:
            op, payload = self.conn.queue.pop(0)
            if op == ws.OP_CLOSE:
                self._end()
                return False
            if op == ws.OP_TEXT:
                self.on_text(payload.decode("utf-8", "replace"))
        return not self.closed

    def _end(self):
        if self.closed:
            return
        self.closed = True
        if self.watch:
            GLib.source_remove(self.watch)
            self.watch = 0
        if self.timer:
            GLib.source_remove(self.timer)
            self.timer = 0
        self.conn.close()
        GLib.idle_add(lambda: self.on_closed() and False)

    def close(self):
        if not self.closed:
            if self.watch:
                GLib.source_remove(self.watch)
                self.watch = 0
            self.closed = True
            if self.timer:
                GLib.source_remove(self.timer)
                self.timer = 0
            self.conn.close()
