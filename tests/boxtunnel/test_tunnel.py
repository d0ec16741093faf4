#!/usr/bin/python3
"""The box's tunnel end against a bare libnice peer, both meeting through the
signalling server, with coturn for STUN and TURN: login, file get and put with
resume and terminate, the small file requests, device JSON, relay-only, a new
tunnel after the old one went away, and the scripted faults."""
import base64
import hashlib
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "box", "tunnel"))
sys.path.insert(0, HERE)
import fixtures as fx  # noqa: E402
import ice  # noqa: E402
from peer import P, Peer  # noqa: E402

USER, PASSWORD, EMAIL = "u1001", "pw-of-u1001", "u@example.test"


class CandidateLines(unittest.TestCase):
    def test_lines_parse_or_are_refused(self):
        good = [
            ("ab cd| 1,2130706431,127.0.0.1,5000,host", 1),
            ("ab cd| 1,1,127.0.0.1,5000,host 2,5,::1,6000,relay", 2),
            ("ab\tcd |  x,7,10.0.0.1,1,srflx  ", 1),
            ("ab cd| %s,7,10.0.0.1,1,prflx" % ("f" * 40), 1),
        ]
        for line, n in good:
            with self.subTest(line=line):
                self.assertEqual(len(ice.parse_line(line)[2]), n)
        self.assertEqual(ice.parse_line(good[3][0])[2][0]["foundation"], "f" * 32)
        bad = ["", "ab cd", "ab cd|", "ab| 1,1,127.0.0.1,5000,host",
               "ab cd| 1,1,127.0.0.1,5000", "ab cd| 1,1,127.0.0.1,5000,host,extra",
               "ab cd| 1,1,127.0.0.999,5000,host", "ab cd| 1,x,127.0.0.1,5000,host",
               "ab cd| 1,1,127.0.0.1,70000,host", "ab cd| 1,1,127.0.0.1,5000,tcp"]
        for line in bad:
            with self.subTest(line=line):
                with self.assertRaises(ice.LineError):
                    ice.parse_line(line)

    def test_local_sdp_becomes_a_line(self):
        sdp = ("m=- 0 ICE/SDP\nc=IN IP4 0.0.0.0\na=ice-ufrag:UF\na=ice-pwd:PW\n"
               "a=candidate:1 1 UDP 2013266431 127.0.0.4 40000 typ host\n"
               "a=candidate:2 1 UDP 16777215 127.0.0.3 49160 typ relay raddr 127.0.0.4 rport 1\n"
               "a=candidate:3 2 UDP 1 127.0.0.4 40001 typ host\n")
        self.assertEqual(ice.sdp_to_line(sdp), "UF PW| 1,2013266431,127.0.0.4,40000,host"
                         " 2,16777215,127.0.0.3,49160,relay")


class BoxTunnel(unittest.TestCase):
    """One box end for the class; each test meets it with a fresh peer."""
    box_args = []
    box_ip = fx.BOX_IP
    room = "room-direct"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="boxtunnel-")
        d = cls.tmp.name
        cls.ca, cert, key = fx.make_ca(d)
        cls.sig = fx.start_sigserver(d, cert, key)
        cls.turn = fx.Turn(d)
        cls.tree = os.path.join(d, "tree")
        cls.user_dir = os.path.join(cls.tree, "sda1", "Ftp", USER)
        os.makedirs(os.path.join(cls.user_dir, "MyFiles", "Video"))
        os.makedirs(os.path.join(cls.tree, "sda1", "Ftp", "SHARED"))
        cls.big = os.urandom(3 * 1024 * 1024 + 123)
        cls.write("sda1/Ftp/%s/MyFiles/Video/a.mp4" % USER, cls.big)
        cls.write("sda1/Ftp/%s/MyFiles/b.txt" % USER, b"0123456789")
        cls.write("sda1/Ftp/SHARED/shared.db", b"shared-db-bytes")
        cls.write("outside.txt", b"not for the user")
        tree_args = ["--room", cls.room, "--tree", cls.tree,
                     "--account", "%s:%s:%s" % (USER, PASSWORD, EMAIL), "--fixed-json"]
        if "--box-dir" in cls.box_args:
            tree_args = []
        argv = [fx.PYTHON, os.path.join(fx.HERE, "boxend.py"), "--signal", "%s:8888" % fx.SIGNAL_IP,
                "--ca", cls.ca, "--stun", "%s:3478" % fx.TURN_IP,
                "--turn", "%s:3478" % fx.TURN_IP, "--relay-user", fx.RELAY_USER,
                "--relay-password", fx.RELAY_PASSWORD, "--local-address", cls.box_ip,
                "--state-file", os.path.join(d, "partials.json")] + tree_args + cls.box_args
        cls.box = fx.JsonProc(argv, os.path.join(d, "boxend.log"), "boxend")
        cls.ready = cls.box.wait_event("ready", 10)
        cls.box.wait_event("signal_text", 10, text="CREATED")

    @classmethod
    def tearDownClass(cls):
        cls.box.stop()
        cls.turn.stop()
        cls.sig.stop()
        cls.tmp.cleanup()

    @classmethod
    def write(cls, rel, data):
        p = os.path.join(cls.tree, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)

    def setUp(self):
        self.peer = self.make_peer()
        self.mark = self.box.mark()
        self.peer.connect()
        self.assertEqual(self.peer.next_msg(), P + "please_login")

    def tearDown(self):
        self.peer.close()
        self.box.wait_event("signal_text", 10, start=self.mark, text="ROOM_PEER_LEFT")

    def make_peer(self):
        return Peer(self.room, self.ca, local_ips=(fx.PEER_IP,),
                    stun=(fx.TURN_IP, 3478))

    def logged_in(self):
        self.assertEqual(self.peer.login(USER, PASSWORD, EMAIL), P + "login_success")


class Direct(BoxTunnel):
    """The peer gathers as the program's agent does (libnice's own choice of
    addresses: the dummy LAN interface); the box keeps to its LAN address."""
    box_ip = fx.LAN_BOX_IP

    def make_peer(self):
        return Peer(self.room, self.ca, local_ips=(), stun=(fx.TURN_IP, 3478))

    def test_meets_through_the_signalling_server_on_host_candidates(self):
        ev = self.box.wait_event("pair", 10, start=self.mark)
        self.assertTrue(ev["local"].startswith("host %s:" % fx.LAN_BOX_IP), ev)
        self.assertTrue(ev["remote"].startswith("host 10.201.0."), ev)
        self.assertEqual(self.ready["room"], self.room)
        self.assertEqual(self.ready["local_addresses"], [fx.LAN_BOX_IP])

    def test_login_is_required_and_checked(self):
        self.assertEqual(self.peer.ask(P + "file_list"), P + "please_login")
        self.assertEqual(self.peer.login(USER, "wrong"), P + "login_fail")
        self.assertEqual(self.peer.login("nobody", PASSWORD), P + "login_fail")
        self.logged_in()
        ev = self.box.wait_event("login", 5, start=self.mark, ok=True)
        self.assertNotIn(PASSWORD, json.dumps(self.box.events))
        self.assertEqual(ev["user"], USER)
        self.assertEqual(self.peer.ask(P + "ping"), P + "pong")

    def test_file_get_whole_and_resumed(self):
        self.logged_in()
        offer, data = self.peer.get("MyFiles/Video/a.mp4")
        self.assertEqual(offer[0], "a.mp4")
        self.assertEqual(offer[1], len(self.big))
        self.assertEqual(hashlib.sha1(data).digest(), hashlib.sha1(self.big).digest())
        have = self.big[:1000003]
        offer, rest = self.peer.get("/mnt/sda1/Ftp/%s/MyFiles/Video/a.mp4" % USER, have)
        self.assertEqual(have + rest, self.big)
        # a relative path may climb inside the tree, never out of it
        self.assertEqual(self.peer.get("../SHARED/shared.db")[1], b"shared-db-bytes")
        # "/mnt" is the tree's root: everything under it is the box's, nothing above
        self.assertEqual(self.peer.get("../../../outside.txt")[1], b"not for the user")
        for path in ("MyFiles/none.bin", "../../../../boxend.log", "/mnt/../boxend.log",
                     "/../../etc/hostname", "../../../../../../etc/hostname", "MyFiles/Video"):
            with self.subTest(path=path):
                answer, data = self.peer.get(path)
                self.assertEqual(answer, P + "file_not_exists" + path)

    def test_offset_at_the_end_is_refused_with_terminate(self):
        self.logged_in()
        offer = self.peer.ask(P + "file_get" + "MyFiles/b.txt")
        self.assertTrue(offer.startswith(P + "file_put" + "b.txt|10|"))
        self.assertEqual(self.peer.ask(P + "file_receiver_ready10"), P + "file_terminate")

    def test_terminate_during_a_get_ends_right_after_the_last_file_byte(self):
        self.logged_in()
        self.peer.ask(P + "file_get" + "MyFiles/Video/a.mp4")
        self.peer.send(P + "file_receiver_ready0")
        self.peer.take_bytes(100000)
        self.peer.send(P + "file_terminate")
        term = (P + "file_terminate").encode() + b"\0"
        got = self.peer.run_until(lambda: self.peer.buf.endswith(term) and bytes(self.peer.buf),
                                  20, "the terminate answer")
        self.assertEqual(got[:-len(term)], self.big[100000:100000 + len(got) - len(term)])
        self.assertLess(len(got), len(self.big))
        ev = self.box.wait_event("send_end", 5, start=self.mark, how="terminated")
        del self.peer.buf[:]
        # the tunnel is usable afterwards, and terminate is answered when idle too
        self.assertEqual(self.peer.ask(P + "file_terminate"), P + "file_terminate")
        self.assertEqual(self.peer.ask(P + "ping"), P + "pong")

    def test_file_put_new_resumed_and_complete(self):
        self.logged_in()
        data = os.urandom(700000)
        target = os.path.join(self.user_dir, "MyFiles", "up", "c.bin")
        self.assertEqual(self.peer.put("MyFiles/up/c.bin", data), P + "file_success")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), data)
        # a file the box holds whole is replaced on request (the program asks
        # so for every upload: a new appmessage.txt of the same size is new)
        data_b = os.urandom(len(data))
        self.assertEqual(self.peer.put("MyFiles/up/c.bin", data_b), P + "file_success")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), data_b)
        # without the request the same size counts as complete, and nothing moves
        self.assertEqual(self.peer.ask("%sfile_put%s|%d|text/html|no" % (
            P, "MyFiles/up/c.bin", len(data))), P + "file_success")
        # an upload stopped by the program is resumed from what the box kept
        data2 = os.urandom(500000)
        self.assertEqual(self.peer.ask("%sfile_put%s|%d|text/html|bFileOverride" % (
            P, "MyFiles/up/d.bin", len(data2))), P + "file_receiver_ready0")
        self.peer.send_raw(data2[:200000] + (P + "file_terminate").encode() + b"\0")
        self.assertEqual(self.peer.next_msg(), P + "file_terminate")
        self.assertEqual(os.path.getsize(os.path.join(self.user_dir, "MyFiles/up/d.bin")), 200000)
        self.assertEqual(self.peer.put("MyFiles/up/d.bin", data2), P + "file_success")
        with open(os.path.join(self.user_dir, "MyFiles/up/d.bin"), "rb") as f:
            self.assertEqual(f.read(), data2)
        # a file the box did not mark as partial is never appended to
        self.write("sda1/Ftp/%s/MyFiles/up/e.bin" % USER, b"old")
        self.assertEqual(self.peer.put("MyFiles/up/e.bin", b"new content", override="no"),
                         P + "file_already_exists3")
        self.assertEqual(self.peer.put("MyFiles/up/e.bin", b"new content"), P + "file_success")
        with open(os.path.join(self.user_dir, "MyFiles/up/e.bin"), "rb") as f:
            self.assertEqual(f.read(), b"new content")
        for bad in ("../../../../evil.bin|5|text/html|no", "x.bin|abc|text/html|no",
                    "x.bin|5|text/html"):
            with self.subTest(offer=bad):
                self.assertEqual(self.peer.ask(P + "file_put" + bad), P + "file_error")

    def test_info_delete_folder_rename_and_list(self):
        self.logged_in()
        cases = [
            (P + "file_info" + "MyFiles/b.txt", P + "file_info_reply|MyFiles/b.txt|10"),
            (P + "file_info" + "MyFiles/missing", P + "file_info_reply|MyFiles/missing|0"),
            (P + "file_info" + "../../../outside.txt", P + "file_info_reply|../../../outside.txt|16"),
            (P + "file_info" + "../../../../boxend.log", P + "file_info_reply|../../../../boxend.log|0"),
            (P + "file_create_remote_dir" + "MyFiles/New/Sub", P + "file_create_remote_dir_reply|MyFiles/New/Sub|1"),
            (P + "file_create_remote_dir" + "MyFiles/b.txt", P + "file_create_remote_dir_reply|MyFiles/b.txt|0"),
            (P + "file_create_remote_dir" + "../../../../x", P + "file_create_remote_dir_reply|../../../../x|0"),
            (P + "file_rename" + "MyFiles/b.txt|c.txt", P + "file_rename_ok|MyFiles/b.txt|1"),
            (P + "file_rename" + "MyFiles/b.txt|d.txt", P + "file_rename_fail|MyFiles/b.txt|0"),
            (P + "file_list", P + "file_list_reply" + "c.txt,10,A"),
            (P + "file_rename" + "MyFiles/c.txt|b.txt", P + "file_rename_ok|MyFiles/c.txt|1"),
            (P + "file_del_remote" + "/mnt/outside.txt/../../../..", P + "file_del_remote_reply|/mnt/outside.txt/../../../..|0"),
            (P + "file_del_remote" + "MyFiles/nothing", P + "file_del_remote_reply|MyFiles/nothing|0"),
        ]
        for ask, want in cases:
            with self.subTest(ask=ask):
                self.assertEqual(self.peer.ask(ask), want)
        self.assertTrue(os.path.isdir(os.path.join(self.user_dir, "MyFiles/New/Sub")))
        self.write("sda1/Ftp/%s/MyFiles/gone.txt" % USER, b"x")
        self.assertEqual(self.peer.ask(P + "file_del_remote" + "MyFiles/gone.txt"),
                         P + "file_del_remote_reply|MyFiles/gone.txt|1")
        self.assertFalse(os.path.exists(os.path.join(self.user_dir, "MyFiles/gone.txt")))

    def test_long_list_is_handed_over_in_a_file(self):
        self.logged_in()
        self.box.control_sync(cmd="set", key="list_inline_max", value=5)
        try:
            answer = self.peer.ask(P + "file_list")
        finally:
            self.box.control_sync(cmd="set", key="list_inline_max", value=8000)
        head = P + "file_list_reply" + "zup2p_contents_in_file"
        self.assertTrue(answer.startswith(head), answer)
        offer, data = self.peer.get(answer[len(head):])
        self.assertEqual(offer[0], "vostrel_cmd_resualt.txt")
        self.assertIn(b"b.txt,10,A", data)

    def test_device_json_behind_the_prefix(self):
        self.logged_in()
        req = json.dumps({"get_user_db_dir": "now", "role": "user", "user_id": USER,
                          "time_stamp": "1"})
        answer = self.peer.ask("zuapp_data_cmd" + req)
        self.assertTrue(answer.startswith("zuapp_data_cmd"), answer)
        self.assertEqual(json.loads(answer[len("zuapp_data_cmd"):])["user_db_dir"],
                         "/mnt/sda1/Ftp/DB/" + USER)


class WithEmulatedBox(BoxTunnel):
    """The box end in front of a running emulated box (tests/box/zova): its
    tree, accounts and room, and device JSON answered by the box's own
    command service, as on the LAN."""
    room = ""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(HERE, "..", "box"))
        import netlab
        cls.netlab = netlab
        cls.boxtmp = tempfile.TemporaryDirectory(prefix="boxtunnel-zova-")
        cls.lab = netlab.start(cls.boxtmp.name, config={"services": ["json"]})
        with open(os.path.join(cls.boxtmp.name, "ready.json")) as f:
            cls.zova = json.load(f)
        cls.room = cls.zova["room"]
        cls.box_args = ["--box-dir", cls.boxtmp.name]
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.netlab.stop(cls.boxtmp.name)
        cls.boxtmp.cleanup()

    def test_files_accounts_and_json_are_the_boxs(self):
        alice = [u for u in self.zova["users"] if u["user_id"] == "alice"][0]
        self.assertEqual(self.peer.login("alice", "wrong"), P + "login_fail")
        self.assertEqual(self.peer.login("alice", alice["password"], alice["email"]),
                         P + "login_success")
        offer, data = self.peer.get("MyFiles/Video/clip.mp4")
        with open(os.path.join(self.zova["root"], "sda1/Ftp/alice/MyFiles/Video/clip.mp4"), "rb") as f:
            self.assertEqual(data, f.read())
        req = {"get_user_db_dir": "now", "role": "user", "user_id": "alice", "time_stamp": "1"}
        answer = self.peer.ask("zuapp_data_cmd" + json.dumps(req, indent=1))
        reply = json.loads(answer[len("zuapp_data_cmd"):])
        self.assertEqual(reply["user_db_dir"], "/mnt/sda1/Ftp/DB/alice")
        self.assertEqual(self.peer.get(reply["user_db_dir"] + "/file.db")[0][0], "file.db")
        # an upload through the tunnel is the box's file: its JSON sees it
        self.assertEqual(self.peer.put("MyFiles/Doc/up.txt", b"through the tunnel"),
                         P + "file_success")
        req = {"rename_file": "now", "role": "user", "user_id": "alice",
               "current_directory": "/mnt/sda1/Ftp/alice/MyFiles/Doc", "file_name": "up.txt",
               "file_new_name": "up2.txt", "time_stamp": "2"}
        answer = self.peer.ask("zuapp_data_cmd" + json.dumps(req))
        self.assertEqual(json.loads(answer[len("zuapp_data_cmd"):]), {"rename_file": "success"})
        self.assertEqual(self.peer.ask(P + "file_info" + "MyFiles/Doc/up2.txt"),
                         P + "file_info_reply|MyFiles/Doc/up2.txt|18")
        # another user's request does not ride on alice's login
        req = {"get_user_db_dir": "now", "role": "user", "user_id": "bob", "time_stamp": "3"}
        self.peer.send("zuapp_data_cmd" + json.dumps(req))
        self.box.wait_event("device_refused", 10, start=self.mark)
        self.assertTrue(self.peer.no_msg(0.5))


class Scripted(BoxTunnel):
    room = "room-scripted"

    def test_dropped_pongs(self):
        self.box.control_sync(cmd="set", key="drop_pongs", value=1)
        self.peer.send(P + "ping")
        self.assertTrue(self.peer.no_msg(1.0))
        self.assertEqual(self.peer.ask(P + "ping"), P + "pong")

    def test_silence(self):
        self.logged_in()
        self.box.control_sync(cmd="set", key="silent", value=True)
        try:
            self.peer.send(P + "ping")
            self.peer.send(P + "file_list")
            self.assertTrue(self.peer.no_msg(1.5))
        finally:
            self.box.control_sync(cmd="set", key="silent", value=False)
        self.assertEqual(self.peer.ask(P + "ping"), P + "pong")

    def test_file_data_joined_with_the_next_message(self):
        self.logged_in()
        tail = P + "file_info_reply|joined|1"
        self.box.control_sync(cmd="set", key="after_data", value=tail)
        offer, data = self.peer.get("MyFiles/b.txt")
        self.assertEqual(data, b"0123456789")
        self.assertEqual(self.peer.next_msg(), tail)
        self.box.wait_event("sent", 5, start=self.mark, text=tail, joined=True)

    def test_malformed_and_joined_lines_from_the_box(self):
        junk = b"zup2p_cmd_file_putonly-a-name\0\xff\xfe garbage\0" + \
            (P + "alive_none|x").encode()  # no NUL yet: the rest comes later
        self.box.control_sync(cmd="send", b64=base64.b64encode(junk).decode())
        self.assertEqual(self.peer.next_msg(), P + "file_putonly-a-name")
        self.assertEqual(self.peer.next_msg(), "\ufffd\ufffd garbage")
        self.assertTrue(self.peer.no_msg(0.3))
        self.box.control_sync(cmd="send", text="")  # just the NUL
        self.assertEqual(self.peer.next_msg(), P + "alive_none|x")

    def test_box_offers_a_file_of_its_own(self):
        self.logged_in()
        self.box.control_sync(cmd="offer", path="MyFiles/b.txt", name="../evil.txt")
        self.assertEqual(self.peer.next_msg(), P + "file_put" + "../evil.txt|10|application/octet-stream|bFileOverride")
        self.peer.send(P + "file_receiver_ready0")
        self.assertEqual(self.peer.take_bytes(10), b"0123456789")

    def test_malformed_signalling_from_the_peer(self):
        import ws
        self.peer.close()
        self.box.wait_event("signal_text", 10, start=self.mark, text="ROOM_PEER_LEFT")
        c = ws.Client(fx.SIGNAL_IP, 8888, self.ca)
        try:
            c.send_text("HELLO 5")
            self.assertEqual(c.recv_text(5), "HELLO")
            c.send_text("ROOM " + self.room)
            self.assertEqual(c.recv_text(5), "JOIN")
            m = self.box.mark()
            for text, event in (("not json", "signal_ignored"), ('{"sdp": 5}', "signal_ignored"),
                                ('["sdp"]', "signal_ignored"),
                                ('{"type":"offer","sdp":"uf pw| 1,1,127.0.0.1,9,bogus"}',
                                 "remote_refused")):
                with self.subTest(text=text):
                    c.send_text("ROOM_PEER_MSG " + text)
                    self.box.wait_event(event, 10, start=m)
                    m = self.box.mark()
            self.box.wait_event("tunnel_closed", 10, start=self.mark, reason="malformed remote line")
        finally:
            c.close()

    def test_a_new_tunnel_after_the_old_one_went_away(self):
        self.logged_in()
        first = self.box.wait_event("tunnel_ready", 5, start=self.mark)["tunnel"]
        self.peer.close()
        self.peer = self.make_peer()
        self.peer.connect()
        self.assertEqual(self.peer.next_msg(), P + "please_login")
        ev = self.box.wait_event("tunnel_ready", 10, start=self.mark, tunnel=first + 1)
        self.assertEqual(self.peer.ask(P + "file_list"), P + "please_login")
        self.logged_in()
        self.assertEqual(self.peer.get("MyFiles/b.txt")[1], b"0123456789")


class RelayOnly(BoxTunnel):
    room = "room-relay"
    box_args = ["--force-relay"]

    def make_peer(self):
        return Peer(self.room, self.ca, local_ips=(fx.PEER_IP,), stun=(fx.TURN_IP, 3478),
                    turn=(fx.TURN_IP, 3478, fx.RELAY_USER, fx.RELAY_PASSWORD), force_relay=True)

    def test_relayed_pair_carries_a_file_get(self):
        ev = self.box.wait_event("pair", 10, start=self.mark)
        self.assertTrue(ev["local"].startswith("relay %s:" % fx.TURN_IP), ev)
        self.assertTrue(self.peer.pair[0].startswith("relay %s:" % fx.TURN_IP), self.peer.pair)
        line = self.box.wait_event("local_line", 5, start=self.mark)["line"]
        self.assertNotIn(",host", line)
        self.logged_in()
        offer, data = self.peer.get("MyFiles/Video/a.mp4")
        self.assertEqual(data, self.big)


if __name__ == "__main__":
    fx.in_private_netns()
    unittest.main(verbosity=2)
