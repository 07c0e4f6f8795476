#!/usr/bin/python3
"""Checks an .intunewin file as Intune's readers take it apart, with readers
of our own choosing: Python's zipfile and xml.etree, and AES and HMAC from
the cryptography package (Debian python3-cryptography).

intunewin-check.py PACKAGE EXPECTED.json [--content-out FILE] [--tamper WHAT]

EXPECTED.json: {"setup_file": NAME, "entries": [[NAME, PATH or null], ...],
"time": SECONDS or null}: the content's entries in order, each file's bytes
from PATH (null for a directory), and the zips' time when SOURCE_DATE_EPOCH
was set.

Checked: the outer zip stores exactly the encrypted content and
Detection.xml; Detection.xml's fields; the HMAC-SHA256 under MacKey over the
IV and the ciphertext, at the start of the file; the IV after it; AES-256-CBC
decryption under EncryptionKey with PKCS#7 padding; the size and SHA-256 of
what that gives; and the content zip: deflated, the expected entries byte for
byte, DOS attributes and times. --tamper key|mac-key|iv|ciphertext changes
that before checking, to show that the check then fails. --content-out
writes the decrypted content zip.

Prints "intunewin-check: OK" and exits 0, or the problems and exits 1.
"""
import argparse
import base64
import hashlib
import hmac
import io
import json
import sys
import time
import xml.etree.ElementTree as ET
import zipfile

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

CONTENT = "IntuneWinPackage/Contents/IntunePackage.intunewin"
DETECTION = "IntuneWinPackage/Metadata/Detection.xml"
PROBLEMS = []


def problem(text):
    PROBLEMS.append(text)


def finish():
    if PROBLEMS:
        for text in PROBLEMS:
            print("intunewin-check: FAILED: " + text)
        sys.exit(1)


def zip_time(seconds):
    """A DOS time as zipfile gives it: UTC fields, even seconds."""
    t = time.gmtime(seconds)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def children(node, names, where):
    """The child elements, which must be exactly NAMES in order, by name."""
    found = [c.tag for c in node]
    if found != names:
        problem("%s has %s, expected %s" % (where, found, names))
    return {c.tag: (c.text or "") for c in node}


def decode(fields, name, size):
    try:
        value = base64.b64decode(fields.get(name, ""), validate=True)
    except ValueError as e:
        problem("%s is not base64: %s" % (name, e))
        return b""
    if len(value) != size:
        problem("%s holds %d bytes, expected %d" % (name, len(value), size))
    return value


def flip(data, index):
    data = bytearray(data)
    data[index] ^= 0x01
    return bytes(data)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("package")
    p.add_argument("expected")
    p.add_argument("--content-out")
    p.add_argument("--tamper", choices=("key", "mac-key", "iv", "ciphertext"))
    a = p.parse_args()
    expected = json.load(open(a.expected))
    when = expected.get("time")

    outer = zipfile.ZipFile(a.package)
    names = [i.filename for i in outer.infolist()]
    if names != [CONTENT, DETECTION]:
        problem("the package holds %s, expected %s" % (names, [CONTENT, DETECTION]))
    for info in outer.infolist():
        if info.compress_type != zipfile.ZIP_STORED:
            problem("%s is not stored (method %d)" % (info.filename, info.compress_type))
        if when is not None and info.date_time != zip_time(when):
            problem("%s has time %s, expected %s" % (info.filename, info.date_time, zip_time(when)))
    if outer.testzip() is not None:
        problem("the package's entry %s has a wrong CRC" % outer.testzip())
    finish()

    root = ET.fromstring(outer.read(DETECTION))
    if root.tag != "ApplicationInfo":
        problem("Detection.xml's root is %s, not ApplicationInfo" % root.tag)
    app = children(root, ["Name", "UnencryptedContentSize", "FileName", "SetupFile", "EncryptionInfo"], "ApplicationInfo")
    for field, value in (("Name", expected["setup_file"]), ("SetupFile", expected["setup_file"]),
                         ("FileName", "IntunePackage.intunewin")):
        if app.get(field) != value:
            problem("%s is %r, expected %r" % (field, app.get(field), value))
    enc_node = root.find("EncryptionInfo")
    enc = children(enc_node if enc_node is not None else ET.Element("none"),
                   ["EncryptionKey", "MacKey", "InitializationVector", "Mac", "ProfileIdentifier", "FileDigest",
                    "FileDigestAlgorithm"], "EncryptionInfo")
    for field, value in (("ProfileIdentifier", "ProfileVersion1"), ("FileDigestAlgorithm", "SHA256")):
        if enc.get(field) != value:
            problem("%s is %r, expected %r" % (field, enc.get(field), value))
    key, mac_key = decode(enc, "EncryptionKey", 32), decode(enc, "MacKey", 32)
    iv, mac = decode(enc, "InitializationVector", 16), decode(enc, "Mac", 32)
    digest = decode(enc, "FileDigest", 32)
    finish()

    blob = outer.read(CONTENT)
    if a.tamper == "key":
        key = flip(key, 5)
    elif a.tamper == "mac-key":
        mac_key = flip(mac_key, 5)
    elif a.tamper == "iv":
        blob = blob[:32] + flip(blob[32:48], 3) + blob[48:]
    elif a.tamper == "ciphertext":
        blob = flip(blob, len(blob) - 20)
    if len(blob) < 64 or (len(blob) - 48) % 16:
        problem("the encrypted content has %d bytes: not the MAC, the IV and whole blocks" % len(blob))
        finish()
    if blob[:32] != mac:
        problem("the encrypted content does not begin with the Mac of Detection.xml")
    if blob[32:48] != iv:
        problem("the encrypted content's IV is not the InitializationVector of Detection.xml")
    if not hmac.compare_digest(hmac.new(mac_key, blob[32:], hashlib.sha256).digest(), blob[:32]):
        problem("the HMAC-SHA256 under MacKey over the IV and the ciphertext is not the one at the start")
    finish()

    decryptor = Cipher(algorithms.AES(key), modes.CBC(blob[32:48])).decryptor()
    padded = decryptor.update(blob[48:]) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        plain = unpadder.update(padded) + unpadder.finalize()
    except ValueError as e:
        problem("the decrypted content has no PKCS#7 padding (%s): the wrong key?" % e)
        finish()
    if str(len(plain)) != app.get("UnencryptedContentSize"):
        problem("the content has %d bytes, UnencryptedContentSize says %s" % (len(plain), app.get("UnencryptedContentSize")))
    if hashlib.sha256(plain).digest() != digest:
        problem("the SHA-256 of the decrypted content is not the FileDigest")
    finish()
    if a.content_out:
        open(a.content_out, "wb").write(plain)

    inner = zipfile.ZipFile(io.BytesIO(plain))
    want = [(name + "/" if path is None else name) for name, path in expected["entries"]]
    got = [i.filename for i in inner.infolist()]
    if got != want:
        problem("the content holds %s, expected %s" % (got, want))
    for (name, path), info in zip(expected["entries"], inner.infolist()):
        is_dir = path is None
        if info.create_system != 0 or info.external_attr & 0xff != (0x10 if is_dir else 0x20):
            problem("%s has attributes %#x from system %d, expected DOS %#x" % (info.filename, info.external_attr,
                                                                              info.create_system, 0x10 if is_dir else 0x20))
        if when is not None and info.date_time != zip_time(when):
            problem("%s has time %s, expected %s" % (info.filename, info.date_time, zip_time(when)))
        if is_dir:
            continue
        if info.compress_type != zipfile.ZIP_DEFLATED:
            problem("%s is not deflated (method %d)" % (info.filename, info.compress_type))
        if inner.read(info) != open(path, "rb").read():
            problem("%s is not the bytes of %s" % (info.filename, path))
    finish()
    print("intunewin-check: OK")


if __name__ == "__main__":
    main()
