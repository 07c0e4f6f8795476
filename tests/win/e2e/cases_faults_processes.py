"""Fault cases of other processes: a second launcher while one runs; files
of the extraction held, changed or added to by another process while the
launcher holds them; and a launcher killed in the middle of its extraction.
"""
import os
import shutil
import subprocess
import time

from harness import (KILL_CODE, Result, case, expect, expect_clean, expect_code, expect_in, expect_line, paused_run,
                     expect_tampering_refused, wait_for, win_to_unix, winpath)


@case
def second_instance(env):
    second = os.path.join(env.work, "Second.exe")

    def body(_):
        shutil.copy(env.pack([("all", env.data("b.cab", 10))]), second)
        res = env.run(second, ["--silent"])
        expect_code(res, 1)
        expect_line(res.stderr, "Second.exe: error: Another installer is already running", "standard error")
        box = env.run(second, [], relay=True)
        expect_code(box, 1)
        expect(box.boxes() == [("Another installer is already running", 0x10)], "boxes: %r" % box.boxes())

    res = paused_run(env, "install", [("amd64", env.msi("hello"))], ["--silent"], body)
    expect_code(res, 0)
    expect_clean(env)


def held_files_case(env, point):
    """From a second process, while the launcher holds its files at POINT:
    no write, delete or rename of the package file or its directory, and no
    write through a new hard link, is allowed, and the package file is
    still its payload afterwards."""
    seen = []
    msi = env.msi("hello")
    env.reset_install_state()

    def body(held):
        seen.extend(env.tamper_held(held, "link.msi", msi))
        expect(os.path.isdir(os.path.dirname(win_to_unix(held))), "the extraction directory is gone")

    res = paused_run(env, point, [("amd64", msi)], ["--silent"], body)
    expect_tampering_refused(seen, "a held file or directory")
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    expect_clean(env)


@case
def held_files_cannot_be_changed(env):
    """Once extracted and verified, while the installer is about to run."""
    held_files_case(env, "install")


@case
def held_files_during_verification(env):
    """Between the handle hand-over and the read-back."""
    held_files_case(env, "verify")


@case
def file_added_to_the_extraction_directory(env):
    """Another process of the same user may add a file to the extraction
    directory while the launcher holds its own (the held handles guard only
    the launcher's files). The installation goes on; cleanup removes the
    launcher's files, leaves the stranger's and the directory that holds it,
    and says so."""
    env.as_user()
    seen = []
    msi = env.msi("hello")
    env.reset_install_state()

    def body(held):
        dir_win = held.rsplit("\\", 1)[0]
        seen.append(dir_win)
        seen.append(env.tamper("create", dir_win + "\\stranger.txt"))

    res = paused_run(env, "install", [("amd64", msi)], ["--silent"], body)
    expect(seen and seen[1] == (True, "allowed"), "adding a file to the extraction directory: %r" % seen[1:])
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    name = seen[0].rsplit("\\", 1)[1]
    stranger = os.path.join(env.tmp, name, "stranger.txt")
    expect(env.tmp_left() == [name, os.path.join(name, "stranger.txt")]
           and open(stranger, "rb").read() == b"planted\r\n", "left: %r" % env.tmp_left())
    env.expect_left_and_remove("a file another process added to the extraction directory", os.path.join(env.tmp, name))


@case
def changed_during_verification(env):
    """A byte of the written file changed behind the launcher's back (from
    Linux, which Windows sharing modes do not stop) in the first word, in a
    later block, and among the bytes after the last whole machine word: the
    read-back finds each, names its block, and the launcher fails."""
    size = 2 * 65536 + 13
    for offset in (0, 65536 + 4099, size - 1):
        def body(held, offset=offset):
            with open(win_to_unix(held), "r+b") as f:
                f.seek(offset)
                old = f.read(1)[0]
                f.seek(offset)
                f.write(bytes([old ^ 0x40]))

        dest = os.path.join(env.work, "out-%d" % offset)
        # The last run's ready and go files would let this one run through.
        shutil.rmtree(os.path.join(env.work, "pause"), ignore_errors=True)
        res = paused_run(env, "verify", [("all", env.data("v.cab", size))],
                         ["--silent", "--extract", "--path", winpath(dest)], body)
        expect_code(res, 1)
        block = offset // 65536 * 65536
        expect_in(res.stderr, "has change (mismatch in %#x byte block at %#x)" % (min(65536, size - block), block),
                  "standard error at offset %d" % offset)
        expect("Files were extracted" not in res.stdout, "success reported at offset %d" % offset)
    expect_clean(env)


@case
def file_held_at_cleanup(env):
    env.as_user()
    holder = []
    held_dir = []

    def body(extract_dir):
        held_dir.append(extract_dir)
        names = os.listdir(win_to_unix(extract_dir))
        expect(len(names) == 1, "expected one package file, found %r" % names)
        target = extract_dir + "\\" + names[0]
        proc = subprocess.Popen(env.command(env.a.tamper, ["hold", target, "12000"]), env=env.wine_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        holder.append(proc)
        time.sleep(2)

    start = time.time()
    res = paused_run(env, "cleanup", [("all", env.data("held.cab", 100))], ["--silent"], body)
    took = time.time() - start
    out, _ = holder[0].communicate(timeout=60)
    expect_in(out.decode(), "holding", "the holder's output")
    expect_code(res, 0)
    expect_line(res.stderr, "Setup.exe: error: Failed to delete temporary file '%s\\held.cab': VERR_SHARING_VIOLATION"
                % held_dir[0], "standard error")
    expect(took >= 9, "cleanup gave up after %.1f s, before its five passes" % took)
    # The held file stays, and the directory that holds it; once the holder
    # has let go they are ours to remove.
    left = env.tmp_left()
    expect(len(left) == 2 and left[1] == os.path.join(left[0], "held.cab")
           and os.path.getsize(os.path.join(env.tmp, left[1])) == 100, "left after the held cleanup: %r" % left)
    env.expect_left_and_remove("the file another process held through cleanup", os.path.join(env.tmp, left[0]))


@case
def killed_during_extraction(env):
    """A launcher killed in the middle of its extraction runs no cleanup:
    its directory stays in the temporary directory with the packages written
    so far. The next run makes a fresh directory of its own, installs, cleans
    up after itself and leaves the old one as it was."""
    env.as_user()
    small = env.data("small.cab", 5000)
    big = env.data("big.cab", 4 * 1024 * 1024)
    exe = env.pack([("all", small), ("amd64", big)], test_build=True)
    pause_dir = os.path.join(env.work, "pause")
    os.makedirs(pause_dir)
    args = ["--silent", "--no-silent-cert", "--no-install-timestamp-ca"]
    # Killed after writing the first package, before reading it back.
    proc = env.start(exe, args, env={"KELB_TEST_PAUSE": "verify", "KELB_TEST_PAUSE_DIR": winpath(pause_dir)})
    ready = os.path.join(pause_dir, "verify.ready")
    try:
        wait_for(ready, proc)
        held, pid = open(ready, "rb").read().decode("utf-8").rsplit("\n", 1)
        killed, text = env.tamper("kill", pid, str(KILL_CODE))
    finally:
        if proc.poll() is None and not os.path.exists(os.path.join(pause_dir, "verify.go")):
            open(os.path.join(pause_dir, "verify.go"), "w").close()
    out, err = proc.communicate(timeout=120)
    expect(killed, "the launcher could not be killed: " + text)
    res = Result(out, err)
    expect_code(res, KILL_CODE)
    old = os.path.basename(os.path.dirname(win_to_unix(held)))
    left = env.tmp_left()
    expect(left == [old, os.path.join(old, "small.cab")], "the killed run left %r" % left)
    old_file = os.path.join(env.tmp, old, "small.cab")
    expect(open(old_file, "rb").read() == open(small, "rb").read(), "the killed run's small.cab is not its payload")

    seen = []

    def body(extract_dir):
        seen.append((extract_dir, sorted(os.listdir(win_to_unix(extract_dir)))))

    res = paused_run(env, "cleanup", [("all", small), ("amd64", big)], args, body)
    expect_code(res, 0)
    expect(res.stderr == "", "standard error of the next run: %r" % res.stderr)
    expect(seen, "the next run never reached its cleanup")
    new = seen[0][0].rsplit("\\", 1)[1]
    expect(new != old and len(new) == 24, "the next run used %r after the killed run's %r" % (new, old))
    expect(len(seen[0][1]) == 2 and "small.cab" in seen[0][1], "the next run extracted %r" % seen[0][1])
    expect(env.tmp_left() == left and open(old_file, "rb").read() == open(small, "rb").read(),
           "the next run changed what the killed one left: %r" % env.tmp_left())
    env.expect_left_and_remove("the killed launcher's extraction directory", os.path.join(env.tmp, old))
    expect_clean(env)
