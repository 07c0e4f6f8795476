"""Cases of the .custom directory beside the launcher: its tree is in the
extraction directory when the installer starts, and a file of that name is
no directory to copy.
"""
import os

from harness import (case, expect, expect_clean, expect_code, expected_tree, make_custom_tree, paused_run, read_tree,
                     win_to_unix)


@case
def custom_directory_copied(env):
    """The .custom tree beside the launcher is inside the extraction
    directory when the installer starts; the copy stays in the temporary
    directory after the run, and nothing else does."""
    env.as_user()
    env.reset_install_state()
    make_custom_tree(os.path.join(env.work, ".custom"))
    seen = {}

    def body(msi):
        extract_dir = os.path.dirname(win_to_unix(msi))
        seen["dir"] = extract_dir
        seen["tree"] = read_tree(os.path.join(extract_dir, ".custom"))

    res = paused_run(env, "install", [("amd64", env.msi("hello"))], ["--silent"], body)
    expect_code(res, 0)
    expect(env.hello_installed(), "the package was not installed")
    expect(seen.get("tree") == expected_tree(), "the extraction directory's .custom holds %r"
           % sorted(seen.get("tree", {})))
    name = os.path.basename(seen["dir"])
    want_left = sorted([name, os.path.join(name, ".custom")]
                       + [os.path.join(name, ".custom", rel) for rel in expected_tree()])
    expect(env.tmp_left() == want_left, "left in the temporary directory: %r" % env.tmp_left())
    expect(read_tree(os.path.join(env.tmp, name, ".custom")) == expected_tree(), "the copy left behind differs")


@case
def custom_file_ignored(env):
    """A file named .custom is no directory to copy: the run goes on and
    leaves nothing behind."""
    exe = env.pack([("all", env.data("a.cab", 100))])
    with open(os.path.join(env.work, ".custom"), "wb") as f:
        f.write(b"not a directory\n")
    res = env.run(exe, ["--silent", "--no-install-timestamp-ca", "--no-silent-cert"])
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect_clean(env)
