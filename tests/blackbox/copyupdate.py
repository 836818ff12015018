"""Black-box scenarios of the second installation: version 2 of the product over version 1,
which must end with either version whole, never a mix: a read-only file of version 1, a copy
that runs out of room part-way, and an installer killed at several moments of its copy and
started again. blackbox.py registers them."""

import hashlib
import os
import random
import signal
import stat
import re
import time

import package
from harness import accept_and_install, check, wait_until

RECORD = ".installer-update"
# The names of an update on its way: new files and folders, and old files kept until the end.
PASSING = re.compile(r"^(\.[0-9a-f]{16}-\d+\.(new|old)|\.installer-update(\.part)?)$")
# What the product and its user put into the installation between the two versions: kept by
# every update.
OWN_FILES = {"user-notes.txt": b"the user's own notes\n", "doc/cache.bin": b"the product's own\n"}


def tree(top):
    """Every name under top with what it is: a file's mode and digest, a folder's mode."""
    found = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, top)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                found[rel] = ("folder", stat.S_IMODE(info.st_mode))
            else:
                with open(path, "rb") as src:
                    digest = hashlib.sha256(src.read()).hexdigest()
                found[rel] = ("file", stat.S_IMODE(info.st_mode), digest)
    return found


def differences(have, want):
    lines = [f"{name}: {have.get(name)} instead of {want.get(name)}"
             for name in sorted(set(have) | set(want)) if have.get(name) != want.get(name)]
    return "\n".join(lines[:20])


def publish_version(s, version, tweak=None, **extra):
    """Stages and serves the product at version (tweak(stage) changes the staged tree before
    it is packed) and writes settings.ini for it; returns the staged tree."""
    product = dict(s.product, productVersion=version)
    work = os.path.join(s.root, f"package-{version}")
    stage = os.path.join(work, "stage")
    package.stage_product(stage, s.program, product, **extra)
    with open(os.path.join(stage, "doc", "changes.txt"), "w", encoding="utf-8") as out:
        out.write(f"what changed in {version}\n" * (3 if version.startswith("2") else 1))
    if tweak:
        tweak(stage)
    package.write_file_list(stage)
    zip_path = os.path.join(work, "packages", f"{product['productName']}-{version}.zip")
    os.makedirs(os.path.dirname(zip_path), exist_ok=True)
    package.zip_tree(stage, zip_path)
    s.product = product
    s.publish(stage, zip_path, package.tree_size(stage), package.sha256_of(zip_path))
    return stage


def install_dir(s):
    return os.path.join(s.home, ".local/opt", s.product["productName"])


def record_file(s):
    return os.path.join(s.home, ".local/share/installer/uninstall",
                        s.product["productName"] + ".ini")


def install_version_1(s, tweak=None, **extra):
    """Version 1 installed by the installer, closed on its success page, and the product's and
    user's own files added; returns the installation as it is then."""
    from blackbox import close_with_alt_f4, wait_installed
    s.start_xvfb()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    publish_version(s, "1.0", tweak, **extra)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    wait_installed(s, proc, window, record_file(s))
    s.settle()
    s.screenshot(window, "version-1")
    close_with_alt_f4(s, proc, window)
    for rel, data in OWN_FILES.items():
        with open(os.path.join(install_dir(s), rel), "wb") as out:
            out.write(data)
    return tree(install_dir(s))


def expected_update(old, stage):
    """The installation after a complete update: the new package's files over the old ones,
    every other file kept."""
    new = dict(old)
    for rel, what in tree(stage).items():
        if what[0] == "file" or rel not in old:
            new[rel] = what
    return new


def registration(s):
    """The uninstall record as it is now: each installation writes it anew at its end."""
    try:
        info = os.stat(record_file(s))
        return info.st_mtime_ns, info.st_ino
    except OSError:
        return None


def update(s, expect_failure=False):
    """Starts the installer for the published version and installs it; returns the process
    and its window once the installation ended (the success page), or at once with
    expect_failure."""
    before = registration(s)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    if expect_failure:
        return proc, window
    wait_until(lambda: registration(s) != before or len(s.windows(proc.pid)) > 1, 120,
               "the update to finish")
    boxes = [w for w in s.windows(proc.pid) if w != window]
    if boxes:
        s.settle()
        s.screenshot(boxes[0], "unexpected-message")
    check(not boxes, "the update showed a message box")
    # The page turns to success just after the registration.
    time.sleep(0.5)
    return proc, window


def scenario_update_read_only(s):
    """Version 1 has a file the package marks read-only (mode 0444): version 2 replaces it
    like any other, and the update after that too."""
    from blackbox import close_with_alt_f4

    def read_only(stage):
        os.chmod(os.path.join(stage, "doc", "README.txt"), 0o444)
        os.chmod(os.path.join(stage, "doc", "changes.txt"), 0o444)

    old = install_version_1(s, read_only)
    readme = os.path.join(install_dir(s), "doc", "README.txt")
    check(stat.S_IMODE(os.stat(readme).st_mode) == 0o444, "version 1's read-me is not read-only")
    for version in ("2.0", "2.1"):
        stage = publish_version(s, version, read_only)
        proc, window = update(s)
        s.settle()
        s.screenshot(window, f"version-{version}")
        close_with_alt_f4(s, proc, window)
        have = tree(install_dir(s))
        want = expected_update(old, stage)
        check(have == want, f"after the update to {version}:\n{differences(have, want)}")
        old = have


def scenario_update_no_room(s):
    """The install volume holds version 1 with a little room to spare, and version 2's larger
    file overflows it part-way through the copy: the update fails with its message, and
    version 1 is byte for byte as it was, the product's and user's own files with it."""
    from blackbox import box_text, message_box
    s.start_accessibility_bus()
    volume = os.path.join(s.home, ".local/opt")
    s.mount_tmpfs(volume, "4m")
    old = install_version_1(s)
    used = sum(what[0] == "file" and os.path.getsize(os.path.join(install_dir(s), rel))
               for rel, what in old.items())
    check(used < (3 << 20), f"version 1 takes {used} bytes, too much for the small volume")

    def large_file(stage):
        with open(os.path.join(stage, "doc", "manual.pdf"), "wb") as out:
            out.write(os.urandom(4 << 20))

    publish_version(s, "2.0", large_file)
    # The start page's free-space check would refuse it before the download: the copy itself
    # is what must fail here.
    s.write_settings(bytesTotal="1000")
    registered = registration(s)
    proc, window = update(s, expect_failure=True)
    box = message_box(s, proc)
    s.settle()
    s.screenshot(box, "no-room")
    text = box_text(s, proc)
    check("copy" in text, f"the update failed, but not in its copy: {text!r}")
    have = tree(install_dir(s))
    check(have == old, f"the failed update changed version 1:\n{differences(have, old)}")
    check(registration(s) == registered, "the failed update registered the product anew")


def wait_for_copy(s, proc, commit, registered=None):
    """Waits until the copy began (its record is in the install dir), or until it moves files
    into place (the record says so) with commit; or until the installation ended (the
    uninstall record is no longer registered), when the moment was too short to be seen."""
    record = os.path.join(install_dir(s), RECORD)

    def reached():
        if registered is not None and registration(s) != registered:
            return True
        # A copier that wrote straight into the final names would show the new folder now.
        if not commit and os.path.isdir(os.path.join(install_dir(s), "data")):
            return True
        try:
            with open(record, "rb") as src:
                return not commit or b"commit\n" in src.read()
        except OSError:
            return False
    wait_until(lambda: reached() or proc.poll() is not None, 120, "the copy to begin",
               interval=0.005)


def scenario_update_killed(s):
    """The installer is killed at several moments of the copy of version 2: early, late, and
    while it moves the files into place. Right after each kill no file under the package's
    names is a piece of one; the next start settles the installation before its start page
    shows, to version 1 or version 2 whole; and a last update completes."""
    from blackbox import close_with_alt_f4
    old = install_version_1(s)
    # Many files, so that the copy (with its pause after each entry) takes a few seconds.
    stage = publish_version(s, "2.0", extra_files=600, extra_size=3000, extra_dirs=6)
    new = expected_update(old, stage)
    staged = tree(stage)
    moments = [("early in the copy", False, 0.3), ("late in the copy", False, 2.5),
               ("while moving into place", True, random.uniform(0, 0.01))]
    for what, commit, delay in moments:
        registered = registration(s)
        proc = s.start_installer()
        window = s.wait_window(proc)
        accept_and_install(s, window)
        # Moving the files into place can be over in less than a millisecond.
        wait_for_copy(s, proc, commit, registered)
        time.sleep(delay)
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        # No piece of a file under a final name, whatever the moment.
        for rel, have in tree(install_dir(s)).items():
            if have[0] != "file" or any(PASSING.match(part) for part in rel.split(os.sep)):
                continue
            check(have in (old.get(rel), new.get(rel)),
                  f"killed {what}: {rel} is neither version 1's nor version 2's")
        proc = s.start_installer()
        window = s.wait_window(proc)
        have = tree(install_dir(s))
        check(have in (old, new), f"killed {what}, then started again: the install dir holds "
              f"neither version whole:\n{differences(have, new)}")
        if commit:
            check(have == new, "killed while moving into place: the update was not completed")
        s.settle()
        s.screenshot(window, "restarted")
        close_with_alt_f4(s, proc, window)
    check(staged, "nothing was staged")
    proc, window = update(s)
    close_with_alt_f4(s, proc, window)
    have = tree(install_dir(s))
    check(have == new, f"the last update:\n{differences(have, new)}")


def scenario_update_killed_taken(s):
    """The kills of update_killed with the working folder on the install dir's file system,
    where the unpacked files move into place instead of being copied: the same moments, the
    same outcome: version 1 or version 2 whole, and never a piece of a file under its name."""
    volume = os.path.join(s.home, ".local/opt")
    s.mount_tmpfs(volume, "256m")
    tmp = os.path.join(volume, ".tmp")
    os.makedirs(tmp)
    os.chmod(tmp, 0o1777)  # shared, sticky, like /tmp
    s.extra_env["TMPDIR"] = tmp
    scenario_update_killed(s)


def scenario_update_beside_unattended(s):
    """The user starts the installer while an unattended update of version 2 is in its copy:
    the update record in the install dir is that running installation's, not one that a dead
    installer left, and the interactive one leaves it alone. The unattended update ends with
    0 and version 2 whole."""
    from blackbox import close_with_alt_f4
    from silent import run_silent
    old = install_version_1(s)
    # Many files, so that the copy (with its pause after each entry) takes a few seconds.
    stage = publish_version(s, "2.0", extra_files=600, extra_size=3000, extra_dirs=6)
    new = expected_update(old, stage)
    unattended = run_silent(s, "/S", wait=False)
    wait_for_copy(s, unattended, commit=False)
    check(unattended.poll() is None and os.path.exists(os.path.join(install_dir(s), RECORD)),
          "the unattended update ended before its copy could be met")
    proc = s.start_installer()
    window = s.wait_window(proc)
    s.settle()
    code = unattended.wait(timeout=120)
    check(code == 0, f"/S ended with exit code {code} after the installer was started")
    have = tree(install_dir(s))
    check(have == new, f"the unattended update:\n{differences(have, new)}")
    close_with_alt_f4(s, proc, window)


SCENARIOS = {
    "update_beside_unattended": scenario_update_beside_unattended,
    "update_read_only": scenario_update_read_only,
    "update_no_room": scenario_update_no_room,
    "update_killed": scenario_update_killed,
    "update_killed_taken": scenario_update_killed_taken,
}
