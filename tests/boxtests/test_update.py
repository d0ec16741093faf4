#!/usr/bin/python3
"""The maker's update server beside the box (opt-in service "update", port
80): the files the test puts into its folder, 404s, a tampered installer,
and a download held until the plan lets it go."""

import http.client
import os
import socket

import boxtest
from boxtest import BoxCase

NAME = "VOSTREL-V9.0.0.1.msi"
BODY = bytes((i * 7 + 1) & 0xFF for i in range(100000))


class Update(BoxCase):
    config = {"services": ["discovery", "json", "http", "update"]}

    def setUp(self):
        super().setUp()
        folder = self.info["updates"]
        for name, data in (("version_win", NAME.encode() + b"\n"), (NAME, BODY), (NAME + ".sig", b"sig")):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

    def get(self, path):
        c = http.client.HTTPConnection(self.box_ip, 80, timeout=10)
        c.request("GET", path)
        r = c.getresponse()
        body = r.read()
        c.close()
        return r.status, body

    def test_files_and_refusals(self):
        cases = [  # path, fault plan, status, body
            ("/fw/Lumonest/version_win", {}, 200, NAME.encode() + b"\n"),
            ("/fw/Lumonest/" + NAME, {}, 200, BODY),
            ("/fw/Lumonest/" + NAME + ".sig", {}, 200, b"sig"),
            ("/fw/Lumonest/none.msi", {}, 404, b""),
            ("/fw/Lumonest/..%2fstate.json", {}, 404, b""),
            ("/other/" + NAME, {}, 404, b""),
            ("/fw/Lumonest/" + NAME, {"update": {"status": 404}}, 404, b""),
            ("/fw/Lumonest/" + NAME + ".sig", {"update": {"missing": [NAME + ".sig"]}}, 404, b""),
        ]
        for path, plan, status, body in cases:
            with self.subTest(path=path, plan=plan):
                self.lab.fault(plan)
                self.assertEqual(self.get(path), (status, body))
        self.lab.fault({"update": {"tamper": True}})
        status, got = self.get("/fw/Lumonest/" + NAME)
        self.assertEqual((status, len(got)), (200, len(BODY)))
        self.assertEqual(sum(a != b for a, b in zip(got, BODY)), 1)
        self.assertTrue(any(r.get("path") == "/fw/Lumonest/" + NAME for r in self.lab.transcript("update")))

    def test_held_download_goes_on_when_released(self):
        self.lab.fault({"update": {"hold_after": 4096}})
        s = socket.create_connection((self.box_ip, 80), timeout=10)
        s.sendall(("GET /fw/Lumonest/%s HTTP/1.0\r\n\r\n" % NAME).encode())
        got = b""
        while b"\r\n\r\n" not in got or len(got.split(b"\r\n\r\n", 1)[1]) < 4096:
            got += s.recv(65536)
        boxtest.netlab.wait_for(lambda: any(r.get("event") == "holding" for r in self.lab.transcript("update")),
                                10, "the held answer")
        self.assertEqual(len(got.split(b"\r\n\r\n", 1)[1]), 4096, "no more than the bytes before the hold")
        self.lab.fault({})
        s.settimeout(10)
        while True:
            part = s.recv(65536)
            if not part:
                break
            got += part
        s.close()
        self.assertEqual(got.split(b"\r\n\r\n", 1)[1], BODY)


if __name__ == "__main__":
    boxtest.main()
