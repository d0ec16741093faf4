"""Runs one emulated box: `python3 -m zova --dir DIR [--config FILE]`.

DIR receives the box root (root/), its state, certificates (certs/), the FTP
server's files (ftp/), faults.json, transcript.jsonl and, once every service
listens, ready.json with the addresses, ports, accounts and the test CA.
The box ends on SIGTERM/SIGINT, when --parent-pid is gone, or after
--max-seconds (the watchdog of a stuck test).
"""

import argparse
import io
import json
import math
import os
import signal
import ssl
import struct
import subprocess
import sys
import threading
import time
import wave
import zlib

from .certs import make_certs
from .commands import CommandService
from .faults import Faults, Transcript
from .ftpd import FTP_USER, PureFtpd
from .servers import Discovery, HttpService, JsonService
from .tree import BoxTree, STORAGE
from .updates import UpdateServer

DEFAULTS = {
    "device": {"mac": "A1B2C3D4E5F6", "name": "ZovaBox", "room": "ZV000001",
               "fw_version": "ZV-1.2.3", "admin_pwd": "admin-secret", "configured": True,
               "ftp_password": "ftp-secret", "disk_kib": 976762584},
    "users": [{"user_id": "alice", "password": "alice-pass", "email": "alice@example.com"},
              {"user_id": "bob", "password": "bob-pass", "email": "bob@example.com"}],
    "seed": True,
    "services": ["discovery", "json", "ftp", "http"],
    "bind": "0.0.0.0",
    "ip": "",
    "ports": {"discovery": 8877, "answer": 10001, "json": 12345, "ftp": 21, "http": 8080,
              "pasv_first": 30000, "pasv_last": 30099, "update": 80},
    "ftp_bandwidth_kib": 0,
    "rescan_seconds": 0.3,
    # Real media put into the tree at every start-up: box path (below the box
    # root, e.g. "sda1/Ftp/alice/MyFiles/Video/real.mp4") -> local file.
    "media": {},
}


def _mapped(uid):
    """Whether uid exists in this user namespace (not so under unshare -r)."""
    try:
        with open("/proc/self/uid_map") as f:
            for line in f:
                inner, _, count = (int(x) for x in line.split())
                if inner <= uid < inner + count:
                    return True
    except (OSError, ValueError):
        return True
    return False


def _merge(base, extra):
    out = dict(base)
    for k, v in (extra or {}).items():
        out[k] = _merge(base[k], v) if isinstance(v, dict) and isinstance(base.get(k), dict) else v
    return out


def png(width, height, rgb):
    """A real PNG of one colour (what the program's thumbnails decode)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def wav(seconds=1.0, rate=8000):
    """A playable sound: a 440 Hz tone, 8-bit mono."""
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(int(128 + 100 * math.sin(2 * math.pi * 440 * i / rate))
                            for i in range(int(seconds * rate))))
    return buf.getvalue()


def seed(tree):
    """A small household: two users, every category, a trashed file, shares,
    a USB disk, a finished and a paused offline download, a private space."""
    pattern = bytes(range(256)) * 1024   # 256 KiB, every byte value
    a = "%s/Ftp/alice/" % STORAGE
    b = "%s/Ftp/bob/" % STORAGE
    tree.put(a + "MyFiles/Video/clip.mp4", pattern)
    tree.put(a + "MyFiles/Video/Trips/beach.mp4", pattern[:100000])
    tree.put(a + "MyFiles/Video/Trips/2021/hill.mkv", pattern[:5000])
    tree.put(a + "MyFiles/Audio/song.mp3", pattern[:30000])
    tree.put(a + "MyFiles/Audio/tone.wav", wav())
    tree.put(a + "MyFiles/Image/photo.jpg", png(64, 48, (200, 40, 40)))
    tree.put(a + "MyFiles/Image/sky.png", png(48, 64, (40, 90, 220)))
    tree.put(a + "MyFiles/Doc/notes.txt", b"shopping list\n")
    tree.put(a + "MyFiles/Doc/old.txt", b"old\n")
    tree.put(a + "MyFiles/.download/movie.mp4", pattern[:4096])
    tree.put(a + "MyFiles/.download/Series/ep1.mp4", pattern[:4096])
    tree.put(a + "MyFiles/.download/movie.torrent", b"d4:infoe")
    tree.put(b + "MyFiles/Image/cat.jpg", png(32, 32, (240, 180, 20)))
    tree.put(b + "MyFiles/Image/Pets/dog.png", png(32, 32, (120, 80, 40)))
    tree.put(b + "private_file/diary.txt", b"dear diary\n")
    tree.put("sdb1/Photos/usb1.jpg", png(16, 16, (0, 160, 0)))
    tree.put("sdb1/readme.txt", b"usb disk\n")
    st = tree.state
    st["trash"]["alice"] = ["MyFiles/Doc/old.txt"]
    st["shares"]["alice"] = ["MyFiles/Video/Trips"]
    st["shares"]["bob"] = ["MyFiles/Image/cat.jpg", "MyFiles/Image/Pets"]
    st["private"]["bob"] = {"password": "2468"}
    st["tasks"] = [{"id": 1, "user": "alice", "name": "linux.iso", "percent": 50,
                    "status": "Stopped", "size": 8 * 1024 * 1024}]
    st["next_task"] = 2
    tree.save()


def seed_media(tree, media):
    """Copies real media files (made by the tests, e.g. with ffmpeg) into the
    tree, so the player has something that decodes."""
    for box_path, local in sorted(media.items()):
        with open(local, "rb") as f:
            tree.put(box_path, f.read())
    if media:
        tree.save()


class Box:
    def __init__(self, folder, config):
        self.folder = os.path.abspath(folder)
        self.config = config
        self.stopping = threading.Event()
        os.makedirs(self.folder, exist_ok=True)
        self.faults = Faults(os.path.join(self.folder, "faults.json"))
        self.transcript = Transcript(os.path.join(self.folder, "transcript.jsonl"))
        self.device = dict(config["device"])
        self.device["ip"] = config["ip"] or self.device.get("ip", "")
        uid = gid = 65534 if os.geteuid() == 0 and _mapped(65534) else None
        root = os.path.join(self.folder, "root")
        fresh = not os.path.exists(os.path.join(self.folder, "state.json"))
        os.makedirs(root, exist_ok=True)
        self.tree = BoxTree(root, os.path.join(self.folder, "state.json"), uid, gid)
        self.tree.own(root)
        if fresh:
            for u in config["users"]:
                self.tree.add_user(u["user_id"], u["password"], u["email"])
            if config["seed"]:
                seed(self.tree)
                # --- Configured users beyond the household (the login tests'
                # e-mail accounts): each gets a small tree of its own.
                for u in config["users"]:
                    if u["user_id"] not in ("alice", "bob"):
                        home = "%s/Ftp/%s/" % (STORAGE, u["user_id"])
                        self.tree.put(home + "MyFiles/Doc/welcome.txt", b"welcome\n")
                        self.tree.put(home + "MyFiles/Image/first.png", png(16, 16, (40, 90, 220)))
                self.tree.save()
        seed_media(self.tree, config.get("media") or {})
        self.device.update(self.tree.state.get("device", {}))
        self.ftpd = None
        self.service = CommandService(self.tree, self.device, self.faults, self.transcript,
                                      on_services=self._services_changed)

    def _services_changed(self, sv):
        if self.ftpd:
            self.ftpd.set_password(sv["ftp_password"])

    def start(self):
        cfg = self.config
        ports, bind = cfg["ports"], cfg["bind"]
        names = [n for n in ("127.0.0.1", self.device["ip"]) if n]
        self.certs = make_certs(os.path.join(self.folder, "certs"), names)
        server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server_ctx.load_cert_chain(self.certs["cert"], self.certs["key"])
        client_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        # The computer's set-up server shows its own certificate, which the box
        # has no way to know; the answer it carries is public.
        client_ctx.check_hostname = False
        client_ctx.verify_mode = ssl.CERT_NONE
        self.tree.rebuild()
        wanted = cfg["services"]
        threads = []
        if "json" in wanted:
            threads.append(JsonService(self.service, server_ctx, bind, ports["json"]))
        if "discovery" in wanted:
            threads.append(Discovery(self.device, self.faults, self.transcript, bind,
                                     ports["discovery"], ports["answer"], client_ctx))
        if "http" in wanted:
            threads.append(HttpService(self, bind, ports["http"]))
        # The maker's update server, an actor beside the box (opt-in: "update").
        if "update" in wanted:
            threads.append(UpdateServer(os.path.join(self.folder, "updates"), self.faults, self.transcript,
                                        self.stopping, bind, ports["update"]))
        if "ftp" in wanted:
            if self.tree.uid is None:
                raise RuntimeError("the FTP server needs root and a user namespace that maps "
                                   "uid 65534 (not so under unshare -r); run as root, or leave "
                                   "\"ftp\" out of the config's services")
            self.ftpd = PureFtpd(os.path.join(self.folder, "ftp"), self.tree.root,
                                 self.certs["pem"], self.service.services()["ftp_password"],
                                 self.tree.uid, self.tree.gid,
                                 bind, ports["ftp"], (ports["pasv_first"], ports["pasv_last"]),
                                 cfg["ftp_bandwidth_kib"])
            self.ftpd.start()
        for t in threads:
            t.start()
        self.tunnel = None
        if "tunnel" in wanted:
            # The box's end of the tunnel lives in tests/box/tunnel (its own
            # owner): tunnel.start(box) -> an object with stop() and an `info`
            # dict for ready.json; it answers "zuapp_data_cmd" through
            # box.service, the same CommandService as the LAN channel.
            import tunnel
            self.tunnel = tunnel.start(self)
        threading.Thread(target=self._rescan, daemon=True, name="rescan").start()
        threading.Thread(target=self._control, daemon=True, name="control").start()
        ready = {
            "pid": os.getpid(), "dir": self.folder, "root": self.tree.root,
            "ip": self.device["ip"], "bind": bind, "ports": ports,
            "ca": self.certs["ca"], "cert": self.certs["cert"],
            "mac": self.device["mac"], "name": self.device["name"], "room": self.device["room"],
            "admin_pwd": self.device["admin_pwd"],
            "ftp": {"user": FTP_USER, "password": self.service.services()["ftp_password"]},
            "users": cfg["users"], "services": wanted,
            "faults": self.faults.path, "transcript": self.transcript.path,
            "updates": os.path.join(self.folder, "updates"),
        }
        if self.tunnel is not None:
            ready["tunnel"] = getattr(self.tunnel, "info", {})
        tmp = os.path.join(self.folder, "ready.json.tmp")
        with open(tmp, "w") as f:
            json.dump(ready, f, indent=1)
        os.replace(tmp, os.path.join(self.folder, "ready.json"))

    def _rescan(self):
        """file.db follows changes made through FTP (and by hand) as well; the
        FTP server's transfer log goes into the transcript."""
        offset = 0
        while not self.stopping.wait(self.config["rescan_seconds"]):
            try:
                self.tree.rebuild_if_changed()
            except Exception as e:   # a file that vanished mid-walk: next pass
                self.transcript.write("rescan", error=str(e))
            if self.ftpd and os.path.exists(self.ftpd.log):
                with open(self.ftpd.log, "rb") as f:
                    f.seek(offset)
                    data = f.read()
                end = data.rfind(b"\n") + 1
                offset += end
                for line in data[:end].decode("utf-8", "replace").splitlines():
                    self.transcript.write("ftp", transfer=line)

    def _control(self):
        """Commands from the test library: lines in control/ files, one a file."""
        cdir = os.path.join(self.folder, "control")
        os.makedirs(cdir, exist_ok=True)
        while not self.stopping.wait(0.05):
            for name in sorted(os.listdir(cdir)):
                if not name.endswith(".cmd"):
                    continue
                path = os.path.join(cdir, name)
                with open(path) as f:
                    cmd = f.read().strip()
                result = {"ok": True}
                if cmd == "kill-ftp-sessions":
                    result["killed"] = self.ftpd.kill_sessions() if self.ftpd else []
                elif cmd == "ftp-sessions":
                    result["sessions"] = self.ftpd.sessions() if self.ftpd else []
                elif cmd == "rescan":
                    self.tree.rebuild()
                else:
                    result = {"ok": False, "error": "unknown command %r" % cmd}
                tmp = path[:-4] + ".tmp"
                with open(tmp, "w") as f:
                    json.dump(result, f)
                os.replace(tmp, path[:-4] + ".done")
                os.unlink(path)

    def stop(self):
        self.stopping.set()
        if getattr(self, "tunnel", None) is not None:
            self.tunnel.stop()
        if self.ftpd:
            self.ftpd.stop()
        try:
            os.unlink(os.path.join(self.folder, "ready.json"))
        except OSError:
            pass


def main(argv=None):
    ap = argparse.ArgumentParser(prog="zova", description="Runs an emulated Zova box.")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--config", help="JSON file merged over the defaults")
    ap.add_argument("--ip", default="", help="the box's LAN address as it reports it")
    ap.add_argument("--parent-pid", type=int, default=0, help="end when this process ends")
    ap.add_argument("--max-seconds", type=float, default=0, help="end after this long (0: never)")
    args = ap.parse_args(argv)
    cfg = DEFAULTS
    if args.config:
        with open(args.config) as f:
            cfg = _merge(DEFAULTS, json.load(f))
    if args.ip:
        cfg = dict(cfg, ip=args.ip)
    os.umask(0o022)
    box = Box(args.dir, cfg)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    try:
        box.start()
    except Exception as e:
        box.stop()
        with open(os.path.join(box.folder, "failed.txt"), "w") as f:
            f.write("%s\n" % e)
        print("zova: %s" % e, file=sys.stderr)
        return 1
    start = time.monotonic()
    orphaned = False
    while not done.wait(0.5):
        if args.parent_pid:
            try:
                os.kill(args.parent_pid, 0)
            except ProcessLookupError:
                box.transcript.write("box", event="parent gone")
                orphaned = True
                break
        if args.max_seconds and time.monotonic() - start > args.max_seconds:
            box.transcript.write("box", event="watchdog: max seconds passed")
            orphaned = True
            break
    box.stop()
    if orphaned:
        remove_own_network(box.folder)
    return 0


def remove_own_network(folder):
    """Nobody will call stop for a box whose test died: it removes the
    namespaces the test library made for it (named in lab.json) itself."""
    try:
        with open(os.path.join(folder, "lab.json")) as f:
            names = json.load(f).get("made", [])
    except (OSError, ValueError):
        return
    for ns in names:
        subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
