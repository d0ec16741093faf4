#!/usr/bin/python3
"""The program's side of the tunnel end to end: the library (in its own
process, zup2p_tunnel_driver) meets the box's tunnel end (tests/box/tunnel) in
a room of the signalling server, gathers through coturn, connects directly and
relay-only, signs in, moves files both ways with resume and terminate, comes
back after the watchdog tore a silent tunnel down, and serves playback on
127.0.0.1:8888 with byte ranges.

Runs in a network namespace of its own (the fixed ports 5555, 8888 and 3478
belong to the test). The test plays the program: it speaks to the library
through the message server like the program does."""
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "box", "tunnel"))
import fixtures as fx  # noqa: E402

DRIVER = None
USER, PASSWORD, EMAIL = "u1001", "pw-of-u1001", "u@example.test"
P = "zup2p_cmd_"
# The program's agent binds its sockets to the addresses libnice enumerates
# (not loopback), and the kernel does not carry those to 127.0.0.0/8: coturn
# gets an address of its own on the namespace's LAN interface.
TURN_IP = "10.201.0.3"


class Program:
    """The program's connection to the message server: NUL-framed texts.
    The library serves only a connection named to it in-process; the driver
    takes that report on its stdin ("admit PORT")."""

    def __init__(self, driver, port=5555, timeout=10):
        end = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), 1)
                break
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        driver.stdin.write(("admit %d\n" % self.sock.getsockname()[1]).encode())
        driver.stdin.flush()
        self.sock.settimeout(None)
        self.msgs = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while b"\0" in buf:
                m, buf = buf.split(b"\0", 1)
                with self.cond:
                    self.msgs.append(m.decode("utf-8", "replace"))
                    self.cond.notify_all()

    def send(self, text):
        self.sock.sendall(text.encode() + b"\0")

    def mark(self):
        with self.cond:
            return len(self.msgs)

    def wait(self, pred, timeout=30, start=0, what="a message"):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for m in self.msgs[start:]:
                    if pred(m):
                        return m
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for %s; last: %s" % (what, self.msgs[-10:]))
                self.cond.wait(min(left, 0.2))

    def wait_prefix(self, prefix, timeout=30, start=0):
        return self.wait(lambda m: m.startswith(prefix), timeout, start, prefix)

    def status_end(self, name, start, timeout=60):
        """The final status line of a transfer of `name` (success, error,
        terminated, not exists, already exists)."""
        def final(m):
            f = m.split("|")
            return (len(f) == 7 and f[0] == P + "file_status" and f[1].endswith(name) and
                    f[3] not in (P + "file_sending", P + "file_receiving"))
        return self.wait(final, timeout, start, "end of " + name).split("|")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def http_get(path, range_start=None, timeout=30):
    """One request to the local HTTP server; (status line, headers, body)."""
    s = socket.create_connection(("127.0.0.1", 8888), 5)
    s.settimeout(timeout)
    head = "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n" % path
    if range_start is not None:
        head += "Range: bytes=%d-\r\n" % range_start
    s.sendall((head + "\r\n").encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    headers = dict(l.split(": ", 1) for l in lines[1:] if ": " in l)
    want = int(headers.get("Content-Length", "0"))
    want_all = want + 2 if want else 0  # the body is followed by CR LF
    while len(body) < want_all:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        body += chunk
    s.close()
    return lines[0], headers, body


class Tunnel(unittest.TestCase):
    force_relay = False
    room = "room-e2e"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="dataplane-")
        d = cls.tmp
        cls.ca, cert, key = fx.make_ca(d)
        cls.sig = fx.start_sigserver(d, cert, key)
        cls.turn = fx.Turn(d, ip=TURN_IP)
        cls.tree = os.path.join(d, "tree")
        cls.user_dir = os.path.join(cls.tree, "sda1", "Ftp", USER)
        os.makedirs(os.path.join(cls.user_dir, "MyFiles", "Video"))
        cls.big = os.urandom(3 * 1024 * 1024 + 123)
        cls.huge = os.urandom(48 * 1024 * 1024)
        cls.write("MyFiles/Video/a.mp4", cls.big)
        cls.write("MyFiles/huge.bin", cls.huge)
        cls.write("MyFiles/b.txt", b"0123456789")
        argv = [fx.PYTHON, os.path.join(fx.HERE, "boxend.py"), "--signal", "%s:8888" % fx.SIGNAL_IP,
                "--ca", cls.ca, "--stun", "%s:3478" % TURN_IP, "--turn", "%s:3478" % TURN_IP,
                "--relay-user", fx.RELAY_USER, "--relay-password", fx.RELAY_PASSWORD,
                "--local-address", fx.LAN_BOX_IP, "--state-file", os.path.join(d, "partials.json"),
                "--room", cls.room, "--tree", cls.tree, "--account", "%s:%s:%s" % (USER, PASSWORD, EMAIL),
                "--fixed-json"]
        if cls.force_relay:
            argv.append("--force-relay")
        cls.box = fx.JsonProc(argv, os.path.join(d, "boxend.log"), "boxend")
        cls.box.wait_event("ready", 10)
        cls.home = os.path.join(d, "home")
        cls.cache = os.path.join(d, "cache")
        os.makedirs(cls.home)
        os.makedirs(cls.cache)
        cls.driver_log = open(os.path.join(d, "driver.log"), "w")
        # No room at the entry: the options go in first, then the room.
        cls.driver = subprocess.Popen(
            [DRIVER, "%s|%s" % (cls.home, cls.cache), "", "5555", fx.SIGNAL_IP, TURN_IP, TURN_IP,
             fx.RELAY_USER, fx.RELAY_PASSWORD, cls.ca], stdin=subprocess.PIPE, stdout=cls.driver_log,
            stderr=cls.driver_log, cwd=d)
        cls.prog = Program(cls.driver)
        cls.prog.send(P + "file_home%s|%s" % (cls.home, cls.cache))
        cls.prog.wait_prefix(P + "set_home_success", 10)
        if cls.force_relay:
            cls.prog.send(P + "force_relay1")
        cls.prog.send(P + "room" + cls.room)
        cls.prog.wait_prefix(P + "please_login", 60)
        m = cls.prog.mark()
        cls.prog.send("%slogin%s|%s|%s" % (P, USER, PASSWORD, EMAIL))
        cls.prog.wait_prefix(P + "login_success", 30, start=m)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.prog.send(P + "exit")
            cls.driver.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            cls.driver.kill()
            cls.driver.wait()
        cls.prog.close()
        cls.driver_log.close()
        cls.box.stop()
        cls.turn.stop()
        cls.sig.stop()
        if os.environ.get("VT_KEEP_E2E"):
            print("kept", cls.tmp)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def write(cls, rel, data, base=None):
        p = os.path.join(base or cls.user_dir, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read_local(self, name):
        with open(os.path.join(self.home, name), "rb") as f:
            return f.read()

    def get(self, path, name):
        m = self.prog.mark()
        self.prog.send(P + "file_get" + path)
        return self.prog.status_end(name, m)

    def test_pair_is_of_the_expected_kind(self):
        pair = self.box.wait_event("pair", 10)
        kind = "relay" if self.force_relay else "host"
        self.assertTrue(pair["local"].startswith(kind) or pair["remote"].startswith(kind), pair)

    def test_get_whole_then_resume_only_our_partial_file(self):
        st = self.get("MyFiles/Video/a.mp4", "a.mp4")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(int(st[2]), len(self.big))
        self.assertEqual(self.read_local("a.mp4"), self.big)
        self.assertFalse(os.path.exists(os.path.join(self.home, "a.mp4.part")))
        # A part that no download of ours left (nothing records which offer
        # it belongs to) is not continued.
        os.remove(os.path.join(self.home, "a.mp4"))
        self.write("a.mp4.part", self.big[:1000000], self.home)
        mark = self.box.mark()
        st = self.get("MyFiles/Video/a.mp4", "a.mp4")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(self.box.wait_event("send_start", 30, start=mark)["offset"], 0)
        self.assertEqual(self.read_local("a.mp4"), self.big)

    def partial_get(self, path, name):
        """A get that is terminated once the box sends: the size of the part
        it left (None when the whole file arrived first)."""
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "file_get" + path)
        self.box.wait_event("send_start", 30, start=mark)
        self.prog.send(P + "file_terminate")
        st = self.prog.status_end(name, m)
        if st[3] == P + "file_success":
            os.remove(os.path.join(self.home, name))
            return None
        self.assertEqual(st[3], P + "file_terminated", st)
        return os.path.getsize(os.path.join(self.home, name + ".part"))

    def test_our_partial_download_is_continued_only_while_the_box_file_is_the_same(self):
        self.write("MyFiles/resume.bin", self.huge)
        part = self.partial_get("MyFiles/resume.bin", "resume.bin")
        if part:
            mark = self.box.mark()
            st = self.get("MyFiles/resume.bin", "resume.bin")
            self.assertEqual(st[3], P + "file_success", st)
            self.assertEqual(self.box.wait_event("send_start", 30, start=mark)["offset"], part)
            self.assertEqual(hashlib.sha256(self.read_local("resume.bin")).digest(),
                             hashlib.sha256(self.huge).digest())
            os.remove(os.path.join(self.home, "resume.bin"))
        # The file changes on the box (a newer, longer version) while a part
        # of the old one waits: the download starts again, never half and half.
        part = self.partial_get("MyFiles/resume.bin", "resume.bin")
        newer = os.urandom(len(self.huge) + 4096)
        self.write("MyFiles/resume.bin", newer)
        mark = self.box.mark()
        st = self.get("MyFiles/resume.bin", "resume.bin")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(self.box.wait_event("send_start", 30, start=mark)["offset"], 0, part)
        self.assertEqual(hashlib.sha256(self.read_local("resume.bin")).digest(), hashlib.sha256(newer).digest())

    def test_an_empty_file_arrives_at_once(self):
        self.write("MyFiles/empty.txt", b"")
        mark = self.box.mark()
        st = self.get("MyFiles/empty.txt", "empty.txt")
        # the box hears the answer: no receiver ready, no bytes
        ev = self.box.wait(lambda e: e.get("event") == "peer_result", 10, start=mark)
        self.assertEqual(ev["text"], P + "file_success")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(int(st[2]), 0)
        self.assertEqual(self.read_local("empty.txt"), b"")
        self.assertFalse(os.path.exists(os.path.join(self.home, "empty.txt.part")))

    def test_an_unrelated_local_file_is_neither_appended_to_nor_taken_as_complete(self):
        self.write("b.txt", b"ABCDEFGHIJ", self.home)  # same name, same size, other bytes
        mark = self.box.mark()
        st = self.get("MyFiles/b.txt", "b.txt")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(self.box.wait_event("send_start", 30, start=mark)["offset"], 0)
        self.assertEqual(self.read_local("b.txt"), b"0123456789")
        self.write("c.txt", b"short", self.home)
        self.write("MyFiles/c.txt", b"a longer file on the box")
        st = self.get("MyFiles/c.txt", "c.txt")
        self.assertEqual(self.read_local("c.txt"), b"a longer file on the box")

    def test_missing_file_and_larger_local_copy(self):
        st = self.get("MyFiles/none.bin", "none.bin")
        self.assertEqual(st[3], P + "file_not_exists", st)
        self.write("big-local.txt", b"x" * 100, self.home)
        self.write("MyFiles/big-local.txt", b"y" * 10)
        st = self.get("MyFiles/big-local.txt", "big-local.txt")
        self.assertEqual(st[3], P + "file_already_exists", st)
        self.assertEqual(self.read_local("big-local.txt"), b"x" * 100)

    def test_terminate_a_download_and_the_stream_stays_in_step(self):
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "file_getMyFiles/huge.bin")
        self.box.wait_event("send_start", 30, start=mark)
        self.prog.send(P + "file_terminate")
        st = self.prog.status_end("huge.bin", m)
        self.assertIn(st[3], (P + "file_terminated", P + "file_success"), st)
        # The next transfer and the next command are framed right.
        st = self.get("MyFiles/b.txt", "b.txt")
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(self.read_local("b.txt"), b"0123456789")
        m = self.prog.mark()
        self.prog.send(P + "file_list")
        self.assertIn("b.txt,10,A", self.prog.wait_prefix(P + "file_list_reply", 30, start=m))

    def test_put_whole_and_terminated(self):
        data = os.urandom(2 * 1024 * 1024 + 7)
        local = self.write("up.bin", data, self.home)
        m = self.prog.mark()
        self.prog.send(P + "file_put%s|MyFiles" % local)
        st = self.prog.status_end("up.bin", m)
        self.assertEqual(st[3], P + "file_success", st)
        self.box.wait_event("recv_end", 10, complete=True)
        with open(os.path.join(self.user_dir, "MyFiles", "up.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        # A terminated upload leaves a partial file the box continues later.
        huge = self.write("up-huge.bin", self.huge, self.home)
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "file_put%s|MyFiles" % huge)
        self.box.wait_event("recv_start", 30, start=mark)
        self.prog.send(P + "file_terminate")
        ev = self.box.wait_event("recv_end", 30, start=mark)
        st = self.prog.status_end("up-huge.bin", m)
        self.assertEqual(st[3], P + ("file_success" if ev["complete"] else "file_terminated"), st)
        if not ev["complete"]:
            mark = self.box.mark()
            m = self.prog.mark()
            self.prog.send(P + "file_put%s|MyFiles" % huge)
            self.assertEqual(self.box.wait_event("recv_start", 30, start=mark)["offset"], ev["size"])
            st = self.prog.status_end("up-huge.bin", m)
            self.assertEqual(st[3], P + "file_success", st)
        with open(os.path.join(self.user_dir, "MyFiles", "up-huge.bin"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(self.huge).digest())

    def test_requests_during_an_upload_wait_for_its_end(self):
        # The box reads every byte up to the file's end as file data: a device
        # request sent meanwhile goes after the file, and is answered.
        data = os.urandom(4 * 1024 * 1024 + 3)
        local = self.write("up-busy.bin", data, self.home)
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "file_put%s|MyFiles" % local)
        self.box.wait_event("recv_start", 30, start=mark)
        for i in range(5):
            self.prog.send('{"get_storage_info": "now", "n": %d}' % i)
        st = self.prog.status_end("up-busy.bin", m)
        self.assertEqual(st[3], P + "file_success", st)
        self.box.wait_event("recv_end", 30, start=mark, complete=True)
        with open(os.path.join(self.user_dir, "MyFiles", "up-busy.bin"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(data).digest())
        # Each answer after the one before it: all five must come.
        at = m
        for i in range(5):
            got = self.prog.wait(lambda t: '"get_storage_info"' in t and "success" in t, 30, at,
                                 "answer %d to the requests" % (i + 1))
            at = self.prog.msgs.index(got, at) + 1
        answers = [t for t in self.prog.msgs[m:] if '"get_storage_info"' in t]
        self.assertEqual(len(answers), 5, answers)

    def test_offers_of_the_box_are_taken_only_after_our_get(self):
        mark = self.box.mark()
        self.box.control_sync(cmd="offer", path="MyFiles/b.txt", name="unasked.txt", user=USER)
        self.box.wait(lambda e: e.get("event") == "peer_result" and "file_error" in e.get("text", ""), 10,
                      start=mark)
        self.assertFalse(os.path.exists(os.path.join(self.home, "unasked.txt")))

    def test_an_offered_name_that_climbs_is_cut_to_its_base_name(self):
        # Our get waits (the box keeps silent for it), then the box offers a
        # file under a name that leads out of our folder.
        self.box.control_sync(cmd="set", key="silent", value=True)
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "file_getMyFiles/escaped.txt")
        self.box.wait_event("dropped", 10, start=mark)
        self.box.control_sync(cmd="set", key="silent", value=False)
        self.box.control_sync(cmd="offer", path="MyFiles/b.txt", name="../../escaped.txt", user=USER)
        st = self.prog.status_end("escaped.txt", m)
        self.assertEqual(st[3], P + "file_success", st)
        self.assertEqual(self.read_local("escaped.txt"), b"0123456789")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "escaped.txt")))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.tmp), "escaped.txt")))

    def test_the_box_cannot_reach_outside_our_folder(self):
        secret = self.write("secret.txt", b"not for the box", self.tmp)
        for path in (secret, "../secret.txt", "a/../../secret.txt"):
            mark = self.box.mark()
            self.box.control_sync(cmd="send", text=P + "file_get" + path)
            ev = self.box.wait(lambda e: e.get("event") == "peer_result", 30, start=mark)
            self.assertEqual(ev["text"], P + "file_not_exists" + path)
            mark = self.box.mark()
            self.box.control_sync(cmd="send", text=P + "file_del_remote" + path)
            ev = self.box.wait(lambda e: e.get("event") == "recv" and "del_remote_reply" in e.get("text", ""),
                               10, start=mark)
            self.assertTrue(ev["text"].endswith("|0"), ev)
        self.assertTrue(os.path.exists(secret))

    def test_the_login_never_reaches_the_log(self):
        self.driver_log.flush()
        with open(os.path.join(self.tmp, "driver.log"), "rb") as f:
            text = f.read()
        self.assertIn(b"zup2p_cmd_login", text)
        self.assertNotIn(PASSWORD.encode(), text)

    def test_small_requests(self):
        m = self.prog.mark()
        self.prog.send(P + "file_create_remote_dirMyFiles/newdir")
        self.assertTrue(self.prog.wait_prefix(P + "file_create_remote_dir_reply", 30, m).endswith("|1"))
        self.assertTrue(os.path.isdir(os.path.join(self.user_dir, "MyFiles", "newdir")))
        m = self.prog.mark()
        self.prog.send(P + "file_infoMyFiles/b.txt")
        self.assertIn("|MyFiles/b.txt|10", self.prog.wait_prefix(P + "file_info_reply", 30, m))
        # The box asks our side: folder creation gives the real result.
        self.box.control_sync(cmd="send", text=P + "file_create_remote_dirmade/here")
        self.box.wait(lambda e: e.get("event") == "recv" and e.get("text", "").startswith(
            P + "file_create_remote_dir_reply"), 10)
        self.assertTrue(os.path.isdir(os.path.join(self.home, "made", "here")))
        mark = self.box.mark()
        self.box.control_sync(cmd="send", text=P + "file_create_remote_dir../outside")
        ev = self.box.wait(lambda e: e.get("event") == "recv" and e.get("text", "").startswith(
            P + "file_create_remote_dir_reply"), 30, start=mark)
        self.assertTrue(ev["text"].endswith("|0"), ev)

    def test_zz_playback_with_ranges(self):
        self.prog.send(P + "remote_video_play")
        fx.wait_until(lambda: self._port_open(8888), 10, "the HTTP server")
        status, headers, body = http_get("/MyFiles/Video/a.mp4", 1000)
        self.assertIn("206", status)
        self.assertEqual(headers["Content-Range"], "bytes 1000-%d/%d" % (len(self.big) - 1, len(self.big)))
        self.assertEqual(int(headers["Content-Length"]), len(self.big) - 1000)
        self.assertEqual(body, self.big[1000:] + b"\r\n")
        status, headers, body = http_get("/MyFiles/Video/a.mp4", 2000000)
        self.assertIn("206", status)
        self.assertEqual(body, self.big[2000000:] + b"\r\n")
        # A player that connects and says nothing is dropped, and the loop
        # answers the program meanwhile.
        quiet = socket.create_connection(("127.0.0.1", 8888), 5)
        quiet.settimeout(15)
        m = self.prog.mark()
        self.prog.send(P + "file_home%s|%s" % (self.home, self.cache))
        self.prog.wait_prefix(P + "set_home_success", 5, start=m)
        self.assertEqual(quiet.recv(100), b"")
        quiet.close()
        # A range at or past the end: not satisfiable, with the file's size.
        status, headers, body = http_get("/MyFiles/b.txt", 50)
        self.assertIn("416", status)
        self.assertEqual(headers["Content-Range"], "bytes */10")
        self.assertEqual(body, b"")
        self.prog.send(P + "remote_video_stop")

    def _port_open(self, port):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            return False


class Direct(Tunnel):
    def test_zzz_watchdog_tears_a_silent_tunnel_down_and_it_comes_back(self):
        self.box.control_sync(cmd="set", key="drop_pongs", value=-1)
        mark = self.box.mark()
        m = self.prog.mark()
        self.prog.send(P + "status")
        self.prog.wait(lambda t: "agent: exit" in t, 30, m, "the agent to stop")
        self.box.control_sync(cmd="set", key="drop_pongs", value=0)
        self.box.wait_event("tunnel_ready", 60, start=mark)
        self.prog.wait_prefix(P + "please_login", 60, start=m)
        m = self.prog.mark()
        self.prog.send("%slogin%s|%s|%s" % (P, USER, PASSWORD, EMAIL))
        self.prog.wait_prefix(P + "login_success", 30, start=m)
        st = self.get("MyFiles/b.txt", "b.txt")
        self.assertEqual(st[3], P + "file_success", st)


class Relayed(Tunnel):
    force_relay = True
    room = "room-relay"


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    only = os.environ.get("VT_E2E_ONLY")
    for cls in (Direct, Relayed):
        if not only or only == cls.__name__:
            suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


if __name__ == "__main__":
    fx.in_private_netns()
    subprocess.run(["ip", "addr", "add", TURN_IP + "/24", "dev", "vt0"], check=True)
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
