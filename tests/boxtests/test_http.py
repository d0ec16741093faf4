#!/usr/bin/python3
"""HTTP playback on 8080: the player's URL form (every byte of each path
segment percent-encoded) and byte ranges."""

import http.client

import boxtest
from boxtest import BoxCase

CLIP = "sda1/Ftp/alice/MyFiles/Video/clip.mp4"


def encoded(path):
    # the program writes every UTF-8 byte of each segment as "%xx"
    return "/" + "/".join("".join("%%%02x" % b for b in seg.encode()) for seg in path.split("/"))


class Http(BoxCase):
    def get(self, path, headers=None, method="GET"):
        c = http.client.HTTPConnection(self.box_ip, 8080, timeout=10)
        c.request(method, path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        return r, body

    def test_ranges(self):
        with open(self.path(CLIP), "rb") as f:
            whole = f.read()
        size = len(whole)
        cases = [  # Range header, status, body, Content-Range
            (None, 200, whole, None),
            ("bytes=0-", 206, whole, "bytes 0-%d/%d" % (size - 1, size)),
            ("bytes=100-199", 206, whole[100:200], "bytes 100-199/%d" % size),
            ("bytes=%d-" % (size - 10), 206, whole[-10:], "bytes %d-%d/%d" % (size - 10, size - 1, size)),
            ("bytes=-16", 206, whole[-16:], "bytes %d-%d/%d" % (size - 16, size - 1, size)),
            ("bytes=%d-" % size, 416, b"", "bytes */%d" % size),
        ]
        for rng, status, body, crange in cases:
            with self.subTest(range=rng):
                r, got = self.get(encoded(CLIP), {"Range": rng} if rng else {})
                self.assertEqual(r.status, status)
                self.assertEqual(got, body)
                self.assertEqual(r.getheader("Content-Range"), crange)
        r, _ = self.get(encoded(CLIP), method="HEAD")
        self.assertEqual((r.status, r.getheader("Content-Length"), r.getheader("Content-Type")),
                         (200, str(size), "video/mp4"))

    def test_missing_and_outside(self):
        for path in (encoded("sda1/Ftp/alice/MyFiles/none.mp4"), "/..%2f..%2fetc/passwd",
                     "/%2e%2e/%2e%2e/etc/passwd", encoded("sda1/Ftp/alice/MyFiles")):
            with self.subTest(path=path):
                r, _ = self.get(path)
                self.assertEqual(r.status, 404)

    def test_requests_in_the_transcript(self):
        self.get(encoded(CLIP), {"Range": "bytes=5-9"})
        rec = [r for r in self.lab.transcript("http") if r.get("range") == "bytes=5-9"]
        self.assertEqual((rec[-1]["status"], rec[-1]["start"], rec[-1]["end"]), (206, 5, 9))


if __name__ == "__main__":
    boxtest.main()
