"""Fixtures for tests that use the box's tunnel side: a private network
namespace, the throw-away CA "ca.zup2p", the signalling server, coturn and the
box's tunnel end, each started as a child process and stopped by its fixture.

Children print JSON lines on stdout; JsonProc collects them so a test can wait
for an event with a time limit (never a fixed sleep).
"""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))  # tests/box: the emulator's package zova
import stun  # noqa: E402

PYTHON = "/usr/bin/python3"  # the interpreter that has Debian's gi bindings

# The test network on the namespace's loopback (127.0.0.0/8 is all on lo):
SIGNAL_IP = "127.0.0.2"   # signalling server, port 8888
TURN_IP = "127.0.0.3"     # coturn: STUN and TURN, port 3478
BOX_IP = "127.0.0.4"      # host candidates of the box's tunnel end
PEER_IP = "127.0.0.1"     # the program's side (or the test peer)
# libnice skips loopback interfaces when it enumerates addresses by itself (the
# program's agent does), so the namespace also gets a LAN interface: vt0, one
# end of a veth pair whose other end vt1 only keeps it up (no traffic leaves):
LAN_PEER_IP = "10.201.0.1"
LAN_BOX_IP = "10.201.0.2"
RELAY_USER, RELAY_PASSWORD, RELAY_REALM = "zu001", "relay-secret", "vostrel.test"


def in_private_netns():
    """Re-run this script in a network namespace of its own (as root
    `unshare -n`, else `unshare -rn`) with lo up and the LAN interface vt0
    holding LAN_PEER_IP and LAN_BOX_IP; returns when inside."""
    if os.environ.get("VT_BOXTUNNEL_NETNS") == "1":
        ip = lambda *a: subprocess.run(["ip"] + list(a), check=True)  # noqa: E731
        ip("link", "set", "lo", "up")
        ip("link", "add", "vt0", "type", "veth", "peer", "name", "vt1")
        for a in (LAN_PEER_IP, LAN_BOX_IP):
            ip("addr", "add", a + "/24", "dev", "vt0")
        ip("link", "set", "vt1", "up")
        ip("link", "set", "vt0", "up")
        return
    unshare = shutil.which("unshare")
    if not unshare:
        sys.exit("unshare (util-linux) is missing")
    flags = "-n" if os.geteuid() == 0 else "-rn"
    env = dict(os.environ, VT_BOXTUNNEL_NETNS="1")
    os.execve(unshare, [unshare, flags, sys.executable] + sys.argv, env)


def _die_with_parent():
    """In a child before exec: SIGTERM when the test process is gone, so a
    killed test leaves no server behind (PR_SET_PDEATHSIG)."""
    import ctypes
    import signal
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)


def wait_until(pred, timeout, what, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def make_ca(folder, server_ip=SIGNAL_IP):
    """A throw-away CA, copied to folder/ca.zup2p (what the program trusts for
    the signalling server), and a server certificate for server_ip signed by
    it. Returns (ca.zup2p, certificate, key). The box emulator's own maker."""
    from zova.certs import make_certs
    made = make_certs(folder, [server_ip])
    ca = os.path.join(folder, "ca.zup2p")
    shutil.copyfile(made["ca"], ca)
    return ca, made["cert"], made["key"]


def end_process(proc, grace=3):
    """SIGTERM, then SIGKILL after `grace` seconds; waits for the end."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class JsonProc:
    """A child that prints JSON lines on stdout and reads JSON lines on stdin."""

    def __init__(self, argv, log_path, name):
        self.name = name
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, bufsize=1,
                                     preexec_fn=_die_with_parent)
        self.events = []
        self.eof = False
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                ev = {"event": "stdout", "line": line.rstrip("\n")}
            with self.lock:
                self.events.append(ev)
                self.lock.notify_all()
        with self.lock:
            self.eof = True
            self.lock.notify_all()

    def wait(self, pred, timeout, what=None, start=0):
        """The first event from index `start` on for which pred(event) holds."""
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                for ev in self.events[start:]:
                    if pred(ev):
                        return ev
                left = end - time.monotonic()
                if left <= 0 or self.eof:
                    raise AssertionError("%s: %s waiting for %s; last events: %s" % (
                        self.name, "ended" if self.eof else "timed out",
                        what or "an event", self.events[-8:]))
                self.lock.wait(min(left, 0.2))

    def wait_event(self, name, timeout=20, start=0, **fields):
        return self.wait(lambda e: e.get("event") == name and
                         all(e.get(k) == v for k, v in fields.items()),
                         timeout, name + " " + json.dumps(fields), start)

    def mark(self):
        with self.lock:
            return len(self.events)

    def control(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()

    def control_sync(self, timeout=10, **cmd):
        """Send a control command and wait for its acknowledgement."""
        m = self.mark()
        self.control(**cmd)
        return self.wait(lambda e: e.get("event") == "control_ok", timeout,
                         "control_ok for " + str(cmd.get("cmd")), start=m)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.control(cmd="quit")
                self.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired, ValueError):
                end_process(self.proc)
        self.reader.join(3)
        for pipe in (self.proc.stdin, self.proc.stdout):
            try:
                pipe.close()
            except (OSError, ValueError):
                pass
        self.log.close()


def start_sigserver(folder, cert, key, *extra):
    p = JsonProc([PYTHON, os.path.join(HERE, "sigserver.py"), "--host", SIGNAL_IP,
                  "--port", "8888", "--cert", cert, "--key", key] + list(extra),
                 os.path.join(folder, "sigserver.log"), "sigserver")
    p.wait_event("listening", 10)
    return p


class Turn:
    """Debian's coturn as STUN and TURN on TURN_IP:3478 with a long-term
    credential for the relay user; files in `folder`; loopback peers allowed;
    no TLS, DTLS or CLI. Polled with STUN binding requests until it answers."""

    def __init__(self, folder, ip=TURN_IP, port=3478):
        exe = shutil.which("turnserver") or "/usr/bin/turnserver"
        if not os.path.exists(exe):
            raise AssertionError("coturn's turnserver is not installed")
        self.addr = (ip, port)
        tdir = os.path.join(folder, "turn")
        os.makedirs(tdir, exist_ok=True)
        argv = [exe, "-n", "--listening-ip", ip, "--relay-ip", ip, "--listening-port", str(port),
                "--lt-cred-mech", "--user", "%s:%s" % (RELAY_USER, RELAY_PASSWORD),
                "--realm", RELAY_REALM, "--allow-loopback-peers", "--no-cli", "--no-tls",
                "--no-dtls", "--relay-threads", "1", "--min-port", "49152", "--max-port", "49300",
                "--userdb", os.path.join(tdir, "turndb"), "--pidfile", os.path.join(tdir, "turn.pid"),
                "--log-file", os.path.join(tdir, "turn.log"), "--simple-log", "--no-stdout-log"]
        self.err = open(os.path.join(tdir, "turnserver.stderr"), "w")
        self.proc = subprocess.Popen(argv, stdout=self.err, stderr=self.err, cwd=tdir,
                                     preexec_fn=_die_with_parent)
        try:
            wait_until(lambda: self.proc.poll() is not None or stun.binding(self.addr, 0.2),
                       15, "coturn to answer STUN")
        except AssertionError:
            self.stop()
            raise
        if self.proc.poll() is not None:
            raise AssertionError("turnserver ended at start, see " + tdir)

    def stop(self):
        end_process(self.proc, 5)
        self.err.close()


def free_port(ip):
    s = socket.socket()
    s.bind((ip, 0))
    port = s.getsockname()[1]
    s.close()
    return port
