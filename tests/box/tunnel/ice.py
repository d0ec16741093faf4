"""The ICE side shared by the box's tunnel end and the bare test peer: one
libnice reliable agent (pseudo-TCP over ICE-UDP, one stream, one component),
its candidate line, and a byte pipe over it.

Candidate line (what both ends exchange through signalling):
    "<ufrag> <pwd>|" then " <foundation>,<priority>,<address>,<port>,<type>" for
    every local candidate of component 1; type is host, srflx, prflx or relay.

libnice's Python bindings cannot read NiceCandidate fields reliably, so the
line is built from nice_agent_generate_local_sdp and the peer's line is turned
into SDP text for nice_agent_parse_remote_sdp. Everything runs on the
GMainContext given to Tunnel (the caller iterates it).
"""
import collections

import gi

gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gio, Nice  # noqa: E402

TYPES = ("host", "srflx", "prflx", "relay")
READ_SIZE = 65536
WRITE_SIZE = 65536


def sdp_to_line(sdp):
    """libnice's local SDP -> the candidate line."""
    ufrag = pwd = None
    cands = []
    for raw in sdp.splitlines():
        raw = raw.strip()
        if raw.startswith("a=ice-ufrag:"):
            ufrag = raw[len("a=ice-ufrag:"):]
        elif raw.startswith("a=ice-pwd:"):
            pwd = raw[len("a=ice-pwd:"):]
        elif raw.startswith("a=candidate:"):
            c = parse_sdp_candidate(raw)
            if c and c["component"] == 1 and c["transport"] == "UDP":
                cands.append(c)
    if not ufrag or not pwd or not cands:
        return None
    return "%s %s|" % (ufrag, pwd) + "".join(
        " %s,%u,%s,%u,%s" % (c["foundation"], c["priority"], c["addr"], c["port"], c["type"])
        for c in cands)


def parse_sdp_candidate(raw):
    """'a=candidate:F C UDP P ADDR PORT typ T ...' -> dict, or None."""
    f = raw[len("a=candidate:"):].split()
    if len(f) < 8 or f[6] != "typ":
        return None
    try:
        return {"foundation": f[0], "component": int(f[1]), "transport": f[2].upper(),
                "priority": int(f[3]), "addr": f[4], "port": int(f[5]), "type": f[7]}
    except ValueError:
        return None


class LineError(ValueError):
    pass


def parse_line(line):
    """The peer's candidate line -> (ufrag, pwd, [candidate dicts]).
    Raises LineError for a malformed line."""
    parts = line.split("|")
    if len(parts) < 2:
        raise LineError("line must have at least ufrag, password, and one candidate")
    cred = parts[0].split()
    if len(cred) < 2:
        raise LineError("no ufrag or password")
    cands = []
    for tok in parts[1].split():
        f = tok.split(",", 4)
        if len(f) != 5 or f[4] not in TYPES:
            raise LineError("bad candidate " + tok)
        try:
            prio, port = int(f[1]), int(f[3])
        except ValueError:
            raise LineError("bad number in " + tok)
        if not 0 < port < 65536 or not Nice.Address().set_from_string(f[2]):
            raise LineError("bad address in " + tok)
        cands.append({"foundation": f[0][:32], "priority": prio, "addr": f[2], "port": port,
                      "type": f[4]})
    if not cands:
        raise LineError("line must have at least ufrag, password, and one candidate")
    return cred[0], cred[1], cands


def line_to_sdp(ufrag, pwd, cands):
    out = ["m=- 0 ICE/SDP", "c=IN IP4 0.0.0.0", "a=ice-ufrag:" + ufrag, "a=ice-pwd:" + pwd]
    for c in cands:
        out.append("a=candidate:%s 1 UDP %u %s %u typ %s" % (
            c["foundation"], c["priority"], c["addr"], c["port"], c["type"]))
    return "\n".join(out) + "\n"


class Tunnel:
    """One reliable agent. Callbacks (all on the context):
      on_line(line)         the local candidate line is ready
      on_state(name)        component 1 state nick (connecting, ready, failed...), or
                            "eof" when the peer closed its end of the stream
      on_pair(local, remote) the selected pair, each "type addr:port"
      on_data(bytes)        bytes from the peer, in order, any chunking
      on_drain()            the send queue fell below LOW_WATER
    """
    LOW_WATER = 256 * 1024

    def __init__(self, ctx, controlling, local_ips=(), stun=None, turn=None, force_relay=False,
                 on_line=None, on_state=None, on_pair=None, on_data=None, on_drain=None):
        self.ctx = ctx
        self.cb_line, self.cb_state, self.cb_pair = on_line, on_state, on_pair
        self.cb_data, self.cb_drain = on_data, on_drain
        self.out = collections.deque()  # queued pieces of at most WRITE_SIZE bytes
        self.out_bytes = 0
        self.waiting = None  # pollable source while the agent can take nothing
        self.pumping = False
        self.closed = False
        self.state = "disconnected"
        a = self.agent = Nice.Agent.new_reliable(ctx, Nice.Compatibility.RFC5245)
        a.set_property("controlling-mode", bool(controlling))
        a.set_property("ice-tcp", False)
        a.set_property("upnp", False)
        if force_relay:
            a.set_property("force-relay", True)
        if stun:
            a.set_property("stun-server", stun[0])
            a.set_property("stun-server-port", stun[1])
        for ip in local_ips:
            ad = Nice.Address()
            if not ad.set_from_string(ip):
                raise ValueError("bad local address " + ip)
            a.add_local_address(ad)
        self.stream = a.add_stream(1)
        if not self.stream:
            raise RuntimeError("failed to add a stream")
        if turn:
            a.set_relay_info(self.stream, 1, turn[0], turn[1], turn[2], turn[3], Nice.RelayType.UDP)
        a.connect("candidate-gathering-done", self._gathered)
        a.connect("component-state-changed", self._state_changed)
        a.connect("new-selected-pair-full", self._pair)
        # The I/O stream also drives reception: without a reader libnice
        # would not receive at all (no recv callback is attached).
        self.io = a.get_io_stream(self.stream, 1)
        self.ins = self.io.get_input_stream()
        self.outs = self.io.get_output_stream()
        self.cancel = Gio.Cancellable()
        self.ins.read_bytes_async(READ_SIZE, GLib.PRIORITY_DEFAULT, self.cancel, self._read)
        if not a.gather_candidates(self.stream):
            raise RuntimeError("failed to start candidate gathering")

    # --- signalling side ----------------------------------------------------
    def _gathered(self, agent, stream):
        line = sdp_to_line(agent.generate_local_sdp())
        if self.cb_line:
            self.cb_line(line)

    def set_remote_line(self, line):
        """Parse and apply the peer's line; raises LineError when malformed."""
        ufrag, pwd, cands = parse_line(line)
        n = self.agent.parse_remote_sdp(line_to_sdp(ufrag, pwd, cands))
        if n <= 0:
            raise LineError("the agent took no candidate")
        return n

    def _state_changed(self, agent, stream, comp, state):
        if comp != 1:
            return
        self.state = Nice.ComponentState(state).value_nick
        if self.cb_state:
            self.cb_state(self.state)
        if self.state == "ready":
            self._pump()

    def _pair(self, agent, stream, comp, lc, rc):
        def describe(c):
            p = parse_sdp_candidate(agent.generate_local_candidate_sdp(c))
            return "%s %s:%u" % (p["type"], p["addr"], p["port"]) if p else "?"
        if self.cb_pair and comp == 1:
            self.cb_pair(describe(lc), describe(rc))

    # --- the byte pipe ------------------------------------------------------
    def _read(self, ins, res):
        try:
            data = ins.read_bytes_finish(res).get_data()
        except GLib.Error as e:
            if not self.closed:
                GLib.timeout_add(50, self._rearm)
            return
        if self.closed:
            return
        if data and self.cb_data:
            self.cb_data(data)
        if self.closed:
            return
        if data:
            self.ins.read_bytes_async(READ_SIZE, GLib.PRIORITY_DEFAULT, self.cancel, self._read)
        elif self.state in ("connected", "ready"):
            # the peer closed its end of the reliable stream: nothing more comes
            self.state = "eof"
            if self.cb_state:
                self.cb_state("eof")
        else:
            GLib.timeout_add(50, self._rearm)

    def _rearm(self):
        if not self.closed:
            self.ins.read_bytes_async(READ_SIZE, GLib.PRIORITY_DEFAULT, self.cancel, self._read)
        return False

    def send(self, data):
        """Queue bytes; they go out in order as the agent takes them."""
        if self.closed or not data:
            return
        view = memoryview(data)
        # queued in pieces, so a partial write never copies more than one
        for i in range(0, len(view), WRITE_SIZE):
            self.out.append(bytes(view[i:i + WRITE_SIZE]))
        self.out_bytes += len(data)
        if self.waiting is None and not self.pumping:
            self._pump()

    def queued(self):
        return self.out_bytes

    def discard_queued(self):
        """Forget bytes the agent has not taken yet (file data of a transfer
        that was stopped)."""
        self.out, self.out_bytes = collections.deque(), 0

    def _pump(self, *unused):
        self.waiting = None
        if self.closed or self.state != "ready":
            return False
        self.pumping = True
        try:
            return self._pump_locked()
        finally:
            self.pumping = False

    def _pump_locked(self):
        while self.out:
            head = self.out[0]
            try:
                n = self.outs.write_nonblocking(head, None)
            except GLib.Error as e:
                if e.matches(Gio.io_error_quark(), Gio.IOErrorEnum.WOULD_BLOCK):
                    n = 0
                else:
                    return False
            if n <= 0:
                src = self.outs.create_source(None)
                src.set_callback(self._pump)
                src.attach(self.ctx)
                self.waiting = src
                return False
            self.out_bytes -= n
            if n < len(head):
                self.out[0] = head[n:]
            else:
                self.out.popleft()
            if self.out_bytes < self.LOW_WATER and self.cb_drain:
                self.cb_drain()
        return False

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.cancel.cancel()
        if self.waiting is not None:
            self.waiting.destroy()
            self.waiting = None
        self.out, self.out_bytes = collections.deque(), 0
        try:
            self.agent.remove_stream(self.stream)
            # releases the TURN allocations too (their refreshes end)
            self.agent.close_async(lambda *unused: None)
        except Exception:
            pass
