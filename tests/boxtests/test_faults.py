#!/usr/bin/python3
"""Faults on demand: what a client sees when the box drops, stays silent,
answers badly or breaks a transfer, and that the transcript records it."""

import base64
import http.client
import json
import os
import socket
import ssl
import subprocess

import boxtest
from boxtest import BoxCase, b64, wait_for
from test_discovery import Prober

CLIP = "sda1/Ftp/alice/MyFiles/Video/clip.mp4"


class JsonFaults(BoxCase):
    def raw(self, obj, timeout=10):
        """The reply bytes as one read returns them ('' for a closed link)."""
        with socket.create_connection((self.box_ip, 12345), timeout=timeout) as s:
            with self.tls_context().wrap_socket(s, server_hostname=self.box_ip) as c:
                c.sendall(json.dumps(obj).encode())
                return c.recv(4096)

    def req(self, command, **fields):
        obj = {command: "now", "role": "user", "user_id": "alice"}
        obj.update(fields, time_stamp="1")
        return obj

    def test_reply_faults(self):
        db = self.req("get_user_db_dir", phone_id="./")
        normal = self.raw(db)
        cases = [  # rule, what the client reads
            ({"action": "drop"}, lambda b: b == b""),
            ({"action": "malformed"}, lambda b: b == b'{"get_user_db_dir": "succ'),
            ({"action": "malformed", "text": "\x00garbage"}, lambda b: b == b"\x00garbage"),
            ({"action": "partial", "bytes": 7}, lambda b: b == normal[:7]),
            ({"reply": {"get_user_db_dir": "success", "user_db_dir": ""}},
             lambda b: json.loads(b) == {"get_user_db_dir": "success", "user_db_dir": ""}),
            ({"long_fields": 600}, lambda b: len(json.loads(b)["user_db_dir"]) == 600),
            ({"long_fields": 2000, "no_file": True}, lambda b: len(b) > 1023),
            ({"delay": 0.2}, lambda b: b == normal),
        ]
        for rule, check in cases:
            with self.subTest(rule=rule):
                self.lab.fault({"json": [dict(rule, match="get_user_db_dir")]})
                got = self.raw(db)
                self.assertTrue(check(got), got[:80])
                # another command is not touched
                self.assertEqual(json.loads(self.raw(self.req("check_user_login", email_account=
                                 "alice@example.com", user_passwd="alice-pass"))),
                                 {"check_user_login": "success"})
        rec = [r for r in self.lab.transcript("json") if r.get("fault")]
        self.assertEqual(rec[0]["action"], "drop")

    def test_silent_reply_never_comes(self):
        self.lab.fault({"json": [{"match": "*", "action": "silent", "hold": 30}]})
        with self.assertRaises(socket.timeout):
            self.raw(self.req("get_storage_info"), timeout=1.5)

    def test_fault_for_a_number_of_requests(self):
        self.lab.fault({"json": [{"match": "get_storage_info", "action": "drop", "times": 2}]})
        got = [self.raw(self.req("get_storage_info")) for _ in range(3)]
        self.assertEqual(got[:2], [b"", b""])
        self.assertEqual(json.loads(got[2])["get_storage_info"], "success")

    def test_listing_with_awkward_names(self):
        names = ["a..b.mp4", "..", "x|y.mp4", "line\nbreak.mp4", "../../etc/passwd"]
        self.lab.fault({"json": [{"match": "get_share_directory_file", "extra_entries": names}]})
        r = json.loads(self.raw(self.req("get_share_directory_file", user_id="bob",
                                         current_directory="/Ftp/alice/MyFiles/Video/Trips")))
        self.assertEqual([e["file_name"] for e in r["file_list"]][-5:], names)
        # such names also live on the disk, and file.db lists them
        for n in ("a..b.mp4", "x|y.mp4", "line\nbreak.mp4"):
            with open(self.path("sda1/Ftp/alice/MyFiles/Video/" + n), "wb") as f:
                f.write(b"v")
        wait_for(lambda: self.row("/Ftp/alice/MyFiles/Video/line\nbreak.mp4"), 10, "odd names in file.db")
        self.assertTrue(self.row("/Ftp/alice/MyFiles/Video/x|y.mp4"))


class TransferFaults(BoxCase):
    config = {"ftp_bandwidth_kib": 64}

    def test_http_drop_mid_transfer(self):
        self.lab.fault({"http": {"drop_after": 1000}})
        c = http.client.HTTPConnection(self.box_ip, 8080, timeout=10)
        c.request("GET", "/" + CLIP)
        r = c.getresponse()
        self.assertEqual(r.getheader("Content-Length"), "262144")
        with self.assertRaises(http.client.IncompleteRead) as e:
            r.read()
        self.assertEqual(len(e.exception.partial), 1000)

    def test_ftp_drop_mid_transfer_then_resume(self):
        local = os.path.join(self.tmp, "clip.mp4")
        args = ["curl", "-sS", "--cacert", self.info["ca"], "--ftp-ssl-control", "-u",
                self.ftp_user(), "-o", local, self.ftp_url(CLIP)]
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_for(lambda: os.path.exists(local) and os.path.getsize(local) > 0, 20, "first bytes")
        killed = self.lab.control("kill-ftp-sessions")["killed"]
        self.assertTrue(killed)
        p.communicate(timeout=30)
        self.assertNotEqual(p.returncode, 0)
        partial = os.path.getsize(local)
        self.assertLess(partial, 262144)
        self.curl("--ftp-ssl-control", "-u", self.ftp_user(), "-C", "-", "-o", local,
                  self.ftp_url(CLIP), timeout=60)
        with open(local, "rb") as a, open(self.path(CLIP), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_discovery_skips_and_silence(self):
        p = Prober(self)
        try:
            probe = b64("FIND_ZOVA/" + self.info["mac"]).encode()
            self.lab.fault({"discovery": {"skip": 2}})
            for _ in range(3):
                p.broadcast(probe)
            wait_for(lambda: p.answers, 10, "the third probe's answer")
            finds = [r for r in self.lab.transcript("discovery") if r["kind"] == "find"]
            self.assertEqual([r["answered"] for r in finds], [False, False, True])
            self.lab.fault({"discovery": {"raw": "not base64 at all"}})
            p.broadcast(probe)
            wait_for(lambda: len(p.answers) == 2, 10, "the raw answer")
            self.assertEqual(p.answers[1], b"not base64 at all")
        finally:
            p.close()


if __name__ == "__main__":
    boxtest.main()
