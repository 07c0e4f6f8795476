#!/usr/bin/env python3
"""Makes the launcher's stand-in certificates with openssl, for builds that
are not given the publisher's own:

  gen-test-certs.py OUTDIR

writes OUTDIR/publisher1.der and OUTDIR/publisher2.der (self-signed
end-entity certificates for code signing) and OUTDIR/timestamp-ca.der (a
self-signed root whose only extended usage is time stamping). The private
keys stay in OUTDIR, inside the build tree; nothing here is a real identity.
"""
import os
import subprocess
import sys

CERTS = [
    # file, subject, key size, extensions
    ("publisher1", "/O=Corvane Test/CN=Corvane Test Publisher 2019", 2048,
     ["basicConstraints = critical, CA:FALSE", "keyUsage = critical, digitalSignature",
      "extendedKeyUsage = codeSigning", "subjectKeyIdentifier = hash"]),
    ("publisher2", "/O=Corvane Test/CN=Corvane Test Publisher 2024", 3072,
     ["basicConstraints = critical, CA:FALSE", "keyUsage = critical, digitalSignature",
      "extendedKeyUsage = codeSigning", "subjectKeyIdentifier = hash"]),
    ("timestamp-ca", "/O=Corvane Test/CN=Corvane Test Timestamp Root", 2048,
     ["basicConstraints = critical, CA:TRUE", "keyUsage = critical, keyCertSign, cRLSign",
      "extendedKeyUsage = critical, timeStamping", "subjectKeyIdentifier = hash"]),
]


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    for name, subject, bits, exts in CERTS:
        # Only our extensions: the system configuration's defaults would add
        # CA usage to the end-entity certificates.
        cnf = os.path.join(out, name + ".cnf")
        with open(cnf, "w") as f:
            f.write("[req]\ndistinguished_name = dn\nx509_extensions = ext\n[dn]\n[ext]\n" + "\n".join(exts) + "\n")
        der = os.path.join(out, name + ".der")
        subprocess.run(["openssl", "req", "-x509", "-config", cnf, "-newkey", "rsa:%d" % bits, "-nodes",
                        "-keyout", os.path.join(out, name + ".key"), "-subj", subject, "-days", "3650",
                        "-sha256", "-outform", "DER", "-out", der + ".tmp"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(der + ".tmp", der)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
