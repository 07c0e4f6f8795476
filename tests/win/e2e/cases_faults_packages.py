"""Fault cases of what is packed into the launcher and put beside it:
payloads and manifests missing, empty or short, a package count the headers
disagree with, damaged headers, and DLLs planted beside the launcher and in
its extraction directory.
"""
import os
import re
import shutil

from harness import (case, expect, expect_clean, expect_code, expect_line, expected_tree, header, make_custom_tree,
                     manifest, read_tree, winpath)


@case
def missing_and_empty_payloads(env):
    for blob, status in ((None, "VERR_GENERAL_FAILURE"), (b"", "VERR_NO_DATA")):
        res_map = {"MANIFEST": manifest(1), "HDR_00": header(1, "BIN_00", "p.cab")}
        if blob is not None:
            res_map["BIN_00"] = blob
        exe = env.pack_raw(res_map)
        res = env.run(exe, ["--silent"])
        expect_code(res, 1)
        expect_line(res.stderr, "error: #0: Failed to locate resource 'BIN_00': %s" % status, "standard error")
        expect_line(res.stderr, "Setup.exe: error: Error extracting package #0 (p.cab): %s" % status, "standard error")
        expect_clean(env)


@case
def manifest_missing_or_short(env):
    """A manifest that is missing, empty or shorter than its record has no
    package count: the run stops before extracting anything."""
    for blob, status in ((None, "VERR_GENERAL_FAILURE"), (b"", "VERR_NO_DATA"),
                         (manifest(1)[:15], "VERR_GENERAL_FAILURE")):
        res_map = {"HDR_00": header(1, "BIN_00", "p.cab"), "BIN_00": b"payload"}
        if blob is not None:
            res_map["MANIFEST"] = blob
        exe = env.pack_raw(res_map)
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(os.path.join(env.work, "x"))]):
            res = env.run(exe, args)
            expect_code(res, 1)
            expect_line(res.stderr, "Setup.exe: error: Internal package error: Manifest not found (%s)" % status,
                        "standard error")
            expect_clean(env)
        x = os.path.join(env.work, "x")
        expect(not os.path.exists(x) or not os.listdir(x), "an extract-only run wrote a package")


@case
def count_disagrees_with_headers(env):
    exe = env.pack_raw({"MANIFEST": manifest(2), "HDR_00": header(1, "BIN_00", "a.cab"), "BIN_00": b"x"})
    res = env.run(exe, ["--silent"])
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Internal error: Could not find package header #1: VERR_GENERAL_FAILURE",
                "standard error")
    expect_clean(env)


@case
def damaged_headers(env):
    separator, colon, device = "contains a path separator", "contains a colon (drive or stream)", \
        "is a reserved device name"
    shows_other = "contains a control or text-direction character"

    def shown_as(pattern):
        """A file name with characters the console's code page lacks: they
        come out replaced, so the line is matched with the name as a pattern."""
        return re.compile(re.escape("Setup.exe: error: Internal error: Package header #0 is damaged: the file name '")
                          + pattern + re.escape("' " + shows_other))
    rows = [
        (header(1, "BIN_00", b"n" * 224), "the file name has no terminator within its field"),
        (header(1, b"B" * 28, "a.cab"), "the payload name has no terminator within its field"),
        (header(1, "BIN_00", "..\\evil.cab"), "the file name '..\\evil.cab' " + separator),
        (header(1, "BIN_00", "sub/evil.cab"), "the file name 'sub/evil.cab' " + separator),
        (header(1, "BIN_00", "C:evil.cab"), "the file name 'C:evil.cab' " + colon),
        (header(1, "BIN_00", "a.cab:evil.cab"), "the file name 'a.cab:evil.cab' " + colon),
        (header(1, "BIN_00", "a.msi::$DATA"), "the file name 'a.msi::$DATA' " + colon),
        (header(1, "BIN_00", "NUL.cab"), "the file name 'NUL.cab' " + device),
        (header(1, "BIN_00", "com1.msi"), "the file name 'com1.msi' " + device),
        (header(1, "BIN_00", "Aux .cab"), "the file name 'Aux .cab' " + device),
        (header(1, "BIN_00", "CONOUT$.msi"), "the file name 'CONOUT$.msi' " + device),
        (header(1, "BIN_00", "lpt\u00b9.cab"), "the file name 'lpt\u00b9.cab' " + device),
        (header(1, "BIN_00", ".."), "the file name '..' is '.' or '..'"),
        (header(1, "BIN_00", "a\x7fb.cab"), "the file name 'a\x7fb.cab' " + shows_other),
        (header(1, "BIN_00", "a\u0085b.cab"), shown_as(r"a.*b\.cab")),
        (header(1, "BIN_00", "Setup\u202egpj.msi"), shown_as(r"Setup.*gpj\.msi")),
        (header(1, "BIN_00", "a\u2066b.cab"), shown_as(r"a.*b\.cab")),
        (header(1, "BIN_00", "short"), None),  # a header shorter than its record
    ]
    for hdr, text in rows:
        if text is None:
            hdr = hdr[:100]
        exe = env.pack_raw({"MANIFEST": manifest(1), "HDR_00": hdr, "BIN_00": b"payload"})
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(os.path.join(env.work, "x"))]):
            res = env.run(exe, args)
            expect_code(res, 1)
            if text is None:
                expect_line(res.stderr, "Setup.exe: error: Internal error: Could not find package header #0: "
                            "VERR_GENERAL_FAILURE", "standard error")
            elif isinstance(text, re.Pattern):
                expect(any(text.fullmatch(l.rstrip("\r\n")) for l in res.stderr_ansi.splitlines()),
                       "standard error has no line matching %r:\n%s" % (text.pattern, res.stderr_ansi[-3000:]))
            else:
                expect_line(res.stderr_ansi, "Setup.exe: error: Internal error: Package header #0 is damaged: "
                            + text, "standard error")
        expect_clean(env)
        expect(not os.listdir(os.path.join(env.work, "x")), "an extract-only run wrote a damaged package")
        expect(not os.path.exists(os.path.join(env.work, "evil.cab")), "a file was written outside")


PLANTED_DLLS = ("MSI.DLL", "CRYPT32.DLL", "SHELL32.DLL", "COMCTL32.DLL", "USER32.DLL", "WS2_32.DLL", "WSOCK32.DLL")
PLANTED_MARKER = 0x0badd11


@case
def planted_dlls_never_loaded(env):
    """msi, crypt32, shell32 and comctl32 (and user32), and the socket
    library the runtime loads at initialisation, ws2_32, with its stand-in
    wsock32, planted beside the launcher and in its extraction directory,
    with Wine told to prefer such native files: a full silent installation with certificates and a .custom
    copy loads none of them. The careless loader beside the same files shows
    that each would be picked up by a bare-name load."""
    env.reset_install_state()
    planted_here = os.path.join(env.work, "planted")
    extract_dir = os.path.join(env.work, "extract here")
    for d in (planted_here, extract_dir):
        os.makedirs(d)
        for dll in PLANTED_DLLS:
            shutil.copy(os.path.join(env.a.planted_dlls, dll), d)
    overrides = {"WINEDLLOVERRIDES": ",".join(d.split(".")[0].lower() for d in PLANTED_DLLS) + "=n,b"}

    loader = os.path.join(planted_here, "naive-loader.exe")
    shutil.copy(env.a.naive_loader, loader)
    for dll in PLANTED_DLLS:
        res = env.run(loader, [dll], env=overrides)
        expect(res.code == PLANTED_MARKER, "the careless loader did not pick up the planted %s: exit %r"
               % (dll, res.code))

    exe = os.path.join(planted_here, "Setup.exe")
    shutil.copy(env.pack([("amd64", env.msi("hello"))]), exe)
    make_custom_tree(os.path.join(planted_here, ".custom"))
    try:
        env.remove_our_certs()
        res = env.run(exe, ["--silent", "--force-install-timestamp-ca", "--path", winpath(extract_dir)],
                      env=overrides)
        expect(res.code != PLANTED_MARKER, "a planted DLL was loaded (the marker exit code)")
        expect_code(res, 0)
        expect(env.hello_installed(), "the package was not installed")
        expect(env.store_state() == (True, True, True), "stores (publisher 1, publisher 2, timestamp CA) are %r"
               % (env.store_state(),))
        expect(read_tree(os.path.join(extract_dir, ".custom")) == expected_tree(), ".custom was not copied")
        for dll in PLANTED_DLLS:
            expect(os.path.isfile(os.path.join(extract_dir, dll)), dll + " is gone from the extraction directory")
    finally:
        env.remove_our_certs()
    expect_clean(env)
