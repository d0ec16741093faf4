#!/usr/bin/python3
"""The TLS JSON service on 12345: requests as the program builds them, replies
as its handlers read them, and file.db / shared.db following every change."""

import json
import os
import socket
import ssl

import boxtest
from boxtest import BoxCase, wait_for

A = "/Ftp/alice/MyFiles/"


class Json(BoxCase):
    def test_tls_needs_the_test_ca(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_default_certs()
        with socket.create_connection((self.box_ip, 12345), timeout=5) as s:
            with self.assertRaises(ssl.SSLCertVerificationError):
                ctx.wrap_socket(s, server_hostname=self.box_ip)

    def test_sign_in(self):
        cases = [("alice", "alice@example.com", "alice-pass", "success"),
                 ("alice", "alice@example.com", "wrong", "fail"),
                 ("alice", "bob@example.com", "alice-pass", "fail"),
                 ("nobody", "x@example.com", "pw", "none")]
        for user, mail, pw, want in cases:
            with self.subTest(user=user, pw=pw):
                r = self.request("check_user_login", user=user, email_account=mail,
                                 user_passwd=pw)
                self.assertEqual(r, {"check_user_login": want})
        # the transcript never holds the password
        self.assertNotIn("alice-pass", open(self.info["transcript"]).read())

    def test_status_and_database_folder(self):
        r = self.request("get_user_db_dir", phone_id="./")
        self.assertEqual(r["user_db_dir"], "/mnt/sda1/Ftp/DB/alice")
        s = self.request("idevice_key_get_status")
        self.assertEqual(list(s)[0], "hdd_status")
        self.assertEqual((s["user_authority"], s["ip_addr"]), ("pass", self.box_ip))
        self.assertEqual(self.request("idevice_key_get_status", user="bob")["encrypt_space_status"], 1)
        self.assertEqual(self.request("idevice_key_get_status", user="ghost")["user_authority"],
                         "none")
        st = self.request("get_storage_info", "true")
        self.assertGreater(int(st["hard_disk_space"]), int(st["user_storage"]))

    def test_file_operations_follow_in_file_db(self):
        steps = [
            ("make_directory", "true", {"current_directory": "MyFiles",
                                        "subdirectory_name": "Video/New"},
             "make_directory", lambda: self.row(A + "Video/New") == ("New", "normal", A + "Video/New", 1)),
            ("rename_file", "true", {"current_directory": "/mnt/sda1/Ftp/alice/MyFiles/Video",
                                     "file_name": "New", "file_new_name": "Renamed"},
             "rename_file", lambda: self.row(A + "Video/Renamed") and not self.row(A + "Video/New")),
            ("remove_files", "string", {"current_directory": "MyFiles",
                                        "file_list": ["Video/clip.mp4"]},
             "remove_files", lambda: self.row(A + "Video/clip.mp4")[1] == "inTrash"),
            ("recover_files", "string", {"current_directory": "MyFiles",
                                         "file_list": ["Video/clip.mp4"]},
             "recover_files", lambda: self.row(A + "Video/clip.mp4")[1] == "normal"),
            ("app_copy_file", "true", {"phone_id": "MyFiles",
                                       "current_directory": "sda1/Ftp/alice/MyFiles/Video",
                                       "destination_directory": "sda1/Ftp/alice/MyFiles/Video/Renamed",
                                       "file_list": ["clip.mp4"]},
             "app_copy_file", lambda: self.row(A + "Video/Renamed/clip.mp4") and self.row(A + "Video/clip.mp4")),
            ("app_move_file", "true", {"phone_id": "MyFiles",
                                       "current_directory": "/sda1/Ftp/alice/MyFiles/Video/Renamed",
                                       "destination_directory": "/sda1/Ftp/alice/MyFiles/Doc",
                                       "file_list": ["clip.mp4"]},
             "app_move_file", lambda: self.row(A + "Doc/clip.mp4") and not self.row(A + "Video/Renamed/clip.mp4")),
            ("remove_files", "string", {"current_directory": "MyFiles/Doc",
                                        "file_list": ["clip.mp4"]},
             "remove_files", lambda: self.row(A + "Doc/clip.mp4")[1] == "inTrash"),
            ("delete_files", "string", {"current_directory": "MyFiles",
                                        "file_list": ["Doc/clip.mp4", "Video/Renamed"]},
             "delete_files", lambda: not self.row(A + "Doc/clip.mp4") and not self.row(A + "Video/Renamed")),
        ]
        for command, value, fields, key, check in steps:
            with self.subTest(command=command):
                r = self.request(command, value, **fields)
                self.assertEqual(r, {key: "success"})
                self.assertTrue(check(), command)

    def test_refused_operations(self):
        cases = [
            ("make_directory", "true", {"current_directory": "MyFiles", "subdirectory_name": "Video"}),
            ("make_directory", "true", {"current_directory": "MyFiles", "subdirectory_name": "../../bob/x"}),
            ("rename_file", "true", {"current_directory": "/mnt/sda1/Ftp/alice/MyFiles/Doc",
                                     "file_name": "notes.txt", "file_new_name": "../x"}),
            ("rename_file", "true", {"current_directory": "/mnt/sda1/Ftp/bob/MyFiles/Image",
                                     "file_name": "Pets", "file_new_name": "P"}),
            ("delete_files", "string", {"current_directory": "MyFiles",
                                        "file_list": ["../../bob/MyFiles/Image/Pets/dog.png"]}),
            ("delete_files", "string", {"current_directory": "MyFiles", "file_list": ["Doc/none.txt"]}),
            ("remove_files", "string", {"current_directory": "MyFiles", "file_list": "Doc/notes.txt"}),
        ]
        for command, value, fields in cases:
            with self.subTest(command=command, fields=fields):
                self.assertEqual(self.request(command, value, **fields)[command], "fail")
        self.assertTrue(os.path.exists(self.path("sda1/Ftp/bob/MyFiles/Image/Pets/dog.png")))
        self.assertTrue(self.row(A + "Doc/notes.txt"))

    def test_storage_rename_takes_the_relative_form(self):
        # The storage view sends the folder relative to the user's folder.
        r = self.request("rename_file", "true", current_directory="../../..//sdb1",
                         file_name="readme.txt", file_new_name="notes.txt")
        self.assertEqual(r, {"rename_file": "success"})
        self.assertTrue(os.path.exists(self.path("sdb1/notes.txt")))
        r = self.request("rename_file", "true", current_directory="../../..//sdb1",
                         file_name="notes.txt", file_new_name="readme.txt")
        self.assertEqual(r, {"rename_file": "success"})
        for cur in ("../../../../etc", "../../..//sda1/Ftp/bob/MyFiles/Image"):
            with self.subTest(cur=cur):
                r = self.request("rename_file", "true", current_directory=cur,
                                 file_name="Pets", file_new_name="P")
                self.assertEqual(r["rename_file"], "fail")

    def test_shares_follow_in_shared_db(self):
        r = self.request("add_share", "true", phone_id="MyFiles", file_list=["Doc/notes.txt"])
        self.assertEqual(r, {"add_share_status": "success"})
        self.assertIn(("alice", "notes.txt", "/sda1/Ftp/alice/MyFiles/Doc/notes.txt"),
                      self.shared_rows())
        listing = self.request("get_share_directory_file", user="bob",
                               current_directory="/Ftp/alice/MyFiles/Video/Trips")
        self.assertEqual(listing["file_list"], [{"is_directory": 1, "file_name": "2021"},
                                                {"is_directory": 0, "file_name": "beach.mp4"}])
        # a folder that is not shared is not listed
        self.assertEqual(self.request("get_share_directory_file", user="bob",
                                      current_directory="/Ftp/alice/MyFiles/Doc")
                         ["get_share_directory_file"], "fail")
        r = self.request("cancel_shared", "true", phone_id="MyFiles", file_list=["Doc/notes.txt"])
        self.assertEqual(r, {"cancel_shared_status": "success"})
        self.assertNotIn("notes.txt", [n for _, n, _ in self.shared_rows()])

    def test_private_space(self):
        def req(cmd, value="now", **f):
            return self.request(cmd, value, user="bob", **f)[cmd]
        self.assertEqual(req("login_encrypt_space", encrypt_space_pwd="1111"), "fail")
        self.assertEqual(req("get_encrypt_space_files"), "fail")      # locked
        self.assertEqual(req("login_encrypt_space", encrypt_space_pwd="2468"), "success")
        r = self.request("get_encrypt_space_files", user="bob")
        self.assertIn("private_file", r["current_directory"])
        self.assertEqual(r["encrypt_space_file_list"], [{"is_directory": 0, "file_name": "diary.txt"}])
        self.assertEqual(req("move_into_encrypt_space", current_directory="sda1/Ftp/bob/MyFiles/Image",
                             file_list=["cat.jpg"]), "success")
        self.assertIsNone(self.row("/Ftp/bob/MyFiles/Image/cat.jpg", "bob"))
        self.assertEqual(req("move_out_encrypt_space", destination_directory="sda1/Ftp/bob/MyFiles/Doc",
                             file_list=["cat.jpg"]), "success")
        self.assertTrue(self.row("/Ftp/bob/MyFiles/Doc/cat.jpg", "bob"))
        self.assertEqual(req("change_encrypt_space_pwd", encrypt_space_new_pwd="1357",
                             encrypt_space_pwd="2468"), "success")
        forgot = self.request("forget_encrypt_space_pwd", user="bob")
        self.assertEqual(forgot["email_account"], "bob@example.com")
        code = [m for m in self.lab.transcript("mail")][-1]["verification_code"]
        self.assertEqual(req("reset_encrypt_space_pwd", random_code="000000" if code != "000000"
                             else "111111", encrypt_space_pwd="9999"), "fail")
        self.assertEqual(req("reset_encrypt_space_pwd", random_code=code, encrypt_space_pwd="9999"),
                         "success")
        self.assertEqual(req("login_encrypt_space", encrypt_space_pwd="9999"), "success")
        # a new user sets a password first; the status then reports it
        self.assertEqual(self.request("set_encrypt_space_pwd", "12a4")["set_encrypt_space_pwd"], "fail")
        self.assertEqual(self.request("set_encrypt_space_pwd", "1234")["set_encrypt_space_pwd"], "success")
        self.assertEqual(self.request("idevice_key_get_status")["encrypt_space_status"], 1)

    def test_usb_storage(self):
        disks = self.request("get_usb_disk_status", phone_id="MyFiles")
        self.assertEqual(disks["usb_disk_list"][0]["usb_sys_name"], "sdb1")
        root = self.request("get_usb_directory_file", "sdb1", phone_id="MyFiles")
        self.assertEqual(root["usb_file_list"], [{"is_direcroey": 1, "file_name": "Photos"},
                                                 {"is_direcroey": 0, "file_name": "readme.txt"}])
        sub = self.request("get_usb_directory_file", root["current_directory"] + "/Photos",
                           phone_id="MyFiles")
        self.assertEqual(sub["usb_file_list"], [{"is_direcroey": 0, "file_name": "usb1.jpg"}])
        r = self.request("app_copy_file", "true", phone_id="MyFiles",
                         current_directory=sub["current_directory"],
                         destination_directory="sda1/Ftp/alice/MyFiles/Image", file_list=["usb1.jpg"])
        self.assertEqual(r, {"app_copy_file": "success"})
        self.assertTrue(self.row(A + "Image/usb1.jpg"))
        self.assertEqual(self.request("get_usb_directory_file", "/sda1/Ftp/bob",
                                      phone_id="MyFiles")["get_usb_directory_file"], "fail")

    def test_offline_downloads(self):
        r = self.request("add_a_magnet", "magnet:?xt=urn:btih:abc&dn=film.mp4")
        self.assertEqual(r, {"add_a_magnet": "success"})
        seen = []
        for _ in range(4):
            seen.append(self.request("download_status", phone_id="./"))
        items = {i["Name"]: i for i in seen[-1]["items"]}
        self.assertEqual(items["film.mp4"]["Percent"], "100%")
        self.assertEqual(items["linux.iso"]["Status"], "Stopped")      # paused stays put
        tid = items["linux.iso"]["Torrent_ID"]
        self.assertEqual(self.request("start_download", str(tid))["start_download"], "success")
        done = self.request("get_download_file", subdirectory_name="./")
        names = {e["file_name"]: e["is_directory"] for e in done["file_list"]}
        self.assertEqual((names["film.mp4"], names["Series"]), (0, 1))
        self.assertIn("movie.torrent", names)        # the program hides torrents itself
        sub = self.request("get_download_file", subdirectory_name="./Series/")
        self.assertEqual(sub["file_list"], [{"is_directory": 0, "file_name": "ep1.mp4"}])
        self.assertEqual(self.request("delete_files", "string", current_directory="MyFiles",
                                      file_list=[".download/.//film.mp4"])["delete_files"], "success")
        self.assertFalse(os.path.exists(self.path("sda1/Ftp/alice/MyFiles/.download/film.mp4")))
        self.assertEqual(self.request("del_a_magnet", str(tid))["del_a_magnet"], "success")

    def test_seed_names_an_uploaded_torrent(self):
        # Only a torrent that is in the seed folder becomes a task; a path
        # (the local path of the program's upload) is not a name there.
        for name in ("film.torrent", "/tmp/seeds/movie.torrent", "MyFiles/.download/movie.torrent", ".."):
            r = self.request("add_a_seed", name, phone_id="MyFiles/.download")
            self.assertEqual(r["add_a_seed"], "fail", name)
        r = self.request("add_a_seed", "movie.torrent", phone_id="MyFiles/.download")
        self.assertEqual(r, {"add_a_seed": "success"})
        names = [i["Name"] for i in self.request("download_status", phone_id="./")["items"]]
        self.assertIn("movie", names)

    def test_long_reply_goes_through_nasmessage(self):
        folder = "sda1/Ftp/alice/MyFiles/Doc/Many"
        for i in range(60):
            self.lab_put("%s/file-with-a-long-name-%03d.txt" % (folder, i))
        self.request("add_share", "true", phone_id="MyFiles", file_list=["Doc/Many"])
        r = self.request("get_share_directory_file", user="alice",
                         current_directory="/Ftp/alice/MyFiles/Doc/Many")
        self.assertEqual(r, {"msg_type": "file"})
        with open(self.path("sda1/Ftp/DB/alice/nasmessage.txt"), encoding="utf-8") as f:
            long = json.load(f)
        self.assertEqual(long["get_share_directory_file"], "success")
        self.assertEqual(len(long["file_list"]), 60)

    def test_long_request_through_appmessage(self):
        names = ["Doc/notes.txt"] + ["Doc/missing-%03d" % i for i in range(0)]
        inner = {"add_share": "true", "role": "user", "user_id": "alice", "phone_id": "MyFiles",
                 "file_list": names, "time_stamp": "1"}
        with open(self.path("sda1/Ftp/DB/alice/appmessage.txt"), "w") as f:
            json.dump(inner, f, indent="\t")
        self.assertEqual(self.request("app_msg_file", "true"), {"add_share_status": "success"})
        inner["user_id"] = "bob"
        with open(self.path("sda1/Ftp/DB/alice/appmessage.txt"), "w") as f:
            json.dump(inner, f)
        self.assertEqual(self.request("app_msg_file", "true")["app_msg_file"], "fail")

    def test_ftp_samba_setting(self):
        req = {"time_stamp": "1", "role": "user", "user_id": "alice", "ftp_enabled": "1",
               "ftp_passwd": "new-ftp-pass", "samba_enabled": "0", "samba_passwd": "smb"}
        r = json.loads(self.exchange(json.dumps(req, indent="\t")))
        self.assertEqual((r["ftp_passwd"], r["samba_enabled"]), ("new-ftp-pass", "0"))
        # the FTP server takes the new password at once
        url = "ftp://%s/sda1/Ftp/alice/MyFiles/Doc/notes.txt" % self.box_ip
        self.curl("--ftp-ssl-control", "-u", "ftp:new-ftp-pass", url)
        bad = self.curl("--ftp-ssl-control", "-u", self.ftp_user(), url, check=False)
        self.assertNotEqual(bad.returncode, 0)
        req["ftp_passwd"] = self.info["ftp"]["password"]
        self.exchange(json.dumps(req))

    def test_requests_that_are_not_understood(self):
        self.assertEqual(self.exchange('{"no_such_command": "now", "user_id": "alice"}'),
                         '{"error":"unknown command"}')
        with socket.create_connection((self.box_ip, 12345), timeout=5) as s:
            with self.tls_context().wrap_socket(s, server_hostname=self.box_ip) as c:
                c.sendall(b"not json at all")
                self.assertEqual(c.recv(1024), b"")     # closed without a reply

    def lab_put(self, rel, data=b"x"):
        path = self.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    boxtest.main()
