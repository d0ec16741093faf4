#!/usr/bin/python3
"""coturn as the test network's STUN server and TURN relay: it answers binding
requests, allocates a relay for the relay user, and refuses a wrong password."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "box", "tunnel"))
import fixtures as fx  # noqa: E402
import stun  # noqa: E402


class Turn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="turntest-")
        cls.turn = fx.Turn(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.turn.stop()
        cls.tmp.cleanup()

    def test_binding_reports_the_mapped_address(self):
        import socket
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((fx.BOX_IP, 0))
        self.assertEqual(stun.binding(self.turn.addr, sock=s), s.getsockname())
        s.close()

    def test_relay_user_gets_a_relay_on_the_turn_address(self):
        state, relay = stun.allocate(self.turn.addr, fx.RELAY_USER, fx.RELAY_PASSWORD,
                                     bind_ip=fx.BOX_IP)
        self.assertEqual(state, "ok")
        self.assertEqual(relay[0], fx.TURN_IP)
        self.assertTrue(49152 <= relay[1] <= 49300)

    def test_wrong_credentials_are_refused(self):
        for user, password in ((fx.RELAY_USER, "wrong"), ("nobody", fx.RELAY_PASSWORD)):
            with self.subTest(user=user):
                self.assertEqual(stun.allocate(self.turn.addr, user, password), ("error", 401))


if __name__ == "__main__":
    fx.in_private_netns()
    unittest.main(verbosity=2)
