"""The box's JSON command service, independent of how requests arrive.

`CommandService.answer(text)` takes one request text (from the LAN TLS channel
on 12345 or, later, from the tunnel's "zuapp_data_cmd") and returns a `Reply`:
the reply text and what the carrier should do with it (send, drop, stay
silent, cut short).  `CommandService.handle(request)` is the pure part: a
request dict in, a reply dict out, with the tree changed accordingly.

A reply is a compact JSON object whose command status sits under the key the
program routes on ("rename_file": "success", "add_share_status": "fail", ...).
A reply longer than one message (1023 bytes) is written to "nasmessage.txt" in
the user's database folder and announced by {"msg_type": "file"}.
"""

import json
import os
import random
import re
import time
import urllib.parse

from .tree import BoxError, STORAGE

MAX_MESSAGE = 1023
FTP_PASSWORD_KEY = "ftp_passwd"


class Reply:
    def __init__(self, text, action="send", nbytes=0, delay=0.0, hold=60.0):
        self.text = text          # str or None
        self.action = action      # "send", "drop", "silent", "partial"
        self.nbytes = nbytes      # for "partial"
        self.delay = delay
        self.hold = hold          # for "silent"


def _command_of(request, handlers):
    for key in request:
        if key in handlers:
            return key
    if "ftp_enabled" in request or "samba_enabled" in request:
        return "ftp_samba_switch"
    return None


def _listing(folder, dir_key="is_directory"):
    out = []
    for name in sorted(os.listdir(folder)):
        if name.startswith(".") or name.endswith(".part~"):
            continue
        out.append({dir_key: 1 if os.path.isdir(os.path.join(folder, name)) else 0,
                    "file_name": name})
    return out


class CommandService:
    def __init__(self, tree, device, faults=None, transcript=None, on_services=None):
        """tree: BoxTree; device: dict of the box's identity (mac, name, room,
        ip, fw_version, admin_pwd, configured, disk_kib); on_services: called
        with the services dict after the FTP/Samba setting changed."""
        self.tree = tree
        self.device = device
        self.faults = faults
        self.transcript = transcript
        self.on_services = on_services
        self.handlers = {
            "check_user_login": self.check_user_login,
            "get_user_db_dir": self.get_user_db_dir,
            "update_user_database": self.update_user_database,
            "idevice_key_get_status": self.key_status,
            "ftp_samba_switch": self.ftp_samba_switch,
            "get_storage_info": self.storage_info,
            "rename_file": self.rename_file,
            "remove_files": self.remove_files,
            "delete_files": self.delete_files,
            "recover_files": self.recover_files,
            "make_directory": self.make_directory,
            "add_share": self.add_share,
            "cancel_shared": self.cancel_shared,
            "app_move_file": self.app_move_file,
            "app_copy_file": self.app_copy_file,
            "move_into_encrypt_space": self.move_into_private,
            "move_out_encrypt_space": self.move_out_private,
            "get_share_directory_file": self.share_listing,
            "get_usb_disk_status": self.usb_disks,
            "get_usb_directory_file": self.usb_listing,
            "set_encrypt_space_pwd": self.private_set,
            "login_encrypt_space": self.private_login,
            "change_encrypt_space_pwd": self.private_change,
            "forget_encrypt_space_pwd": self.private_forget,
            "reset_encrypt_space_pwd": self.private_reset,
            "get_encrypt_space_files": self.private_listing,
            "download_status": self.tasks_status,
            "get_download_file": self.finished_listing,
            "add_a_magnet": self.add_magnet,
            "add_a_seed": self.add_seed,
            "del_a_magnet": self.del_task,
            "start_download": self.start_task,
            "pause_download": self.pause_task,
            "app_msg_file": self.app_msg_file,
            "config_device": self.config_device,
        }

    # ----- the carrier's entry ------------------------------------------------
    def answer(self, text, channel="lan", peer=""):
        try:
            request = json.loads(text)
            if not isinstance(request, dict):
                raise ValueError("not an object")
        except ValueError as e:
            self._log(channel, peer, request=text, error="not JSON: %s" % e)
            return Reply(None, "drop")
        command = _command_of(request, self.handlers)
        rule = self.faults.json_rule(command or "?") if self.faults else None
        reply = self.handle(request, command)
        if rule and "reply" in rule:
            reply = rule["reply"]
        if rule and rule.get("long_fields"):
            reply = _pad(reply, int(rule["long_fields"]))
        if rule and rule.get("extra_entries"):
            _add_entries(reply, rule["extra_entries"])
        out = self.encode(request, reply, allow_file=not (rule and rule.get("no_file")))
        result = Reply(out)
        if rule:
            action = rule.get("action")
            if action == "drop":
                result = Reply(None, "drop")
            elif action == "silent":
                result = Reply(None, "silent", hold=float(rule.get("hold", 60)))
            elif action == "malformed":
                result = Reply(rule.get("text", '{"%s": "succ' % (command or "x")))
            elif action == "partial":
                result = Reply(out, "partial", nbytes=int(rule.get("bytes", 10)))
            result.delay = float(rule.get("delay", 0))
        # the reply is logged masked; the text sent only when it is not simply
        # that reply (a fault's text, the long-reply notice)
        sent = result.text if result.text != json.dumps(
            reply, ensure_ascii=False, separators=(",", ":")) else None
        self._log(channel, peer, request=request, command=command, reply=reply,
                  sent=sent, sent_len=len(result.text.encode("utf-8")) if result.text else 0,
                  action=result.action, fault=rule if rule else None)
        return result

    def encode(self, request, reply, allow_file=True):
        """The reply text; a long one goes through nasmessage.txt."""
        out = json.dumps(reply, ensure_ascii=False, separators=(",", ":"))
        if len(out.encode("utf-8")) <= MAX_MESSAGE or not allow_file:
            return out
        user = request.get("user_id", "")
        if user not in self.tree.users():
            return out
        with self.tree.lock:
            self.tree.write_file(os.path.join(self.tree.db_dir(user), "nasmessage.txt"),
                                 out.encode("utf-8"))
        return json.dumps({"msg_type": "file"})

    def _log(self, channel, peer, **fields):
        if self.transcript:
            self.transcript.write("json", channel=channel, peer=peer, **fields)

    # ----- the pure part --------------------------------------------------------
    def handle(self, request, command=None):
        command = command or _command_of(request, self.handlers)
        if command is None:
            return {"error": "unknown command"}
        fn = self.handlers[command]
        user = request.get("user_id", "")
        if command not in ("config_device", "check_user_login", "idevice_key_get_status") \
                and user not in self.tree.users():
            return self._fail(command)
        try:
            with self.tree.lock:
                reply = fn(request, user)
                self.tree.rebuild_if_changed()
                return reply
        except Exception as e:   # any request the box cannot carry out: "fail"
            r = self._fail(command)
            r["reason"] = str(e)
            return r

    STATUS_KEYS = {"add_share": "add_share_status", "cancel_shared": "cancel_shared_status",
                   "get_download_file": "get_download_file_result",
                   "ftp_samba_switch": "hdd_status"}

    def _fail(self, command):
        return {self.STATUS_KEYS.get(command, command): "fail"}

    def _files(self, request):
        files = request.get("file_list", [])
        if not isinstance(files, list) or not all(isinstance(f, str) for f in files):
            raise BoxError("file_list is not a list of texts")
        return files

    def _allowed(self, user, path):
        """Own folder or a USB disk; nothing else of the box."""
        t = self.tree
        for base in [t.user_dir(user)] + [os.path.join(t.root, d) for d in self.disks()]:
            try:
                return t.check_inside(path, base)
            except BoxError:
                continue
        raise BoxError("not the user's: %r" % path)

    # sign-in and status
    def check_user_login(self, r, user):
        info = self.tree.state["users"].get(user)
        if info is None:
            return {"check_user_login": "none"}
        ok = (r.get("user_passwd") == info["password"]
              and r.get("email_account", info["email"]) == info["email"])
        return {"check_user_login": "success" if ok else "fail"}

    def get_user_db_dir(self, r, user):
        return {"get_user_db_dir": "success", "user_db_dir": self.tree.db_dir_box(user)}

    def update_user_database(self, r, user):
        self.tree.rebuild()
        return {"update_user_database": "success"}

    def status_reply(self, user):
        sv = self.services()
        priv = self.tree.state["private"].get(user, {})
        d = self.device
        return {"hdd_status": "normal", "fw_version": d.get("fw_version", "ZV1.0.0"),
                "device_name": d.get("name", ""),
                "encrypt_space_status": 1 if priv.get("password") else 0,
                "user_authority": "pass" if user in self.tree.users() else "none",
                "ip_addr": d.get("ip", ""), "ftp_enabled": sv["ftp_enabled"],
                FTP_PASSWORD_KEY: sv["ftp_password"], "samba_enabled": sv["samba_enabled"],
                "samba_passwd": sv["samba_password"]}

    def key_status(self, r, user):
        return self.status_reply(user)

    def services(self):
        sv = self.tree.state["services"]
        sv.setdefault("ftp_enabled", "1")
        sv.setdefault("ftp_password", self.device.get("ftp_password", ""))
        sv.setdefault("samba_enabled", "1")
        sv.setdefault("samba_password", "")
        return sv

    def ftp_samba_switch(self, r, user):
        sv = self.services()
        for key, name in (("ftp_enabled", "ftp_enabled"), (FTP_PASSWORD_KEY, "ftp_password"),
                          ("samba_enabled", "samba_enabled"), ("samba_passwd", "samba_password")):
            if key in r:
                if not isinstance(r[key], str) or len(r[key]) > 255:
                    raise BoxError("bad %s" % key)
                sv[name] = r[key]
        if not sv["ftp_password"]:
            raise BoxError("empty FTP password")
        self.tree.save()
        if self.on_services:
            self.on_services(dict(sv))
        return self.status_reply(user)

    def storage_info(self, r, user):
        return {"get_storage_info": "success",
                "hard_disk_space": str(self.device.get("disk_kib", 976762584)),
                "user_storage": str(self.tree.used_kib(user))}

    # file operations
    def rename_file(self, r, user):
        t = self.tree
        cur = r["current_directory"]
        if not isinstance(cur, str):
            raise BoxError("current_directory is not a text")
        if cur.startswith("../"):
            # The storage view's form: relative to the user's folder
            # ("../../..//sdb1/photos" is the disk sdb1), as the box takes it.
            folder = self._allowed(user, t.check_inside(
                os.path.normpath(os.path.join(t.user_dir(user), cur))))
        else:
            folder = self._allowed(user, t.box_path(cur))
        old = t.check_name(r["file_name"])
        new = t.check_name(r["file_new_name"])
        src, dst = os.path.join(folder, old), os.path.join(folder, new)
        if not os.path.lexists(src) or os.path.lexists(dst):
            raise BoxError("rename %r -> %r" % (old, new))
        os.rename(src, dst)
        if src.startswith(t.user_dir(user) + os.sep):
            t.rename_marks(user, t.rel_to_user(user, src), t.rel_to_user(user, dst))
        return {"rename_file": "success"}

    def _targets(self, r, user):
        """The listed entries: relative to "current_directory" ("MyFiles" as
        the program sends it; entries naming "private_file/..." or a box path
        are taken as they are)."""
        t = self.tree
        cur = r.get("current_directory", "MyFiles")
        if not isinstance(cur, str):
            raise BoxError("current_directory is not a text")
        cur = cur.strip().rstrip("/")
        out = []
        for f in self._files(r):
            if cur in ("", "MyFiles") or f.startswith("private_file"):
                p = os.path.normpath(t.user_path(user, f))
            else:
                p = os.path.normpath(os.path.join(t.user_path(user, cur, folder=""), f))
            t.check_inside(p, t.user_dir(user))
            if p == t.user_dir(user) or not os.path.lexists(p):
                raise BoxError("no such file %r" % f)
            out.append(p)
        return out

    def remove_files(self, r, user):
        t = self.tree
        for p in self._targets(r, user):
            rel = t.rel_to_user(user, p)
            if not rel.startswith("MyFiles/"):
                raise BoxError("only My Space has a recycle bin")
            if rel not in t.trash_set(user):
                t.trash_set(user).append(rel)
        t.save()
        return {"remove_files": "success"}

    def delete_files(self, r, user):
        t = self.tree
        for p in self._targets(r, user):
            t.remove(p)
            t.forget(user, t.rel_to_user(user, p))
        t.save()
        return {"delete_files": "success"}

    def recover_files(self, r, user):
        t = self.tree
        for p in self._targets(r, user):
            rel = t.rel_to_user(user, p)
            t.state["trash"][user] = [x for x in t.trash_set(user)
                                      if not (x == rel or x.startswith(rel + "/"))]
        t.save()
        return {"recover_files": "success"}

    def make_directory(self, r, user):
        t = self.tree
        base = t.user_path(user, r.get("current_directory", "MyFiles"), folder="")
        sub = r["subdirectory_name"].strip("/")
        for part in sub.split("/"):
            t.check_name(part)
        path = t.check_inside(os.path.join(base, sub), t.user_dir(user))
        if os.path.lexists(path):
            raise BoxError("exists")
        t.makedirs(path)
        return {"make_directory": "success"}

    def _share_paths(self, r, user):
        t = self.tree
        base = r.get("phone_id", "MyFiles").strip("/")
        out = []
        for f in self._files(r):
            p = os.path.normpath(os.path.join(t.user_dir(user), base, f))
            t.check_inside(p, os.path.join(t.user_dir(user), "MyFiles"))
            out.append(t.rel_to_user(user, p))
        return out

    def add_share(self, r, user):
        t = self.tree
        for rel in self._share_paths(r, user):
            if not os.path.lexists(os.path.join(t.user_dir(user), rel)):
                raise BoxError("no such file %r" % rel)
            if rel not in t.shares(user):
                t.shares(user).append(rel)
        t.save()
        return {"add_share_status": "success"}

    def cancel_shared(self, r, user):
        t = self.tree
        gone = set(self._share_paths(r, user))
        t.state["shares"][user] = [p for p in t.shares(user) if p not in gone]
        t.save()
        return {"cancel_shared_status": "success"}

    def _move_or_copy(self, r, user, copy):
        t = self.tree
        src_dir = self._allowed(user, t.box_path(r["current_directory"]))
        dst_dir = self._allowed(user, t.box_path(r["destination_directory"]))
        t.check_inside(dst_dir, t.user_dir(user))
        if not os.path.isdir(dst_dir):
            raise BoxError("no such folder")
        for name in self._files(r):
            name = t.check_name(name.rsplit("/", 1)[-1])
            src, dst = os.path.join(src_dir, name), os.path.join(dst_dir, name)
            if not os.path.lexists(src) or os.path.lexists(dst):
                raise BoxError("cannot move %r" % name)
            if copy:
                t.copy(src, dst)
            else:
                os.rename(src, dst)
                if src.startswith(t.user_dir(user) + os.sep):
                    rel = t.rel_to_user(user, src)
                    t.rename_marks(user, rel, t.rel_to_user(user, dst))

    def app_move_file(self, r, user):
        self._move_or_copy(r, user, copy=False)
        return {"app_move_file": "success"}

    def app_copy_file(self, r, user):
        self._move_or_copy(r, user, copy=True)
        return {"app_copy_file": "success"}

    def move_into_private(self, r, user):
        r = dict(r, destination_directory="/%s/Ftp/%s/private_file" % (STORAGE, user))
        self._move_or_copy(r, user, copy=False)
        return {"move_into_encrypt_space": "success"}

    def move_out_private(self, r, user):
        files = [f[len("private_file/"):] if f.startswith("private_file/") else f
                 for f in self._files(r)]
        r = dict(r, current_directory="/%s/Ftp/%s/private_file" % (STORAGE, user),
                 file_list=files)
        self._move_or_copy(r, user, copy=False)
        return {"move_out_encrypt_space": "success"}

    def share_listing(self, r, user):
        t = self.tree
        folder = t.share_path(r["current_directory"])
        ftp = os.path.join(t.root, STORAGE, "Ftp")
        owner = os.path.relpath(folder, ftp).split(os.sep)[0]
        if owner not in t.users():
            raise BoxError("no such owner")
        rel = t.rel_to_user(owner, folder)
        if not any(rel == s or rel.startswith(s + "/") for s in t.shares(owner)):
            raise BoxError("not shared")
        return {"get_share_directory_file": "success", "file_list": _listing(folder)}

    # external storage
    def disks(self):
        root = self.tree.root
        return sorted(d for d in os.listdir(root)
                      if re.fullmatch(r"sd[b-z][0-9]*", d) and os.path.isdir(os.path.join(root, d)))

    def usb_disks(self, r, user):
        return {"get_usb_disk_status": "success",
                "usb_disk_list": [{"usb_sys_name": d, "usb_name": "USB " + d} for d in self.disks()]}

    def usb_listing(self, r, user):
        t = self.tree
        folder = t.box_path(r["get_usb_directory_file"])
        rel = os.path.relpath(folder, t.root).replace(os.sep, "/")
        if rel.split("/")[0] not in self.disks() or not os.path.isdir(folder):
            raise BoxError("no such USB folder")
        return {"get_usb_directory_file": "success", "current_directory": "/" + rel,
                "usb_file_list": _listing(folder, "is_direcroey")}

    # private space
    def _priv(self, user):
        return self.tree.state["private"].setdefault(user, {})

    @staticmethod
    def _pin(text):
        if not isinstance(text, str) or not re.fullmatch(r"[0-9]{4,6}", text):
            raise BoxError("a private-space password is 4 to 6 digits")
        return text

    def private_set(self, r, user):
        p = self._priv(user)
        if p.get("password"):
            raise BoxError("password already set")
        p["password"] = self._pin(r["set_encrypt_space_pwd"])
        p["unlocked"] = True
        self.tree.save()
        return {"set_encrypt_space_pwd": "success"}

    def private_login(self, r, user):
        p = self._priv(user)
        ok = bool(p.get("password")) and r.get("encrypt_space_pwd") == p["password"]
        p["unlocked"] = ok
        return {"login_encrypt_space": "success" if ok else "fail"}

    def private_change(self, r, user):
        p = self._priv(user)
        if not p.get("password") or r.get("encrypt_space_pwd") != p["password"]:
            return {"change_encrypt_space_pwd": "fail"}
        p["password"] = self._pin(r["encrypt_space_new_pwd"])
        p["unlocked"] = True
        self.tree.save()
        return {"change_encrypt_space_pwd": "success"}

    def private_forget(self, r, user):
        p = self._priv(user)
        if not p.get("password"):
            return {"forget_encrypt_space_pwd": "fail"}
        p["code"] = "%06d" % random.SystemRandom().randrange(10 ** 6)
        self.tree.save()
        if self.transcript:
            self.transcript.write("mail", to=self.tree.state["users"][user]["email"],
                                  verification_code=p["code"])
        return {"forget_encrypt_space_pwd": "success",
                "email_account": self.tree.state["users"][user]["email"]}

    def private_reset(self, r, user):
        p = self._priv(user)
        if not p.get("code") or r.get("random_code") != p["code"]:
            return {"reset_encrypt_space_pwd": "fail"}
        p["password"] = self._pin(r["encrypt_space_pwd"])
        p.pop("code")
        p["unlocked"] = True
        self.tree.save()
        return {"reset_encrypt_space_pwd": "success"}

    def private_listing(self, r, user):
        p = self._priv(user)
        if not p.get("unlocked"):
            raise BoxError("private space locked")
        folder = os.path.join(self.tree.user_dir(user), "private_file")
        return {"get_encrypt_space_files": "success",
                "current_directory": "/mnt/%s/Ftp/%s/private_file" % (STORAGE, user),
                "encrypt_space_file_list": _listing(folder)}

    # offline downloads
    def _tasks(self, user):
        return [t for t in self.tree.state["tasks"] if t["user"] == user]

    def _task(self, r, key, user):
        tid = int(r[key])
        for t in self._tasks(user):
            if t["id"] == tid:
                return t
        raise BoxError("no such task")

    def _new_task(self, user, name):
        st = self.tree.state
        t = {"id": st["next_task"], "user": user, "name": name, "percent": 0,
             "status": "Downloading", "size": 4 * 1024 * 1024}
        st["next_task"] += 1
        st["tasks"].append(t)
        self.tree.save()

    def tasks_status(self, r, user):
        """Each query moves a running task on by a quarter; a finished task
        leaves its file in MyFiles/.download."""
        items = []
        for t in self._tasks(user):
            if t["status"] == "Downloading" and t["percent"] < 100:
                t["percent"] = min(100, t["percent"] + 25)
                if t["percent"] == 100:
                    t["status"] = "Finished"
                    name = self.tree.check_name(t["name"])
                    self.tree.write_file(os.path.join(self.tree.user_dir(user), "MyFiles",
                                                      ".download", name), b"\0" * 1024)
            done = t["size"] * t["percent"] // 100
            items.append({"Torrent_ID": t["id"], "Name": t["name"], "Status": t["status"],
                          "Percent": "%d%%" % t["percent"],
                          "Speed": "0KB/s" if t["status"] != "Downloading" else "512KB/s",
                          "Downloaded": "%dKB" % (done // 1024),
                          "Total_Size": "%dKB" % (t["size"] // 1024)})
        self.tree.save()
        return {"download_status": "success", "total_number": len(items), "items": items}

    def finished_listing(self, r, user):
        t = self.tree
        base = os.path.join(t.user_dir(user), "MyFiles", ".download")
        sub = r.get("subdirectory_name", "./")
        folder = t.check_inside(os.path.normpath(os.path.join(base, sub)), base)
        if not os.path.isdir(folder):
            raise BoxError("no such folder")
        return {"get_download_file_result": "success", "file_list": _listing(folder)}

    def add_magnet(self, r, user):
        link = r["add_a_magnet"]
        link = link.strip() if isinstance(link, str) else ""     # as pasted
        if not link.startswith("magnet:?"):
            raise BoxError("not a magnet link")
        q = urllib.parse.parse_qs(link[len("magnet:?"):])
        name = (q.get("dn") or ["download-%d" % self.tree.state["next_task"]])[0]
        self._new_task(user, self.tree.check_name(os.path.basename(name)))
        return {"add_a_magnet": "success"}

    def add_seed(self, r, user):
        # A name in the seed folder, as the upload stored it; a path is refused.
        name = self.tree.check_name(r["add_a_seed"])
        folder = self.tree.user_path(user, r.get("phone_id", "MyFiles/.download"), folder="")
        if not os.path.exists(os.path.join(folder, name)):
            raise BoxError("torrent file not uploaded")
        base = name[:-len(".torrent")] if name.endswith(".torrent") else name + ".data"
        self._new_task(user, base)
        return {"add_a_seed": "success"}

    def del_task(self, r, user):
        t = self._task(r, "del_a_magnet", user)
        self.tree.state["tasks"].remove(t)
        self.tree.save()
        return {"del_a_magnet": "success"}

    def start_task(self, r, user):
        t = self._task(r, "start_download", user)
        if t["percent"] < 100:
            t["status"] = "Downloading"
        self.tree.save()
        return {"start_download": "success"}

    def pause_task(self, r, user):
        t = self._task(r, "pause_download", user)
        if t["percent"] < 100:
            t["status"] = "Stopped"
        self.tree.save()
        return {"pause_download": "success"}

    # long requests and set-up
    def app_msg_file(self, r, user):
        path = os.path.join(self.tree.db_dir(user), "appmessage.txt")
        with open(path, encoding="utf-8") as f:
            inner = json.loads(f.read())
        if not isinstance(inner, dict) or "app_msg_file" in inner:
            raise BoxError("bad message file")
        if inner.get("user_id") != user:
            raise BoxError("message file of another user")
        return self.handle(inner)

    def config_device(self, r, user):
        d = self.device
        if d.get("configured") or r.get("role") != "admin":
            return {"config_device": "fail"}
        name, admin = r.get("device_name", ""), r.get("admin_pwd", "")
        if not name or not admin:
            return {"config_device": "fail"}
        d.update(name=name, admin_pwd=admin, configured=True)
        self.tree.state["device"] = {"name": name, "configured": True}
        self.tree.save()
        if user:
            if user in self.tree.users():
                return {"config_device": "user_exists"}
            self.tree.add_user(user, r.get("user_passwd", ""), r.get("email_account", ""))
        return {"config_device": "success"}


def _pad(obj, n):
    if isinstance(obj, dict):
        return {k: _pad(v, n) for k, v in obj.items()}
    if isinstance(obj, list):
        return [_pad(v, n) for v in obj]
    if isinstance(obj, str) and obj not in ("success", "fail"):
        return (obj + "x" * n)[:max(n, len(obj))]
    return obj


def _add_entries(reply, names):
    for key, dir_key in (("file_list", "is_directory"), ("usb_file_list", "is_direcroey"),
                         ("encrypt_space_file_list", "is_directory")):
        if isinstance(reply.get(key), list):
            reply[key].extend({dir_key: 0, "file_name": n} for n in names)
