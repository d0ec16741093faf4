"""A bare test peer for the box's tunnel end: a libnice reliable agent on the
controlling side with the signalling role, run in the test's own process on
the default GLib context. Helpers iterate the context until a condition holds,
with a time limit."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "box", "tunnel"))
from gi.repository import GLib  # noqa: E402

import ice  # noqa: E402
from sigclient import SignalClient  # noqa: E402

P = "zup2p_cmd_"


class Peer:
    def __init__(self, room, ca, signal=("127.0.0.2", 8888), local_ips=("127.0.0.1",),
                 stun=None, turn=None, force_relay=False):
        self.room, self.ca, self.signal = room, ca, signal
        self.local_ips, self.stun, self.turn, self.force_relay = local_ips, stun, turn, force_relay
        self.ctx = GLib.MainContext.default()
        self.sig = None
        self.tunnel = None
        self.state = None
        self.pair = None
        self.signal_texts = []
        self.remote_line = None
        self.buf = bytearray()
        self.msgs = []
        self.chunks = []  # sizes of the reads, to see how data arrived

    def run_until(self, pred, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            v = pred()
            if v:
                return v
            self.ctx.iteration(False) or time.sleep(0.002)
        raise AssertionError("peer timed out waiting for " + what)

    # --- meeting the box ---------------------------------------------------------
    def connect(self, timeout=30):
        self.sig = SignalClient(self.signal[0], self.signal[1], self.ca, self.on_signal,
                                lambda: None)
        self.run_until(lambda: self.state == "ready", timeout, "the tunnel to be ready")

    def on_signal(self, text):
        self.signal_texts.append(text)
        if text == "HELLO":
            self.sig.send("ROOM " + self.room)
        elif text in ("JOIN", "JOINED"):
            self.tunnel = ice.Tunnel(self.ctx, True, self.local_ips, self.stun, self.turn,
                                     self.force_relay, on_line=self.on_line,
                                     on_state=self.on_state, on_pair=self.on_pair,
                                     on_data=self.on_data)
        elif text.startswith("{"):
            self.remote_line = json.loads(text)["sdp"]
            self.try_apply()

    def on_line(self, line):
        self.local_line = line
        self.sig.send("ROOM_PEER_MSG " + json.dumps({"type": "offer", "sdp": line},
                                                    separators=(",", ":")))
        self.try_apply()

    def try_apply(self):
        if self.tunnel and getattr(self, "local_line", None) and self.remote_line:
            line, self.remote_line = self.remote_line, None
            self.tunnel.set_remote_line(line)

    def on_state(self, state):
        self.state = state

    def on_pair(self, local, remote):
        self.pair = (local, remote)

    def on_data(self, data):
        self.chunks.append(len(data))
        self.buf += data

    def close(self):
        if self.tunnel:
            self.tunnel.close()
        if self.sig:
            self.sig.close()
        self.tunnel = self.sig = None
        # let libnice finish its own clean-up callbacks
        end = time.monotonic() + 0.2
        while time.monotonic() < end:
            self.ctx.iteration(False) or time.sleep(0.01)

    # --- messages ------------------------------------------------------------------
    def send(self, text):
        self.tunnel.send(text.encode() + b"\0")

    def send_raw(self, data):
        self.tunnel.send(data)

    def _split(self):
        while True:
            nul = self.buf.find(b"\0")
            if nul < 0:
                return
            self.msgs.append(self.buf[:nul].decode("utf-8", "replace"))
            del self.buf[:nul + 1]

    def next_msg(self, timeout=10, what="a message"):
        def ready():
            self._split()
            return bool(self.msgs)
        self.run_until(ready, timeout, what)
        return self.msgs.pop(0)

    def no_msg(self, seconds):
        """True when nothing arrives for `seconds` (used for scripted silence)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.ctx.iteration(False) or time.sleep(0.01)
            self._split()
            if self.msgs:
                return False
        return True

    def ask(self, text, timeout=10):
        self.send(text)
        return self.next_msg(timeout, "the answer to " + text[:40])

    def take_bytes(self, n, timeout=30):
        """Exactly n raw bytes from the stream (file data)."""
        self.run_until(lambda: len(self.buf) >= n, timeout, "%d file bytes" % n)
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    # --- file stream -----------------------------------------------------------------
    def login(self, user, password, email=""):
        return self.ask("%slogin%s|%s|%s" % (P, user, password, email))

    def get(self, path, have=b"", timeout=30):
        """Fetch a box file, resuming after the `have` bytes. Returns
        (offer fields, bytes received after `have`) or (answer, None)."""
        offer = self.ask(P + "file_get" + path)
        if not offer.startswith(P + "file_put"):
            return offer, None
        name, size, mime, override = offer[len(P + "file_put"):].split("|")
        size = int(size)
        self.send("%sfile_receiver_ready%d" % (P, len(have)))
        return (name, size, mime, override), self.take_bytes(size - len(have), timeout)

    def put(self, name, data, override="bFileOverride"):
        """Offer bytes as a file; sends from the offset the box asks for.
        Returns the box's final answer."""
        answer = self.ask("%sfile_put%s|%d|text/html|%s" % (P, name, len(data), override))
        if not answer.startswith(P + "file_receiver_ready"):
            return answer
        offset = int(answer[len(P + "file_receiver_ready"):])
        self.send_raw(data[offset:])
        return self.next_msg(30, "the end of the upload")
