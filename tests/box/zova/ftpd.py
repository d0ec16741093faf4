"""The box's FTP server: Debian's pure-ftpd, started and stopped by the box.

TLS is required on the control channel (--tls=2; data channels may stay in
clear, as the program's client leaves them), one virtual user "ftp" whose
password is checked against a puredb in the box's folder, chrooted at the box
root so that paths read "/sda1/Ftp/<user>/MyFiles/...".  The server runs in
its own session; `kill_sessions` ends the client sessions but not the server
(the "drop mid-transfer" fault).
"""

import os
import shutil
import signal
import socket
import subprocess
import time

FTP_USER = "ftp"


def _need(tool):
    path = shutil.which(tool) or next((p for p in ("/usr/sbin/" + tool, "/usr/bin/" + tool)
                                       if os.path.exists(p)), None)
    if not path:
        raise RuntimeError("%s is not installed (scripts/setup installs pure-ftpd)" % tool)
    return path


class PureFtpd:
    def __init__(self, folder, root, pem, password, uid, gid, bind="0.0.0.0", port=21,
                 pasv=(30000, 30099), bandwidth_kib=0):
        self.folder, self.root, self.pem = folder, root, pem
        self.password, self.uid, self.gid = password, uid, gid
        self.bind, self.port, self.pasv = bind, port, pasv
        self.bandwidth = bandwidth_kib
        self.passwd = os.path.join(folder, "pureftpd.passwd")
        self.pdb = os.path.join(folder, "pureftpd.pdb")
        self.log = os.path.join(folder, "transfers.log")
        self.proc = None
        os.makedirs(folder, exist_ok=True)

    def _pure_pw(self, args, password=None):
        feed = ("%s\n%s\n" % (password, password)) if password is not None else ""
        subprocess.run([_need("pure-pw")] + args, input=feed.encode(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def _account(self):
        for p in (self.passwd, self.pdb):
            if os.path.exists(p):
                os.unlink(p)
        limits = []
        if self.bandwidth:
            limits = ["-t", str(self.bandwidth), "-T", str(self.bandwidth)]
        self._pure_pw(["useradd", FTP_USER, "-u", str(self.uid), "-g", str(self.gid),
                       "-d", self.root, "-f", self.passwd, "-F", self.pdb] + limits,
                      self.password)
        self._fast_hash(self.password)

    def _fast_hash(self, password):
        """pure-pw's own hash (argon2id, memory-hard) costs seconds per login on
        a busy machine; a SHA-512 crypt hash is checked by pure-ftpd just as
        well and keeps every login of the tests quick."""
        hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                                stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        with open(self.passwd) as f:
            lines = f.read().splitlines()
        out = []
        for line in lines:
            fields = line.split(":")
            if fields[0] == FTP_USER:
                fields[1] = hashed
            out.append(":".join(fields))
        with open(self.passwd, "w") as f:
            f.write("\n".join(out) + "\n")
        os.chmod(self.passwd, 0o600)
        self._pure_pw(["mkdb", self.pdb, "-f", self.passwd])

    def set_password(self, password):
        """Changes the FTP account's password; the next login sees it."""
        self.password = password
        self._fast_hash(password)

    def start(self, timeout=10.0):
        self._account()
        args = [_need("pure-ftpd"), "-l", "puredb:" + self.pdb, "-E", "-A", "-H", "-4",
                "-Y", "2", "-2", self.pem, "-S", "%s,%d" % (self.bind, self.port),
                "-p", "%d:%d" % self.pasv, "-f", "none", "-O", "clf:" + self.log,
                "-c", "50", "-C", "50", "-I", "60"]
        self.errlog = open(os.path.join(self.folder, "pure-ftpd.err"), "ab")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.errlog,
                                     stderr=self.errlog, start_new_session=True)
        with open(os.path.join(self.folder, "pure-ftpd.pid"), "w") as f:
            f.write("%d\n" % self.proc.pid)
        host = "127.0.0.1" if self.bind in ("0.0.0.0", "") else self.bind
        end = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("pure-ftpd ended at start (code %d); see %s"
                                   % (self.proc.returncode, self.errlog.name))
            try:
                with socket.create_connection((host, self.port), timeout=1) as s:
                    if s.recv(3) == b"220":
                        return
            except OSError:
                pass
            if time.monotonic() > end:
                self.stop()
                raise RuntimeError("pure-ftpd does not listen on %s:%d" % (host, self.port))
            time.sleep(0.05)

    def sessions(self):
        """Process ids of the client sessions (same session as the server)."""
        if not self.proc:
            return []
        out = []
        for d in os.listdir("/proc"):
            if not d.isdigit() or int(d) == self.proc.pid:
                continue
            try:
                with open("/proc/%s/stat" % d) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.proc.pid and fields[0] != "Z":
                out.append(int(d))
        return out

    def kill_sessions(self):
        pids = self.sessions()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return pids

    def stop(self):
        if not self.proc:
            return
        self.kill_sessions()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
