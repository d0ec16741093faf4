#!/usr/bin/python3
"""The signalling server of the test network, driven by scripted clients:
the room protocol, relaying, keep-alive, certificate checking against
ca.zup2p, and the scripted faults (silence, errors, FULL, malformed texts)."""
import os
import ssl
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "box", "tunnel"))
import fixtures as fx  # noqa: E402
import ws  # noqa: E402

T = 5  # seconds any one answer may take


class Signalling(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="sigtest-")
        cls.ca, cert, key = fx.make_ca(cls.tmp.name)
        cls.server = fx.start_sigserver(cls.tmp.name, cert, key)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.clients = []
        for k, v in (("silent", False), ("room_error", ""), ("full_times", 0),
                     ("after_hello", []), ("no_keepalive_echo", False)):
            self.server.control_sync(cmd="set", key=k, value=v)

    def tearDown(self):
        for c in self.clients:
            c.close()

    def client(self):
        c = ws.Client(fx.SIGNAL_IP, 8888, self.ca)
        self.clients.append(c)
        return c

    def expect(self, c, text):
        self.assertEqual(c.recv_text(T), text)

    def hello_room(self, c, room):
        c.send_text("HELLO 4711")
        self.expect(c, "HELLO")
        c.send_text("ROOM " + room)

    def test_room_pairs_two_peers_and_relays_both_ways(self):
        box, app = self.client(), self.client()
        self.hello_room(box, "r1")
        self.expect(box, "CREATED")
        self.hello_room(app, "r1")
        self.expect(app, "JOIN")
        self.expect(box, "JOINED")
        offer = '{"type":"offer","sdp":"u p| 1,2130706431,127.0.0.1,5000,host"}'
        app.send_text("ROOM_PEER_MSG " + offer)
        self.expect(box, offer)
        box.send_text('ROOM_PEER_MSG {"type":"offer","sdp":"x"}')
        self.expect(app, '{"type":"offer","sdp":"x"}')
        app.send_text("ZU_KEEPALIVE")
        self.expect(app, "ZU_KEEPALIVE")
        third = self.client()
        self.hello_room(third, "r1")
        self.expect(third, "FULL")
        app.close()
        self.expect(box, "ROOM_PEER_LEFT")
        # the room has space again: a returning peer joins anew
        again = self.client()
        self.hello_room(again, "r1")
        self.expect(again, "JOIN")
        self.expect(box, "JOINED")

    def test_unknown_and_unrouted_texts_get_errors(self):
        c = self.client()
        c.send_text("NONSENSE")
        self.assertTrue(c.recv_text(T).startswith("ERROR"))
        c.send_text('ROOM_PEER_MSG {"sdp":"x"}')  # not in a room
        self.assertTrue(c.recv_text(T).startswith("ERROR"))

    def test_certificate_is_checked_against_ca_zup2p(self):
        other = os.path.join(self.tmp.name, "other")
        other_ca, _, _ = fx.make_ca(other)
        with self.assertRaises(ssl.SSLError):
            ws.Client(fx.SIGNAL_IP, 8888, other_ca)

    def test_libsoup_client_as_the_program_uses_it(self):
        """The program's websocket client: libsoup 2.4 with ssl-strict and the
        CA file, no origin, no sub-protocols."""
        import gi
        gi.require_version("Soup", "2.4")
        from gi.repository import GLib, Soup
        ctx = GLib.MainContext.default()
        sess = Soup.Session()
        sess.set_property("ssl-strict", True)
        sess.set_property("ssl-ca-file", self.ca)
        sess.set_property("https-aliases", ["https"])
        state = {"texts": [], "closed": False, "conn": None, "error": None}

        def on_message(conn, kind, data):
            text = data.get_data().decode()
            state["texts"].append(text)
            if text == "HELLO":
                conn.send_text("ROOM r-soup")
            elif text == "CREATED":
                conn.send_text("ZU_KEEPALIVE")
            elif text == "ZU_KEEPALIVE":
                conn.close(1000, "")

        def connected(session, res):
            try:
                conn = session.websocket_connect_finish(res)
            except GLib.Error as e:
                state["error"] = str(e)
                return
            state["conn"] = conn  # keep it referenced
            conn.connect("message", on_message)
            conn.connect("closed", lambda c: state.update(closed=True))
            conn.send_text("HELLO 4242")

        msg = Soup.Message.new("GET", "https://%s:8888" % fx.SIGNAL_IP)
        sess.websocket_connect_async(msg, None, None, None, connected)
        def done():
            ctx.iteration(False)
            return state["closed"] or state["error"]
        fx.wait_until(done, T, "libsoup's client", step=0.001)
        self.assertIsNone(state["error"])
        self.assertEqual(state["texts"], ["HELLO", "CREATED", "ZU_KEEPALIVE"])

    def test_scripted_silence(self):
        self.server.control_sync(cmd="set", key="silent", value=True)
        c = self.client()
        c.send_text("HELLO 1")
        c.send_text("ZU_KEEPALIVE")
        self.assertIsNone(c.recv_text(1.5))

    def test_scripted_room_error_and_full(self):
        self.server.control_sync(cmd="set", key="room_error", value="ERROR room refused")
        c = self.client()
        self.hello_room(c, "r2")
        self.expect(c, "ERROR room refused")
        self.server.control_sync(cmd="set", key="room_error", value="")
        self.server.control_sync(cmd="set", key="full_times", value=1)
        c.send_text("ROOM r2")
        self.expect(c, "CREATED")  # an empty room is never full
        d = self.client()
        self.hello_room(d, "r2")
        self.expect(d, "FULL")
        d.send_text("ROOM r2")
        self.expect(d, "JOIN")
        self.expect(c, "JOINED")

    def test_scripted_malformed_texts_after_hello(self):
        junk = ["{not json", "[1,2]", '{"type":"offer"}', '{"sdp":5}', "<binary>"]
        self.server.control_sync(cmd="set", key="after_hello", value=junk)
        c = self.client()
        c.send_text("HELLO 2")
        self.expect(c, "HELLO")
        for text in junk[:-1]:
            self.expect(c, text)
        op, payload = c.recv(T)
        self.assertEqual(op, ws.OP_BINARY)

    def test_scripted_keepalive_without_echo_and_injected_text(self):
        self.server.control_sync(cmd="set", key="no_keepalive_echo", value=True)
        c = self.client()
        self.hello_room(c, "r3")
        self.expect(c, "CREATED")
        c.send_text("ZU_KEEPALIVE")
        self.assertIsNone(c.recv_text(1.0))
        self.server.control(cmd="inject", room="r3", text="ERROR injected")
        self.expect(c, "ERROR injected")


if __name__ == "__main__":
    fx.in_private_netns()
    unittest.main(verbosity=2)
