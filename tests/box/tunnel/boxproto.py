"""What the box speaks inside the tunnel, without any ICE: a session that is
fed the bytes that came out of the reliable agent and writes its answers
through a link (an object with send(bytes) and queued() -> int).

The reliable agent is a byte stream, not a message stream: incoming bytes go
into a carry-over buffer; while a file is being received exactly the remaining
file bytes are file data (a "zup2p_cmd_file_terminate" with its NUL inside them
ends the transfer: that is how the program's sender stops early); everything
else is split at NULs into messages. Every message the box sends carries its
NUL. See README.md for the full list.
"""
import base64
import json
import os

P = "zup2p_cmd_"
APP = "zuapp_data_cmd"
TERMINATE = b"zup2p_cmd_file_terminate\0"
CHUNK = 64 * 1024
HIGH_WATER = 1024 * 1024
MIME = "application/octet-stream"


class BoxTree:
    """The box's file tree: `root` stands for the box's "/mnt"; users' folders
    are <root>/<storage>/Ftp/<user>, databases <root>/<storage>/Ftp/DB/<user>."""

    def __init__(self, root, storage="sda1"):
        self.root = os.path.realpath(root)
        self.storage = storage

    def user_dir(self, user):
        return os.path.join(self.root, self.storage, "Ftp", user)

    def box_path(self, local):
        """Local path -> the box's own absolute form ("/mnt/...")."""
        return "/mnt/" + os.path.relpath(local, self.root).replace(os.sep, "/")

    def resolve(self, path, user):
        """A path of the program -> a local path inside the tree, or None.
        "/mnt/..." and other absolute paths start at the tree root, relative
        ones at the user's folder; ".." may move about but never leave the tree."""
        p = path.replace("\\", "/")
        if not p or "\0" in p:
            return None
        if p == "/mnt" or p.startswith("/mnt/"):
            p = p[4:] or "/"
        base = self.root if p.startswith("/") else self.user_dir(user)
        full = os.path.realpath(os.path.join(base, p.lstrip("/")))
        if full != self.root and not full.startswith(self.root + os.sep):
            return None
        return full


def list_dir(folder):
    """"name,size,A|..." for the regular files of a folder, final bar removed."""
    items = []
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return None
    for n in names:
        f = os.path.join(folder, n)
        if os.path.isfile(f):
            items.append("%s,%d,A" % (n, os.path.getsize(f)))
    return "|".join(items)


def fallback_device_reply(request, user, tree):
    """A small fixed set of device JSON answers, used when the emulator's
    command logic is not there."""
    try:
        req = json.loads(request)
        key = next(iter(req)) if isinstance(req, dict) and req else None
    except ValueError:
        key = None
    if key is None:
        return None
    if key == "get_user_db_dir":
        return {"get_user_db_dir": "success", "user_db_dir": "/mnt/%s/Ftp/DB/%s" % (tree.storage, user)}
    if key == "idevice_key_get_status":
        return {"hdd_status": "success", "fw_version": "1.0.0", "device_name": "Zova",
                "encrypt_space_status": 0, "user_authority": "pass"}
    return {key: "success"}


class BoxSession:
    def __init__(self, link, tree, accounts, emit, script=None, device=None, state_file=None):
        """accounts: {user: (password, email)}; emit(event, **fields) reports;
        device(text, user, done) answers device JSON by calling done(reply
        text or None) on the main loop, now or later."""
        self.link, self.tree, self.accounts, self.emit = link, tree, accounts, emit
        self.device = device
        self.script = {"silent": False, "drop_pongs": 0, "greeting": True, "after_data": "",
                       "list_inline_max": 8000, "list_folder": "MyFiles"}
        self.script.update(script or {})
        self.state_file = state_file
        self.partials = set()
        if state_file and os.path.exists(state_file):
            with open(state_file) as f:
                self.partials = set(json.load(f))
        self.buf = b""
        self.user = None
        self.recv = None    # {"file", "path", "left", "size"} while receiving
        self.send = None    # {"file", "path", "left"} while sending
        self.offer = None   # {"path", "size"} put offer waiting for an answer
        self.held = []      # messages said while a file was being sent
        self.pumping = False
        self.closed = False

    # --- output ----------------------------------------------------------------
    def say(self, text):
        if self.script["silent"]:
            return
        if self.send or self.offer:
            # From an offer on the program takes the bytes that follow as
            # file data: a message (a device answer that comes later, a
            # pong) goes once the offer is answered without a send, or
            # after the file's last byte or its terminate answer.
            self.emit("held", text=text[:200])
            self.held.append(text)
            return
        self._say_now(text)

    def _say_now(self, text):
        self.emit("sent", text=text[:200])
        self.link.send(text.encode() + b"\0")

    def _release_held(self):
        held, self.held = self.held, []
        for text in held:
            self._say_now(text)

    def raw(self, data):
        self.emit("sent_raw", length=len(data))
        self.link.send(data)

    def on_ready(self):
        if self.script["greeting"]:
            self.say(P + "please_login")

    # --- input -----------------------------------------------------------------
    def feed(self, data):
        if self.script["silent"]:
            self.emit("dropped", length=len(data))
            return
        self.buf += data
        while self.buf:
            if self.recv:
                if not self._take_file_bytes():
                    return
                continue
            nul = self.buf.find(b"\0")
            if nul < 0:
                if len(self.buf) > 1 << 20:
                    self.emit("error", reason="1 MiB without a NUL, dropped")
                    self.buf = b""
                return
            msg, self.buf = self.buf[:nul], self.buf[nul + 1:]
            self.on_message(msg.decode("utf-8", "replace"))

    def _take_file_bytes(self):
        """Moves received file bytes from the buffer into the file. A
        terminate that begins inside the remaining file bytes ends the
        transfer there. While more file bytes are due, a tail that may be
        the start of a terminate is held back until the next bytes show."""
        r, buf = self.recv, self.buf
        stop = buf.find(TERMINATE, 0, r["left"] + len(TERMINATE) - 1)
        if stop >= 0:
            self._write_file(buf[:stop])
            self.buf = buf[stop + len(TERMINATE):]
            self._end_receive(False)
            self.emit("recv", text=P + "file_terminate")
            self.say(P + "file_terminate")
            return True
        n = min(len(buf), r["left"])
        if n < r["left"]:
            for k in range(min(len(TERMINATE) - 1, n), 0, -1):
                if buf.endswith(TERMINATE[:k]):
                    n -= k
                    break
        self._write_file(buf[:n])
        self.buf = buf[n:]
        if r["left"] == 0:
            self._end_receive(True)
            self.say(P + "file_success")
            return True
        return False  # wait for more bytes

    def _write_file(self, data):
        if data:
            self.recv["file"].write(data)
            self.recv["left"] -= len(data)

    def on_message(self, m):
        if m == P + "ping":
            if self.script["drop_pongs"]:
                if self.script["drop_pongs"] > 0:
                    self.script["drop_pongs"] -= 1
                self.emit("pong_dropped")
            else:
                self.say(P + "pong")
            return
        if m == P + "pong":
            return
        if m.startswith(P + "login"):
            return self.login(m[len(P + "login"):])
        self.emit("recv", text=m[:200])
        if self.user is None:
            self.say(P + "please_login")
            return
        if m.startswith(APP):
            return self.device_json(m[len(APP):])
        handlers = [  # longest names first where one is a prefix of another
            ("file_get", self.file_get), ("file_put", self.file_put),
            ("file_receiver_ready", self.receiver_ready),
            ("file_terminate", self.terminate), ("file_success", self.peer_result),
            ("file_already_exists", self.peer_result), ("file_error", self.peer_result),
            ("file_not_exists", self.peer_result),
            ("file_info", self.file_info), ("file_del_remote", self.file_del),
            ("file_create_remote_dir", self.file_mkdir), ("file_rename", self.file_rename),
            ("file_list", self.file_list)]
        for name, fn in handlers:
            if m.startswith(P + name):
                return fn(m[len(P + name):], m)
        self.emit("unknown", text=m[:200])

    # --- login and device JSON --------------------------------------------------
    def login(self, rest):
        fields = rest.split("|")
        user = fields[0]
        ok = len(fields) >= 2 and user in self.accounts and self.accounts[user][0] == fields[1]
        self.emit("login", user=user, ok=ok)  # the password is never reported
        if ok:
            self.user = user
            self.say(P + "login_success")
        else:
            self.say(P + "login_fail")

    def device_json(self, text):
        """Device JSON goes to the box's command logic when there is one
        (it may answer later, from another thread via the main loop), else
        to the small fixed set."""
        text = text.rstrip("\0")
        try:
            req = json.loads(text)
        except ValueError:
            req = None
        if isinstance(req, dict) and "user_id" in req and req["user_id"] != self.user:
            # the tunnel's login decides whose files these are
            self.emit("device_refused", reason="user_id is not the signed-in user")
            return
        if self.device:
            self.device(text, self.user, self._device_reply)
            return
        reply = fallback_device_reply(text, self.user, self.tree)
        self._device_reply(json.dumps(reply, indent=1) if reply is not None else None)

    def _device_reply(self, reply):
        if self.closed:
            return
        if reply is None:
            self.emit("device_silent")
            return
        self.say(APP + reply)

    # --- files: the box sends -------------------------------------------------
    def file_get(self, path, m):
        if self.send:
            # the program should have asked for a terminate first; end the
            # running send so the two files never mix in the stream
            self.emit("error", reason="file get while a file is being sent")
            if hasattr(self.link, "discard_queued"):
                self.link.discard_queued()
            self._end_send("replaced")
        # a new get ends an offer the program left unanswered
        self.offer = None
        self._release_held()
        local = self.tree.resolve(path, self.user)
        if not local or not os.path.isfile(local):
            self.say(P + "file_not_exists" + path)
            return
        # An empty file is offered with size 0, as the box does; the
        # receiver answers at once (no bytes, no receiver_ready).
        self.offer_file(local, os.path.basename(local))

    def offer_file(self, local, name):
        size = os.path.getsize(local)
        self.say("%sfile_put%s|%d|%s|%s" % (P, name, size, MIME, "bFileOverride"))
        self.offer = {"path": local, "size": size}

    def receiver_ready(self, rest, m):
        if not self.offer:
            self.emit("error", reason="receiver_ready without an offer")
            return
        try:
            offset = int(rest)
        except ValueError:
            self.emit("error", reason="bad offset " + rest)
            self.offer = None
            self._release_held()
            return
        o, self.offer = self.offer, None
        if offset >= o["size"] or offset < 0:
            self.say(P + "file_terminate")
            self._release_held()
            return
        f = open(o["path"], "rb")
        f.seek(offset)
        self.send = {"file": f, "path": o["path"], "left": o["size"] - offset,
                     "offset": offset, "size": o["size"]}
        self.emit("send_start", path=self.tree.box_path(o["path"]), offset=offset)
        self.pump()

    def pump(self):
        """Called after each send and whenever the link drains."""
        if self.pumping:  # link.send() may call back here through the drain
            return
        self.pumping = True
        try:
            self._pump()
        finally:
            self.pumping = False

    def _pump(self):
        s = self.send
        while s and self.send is s and self.link.queued() < HIGH_WATER:
            data = s["file"].read(min(CHUNK, s["left"]))
            if not data:  # the file shrank underneath: stop early
                self._end_send("short")
                self.say(P + "file_terminate")
                self._release_held()
                return
            s["left"] -= len(data)
            if s["left"] == 0:
                self._end_send("done")
                tail = self.script["after_data"]
                if tail:  # the next message in the same write as the last bytes
                    self.script["after_data"] = ""
                    self.emit("sent", text=tail[:200], joined=True)
                    data += tail.encode() + b"\0"
                self.link.send(data)
                self._release_held()
                return
            self.link.send(data)

    def _end_send(self, how):
        s, self.send = self.send, None
        s["file"].close()
        self.emit("send_end", path=self.tree.box_path(s["path"]), how=how,
                  sent=s["size"] - s["offset"] - s["left"] if how != "terminated" else None)

    def terminate(self, rest, m):
        if rest:
            return self.emit("unknown", text=m)
        if self.send:
            if hasattr(self.link, "discard_queued"):
                self.link.discard_queued()
            self._end_send("terminated")
        self.offer = None
        self.say(P + "file_terminate")
        self._release_held()

    def peer_result(self, rest, m):
        self.offer = None
        self.emit("peer_result", text=m)
        self._release_held()

    # --- files: the box receives ------------------------------------------------
    def file_put(self, rest, m):
        f = rest.split("|")
        if len(f) < 4 or not f[0]:
            self.emit("error", reason="malformed put offer")
            self.say(P + "file_error")
            return
        try:
            size = int(f[1])
        except ValueError:
            self.say(P + "file_error")
            return
        local = self.tree.resolve(f[0], self.user)
        if not local or size <= 0 or os.path.isdir(local):
            self.say(P + "file_error")
            return
        have = os.path.getsize(local) if os.path.isfile(local) else -1
        partial = local in self.partials and have >= 0
        if partial and have < size:
            offset, mode = have, "ab"       # an upload that stopped early
        elif partial and have == size:
            self._unmark(local)
            self.say(P + "file_success")
            return
        elif have < 0 or f[3] == "bFileOverride":
            offset, mode = 0, "wb"          # new, or replaced on request
        elif have == size:
            self.say(P + "file_success")
            return
        else:
            self.say("%sfile_already_exists%d" % (P, have))
            return
        try:
            os.makedirs(os.path.dirname(local), exist_ok=True)
            fh = open(local, mode)
        except OSError:
            self.say(P + "file_error")
            return
        self._mark(local)
        self.recv = {"file": fh, "path": local, "left": size - offset, "size": size}
        self.emit("recv_start", path=self.tree.box_path(local), offset=offset)
        self.say("%sfile_receiver_ready%d" % (P, offset))

    def _end_receive(self, complete):
        r, self.recv = self.recv, None
        r["file"].close()
        if complete:
            self._unmark(r["path"])
        self.emit("recv_end", path=self.tree.box_path(r["path"]), complete=complete,
                  size=os.path.getsize(r["path"]))

    def _mark(self, path):
        self.partials.add(path)
        self._save()

    def _unmark(self, path):
        self.partials.discard(path)
        self._save()

    def _save(self):
        if self.state_file:
            with open(self.state_file, "w") as f:
                json.dump(sorted(self.partials), f)

    # --- small file requests ----------------------------------------------------
    def file_info(self, path, m):
        local = self.tree.resolve(path, self.user)
        size = os.path.getsize(local) if local and os.path.isfile(local) else 0
        self.say("%sfile_info_reply|%s|%d" % (P, path, size))

    def file_del(self, path, m):
        local = self.tree.resolve(path, self.user)
        ok = 0
        if local and os.path.isfile(local):
            try:
                os.remove(local)
                ok = 1
            except OSError:
                pass
        self.say("%sfile_del_remote_reply|%s|%d" % (P, path, ok))

    def file_mkdir(self, path, m):
        local = self.tree.resolve(path, self.user)
        ok = 0
        if local and path:
            try:
                os.makedirs(local, exist_ok=True)
                ok = 1
            except OSError:
                pass
        self.say("%sfile_create_remote_dir_reply|%s|%d" % (P, path, ok))

    def file_rename(self, rest, m):
        old, sep, new = rest.partition("|")
        src = self.tree.resolve(old, self.user)
        ok = False
        if sep and src and new and os.path.exists(src):
            if "/" in new.replace("\\", "/"):
                dst = self.tree.resolve(new, self.user)
            else:
                dst = os.path.join(os.path.dirname(src), new)
            if dst and not os.path.exists(dst):
                try:
                    os.rename(src, dst)
                    ok = True
                except OSError:
                    pass
        self.say("%sfile_rename_%s|%s|%d" % (P, "ok" if ok else "fail", old, 1 if ok else 0))

    def file_list(self, rest, m):
        if rest:
            return self.emit("unknown", text=m)
        folder = os.path.join(self.tree.user_dir(self.user), self.script["list_folder"])
        text = list_dir(folder) or ""
        if len(text) <= self.script["list_inline_max"]:
            self.say(P + "file_list_reply" + text)
            return
        spill = os.path.join(self.tree.root, self.tree.storage, ".zup2p", "vostrel_cmd_resualt.txt")
        os.makedirs(os.path.dirname(spill), exist_ok=True)
        with open(spill, "w") as f:
            f.write(text)
        self.say(P + "file_list_reply" + "zup2p_contents_in_file" + self.tree.box_path(spill))

    # --- run-time control -------------------------------------------------------
    def control(self, c):
        cmd = c.get("cmd")
        if cmd == "set":
            self.script[c["key"]] = c["value"]
        elif cmd == "send":
            if "b64" in c:
                self.raw(base64.b64decode(c["b64"]))
            else:
                self.raw(c.get("text", "").encode() + (b"\0" if c.get("nul", True) else b""))
        elif cmd == "offer":
            local = self.tree.resolve(c["path"], self.user or c.get("user", ""))
            if not local or not os.path.isfile(local):
                return False
            self.offer_file(local, c.get("name") or os.path.basename(local))
        else:
            return False
        return True

    def close(self):
        self.closed = True
        if self.send:
            self._end_send("closed")
        if self.recv:
            self._end_receive(False)
        self.offer = None
