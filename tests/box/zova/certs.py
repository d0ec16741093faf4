"""A throw-away test CA and the box's certificate, made with the openssl CLI.

make_certs(folder, names) writes ca.crt / ca.key and box.crt / box.key (the
box's certificate is signed by the CA and names the box's addresses), plus
box.pem (certificate and key together, for pure-ftpd).  The program is given
ca.crt as its trusted certificates.
"""

import ipaddress
import os
import subprocess


def _run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certs(folder, names=("127.0.0.1",)):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.crt")
    key, csr, crt = (os.path.join(folder, n) for n in ("box.key", "box.csr", "box.crt"))
    ext = os.path.join(folder, "box.ext")
    _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
          "-out", ca_crt, "-days", "7", "-subj", "/CN=Zova Test CA",
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    _run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
          "-subj", "/CN=zova-box"])
    alt = []
    for n in list(names) + ["localhost"]:
        try:
            ipaddress.ip_address(n)
            alt.append("IP:" + n)
        except ValueError:
            alt.append("DNS:" + n)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=%s\n" % ",".join(alt))
    _run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
          "-CAcreateserial", "-out", crt, "-days", "7", "-extfile", ext])
    with open(os.path.join(folder, "box.pem"), "w") as out:
        for p in (crt, key):
            with open(p) as f:
                out.write(f.read())
    for p in (ca_key, key, os.path.join(folder, "box.pem")):
        os.chmod(p, 0o600)
    return {"ca": ca_crt, "cert": crt, "key": key, "pem": os.path.join(folder, "box.pem")}
