#!/usr/bin/python3
"""LAN discovery and set-up answers, against a scripted prober."""

import base64
import json
import os
import socket
import ssl
import subprocess
import threading

import boxtest
from boxtest import BoxCase, b64, wait_for


class Prober:
    """The computer's side: a server on 10001 (plain or TLS) collecting the
    box's answers, and the UDP broadcast of a probe from the link address."""

    def __init__(self, case, tls_cert=None):
        self.case = case
        self.answers = []
        self.srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.srv.bind(("0.0.0.0", 10001))
        self.srv.listen(16)
        self.ctx = None
        if tls_cert:
            self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.ctx.load_cert_chain(*tls_cert)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                c, _ = self.srv.accept()
            except OSError:
                return
            c.settimeout(5)
            try:
                if self.ctx:
                    c = self.ctx.wrap_socket(c, server_side=True)
                data = c.recv(2048)
                if self.ctx:
                    c.sendall(data)     # the one-shot server echoes
                self.answers.append(data)
            except OSError:
                pass
            finally:
                c.close()

    def broadcast(self, payload):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind((self.case.info["app_ip"], 0))
        s.sendto(payload, ("255.255.255.255", 8877))
        s.close()

    def close(self):
        try:
            self.srv.shutdown(socket.SHUT_RDWR)   # wakes the accept thread
        except OSError:
            pass
        self.srv.close()
        self.thread.join(5)


class Discovery(BoxCase):
    def test_every_probe_of_a_burst_is_answered(self):
        p = Prober(self)
        try:
            probe = b64("FIND_ZOVA/" + self.info["mac"]).encode()
            for _ in range(3):
                p.broadcast(probe)
            wait_for(lambda: len(p.answers) >= 3, 10, "three answers")
            for a in p.answers:
                # the program's parser: base64 of MAC/name/IP
                self.assertEqual(base64.b64decode(a).decode(),
                                 "%s/%s/%s" % (self.info["mac"], self.info["name"], self.box_ip))
        finally:
            p.close()

    def test_probe_for_another_box_is_not_answered(self):
        p = Prober(self)
        try:
            p.broadcast(b64("FIND_ZOVA/001122334455").encode())
            wait_for(lambda: [r for r in self.lab.transcript("discovery")
                              if r.get("mac") == "001122334455"], 10, "the probe in the transcript")
            rec = [r for r in self.lab.transcript("discovery") if r.get("mac") == "001122334455"]
            self.assertFalse(rec[0]["answered"])
            self.assertEqual(p.answers, [])
        finally:
            p.close()

    def test_fault_answers_with_other_fields(self):
        self.lab.fault({"discovery": {"mac": "FFFFFFFFFFFF", "name": "n" * 100}})
        p = Prober(self)
        try:
            p.broadcast(b64("FIND_ZOVA/" + self.info["mac"]).encode())
            wait_for(lambda: p.answers, 10, "an answer")
            self.assertEqual(base64.b64decode(p.answers[0]).decode(),
                             "FFFFFFFFFFFF/%s/%s" % ("n" * 100, self.box_ip))
        finally:
            p.close()

    def test_setup_probe_of_a_configured_box(self):
        cert = make_cert(self.tmp)
        p = Prober(self, cert)
        try:
            p.broadcast(b"Z-OVA?")
            wait_for(lambda: p.answers, 10, "the set-up answer")
            text = base64.b64decode(p.answers[0]).decode()
            self.assertEqual(text[0], "1")
            self.assertEqual(text[2:14], self.info["mac"])
            self.assertEqual(text[15:23], self.info["room"])
            self.assertEqual(text[24:], self.box_ip)
        finally:
            p.close()


class Setup(BoxCase):
    config = {"device": {"configured": False}, "users": [], "seed": False}

    def test_setup_of_a_new_box(self):
        p = Prober(self, make_cert(self.tmp))
        try:
            p.broadcast(b"Z-OVA?")
            wait_for(lambda: p.answers, 10, "the set-up answer")
            text = base64.b64decode(p.answers[0]).decode()
            self.assertEqual(text[0], "0")
            address = text[24:]
        finally:
            p.close()
        req = {"role": "admin", "config_device": "true", "admin_pwd": "pw", "device_name": "Den",
               "user_id": "carol", "user_passwd": "carol-pass", "email_account": "c@example.com"}
        self.assertEqual(address, self.box_ip)
        reply = json.loads(self.exchange(json.dumps(req, indent="\t")))
        self.assertEqual(reply, {"config_device": "success"})
        # the new account signs in; a second set-up is refused
        login = self.request("check_user_login", user="carol", email_account="c@example.com",
                             user_passwd="carol-pass")
        self.assertEqual(login["check_user_login"], "success")
        self.assertEqual(json.loads(self.exchange(json.dumps(req)))["config_device"], "fail")
        self.assertEqual(self.request("idevice_key_get_status", user="carol")["device_name"], "Den")


def make_cert(folder):
    key, crt = os.path.join(folder, "pc.key"), os.path.join(folder, "pc.crt")
    if not os.path.exists(crt):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", crt, "-days", "1", "-subj", "/CN=pc"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return crt, key


if __name__ == "__main__":
    boxtest.main()
