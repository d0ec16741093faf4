#!/usr/bin/python3
"""The library's signalling client against the scripted signalling server of
tests/box/tunnel: stray and malformed texts are ignored, a FULL room is asked
for again, two library instances meet and connect, a silent server is given
up after its keep-alives and a new connection follows, and a server whose
certificate does not verify against the CA file is never spoken to.

Runs in a network namespace of its own; the library runs as
zup2p_tunnel_driver processes (message ports 5555 and 5556)."""
import os
import subprocess
import sys
import tempfile
import shutil
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "box", "tunnel"))
sys.path.insert(0, HERE)
import fixtures as fx  # noqa: E402
from test_e2e import TURN_IP, P, Program  # noqa: E402

DRIVER = None


class Signalling(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dataplane-sig-")
        self.ca, self.cert, self.key = fx.make_ca(self.tmp)
        self.procs = []
        self.drivers = []

    def tearDown(self):
        for proc, prog, log in self.drivers:
            try:
                prog.send(P + "exit")
                proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                proc.kill()
                proc.wait()
            prog.close()
            log.close()
        for p in self.procs:
            p.stop()
        if not os.environ.get("VT_KEEP_E2E"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def sigserver(self, *extra):
        s = fx.start_sigserver(self.tmp, self.cert, self.key, *extra)
        self.procs.append(s)
        return s

    def driver(self, port, room, ca=None, controlled=False):
        home = os.path.join(self.tmp, "home%d" % port)
        os.makedirs(home, exist_ok=True)
        log = open(os.path.join(self.tmp, "driver%d.log" % port), "w")
        proc = subprocess.Popen([DRIVER, home + "|" + home, "", str(port), fx.SIGNAL_IP, TURN_IP, TURN_IP,
                                 fx.RELAY_USER, fx.RELAY_PASSWORD, ca or self.ca],
                                stdin=subprocess.PIPE, stdout=log, stderr=log, cwd=self.tmp)
        prog = Program(proc, port)
        self.drivers.append((proc, prog, log))
        prog.send(P + "file_home%s|%s" % (home, home))
        prog.wait_prefix(P + "set_home_success", 10)
        if controlled:
            prog.send(P + "p2pRule0")
        prog.send(P + "room" + room)
        return prog

    def recv_texts(self, sig, peer):
        return [e["text"] for e in sig.events if e.get("event") == "recv" and e.get("peer") == peer]

    def test_stray_texts_are_ignored_and_a_full_room_is_asked_for_again(self):
        self.procs.append(fx.Turn(self.tmp, ip=TURN_IP))
        sig = self.sigserver("--full-times", "1", "--after-hello", "not json at all",
                             "--after-hello", "[1, 2]", "--after-hello", '{"type":"offer"}',
                             "--after-hello", '{"sdp":5}', "--after-hello", "<binary>",
                             "--after-hello", "ERROR something odd")
        first = self.driver(5555, "room-sig")
        first.wait(lambda t: t.endswith("signalling: room CREATED"), 20)
        second = self.driver(5556, "room-sig", controlled=True)
        second.wait(lambda t: t.endswith("signalling: room FULL"), 20)
        second.wait(lambda t: t.endswith("signalling: I JOIN"), 20)
        first.wait(lambda t: t.endswith("signalling: remote JOINED"), 20)
        first.wait(lambda t: t.endswith("agent: ready"), 60)
        second.wait(lambda t: t.endswith("agent: ready"), 60)
        rooms = [t for t in self.recv_texts(sig, 2) if t.startswith("ROOM ")]
        self.assertEqual(rooms, ["ROOM room-sig", "ROOM room-sig"])
        offers = [t for t in self.recv_texts(sig, 1) + self.recv_texts(sig, 2) if t.startswith("ROOM_PEER_MSG ")]
        self.assertEqual(len(offers), 2, offers)
        self.assertTrue(all(o.startswith('ROOM_PEER_MSG {"type":"offer","sdp":"') for o in offers), offers)
        # The stray texts ended nothing: each connection stayed until the
        # agents were connecting.
        hello = [t for t in self.recv_texts(sig, 1) if t.startswith("HELLO ")]
        self.assertEqual(len(hello), 1)
        n = int(hello[0].split()[1])
        self.assertTrue(100 <= n <= 9999, hello)

    def test_a_silent_server_is_given_up_after_three_keepalives(self):
        sig = self.sigserver("--silent")
        self.driver(5555, "room-silent")
        sig.wait_event("connect", 20, peer=2)
        texts = self.recv_texts(sig, 1)
        self.assertEqual(texts[0].split()[0], "HELLO")
        self.assertEqual(texts[1:], ["ZU_KEEPALIVE"] * 3)
        sig.wait_event("close", 10, peer=1)

    def test_a_server_outside_the_ca_is_never_spoken_to(self):
        other = os.path.join(self.tmp, "other")
        other_ca, _, _ = fx.make_ca(other)
        sig = self.sigserver()
        self.driver(5555, "room-ca", ca=other_ca)
        log = os.path.join(self.tmp, "driver5555.log")
        fx.wait_until(lambda: open(log).read().count("error when connecting to server") >= 2, 40,
                      "two refused connects")
        self.assertFalse([e for e in sig.events if e.get("event") == "recv"])


if __name__ == "__main__":
    fx.in_private_netns()
    subprocess.run(["ip", "addr", "add", TURN_IP + "/24", "dev", "vt0"], check=True)
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
