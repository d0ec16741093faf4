#!/usr/bin/python3
"""The test library as an end-to-end test uses it: boxctl start prints what
the program needs, stop leaves no namespace and no server behind, and the
watchdog ends a box whose test died."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import boxtest
from boxtest import wait_for

BOXCTL = os.path.join(boxtest.ROOT, "tests", "box", "boxctl")


def boxctl(*args, check=True):
    r = subprocess.run([BOXCTL] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=60)
    if check and r.returncode != 0:
        raise AssertionError("boxctl %s: %s" % (" ".join(args), r.stderr))
    return r


def namespaces():
    return subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE, text=True).stdout


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Boxctl(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="boxctl-")
        self.ns = "vtbc%d" % os.getpid()
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_start_and_stop_leave_nothing_behind(self):
        d = os.path.join(self.tmp, "a")
        info = json.loads(boxctl("start", "--dir", d, "--netns", self.ns,
                                 "--app-netns", self.ns + "a").stdout)
        for key in ("box_ip", "app_ip", "ports", "ca", "users", "ftp", "mac", "room", "faults",
                    "transcript", "netns", "app_netns"):
            self.assertIn(key, info)
        self.assertTrue(open(info["ca"]).read().startswith("-----BEGIN CERTIFICATE-----"))
        self.assertIn(self.ns + "a", namespaces())
        # a second box under the same names is refused, the first keeps running
        r = boxctl("start", "--dir", os.path.join(self.tmp, "b"), "--netns", self.ns, check=False)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("exists", r.stderr)
        with open(os.path.join(d, "ftp", "pure-ftpd.pid")) as f:
            ftpd = int(f.read())
        self.assertTrue(alive(ftpd))
        boxctl("fault", "--dir", d, "--json", '{"http": {"status": 500}}')
        self.assertEqual(json.load(open(info["faults"])), {"http": {"status": 500}})
        self.assertEqual(json.loads(boxctl("control", "--dir", d, "ftp-sessions").stdout),
                         {"ok": True, "sessions": []})
        boxctl("stop", "--dir", d)
        self.assertNotIn(self.ns, namespaces())
        self.assertFalse(alive(info["pid"]))
        self.assertFalse(alive(ftpd))
        self.assertFalse(os.path.exists(os.path.join(d, "ready.json")))

    def test_start_needs_a_namespace(self):
        r = boxctl("start", "--dir", os.path.join(self.tmp, "c"), check=False)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("--netns", r.stderr)

    def test_watchdog_ends_a_box_whose_test_died(self):
        d = os.path.join(self.tmp, "d")
        parent = subprocess.Popen(["sleep", "600"])
        try:
            info = json.loads(boxctl("start", "--dir", d, "--netns", self.ns,
                                     "--parent-pid", str(parent.pid)).stdout)
            with open(os.path.join(d, "ftp", "pure-ftpd.pid")) as f:
                ftpd = int(f.read())
            parent.kill()
            parent.wait()
            wait_for(lambda: not alive(info["pid"]) and not alive(ftpd), 20, "the box to end")
            # nobody stops it: the box removed its namespace itself
            wait_for(lambda: self.ns not in namespaces(), 10, "the namespace to go")
        finally:
            boxctl("stop", "--dir", d)


if __name__ == "__main__":
    boxtest.main()
