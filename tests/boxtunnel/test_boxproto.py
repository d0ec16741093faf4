#!/usr/bin/python3
"""The box's tunnel protocol without ICE: a session fed with the byte stream
in every chunking, against a fake link. Covers the carry-over buffer, file
bytes against messages, terminate inside file data, the upload decisions and
the path rule."""
import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "box", "tunnel"))
import boxproto  # noqa: E402

P = "zup2p_cmd_"
T = (P + "file_terminate").encode() + b"\0"


class Link:
    def __init__(self):
        self.out = bytearray()

    def send(self, data):
        self.out += data

    def queued(self):
        return 0

    def messages(self):
        """What the box sent, split at NULs (only where no file data was sent)."""
        parts = bytes(self.out).split(b"\0")
        del self.out[:]
        return [p.decode() for p in parts[:-1]]


def chunkings(data, rng):
    """The same bytes cut in several ways: whole, byte by byte, random cuts."""
    yield [data]
    yield [data[i:i + 1] for i in range(len(data))]
    for _ in range(5):
        cuts = sorted(rng.sample(range(1, len(data)), min(6, len(data) - 1)))
        yield [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]


class Session(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="boxproto-")
        self.tree = boxproto.BoxTree(self.tmp.name)
        self.home = self.tree.user_dir("u")
        os.makedirs(os.path.join(self.home, "MyFiles"))
        self.state = os.path.join(self.tmp.name, "partials.json")
        self.events = []
        self.rng = random.Random(7)
        self.new_session()

    def tearDown(self):
        self.tmp.cleanup()

    def new_session(self):
        self.link = Link()
        self.s = boxproto.BoxSession(self.link, self.tree, {"u": ("pw", "e")},
                                     lambda ev, **f: self.events.append(dict(f, event=ev)),
                                     state_file=self.state)
        self.s.feed(P.encode() + b"loginu|pw|e\0")
        self.assertEqual(self.link.messages(), [P + "login_success"])

    def feed_all(self, chunks):
        for c in chunks:
            self.s.feed(c)

    def local(self, rel):
        return os.path.join(self.home, rel)

    def read(self, rel):
        with open(self.local(rel), "rb") as f:
            return f.read()

    def test_messages_survive_any_chunking(self):
        stream = b"".join(m.encode() + b"\0" for m in (
            P + "ping", P + "file_info" + "MyFiles/none", P + "ping"))
        for chunks in chunkings(stream, self.rng):
            with self.subTest(cuts=len(chunks)):
                self.feed_all(chunks)
                self.assertEqual(self.link.messages(), [
                    P + "pong", P + "file_info_reply|MyFiles/none|0", P + "pong"])

    def test_upload_bytes_and_a_joined_message_in_any_chunking(self):
        data = os.urandom(3000) + b"zup2p_cmd_file_terminat"  # ends like a terminate
        for i, chunks in enumerate(chunkings(data + (P + "ping").encode() + b"\0", self.rng)):
            with self.subTest(cuts=len(chunks)):
                name = "MyFiles/u%d.bin" % i
                self.s.feed(("%sfile_put%s|%d|text/html|bFileOverride\0" % (P, name, len(data))).encode())
                self.assertEqual(self.link.messages(), [P + "file_receiver_ready0"])
                self.feed_all(chunks)
                self.assertEqual(self.link.messages(), [P + "file_success", P + "pong"])
                self.assertEqual(self.read(name), data)

    def test_file_ending_like_a_terminate_prefix_completes(self):
        data = b"abc" + T[:5]
        self.s.feed(("%sfile_put%s|%d|text/html|no\0" % (P, "MyFiles/z.bin", len(data))).encode())
        self.link.messages()
        self.s.feed(data[:4])           # "abcz": the z is held back for a moment
        self.assertEqual(self.link.messages(), [])
        self.s.feed(data[4:])
        self.assertEqual(self.link.messages(), [P + "file_success"])
        self.assertEqual(self.read("MyFiles/z.bin"), data)

    def test_terminate_inside_file_bytes_in_any_chunking_then_resume(self):
        data = os.urandom(5000)
        for i, chunks in enumerate(chunkings(data[:1234] + T + (P + "ping").encode() + b"\0",
                                             self.rng)):
            with self.subTest(cuts=len(chunks)):
                name = "MyFiles/t%d.bin" % i
                self.s.feed(("%sfile_put%s|%d|text/html|bFileOverride\0" % (P, name, len(data))).encode())
                self.link.messages()
                self.feed_all(chunks)
                self.assertEqual(self.link.messages(), [P + "file_terminate", P + "pong"])
                self.assertEqual(self.read(name), data[:1234])
        # the partial mark outlives the session (the box end restarting)
        self.new_session()
        self.s.feed(("%sfile_put%s|%d|text/html|bFileOverride\0" % (P, "MyFiles/t0.bin", len(data))).encode())
        self.assertEqual(self.link.messages(), [P + "file_receiver_ready1234"])
        self.s.feed(data[1234:])
        self.assertEqual(self.link.messages(), [P + "file_success"])
        self.assertEqual(self.read("MyFiles/t0.bin"), data)

    def test_upload_decisions(self):
        # (content there, marked partial, override word, offered size) -> answer
        cases = [
            (None, False, "no", 5, P + "file_receiver_ready0"),
            (b"abc", True, "no", 5, P + "file_receiver_ready3"),
            (b"abc", True, "bFileOverride", 5, P + "file_receiver_ready3"),
            (b"abcde", True, "no", 5, P + "file_success"),
            (b"abcde", False, "no", 5, P + "file_success"),
            (b"abcde", False, "bFileOverride", 5, P + "file_receiver_ready0"),
            (b"abc", False, "no", 5, P + "file_already_exists3"),
            (b"abcdefg", False, "no", 5, P + "file_already_exists7"),
            (b"abcdefg", True, "no", 5, P + "file_already_exists7"),
            (b"abc", False, "bFileOverride", 5, P + "file_receiver_ready0"),
        ]
        for i, (there, partial, word, size, want) in enumerate(cases):
            with self.subTest(case=i):
                name = "MyFiles/d%d.bin" % i
                if there is not None:
                    with open(self.local(name), "wb") as f:
                        f.write(there)
                if partial:
                    self.s.partials.add(self.local(name))
                self.s.feed(("%sfile_put%s|%d|text/html|%s\0" % (P, name, size, word)).encode())
                self.assertEqual(self.link.messages(), [want])
                if self.s.recv:
                    self.s.feed(b"12345"[:self.s.recv["left"]])
                    self.assertEqual(self.link.messages(), [P + "file_success"])

    def test_get_sends_exactly_the_bytes_from_the_offset(self):
        data = os.urandom(200000)
        with open(self.local("MyFiles/g.bin"), "wb") as f:
            f.write(data)
        for offset in (0, 1, 65536, 199999):
            with self.subTest(offset=offset):
                self.s.feed(P.encode() + b"file_getMyFiles/g.bin\0")
                self.assertEqual(self.link.messages(),
                                 [P + "file_putg.bin|200000|application/octet-stream|bFileOverride"])
                self.s.feed(("%sfile_receiver_ready%d\0" % (P, offset)).encode())
                self.assertEqual(bytes(self.link.out), data[offset:])
                del self.link.out[:]

    def test_answers_due_while_a_file_is_offered_or_sent_follow_its_bytes(self):
        # A device answer that comes from the box's command logic later, and
        # a pong, after the offer (before the program's receiver_ready) or
        # while the send waits for the link to drain: the program counts the
        # bytes after an offer as file data, so they follow the file's last
        # byte, or the terminate answer of a stopped send.
        data = os.urandom(3 * boxproto.CHUNK)
        with open(self.local("MyFiles/late.bin"), "wb") as f:
            f.write(data)
        offer = P + "file_putlate.bin|%d|application/octet-stream|bFileOverride" % len(data)
        answer = boxproto.APP + '{"update_user_database":"success"}'
        after = answer.encode() + b"\0" + (P + "pong").encode() + b"\0"
        for offered in (True, False):
            for stop in (False, True):
                with self.subTest(offered=offered, stopped=stop):
                    answers = []
                    self.s.device = lambda text, user, done: answers.append(done)
                    self.s.feed((boxproto.APP + '{"update_user_database":"MyFiles"}\0').encode())
                    self.s.feed(P.encode() + b"file_getMyFiles/late.bin\0")
                    self.assertEqual(self.link.messages(), [offer])
                    # one chunk goes, then the link is full
                    self.link.queued = lambda: boxproto.HIGH_WATER if self.link.out else 0
                    if not offered:
                        self.s.feed(P.encode() + b"file_receiver_ready0\0")
                    answers.pop()(answer[len(boxproto.APP):])
                    self.s.feed((P + "ping").encode() + b"\0")
                    if offered:
                        self.assertEqual(bytes(self.link.out), b"")
                        self.s.feed(P.encode() + b"file_receiver_ready0\0")
                    if stop:
                        self.s.feed(T)
                        self.assertEqual(bytes(self.link.out), data[:boxproto.CHUNK] + T + after)
                    else:
                        self.link.queued = lambda: 0
                        self.s.pump()
                        self.assertEqual(bytes(self.link.out), data + after)
                    del self.link.out[:]
                    self.assertIsNone(self.s.send)

        # an offer the program refuses: what waited goes after its answer
        self.s.device = lambda text, user, done: done('{"update_user_database":"success"}')
        self.s.feed(P.encode() + b"file_getMyFiles/late.bin\0")
        self.s.feed((boxproto.APP + '{"update_user_database":"MyFiles"}\0').encode())
        self.assertEqual(self.link.messages(), [offer])
        self.s.feed(P.encode() + b"file_error\0")
        self.assertEqual(self.link.messages(), [answer])

    def test_an_empty_file_is_offered_with_size_0(self):
        open(self.local("MyFiles/empty.txt"), "wb").close()
        self.s.feed(P.encode() + b"file_getMyFiles/empty.txt\0")
        self.assertEqual(self.link.messages(),
                         [P + "file_putempty.txt|0|application/octet-stream|bFileOverride"])
        self.s.feed(P.encode() + b"file_success\0")
        self.assertEqual(self.link.messages(), [])
        self.assertIsNone(self.s.offer)

    def test_paths(self):
        r = self.tree.root
        cases = [
            ("MyFiles/a", os.path.join(self.home, "MyFiles/a")),
            ("MyFiles\\Video\\a", os.path.join(self.home, "MyFiles/Video/a")),
            ("/mnt/sda1/Ftp/DB/u/file.db", os.path.join(r, "sda1/Ftp/DB/u/file.db")),
            ("/sda1/Ftp/u/x", os.path.join(self.home, "x")),
            ("../SHARED/shared.db", os.path.join(r, "sda1/Ftp/SHARED/shared.db")),
            ("/mnt", r),
            ("../../../..", None), ("/mnt/..", None), ("/../etc/passwd", None),
            ("", None), ("a\0b", None),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                self.assertEqual(self.tree.resolve(path, "u"), want)

    def test_list_format(self):
        os.makedirs(self.local("MyFiles/sub"))
        for n, size in (("b.txt", 2), ("a.mp4", 10)):
            with open(self.local("MyFiles/" + n), "wb") as f:
                f.write(b"x" * size)
        self.assertEqual(boxproto.list_dir(self.local("MyFiles")), "a.mp4,10,A|b.txt,2,A")
        self.assertEqual(boxproto.list_dir(self.local("MyFiles/sub")), "")
        self.assertIsNone(boxproto.list_dir(self.local("missing")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
