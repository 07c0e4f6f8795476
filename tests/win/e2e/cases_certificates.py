"""Cases of the certificates the launcher adds to the machine's stores: the
publishers in silent runs only, the timestamp CA by Windows version, by
product type and by its two switches, and store operations that fail.
"""
from harness import case, expect, expect_clean, expect_code, expect_in


@case
def publisher_certificates_in_silent_runs_only(env):
    """Silent runs trust both publisher certificates, interactive runs and
    --no-silent-cert never do; --no-install-timestamp-ca keeps Root alone."""
    env.reset_install_state()
    exe = env.pack([("amd64", env.msi("hello"))])
    rows = [
        # args, relay (interactive), publishers expected
        (["--silent", "--no-install-timestamp-ca"], False, True),
        (["--silent", "--no-silent-cert", "--no-install-timestamp-ca"], False, False),
        (["--no-install-timestamp-ca"], True, False),
    ]
    try:
        for args, relay, trusted in rows:
            env.remove_our_certs()
            env.reset_install_state()
            res = env.run(exe, args, relay=relay)
            expect_code(res, 0)
            expect(env.hello_installed(), "%r: the package was not installed" % args)
            expect(env.store_state() == (trusted, trusted, False),
                   "%r: stores (publisher 1, publisher 2, timestamp CA) are %r" % (args, env.store_state()))
            if relay:
                expect(res.boxes() == [], "%r: boxes: %r" % (args, res.boxes()))
            expect_clean(env)
    finally:
        env.remove_our_certs()


def timestamp_rows(env, rows):
    """rows: (Windows version, extra args, test environment, timestamp CA
    expected); silent runs without publisher certificates, in the prefix of
    its own Windows version."""
    exe = env.pack([("all", env.data("a.cab", 100))], test_build=True)
    with env.winver_prefix():
        for version, args, test_env, added in rows:
            env.set_windows_version(version)
            env.remove_our_certs()
            res = env.run(exe, ["--silent", "--no-silent-cert"] + args, env=test_env)
            expect_code(res, 0)
            expect(res.stderr == "", "%s %r %r: standard error: %r" % (version, args, test_env, res.stderr))
            expect(env.store_state() == (False, False, added), "%s %r %r: stores (publisher 1, publisher 2, "
                   "timestamp CA) are %r" % (version, args, test_env, env.store_state()))
            expect_clean(env)
        env.remove_our_certs()


@case
def timestamp_ca_by_windows_version(env):
    timestamp_rows(env, [
        ("win7", [], {}, True),
        ("win81", [], {}, True),
        ("win10", [], {}, False),
        ("win10", ["--force-install-timestamp-ca"], {}, True),
        ("win7", ["--no-install-timestamp-ca"], {}, False),
        ("win10", ["--force-install-timestamp-ca", "--no-install-timestamp-ca"], {}, False),
        ("win10", ["--no-install-timestamp-ca", "--force-install-timestamp-ca"], {}, True),
    ])


@case
def timestamp_ca_on_servers(env):
    """Windows 10 as a domain controller or a server gets the timestamp CA;
    as a workstation it does not (the test build plays the product type)."""
    timestamp_rows(env, [
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "2"}, True),
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "3"}, True),
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "1"}, False),
        ("win81", [], {"KELB_TEST_PRODUCT_TYPE": "1"}, True),
        ("win10", ["--no-install-timestamp-ca"], {"KELB_TEST_PRODUCT_TYPE": "3"}, False),
    ])


ROOT_FAILED = "Failed add the legacy Windows timestamp CA to the root certificate store."
PUBLISHER_FAILED = "Failed to add our certificate(s) to trusted publisher store."


@case
def certificate_store_failures(env):
    """A store operation that fails (through the test build's seam) stops
    the run with exit code 1 before any package is installed; the
    operation's own line goes to standard error in every mode."""
    exe = env.pack([("amd64", env.msi("hello"))], test_build=True)
    rows = [
        # KELB_TEST_CERT_FAIL, args, detail line, user message, stores afterwards
        ("context", ["--silent", "--force-install-timestamp-ca"], "Unable to get certificate context: ",
         ROOT_FAILED, (False, False, False)),
        ("open", ["--silent", "--force-install-timestamp-ca"], "Unable to open certificates store: 5",
         ROOT_FAILED, (False, False, False)),
        ("add", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         ROOT_FAILED, (False, False, False)),
        ("context", ["--silent", "--no-install-timestamp-ca"], "Unable to get certificate context: ",
         PUBLISHER_FAILED, (False, False, False)),
        ("open", ["--silent", "--no-install-timestamp-ca"], "Unable to open certificates store: 5",
         PUBLISHER_FAILED, (False, False, False)),
        # The first failure stops the adding: the second publisher is not tried.
        ("add", ["--silent", "--no-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (False, False, False)),
        ("add:2", ["--silent", "--no-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (True, False, False)),
        ("add:1", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         ROOT_FAILED, (False, False, False)),
        ("add:2", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (False, False, True)),
        # Interactive: the detail still on standard error, the message in a box.
        ("open", ["--force-install-timestamp-ca"], "Unable to open certificates store: 5", ROOT_FAILED,
         (False, False, False)),
    ]
    try:
        for fail, args, detail, message, stores in rows:
            env.remove_our_certs()
            env.reset_install_state()
            interactive = "--silent" not in args
            res = env.run(exe, args, env={"KELB_TEST_CERT_FAIL": fail}, relay=interactive)
            what = "%s %r" % (fail, args)
            expect_code(res, 1)
            expect_in(res.stderr, "Setup.exe: error: " + detail, what + ": standard error")
            if detail.endswith(": "):
                # The system's own error number, whatever it is: a number.
                rest = res.stderr.split("Setup.exe: error: " + detail, 1)[1].split("\n", 1)[0].strip()
                expect(rest.lstrip("-").isdigit() and rest != "0", what + ": error number %r" % rest)
            if interactive:
                expect(res.boxes() == [(message, 0x10)], what + ": boxes %r" % res.boxes())
                expect("error: " + message not in res.stderr, what + ": the user message went to standard error")
            else:
                expect_in(res.stderr, "Setup.exe: error: " + message, what + ": standard error")
            expect(not env.hello_installed(), what + ": the package was installed")
            expect(env.store_state() == stores, what + ": stores (publisher 1, publisher 2, timestamp CA) are %r"
                   % (env.store_state(),))
            expect_clean(env)
    finally:
        env.remove_our_certs()
