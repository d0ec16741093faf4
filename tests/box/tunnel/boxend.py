#!/usr/bin/python3
"""The box's end of the tunnel: meets the program in a room of the signalling
server, answers with a libnice reliable agent on the controlled side, and
speaks the box's side of the tunnel protocol (boxproto.py) over the file tree
of the emulator. It links nothing of the program.

Prints one JSON line per event on stdout (the first is "ready" with every
address it uses) and takes JSON control lines on stdin. README.md lists both.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gi.repository import GLib  # noqa: E402

import boxproto  # noqa: E402
import ice  # noqa: E402
from sigclient import SignalClient  # noqa: E402


def guarded(fn):
    """A callback of the main loop that reports an exception as an "error"
    event and carries on, so one bad input never stops the box end."""
    def run(*args):
        try:
            return fn(*args)
        except Exception:
            emit("error", reason=traceback.format_exc(limit=4))
            return True
    return run


def emit(event, **fields):
    fields["event"] = event
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def hostport(text, default_port):
    host, _, port = text.rpartition(":")
    if not host:
        return text, default_port
    return host, int(port)


def read_box_ready(box_dir, timeout=30):
    """ready.json of an emulated box (tests/box/zova), waiting until it exists."""
    path = os.path.join(box_dir, "ready.json")
    end = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise SystemExit("boxend: no %s after %d s" % (path, timeout))
        time.sleep(0.05)
    with open(path) as f:
        return json.load(f)


def json_forwarder(host, port, cafile):
    """Device JSON answered by the emulated box's own command service (its TLS
    JSON port), so the tunnel and the LAN see one file tree and one state.
    One request per connection, as on the LAN; the wait runs on a thread and
    the answer comes back through the main loop."""
    ctx = ssl.create_default_context(cafile=cafile)

    def ask(text):
        try:
            with socket.create_connection((host, port), timeout=60) as raw:
                with ctx.wrap_socket(raw, server_hostname=host) as c:
                    c.sendall(text.encode("utf-8"))
                    data = b""
                    while True:
                        chunk = c.recv(65536)
                        if not chunk:
                            break
                        data += chunk
            return data.decode("utf-8", "replace") or None
        except (OSError, ssl.SSLError) as e:
            emit("device_error", reason=str(e))
            return None

    def device(text, user, done):
        def work():
            reply = ask(text)
            GLib.idle_add(lambda: done(reply) and False)
        threading.Thread(target=work, daemon=True).start()
    return device


class BoxEnd:
    def __init__(self, o):
        self.o = o
        self.ctx = GLib.MainContext.default()
        self.loop = GLib.MainLoop.new(self.ctx, False)
        self.accounts = {}
        self.device = None
        if o.box_dir:
            ready = read_box_ready(o.box_dir)
            o.tree = o.tree or ready["root"]
            o.room = o.room or ready["room"]
            for u in ready["users"]:
                self.accounts[u["user_id"]] = (u["password"], u["email"])
            if not o.fixed_json:
                host = ready.get("ip") or "127.0.0.1"
                self.device = json_forwarder(host, ready["ports"]["json"], ready["ca"])
        if not o.tree or not o.room:
            raise SystemExit("boxend: --tree and --room (or --box-dir) are needed")
        self.tree = boxproto.BoxTree(o.tree, o.storage)
        for a in o.account:
            user, pw, email = (a.split(":", 2) + ["", ""])[:3]
            self.accounts[user] = (pw, email)
            os.makedirs(os.path.join(self.tree.user_dir(user), "MyFiles"), exist_ok=True)
        self.script = {"silent": o.silent, "drop_pongs": o.drop_pongs, "greeting": not o.no_greeting,
                       "after_data": "", "list_inline_max": o.list_inline_max,
                       "list_folder": o.list_folder}
        self.sig = None
        self.tunnel = None
        self.session = None
        self.remote_line = None
        self.local_line = None
        self.tunnels = 0

    # --- signalling -----------------------------------------------------------
    def connect_signal(self):
        host, port = hostport(self.o.signal, 8888)
        try:
            self.sig = SignalClient(host, port, self.o.ca, self.on_signal, self.on_signal_closed,
                                    keepalive=self.o.keepalive)
            emit("signal_connected", server="%s:%d" % (host, port))
        except Exception as e:
            emit("signal_error", reason=str(e))
            GLib.timeout_add(1000, lambda: self.connect_signal() and False)
        return False

    def on_signal_closed(self):
        emit("signal_closed")
        self.sig = None
        GLib.timeout_add(1000, lambda: self.connect_signal() and False)

    @guarded
    def on_signal(self, text):
        emit("signal_text", text=text[:300])
        if text == "HELLO":
            self.sig.send("ROOM " + self.o.room)
        elif text in ("JOINED", "JOIN"):
            self.remote_line = None  # a line of an earlier round is stale
            self.new_tunnel()
        elif text == "FULL":
            GLib.timeout_add(2000, lambda: self.sig and self.sig.send("ROOM " + self.o.room) and False)
        elif text in ("CREATED", "ROOM_PEER_LEFT", "ZU_KEEPALIVE") or text.startswith("ERROR"):
            pass
        else:
            try:
                msg = json.loads(text)
            except ValueError:
                return emit("signal_ignored", reason="not JSON")
            if not isinstance(msg, dict) or not isinstance(msg.get("sdp"), str):
                return emit("signal_ignored", reason="no sdp string")
            self.remote_line = msg["sdp"]
            emit("remote_line", line=self.remote_line)
            if self.tunnel is None:
                self.new_tunnel()
            elif self.local_line:
                self.apply_remote()

    # --- the agent --------------------------------------------------------------
    def new_tunnel(self):
        self.close_tunnel("new room peer")
        self.tunnels += 1
        self.local_line = None
        o = self.o
        stun = hostport(o.stun, 3478) if o.stun else None
        turn = None
        if o.turn:
            th, tp = hostport(o.turn, 3478)
            turn = (th, tp, o.relay_user, o.relay_password)
        self.tunnel = ice.Tunnel(self.ctx, False, o.local_address, stun, turn, o.force_relay,
                                 on_line=self.on_local_line, on_state=self.on_state,
                                 on_pair=self.on_pair, on_data=self.on_data,
                                 on_drain=self.on_drain)
        self.session = boxproto.BoxSession(self.tunnel, self.tree, self.accounts,
                                           emit, device=self.device, state_file=o.state_file)
        self.session.script = self.script  # scripted faults outlive one tunnel
        emit("agent_started", tunnel=self.tunnels)

    @guarded
    def on_local_line(self, line):
        if not line:
            emit("agent_error", reason="no local candidates")
            return self.close_tunnel("no candidates")
        self.local_line = line
        emit("local_line", line=line)
        if self.sig:
            self.sig.send("ROOM_PEER_MSG " + json.dumps({"type": "offer", "sdp": line},
                                                        separators=(",", ":")))
        if self.remote_line:
            self.apply_remote()

    def apply_remote(self):
        line, self.remote_line = self.remote_line, None
        try:
            n = self.tunnel.set_remote_line(line)
            emit("remote_applied", candidates=n)
        except ice.LineError as e:
            emit("remote_refused", reason=str(e))
            self.close_tunnel("malformed remote line")

    @guarded
    def on_state(self, state):
        emit("state", state=state, tunnel=self.tunnels)
        if state == "ready":
            emit("tunnel_ready", tunnel=self.tunnels)
            self.session.on_ready()
        elif state == "failed":
            self.close_tunnel("failed")
        elif state == "eof":
            self.close_tunnel("peer closed the stream")

    def on_pair(self, local, remote):
        emit("pair", local=local, remote=remote)

    @guarded
    def on_data(self, data):
        self.session.feed(data)

    @guarded
    def on_drain(self):
        if self.session:
            self.session.pump()

    def close_tunnel(self, why):
        if self.tunnel:
            self.session.close()
            self.tunnel.close()
            emit("tunnel_closed", reason=why, tunnel=self.tunnels)
        self.tunnel = self.session = None

    # --- control ---------------------------------------------------------------
    @guarded
    def on_stdin(self, fd, cond):
        line = sys.stdin.readline()
        if not line:
            self.loop.quit()
            return False
        try:
            c = json.loads(line)
        except ValueError:
            emit("control_error", line=line.strip())
            return True
        cmd = c.get("cmd")
        ok = True
        if cmd == "quit":
            self.loop.quit()
            return False
        elif cmd == "set" and c.get("key") in self.script:
            self.script[c["key"]] = c["value"]
        elif cmd == "drop_tunnel":
            self.close_tunnel("dropped by control")
        elif self.session:
            ok = self.session.control(c)
        else:
            ok = False
        emit("control_ok" if ok else "control_error", cmd=cmd)
        return True

    def run(self):
        o = self.o
        emit("ready", pid=os.getpid(), signal=o.signal, room=o.room, ca=o.ca,
             local_addresses=o.local_address, stun=o.stun, turn=o.turn,
             force_relay=o.force_relay, tree=self.tree.root,
             users={u: self.tree.box_path(self.tree.user_dir(u)) for u in self.accounts},
             device_json="box" if self.device else "fixed")
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                          self.on_stdin)
        self.connect_signal()
        self.loop.run()
        self.close_tunnel("quit")
        if self.sig:
            self.sig.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--signal", default="127.0.0.2:8888", help="signalling server host:port")
    ap.add_argument("--ca", required=True, help="CA file of the signalling server (ca.zup2p)")
    ap.add_argument("--room", default="", help="room id of the box")
    ap.add_argument("--stun", default="", help="STUN server host:port")
    ap.add_argument("--turn", default="", help="TURN relay host:port (UDP)")
    ap.add_argument("--relay-user", default="zu001")
    ap.add_argument("--relay-password", default="")
    ap.add_argument("--force-relay", action="store_true", help="relayed candidates only")
    ap.add_argument("--local-address", action="append", default=[],
                    help="host candidate address (repeatable); default: libnice's own choice")
    ap.add_argument("--tree", default="", help="the box's file tree; stands for /mnt")
    ap.add_argument("--box-dir", default="",
                    help="folder of a running emulated box (tests/box/zova): its tree, "
                         "users and room, and its JSON service for device JSON")
    ap.add_argument("--storage", default="sda1")
    ap.add_argument("--account", action="append", default=[], help="user:password:email")
    ap.add_argument("--state-file", default="", help="where partial uploads are remembered")
    ap.add_argument("--keepalive", type=int, default=10, help="seconds between ZU_KEEPALIVE")
    ap.add_argument("--fixed-json", action="store_true",
                    help="answer device JSON from the small fixed set even with --box-dir")
    ap.add_argument("--silent", action="store_true", help="drop everything inside the tunnel")
    ap.add_argument("--drop-pongs", type=int, default=0, help="leave N pings unanswered (-1: all)")
    ap.add_argument("--no-greeting", action="store_true",
                    help="do not send zup2p_cmd_please_login when the tunnel is ready")
    ap.add_argument("--list-inline-max", type=int, default=8000)
    ap.add_argument("--list-folder", default="MyFiles")
    o = ap.parse_args()
    BoxEnd(o).run()


if __name__ == "__main__":
    main()
