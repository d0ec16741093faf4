"""The test network: network namespaces with the emulated box inside.

    lab = netlab.start(dir, netns="vt-x", app_netns="vt-x-app")   # or app_netns=None
    ... lab.info["box_ip"], lab.info["ca"], lab.fault({...}), lab.transcript() ...
    lab.stop()

The box runs in namespace `netns` and owns the fixed ports there (21, 8080,
8877, 12345).  The program's side is `app_netns` joined to it by a veth link
(app 10.77.0.1, box 10.77.0.2); without `app_netns` both ends of the link lie
in the box's namespace and the program runs there too.  Nothing is set up
outside the namespaces, and they are removed again by stop().  Needs root
(`ip netns`); `boxctl` is the command-line form of this module.
"""

import ctypes
import re
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
APP_IP, BOX_IP, PREFIX = "10.77.0.1", "10.77.0.2", 24
CLONE_NEWNET = 0x40000000
_procs = {}   # boxes started by this process, reaped by stop()


class LabError(RuntimeError):
    pass


def _ip(*args, check=True):
    r = subprocess.run(["ip"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    if check and r.returncode != 0:
        raise LabError("ip %s: %s" % (" ".join(args), r.stderr.strip()))
    return r


def netns_exists(name):
    return os.path.exists("/run/netns/" + name)


def make_network(netns, app_netns=None):
    """Creates the namespaces and the veth link; returns the names created."""
    if os.geteuid() != 0:
        raise LabError("the test network needs root (ip netns)")
    made = []
    try:
        for ns in [netns] + ([app_netns] if app_netns else []):
            if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.-]{0,31}", ns):
                raise LabError("bad namespace name %r" % ns)
            if netns_exists(ns):
                raise LabError("network namespace %s exists already" % ns)
            _ip("netns", "add", ns)
            made.append(ns)
            _ip("-n", ns, "link", "set", "lo", "up")
        other = app_netns or netns
        _ip("link", "add", "vzbox", "netns", netns, "type", "veth",
            "peer", "name", "vzapp", "netns", other)
        _ip("-n", netns, "addr", "add", "%s/%d" % (BOX_IP, PREFIX), "dev", "vzbox")
        _ip("-n", other, "addr", "add", "%s/%d" % (APP_IP, PREFIX), "dev", "vzapp")
        _ip("-n", netns, "link", "set", "vzbox", "up")
        _ip("-n", other, "link", "set", "vzapp", "up")
    except LabError:
        remove_network(made)
        raise
    return made


def remove_network(names):
    for ns in names:
        if netns_exists(ns):
            _ip("netns", "del", ns, check=False)


def enter_netns(name):
    """Moves the calling thread (and the threads it starts later) into a
    namespace, for a test whose client side must run there."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/" + name, os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise LabError("setns %s: %s" % (name, os.strerror(ctypes.get_errno())))
    finally:
        os.close(fd)


class Lab:
    def __init__(self, folder, info):
        self.folder = folder
        self.info = info

    # ----- faults, transcript, control ---------------------------------------
    def fault(self, plan):
        """Replaces the fault plan (see zova/faults.py); {} clears it."""
        tmp = self.info["faults"] + ".tmp"
        with open(tmp, "w") as f:
            json.dump(plan, f)
        os.replace(tmp, self.info["faults"])

    def transcript(self, service=None):
        out = []
        try:
            with open(self.info["transcript"], encoding="utf-8") as f:
                for line in f:
                    if line.strip():
                        rec = json.loads(line)
                        if service is None or rec["service"] == service:
                            out.append(rec)
        except FileNotFoundError:
            pass
        return out

    def control(self, cmd, timeout=10.0):
        cdir = os.path.join(self.folder, "control")
        name = "%d-%d" % (os.getpid(), time.monotonic_ns())
        with open(os.path.join(cdir, name + ".tmp"), "w") as f:
            f.write(cmd)
        os.replace(os.path.join(cdir, name + ".tmp"), os.path.join(cdir, name + ".cmd"))
        done = os.path.join(cdir, name + ".done")
        wait_for(lambda: os.path.exists(done), timeout, "box control %r" % cmd)
        with open(done) as f:
            result = json.load(f)
        os.unlink(done)
        return result

    def path(self, rel):
        """A path of the box's root ("sda1/Ftp/alice/MyFiles/...") on this disk."""
        return os.path.join(self.info["root"], rel)

    def stop(self):
        stop(self.folder)


def wait_for(cond, timeout, what):
    end = time.monotonic() + timeout
    while True:
        v = cond()
        if v:
            return v
        if time.monotonic() > end:
            raise LabError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.02)


def start(folder, netns=None, app_netns=None, config=None, parent_pid=0, max_seconds=900,
          timeout=30.0):
    """Starts a box with its folder; returns a Lab once every service listens.
    With netns=None the box runs in the caller's namespace (the caller made
    one itself, e.g. with `unshare -n`)."""
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    for stale in ("ready.json", "failed.txt"):
        if os.path.exists(os.path.join(folder, stale)):
            os.unlink(os.path.join(folder, stale))
    made = make_network(netns, app_netns) if netns else []
    cfg = dict(config or {})
    if netns:
        cfg.setdefault("ip", BOX_IP)
    cfg_path = os.path.join(folder, "config.json")
    with open(cfg_path, "w") as f:
        json.dump(cfg, f)
    cmd = [PYTHON, "-m", "zova", "--dir", folder, "--config", cfg_path,
           "--max-seconds", str(max_seconds)]
    if parent_pid:
        cmd += ["--parent-pid", str(parent_pid)]
    if netns:
        cmd = ["ip", "netns", "exec", netns] + cmd
    env = dict(os.environ, PYTHONPATH=HERE, PYTHONDONTWRITEBYTECODE="1")
    log = open(os.path.join(folder, "box.log"), "ab")
    proc = subprocess.Popen(cmd, cwd=HERE, env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=log, start_new_session=True)
    log.close()
    _procs[proc.pid] = proc
    lab = {"pid": proc.pid, "netns": netns, "app_netns": app_netns, "made": made}
    with open(os.path.join(folder, "lab.json"), "w") as f:
        json.dump(lab, f)
    ready = os.path.join(folder, "ready.json")
    try:
        wait_for(lambda: os.path.exists(ready) or proc.poll() is not None, timeout,
                 "the box to listen")
        if not os.path.exists(ready):
            why = ""
            if os.path.exists(os.path.join(folder, "failed.txt")):
                with open(os.path.join(folder, "failed.txt")) as f:
                    why = f.read().strip()
            raise LabError("the box did not start: %s (see %s/box.log)" % (why, folder))
    except LabError:
        stop(folder)
        raise
    with open(ready) as f:
        info = json.load(f)
    info.update(netns=netns, app_netns=app_netns or netns if netns else None,
                box_ip=BOX_IP if netns else "127.0.0.1", app_ip=APP_IP if netns else "127.0.0.1")
    with open(os.path.join(folder, "lab-info.json"), "w") as f:
        json.dump(info, f, indent=1)
    return Lab(folder, info)


def attach(folder):
    with open(os.path.join(folder, "lab-info.json")) as f:
        return Lab(os.path.abspath(folder), json.load(f))


def stop(folder, timeout=10.0):
    """Stops the box of a folder and removes the namespaces it was given."""
    try:
        with open(os.path.join(folder, "lab.json")) as f:
            lab = json.load(f)
    except FileNotFoundError:
        return
    pid = lab["pid"]
    try:
        os.killpg(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pid in _procs:
            if _procs[pid].poll() is not None:
                del _procs[pid]
                break
            time.sleep(0.05)
            continue
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
        except ChildProcessError:
            if not os.path.exists("/proc/%d" % pid) or _zombie(pid):
                break
        time.sleep(0.05)
    else:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    _kill_leftover_ftpd(folder)
    remove_network(lab.get("made", []))
    os.unlink(os.path.join(folder, "lab.json"))


def _kill_leftover_ftpd(folder):
    """A box that was killed outright leaves its FTP server behind."""
    try:
        with open(os.path.join(folder, "ftp", "pure-ftpd.pid")) as f:
            pid = int(f.read())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"pure-ftpd" not in f.read():
                return
        os.killpg(pid, signal.SIGKILL)
    except (OSError, ValueError):
        pass


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True
