#!/usr/bin/python3
"""FTPS on 21 through pure-ftpd: TLS 1.2 on the control channel, the checked
"ftp" account, uploads, downloads with resume, and file.db following."""

import ftplib
import hashlib
import os
import ssl

import boxtest
from boxtest import BoxCase, wait_for

CLIP = "sda1/Ftp/alice/MyFiles/Video/clip.mp4"
TLS12 = ("--ftp-ssl-control", "--tlsv1.2", "--tls-max", "1.2")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Ftp(BoxCase):
    def test_download_and_resume(self):
        local = os.path.join(self.tmp, "clip.mp4")
        with open(self.path(CLIP), "rb") as f:
            whole = f.read()
        with open(local, "wb") as f:
            f.write(whole[:100000])        # a download that broke off
        self.curl(*TLS12, "-u", self.ftp_user(), "-C", "-", "-o", local, self.ftp_url(CLIP))
        self.assertEqual(digest(local), digest(self.path(CLIP)))

    def test_resume_sends_rest_before_retr(self):
        # the program's client: AUTH TLS, login, TYPE I, PASV, REST n, RETR
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_verify_locations(self.info["ca"])
        ftp = ftplib.FTP_TLS(context=ctx, timeout=10)
        ftp.connect(self.box_ip, 21)
        ftp.auth()
        ftp.login(self.info["ftp"]["user"], self.info["ftp"]["password"])
        got = []
        ftp.retrbinary("RETR /" + CLIP, got.append, blocksize=1024, rest=1000000 // 10)
        self.assertEqual(ftp.size("/" + CLIP), 262144)
        ftp.quit()
        with open(self.path(CLIP), "rb") as f:
            self.assertEqual(b"".join(got), f.read()[100000:])

    def test_upload_appears_in_file_db_and_mkdir(self):
        src = os.path.join(self.tmp, "up.mp4")
        with open(src, "wb") as f:
            f.write(os.urandom(70000))
        remote = "sda1/Ftp/alice/MyFiles/Video/Up/up.mp4"
        self.curl(*TLS12, "-u", self.ftp_user(), "--ftp-create-dirs", "-T", src,
                  self.ftp_url(remote))
        self.assertEqual(digest(self.path(remote)), digest(src))
        wait_for(lambda: self.row("/Ftp/alice/MyFiles/Video/Up/up.mp4"), 10, "the upload in file.db")
        self.assertEqual(self.row("/Ftp/alice/MyFiles/Video/Up")[3], 1)
        # an upload replaces the file; deleting it over FTP drops the row
        self.curl(*TLS12, "-u", self.ftp_user(), "-T", os.devnull, self.ftp_url(remote))
        self.assertEqual(os.path.getsize(self.path(remote)), 0)
        self.curl(*TLS12, "-u", self.ftp_user(), self.ftp_url("sda1/Ftp/alice/MyFiles/Video/"),
                  "-Q", "DELE /" + remote, "-o", os.devnull)
        wait_for(lambda: not self.row("/Ftp/alice/MyFiles/Video/Up/up.mp4"), 10, "the row to go")
        # MKD of an existing folder answers 550, which the program counts as made
        r = self.curl(*TLS12, "-u", self.ftp_user(), self.ftp_url("sda1/Ftp/alice/MyFiles/"),
                      "-Q", "MKD /sda1/Ftp/alice/MyFiles/Video", check=False)
        self.assertIn(b"550", r.stderr)

    def test_thumbnails_of_pictures_and_videos(self):
        thumbs = "sda1/Ftp/DB/alice/Thumbnails/"
        with open(self.path(thumbs + "Image/thumbnail_photo.jpg"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertTrue(os.path.exists(self.path(thumbs + "Video/Trips/thumbnail_beach.mp4")))
        src = os.path.join(self.tmp, "new.png")
        with open(self.path("sda1/Ftp/alice/MyFiles/Image/sky.png"), "rb") as f, \
                open(src, "wb") as out:
            out.write(f.read())
        self.curl(*TLS12, "-u", self.ftp_user(), "-T", src,
                  self.ftp_url("sda1/Ftp/alice/MyFiles/Image/new.png"))
        # the program fetches it over FTP from the database folder
        wait_for(lambda: os.path.exists(self.path(thumbs + "Image/thumbnail_new.png")), 10,
                 "the thumbnail of the upload")
        got = os.path.join(self.tmp, "thumb.png")
        self.curl(*TLS12, "-u", self.ftp_user(), "-o", got,
                  self.ftp_url(thumbs + "Image/thumbnail_new.png"))
        self.assertEqual(digest(got), digest(src))

    def test_the_account_is_checked_and_tls_is_required(self):
        url = self.ftp_url("sda1/Ftp/alice/MyFiles/Doc/notes.txt")
        r = self.curl(*TLS12, "-u", "ftp:wrong-password", url, check=False)
        self.assertEqual(r.returncode, 67)                  # login denied
        r = self.curl("-u", self.ftp_user(), url, check=False)     # no AUTH TLS
        self.assertNotEqual(r.returncode, 0)
        r = self.curl(*TLS12, "-u", "alice:alice-pass", url, check=False)
        self.assertEqual(r.returncode, 67)
        # the chroot: nothing above the box root
        r = self.curl(*TLS12, "-u", self.ftp_user(), self.ftp_url("etc/passwd"), check=False)
        self.assertNotEqual(r.returncode, 0)
        # a certificate from another CA is refused by a verifying client
        r = subprocess_curl_no_ca(self, url)
        self.assertEqual(r.returncode, 60)

    def test_transfers_are_logged(self):
        self.curl(*TLS12, "-u", self.ftp_user(), "-o", os.devnull,
                  self.ftp_url("sda1/Ftp/alice/MyFiles/Audio/song.mp3"))
        wait_for(lambda: [r for r in self.lab.transcript("ftp") if "song.mp3" in r["transfer"]],
                 10, "the transfer in the transcript")


def subprocess_curl_no_ca(case, url):
    import subprocess
    return subprocess.run(["curl", "-sS", *TLS12, "-u", case.ftp_user(), url],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)


if __name__ == "__main__":
    boxtest.main()
