"""Shared fixture of the emulator's own tests: one box per test module in a
fresh pair of network namespaces; the test process itself moves into the
program's namespace, so every client socket it opens is on the test link.

Clients here are small and written from the box's interfaces (Python ssl and
socket, curl), never from the box's code.
"""

import base64
import json
import os
import shutil
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.environ.get("VOSTREL_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "box"))
import netlab  # noqa: E402

wait_for = netlab.wait_for


class BoxCase(unittest.TestCase):
    config = None          # merged over the box's defaults
    lab = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="boxtest-")
        tag = "vtbt%d%s" % (os.getpid(), cls.__name__[:6].lower())
        cls.lab = netlab.start(os.path.join(cls.tmp, "box"), tag, tag + "a", cls.config,
                               parent_pid=os.getpid(), max_seconds=600)
        cls.info = cls.lab.info
        netlab.enter_netns(cls.info["app_netns"])
        cls.box_ip = cls.info["box_ip"]

    @classmethod
    def tearDownClass(cls):
        if cls.lab:
            cls.lab.stop()
        if not os.environ.get("VOSTREL_KEEP_BOX"):      # keep the transcript to look at
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.lab.fault({})

    # ----- the JSON channel, as the program speaks it -----------------------
    def tls_context(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_verify_locations(self.info["ca"])
        return ctx

    def exchange(self, text, timeout=10):
        """One TLS request and one read of its reply, as the program does."""
        with socket.create_connection((self.box_ip, self.info["ports"]["json"]),
                                      timeout=timeout) as s:
            with self.tls_context().wrap_socket(s, server_hostname=self.box_ip) as c:
                c.sendall(text.encode("utf-8"))
                return c.recv(1024).decode("utf-8")

    def request(self, command, value="now", user="alice", **fields):
        obj = {command: value, "role": "user", "user_id": user}
        obj.update(fields)
        obj["time_stamp"] = str(int(time.time()))
        return json.loads(self.exchange(json.dumps(obj, indent="\t", ensure_ascii=False)))

    # ----- the box's disk and catalogues -----------------------------------
    def path(self, rel):
        return self.lab.path(rel)

    def rows(self, user="alice", where="1", args=()):
        db = self.path("sda1/Ftp/DB/%s/file.db" % user)
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        try:
            return con.execute("SELECT name, status, remotePath, directory FROM files_table "
                               "WHERE " + where, args).fetchall()
        finally:
            con.close()

    def shared_rows(self):
        con = sqlite3.connect("file:%s?mode=ro" % self.path("sda1/Ftp/DB/SHARED/shared.db"),
                              uri=True)
        try:
            return con.execute("SELECT user_id, name, remotePath FROM files_table").fetchall()
        finally:
            con.close()

    def row(self, remote, user="alice"):
        r = self.rows(user, "remotePath = ?", (remote,))
        return r[0] if r else None

    # ----- curl, for FTPS and HTTP ------------------------------------------
    def curl(self, *args, check=True, timeout=60):
        r = subprocess.run(["curl", "-sS", "--cacert", self.info["ca"]] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and r.returncode != 0:
            self.fail("curl %s: %s" % (" ".join(args), r.stderr.decode()))
        return r

    def ftp_url(self, path):
        return "ftp://%s/%s" % (self.box_ip, path.lstrip("/"))

    def ftp_user(self):
        return "%s:%s" % (self.info["ftp"]["user"], self.info["ftp"]["password"])


def b64(text):
    return base64.b64encode(text.encode()).decode()


def main():
    unittest.main(verbosity=2)
