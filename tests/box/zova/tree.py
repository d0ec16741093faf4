"""The box's storage: the file tree on disk, its users and the two catalogues.

Layout below the box root (the folder the box mounts as "/mnt"; the FTP
server's chroot):

    sda1/Ftp/<user>/MyFiles/{Video,Audio,Image,Doc,BackUp}/...   own files
    sda1/Ftp/<user>/MyFiles/.download/...                         finished offline downloads
    sda1/Ftp/<user>/private_file/...                              private space
    sda1/Ftp/DB/<user>/file.db, Thumbnails/, nasmessage.txt, appmessage.txt
    sda1/Ftp/DB/SHARED/shared.db
    sdb1/...                                                      USB storage

What the disk cannot hold (recycle-bin marks, shares, private-space passwords,
offline tasks, stable row ids) lives in state.json beside the root.  Every
public method takes the one lock, so the JSON service, the HTTP server and the
rescan thread may call in from their own threads.
"""

import json
import os
import shutil
import sqlite3
import threading
import time

STORAGE = "sda1"
CATEGORIES = ("Video", "Audio", "Image", "Doc", "BackUp")
IMAGE_EXT = (".jpg", ".jpeg", ".png", ".gif", ".bmp")
VIDEO_EXT = (".mp4", ".mov", ".avi", ".mkv", ".wmv", ".3gp", ".flv")

# A 1x1 PNG: the thumbnail the box makes for a video.
TINY_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5f1d0"
    "5b0000000049454e44ae426082")

FILES_TABLE = (
    "CREATE TABLE files_table (id INTEGER PRIMARY KEY, user_id TEXT, name TEXT,"
    " status TEXT, remotePath TEXT, size TEXT, addTime TEXT, createdTime TEXT,"
    " directory INTEGER)")


class BoxError(Exception):
    """A request the box refuses; the reply carries "fail"."""


def _stamp(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t))


class BoxTree:
    def __init__(self, root, state_path, owner_uid=None, owner_gid=None):
        self.root = os.path.abspath(root)
        self.state_path = state_path
        self.uid = owner_uid
        self.gid = owner_gid
        self.lock = threading.RLock()
        self.state = {"users": {}, "trash": {}, "shares": {}, "ids": {},
                      "next_id": 1, "private": {}, "tasks": [], "next_task": 1,
                      "device": {}, "services": {}}
        if os.path.exists(state_path):
            with open(state_path, encoding="utf-8") as f:
                self.state.update(json.load(f))
        self._signature = None

    # ----- set-up ---------------------------------------------------------
    def own(self, path):
        """Hands a path the box made to the FTP account, so FTP can change it."""
        if self.uid is not None and os.geteuid() == 0:
            os.lchown(path, self.uid, self.gid)

    def makedirs(self, path):
        parts = []
        p = path
        while not os.path.isdir(p):
            parts.append(p)
            p = os.path.dirname(p)
        for d in reversed(parts):
            os.mkdir(d)
            self.own(d)

    def write_file(self, path, data):
        self.makedirs(os.path.dirname(path))
        tmp = path + ".part~"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        self.own(path)

    def add_user(self, user, password, email):
        with self.lock:
            self.state["users"][user] = {"password": password, "email": email}
            base = self.user_dir(user)
            for c in CATEGORIES:
                self.makedirs(os.path.join(base, "MyFiles", c))
            self.makedirs(os.path.join(base, "MyFiles", ".download"))
            self.makedirs(os.path.join(base, "private_file"))
            self.makedirs(self.db_dir(user))
            self.makedirs(os.path.join(self.root, STORAGE, "Ftp", "DB", "SHARED"))
            self.save()

    def save(self):
        with self.lock:
            tmp = self.state_path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(self.state, f, indent=1, sort_keys=True)
            os.replace(tmp, self.state_path)

    # ----- paths ----------------------------------------------------------
    def user_dir(self, user):
        return os.path.join(self.root, STORAGE, "Ftp", user)

    def db_dir(self, user):
        return os.path.join(self.root, STORAGE, "Ftp", "DB", user)

    def db_dir_box(self, user):
        """The database folder as the box names it, with its mount prefix."""
        return "/mnt/%s/Ftp/DB/%s" % (STORAGE, user)

    def shared_db(self):
        return os.path.join(self.root, STORAGE, "Ftp", "DB", "SHARED", "shared.db")

    def users(self):
        return list(self.state["users"])

    def check_inside(self, path, base=None):
        """The absolute path, refused when it leaves base (the box root)."""
        base = os.path.realpath(base or self.root)
        real = os.path.realpath(path)
        if real != base and not real.startswith(base + os.sep):
            raise BoxError("path leaves the box: %r" % path)
        return path

    def check_name(self, name):
        if not name or name in (".", "..") or "/" in name or "\0" in name:
            raise BoxError("bad name %r" % name)
        return name

    def box_path(self, text):
        """A path as the program sends it, absolute on the box ("/mnt/sda1/...",
        "/sda1/...", "sda1/...", "/sdb1/..."), to a local path under the root."""
        t = text.strip()
        t = t.lstrip("/")
        if t.startswith("mnt/"):
            t = t[4:]
        if t == "mnt":
            t = ""
        t = t.rstrip("/")
        return self.check_inside(os.path.join(self.root, t))

    def share_path(self, text):
        """"/Ftp/<owner>/MyFiles/..." (a share listing) to a local path."""
        t = text.strip().lstrip("/")
        if t.lower().startswith("ftp/"):
            t = STORAGE + "/Ftp/" + t[4:]
        return self.box_path(t)

    def user_path(self, user, rel, folder="MyFiles"):
        """A path relative to a folder of the user ("Video/a.mp4" in MyFiles).
        Texts that already name the user's private space, the finished
        downloads or a box-absolute path are taken as they are."""
        r = rel.strip()
        base = self.user_dir(user)
        if r.startswith("/") or r.startswith("sda1/") or r.startswith("mnt/"):
            return self.check_inside(self.box_path(r), base)
        if r.startswith("private_file") or r.startswith("MyFiles/") or r == "MyFiles":
            return self.check_inside(os.path.join(base, r.rstrip("/")), base)
        return self.check_inside(os.path.join(base, folder, r.rstrip("/")), base)

    def rel_to_user(self, user, path):
        return os.path.relpath(path, self.user_dir(user)).replace(os.sep, "/")

    # ----- recycle bin and shares -------------------------------------------
    def trash_set(self, user):
        return self.state["trash"].setdefault(user, [])

    def in_trash(self, user, rel):
        for t in self.trash_set(user):
            if rel == t or rel.startswith(t + "/"):
                return True
        return False

    def shares(self, user):
        return self.state["shares"].setdefault(user, [])

    def forget(self, user, rel):
        """Drops the marks of a path (and below) that left the disk."""
        def keep(p):
            return not (p == rel or p.startswith(rel + "/"))
        self.state["trash"][user] = [p for p in self.trash_set(user) if keep(p)]
        self.state["shares"][user] = [p for p in self.shares(user) if keep(p)]

    def rename_marks(self, user, old, new):
        def move(p):
            if p == old:
                return new
            if p.startswith(old + "/"):
                return new + p[len(old):]
            return p
        self.state["trash"][user] = [move(p) for p in self.trash_set(user)]
        self.state["shares"][user] = [move(p) for p in self.shares(user)]

    # ----- catalogues -------------------------------------------------------
    def _row_id(self, key):
        ids = self.state["ids"]
        if key not in ids:
            ids[key] = self.state["next_id"]
            self.state["next_id"] += 1
        return ids[key]

    def _walk(self, top):
        """(relative path, is folder, stat) of everything below top, hidden
        entries (".download", the box's own temporaries) left out."""
        out = []
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            folders = set(dirnames)
            # The folder's relative path once, not once per entry: the walk
            # runs after every command over trees of 50,000 files.
            rel_dir = os.path.relpath(dirpath, top).replace(os.sep, "/")
            prefix = "" if rel_dir == "." else rel_dir + "/"
            for name in dirnames + sorted(filenames):
                if name.startswith(".") or name.endswith(".part~"):
                    continue
                try:
                    st = os.lstat(os.path.join(dirpath, name))
                except OSError:
                    continue
                out.append((prefix + name, name in folders, st))
        return out

    def signature(self):
        """A cheap fingerprint of everything the catalogues are made from."""
        sig = [json.dumps([self.state["trash"], self.state["shares"]], sort_keys=True)]
        for user in sorted(self.state["users"]):
            top = os.path.join(self.user_dir(user), "MyFiles")
            for rel, isdir, st in self._walk(top):
                sig.append("%s|%s|%d|%d|%d" % (user, rel, isdir, st.st_size, st.st_mtime_ns))
        return "\n".join(sig)

    def rebuild_if_changed(self):
        with self.lock:
            sig = self.signature()
            if sig == self._signature:
                return False
            self.rebuild(sig)
            return True

    def rebuild(self, sig=None):
        """Writes every user's file.db and the box's shared.db afresh, and
        remembers the signature of the tree they were made from (taken
        before, so a change made meanwhile is seen by the next check): a
        forced rebuild is not followed by another at the next command."""
        with self.lock:
            if sig is None:
                sig = self.signature()
            shared_rows = []
            for user in sorted(self.state["users"]):
                top = os.path.join(self.user_dir(user), "MyFiles")
                rows = []
                for rel, isdir, st in self._walk(top):
                    rel_user = "MyFiles/" + rel
                    status = "inTrash" if self.in_trash(user, rel_user) else "normal"
                    row = (self._row_id(user + ":" + rel_user), user, rel.rsplit("/", 1)[-1],
                           status, "/Ftp/%s/%s" % (user, rel_user),
                           str(0 if isdir else st.st_size), _stamp(st.st_mtime),
                           _stamp(st.st_ctime), 1 if isdir else 0)
                    rows.append(row)
                    if not isdir and status == "normal":
                        self._thumbnail(user, rel, os.path.join(top, rel))
                rows.sort(key=lambda r: r[0])
                self._write_db(os.path.join(self.db_dir(user), "file.db"), rows)
                for rel_user in self.shares(user):
                    full = os.path.join(self.user_dir(user), rel_user)
                    if not os.path.exists(full) or self.in_trash(user, rel_user):
                        continue
                    st = os.lstat(full)
                    isdir = os.path.isdir(full)
                    shared_rows.append((
                        self._row_id("share:" + user + ":" + rel_user), user,
                        rel_user.rsplit("/", 1)[-1], "normal",
                        "/%s/Ftp/%s/%s" % (STORAGE, user, rel_user),
                        str(0 if isdir else st.st_size), _stamp(st.st_mtime),
                        _stamp(st.st_ctime), 1 if isdir else 0))
            shared_rows.sort(key=lambda r: r[0])
            self._write_db(self.shared_db(), shared_rows)
            self.save()
            self._signature = sig

    def _write_db(self, path, rows):
        self.makedirs(os.path.dirname(path))
        tmp = path + ".new"
        if os.path.exists(tmp):
            os.unlink(tmp)
        con = sqlite3.connect(tmp)
        try:
            con.execute(FILES_TABLE)
            con.executemany("INSERT INTO files_table VALUES (?,?,?,?,?,?,?,?,?)", rows)
            con.commit()
        finally:
            con.close()
        os.replace(tmp, path)
        self.own(path)

    def _thumbnail(self, user, rel, full):
        low = rel.lower()
        if not low.endswith(IMAGE_EXT + VIDEO_EXT):
            return
        folder, name = (rel.rsplit("/", 1) if "/" in rel else ("", rel))
        thumb = os.path.join(self.db_dir(user), "Thumbnails", folder, "thumbnail_" + name)
        if os.path.exists(thumb) and os.path.getmtime(thumb) >= os.path.getmtime(full):
            return      # made from this version of the file (an upload may still grow)
        if low.endswith(IMAGE_EXT) and os.path.getsize(full) < 512 * 1024:
            with open(full, "rb") as f:
                data = f.read()
        else:
            data = TINY_PNG
        self.write_file(thumb, data)

    # ----- helpers for tests and commands ---------------------------------
    def put(self, rel_root, data=b""):
        """Writes a file at a path relative to the box root ("sda1/Ftp/...")."""
        path = self.check_inside(os.path.join(self.root, rel_root))
        self.write_file(path, data)
        return path

    def mkdir(self, rel_root):
        path = self.check_inside(os.path.join(self.root, rel_root))
        self.makedirs(path)
        return path

    def remove(self, path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.unlink(path)

    def copy(self, src, dst):
        if os.path.isdir(src):
            shutil.copytree(src, dst)
            for dirpath, dirnames, filenames in os.walk(dst):
                self.own(dirpath)
                for n in filenames:
                    self.own(os.path.join(dirpath, n))
        else:
            shutil.copy2(src, dst)
            self.own(dst)

    def used_kib(self, user):
        total = 0
        for dirpath, _, filenames in os.walk(self.user_dir(user)):
            for n in filenames:
                try:
                    total += os.lstat(os.path.join(dirpath, n)).st_size
                except OSError:
                    pass
        return total // 1024
