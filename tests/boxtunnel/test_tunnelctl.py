#!/usr/bin/python3
"""tunnelctl, the one-command form of the box's tunnel side for the program's
end-to-end tests: start, meet the box with a peer that gathers as the
program's agent does, control the box through the FIFO, wait for events,
stop everything."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "box", "tunnel"))
sys.path.insert(0, HERE)
import fixtures as fx  # noqa: E402
from peer import P, Peer  # noqa: E402

CTL = os.path.join(HERE, "..", "box", "tunnel", "tunnelctl")


def ctl(*args):
    r = subprocess.run([fx.PYTHON, CTL] + list(args), capture_output=True, text=True, timeout=90)
    if r.returncode:
        raise AssertionError("tunnelctl %s: %s" % (args[0], r.stderr))
    return r.stdout


class TunnelCtl(unittest.TestCase):
    def test_start_meet_control_wait_stop(self):
        with tempfile.TemporaryDirectory(prefix="tunnelctl-") as d:
            tree = os.path.join(d, "tree")
            os.makedirs(os.path.join(tree, "sda1/Ftp/u7/MyFiles"))
            with open(os.path.join(tree, "sda1/Ftp/u7/MyFiles/x.txt"), "wb") as f:
                f.write(b"x" * 1000)
            run = os.path.join(d, "run")
            ready = json.loads(ctl("start", "--dir", run, "--room", "R7", "--tree", tree,
                                   "--account", "u7:pw7:u7@example.test", "--", "--keepalive", "5"))
            try:
                self.assertEqual(ready["box"]["room"], "R7")
                self.assertTrue(os.path.exists(ready["ca"]))
                peer = Peer("R7", ready["ca"], local_ips=(), stun=(fx.TURN_IP, 3478))
                peer.connect()
                self.assertEqual(peer.next_msg(), P + "please_login")
                self.assertEqual(peer.login("u7", "pw7"), P + "login_success")
                first = json.loads(ctl("wait", "--dir", run, "--event", "tunnel_ready"))
                ctl("send", "--dir", run, "--json", '{"cmd": "set", "key": "drop_pongs", "value": 1}')
                ctl("wait", "--dir", run, "--event", "control_ok", "--from", "box",
                    "--after", str(first["line"]))
                peer.send(P + "ping")
                self.assertTrue(peer.no_msg(1.0))
                self.assertEqual(peer.ask(P + "ping"), P + "pong")
                ev = json.loads(ctl("wait", "--dir", run, "--event", "login", "--field", "ok=True"))
                self.assertEqual(ev["user"], "u7")
                self.assertEqual(peer.get("MyFiles/x.txt")[1], b"x" * 1000)
                peer.close()
            finally:
                ctl("stop", "--dir", run)
            # everything is gone: the fixed ports are free again
            for port, kind in ((8888, socket.SOCK_STREAM), (3478, socket.SOCK_DGRAM)):
                s = socket.socket(socket.AF_INET, kind)
                ip = fx.SIGNAL_IP if port == 8888 else fx.TURN_IP
                fx.wait_until(lambda: _binds(s, ip, port), 10, "port %d to be free" % port)
                s.close()


def _binds(s, ip, port):
    try:
        s.bind((ip, port))
        return True
    except OSError:
        return False


if __name__ == "__main__":
    fx.in_private_netns()
    unittest.main(verbosity=2)
