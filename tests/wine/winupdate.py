"""Wine scenarios of the second installation: version 2 of the product over version 1, which
ends with either version whole: a file the package marks read-only, and a file of version 1
that another program holds open so that it cannot be replaced. winbox.py registers them."""

import os
import stat
import subprocess

from winharness import accept_and_install, check, wait_until

# What the user put into the installation between the two versions: kept by every update.
OWN_FILE = ("user-notes.txt", b"the user's own notes\r\n")


def read_only_readme(stage):
    os.chmod(os.path.join(stage, "doc", "README.txt"), 0o444)


def tree(top):
    """Every file under top with its contents and whether it is read-only."""
    found = {}
    for root, _dirs, files in os.walk(top):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as src:
                found[os.path.relpath(path, top)] = (src.read(),
                                                     not os.stat(path).st_mode & stat.S_IWUSR)
    return found


def install(s, version, tweak=None, fails=False):
    """Publishes version and installs it from a fresh start of the installer: returns once
    the uninstall entry names it (the installation's end), or its failure's message box."""
    from winbox import INSTALL_TIMEOUT, Layout, start_and_install
    s.make_package(product={"productVersion": version}, tweak=tweak)
    layout = Layout(s)
    proc, window = start_and_install(s)
    accept_and_install(s, window)

    def ended():
        boxes = [w for w in s.visible_windows() if w != window and s.window_name(w)]
        values = s.reg_query(layout.uninstall_key) or {}
        if values.get("DisplayVersion", (None, None))[1] == version and \
                os.path.isfile(layout.desktop):
            return "installed"
        return boxes[0] if boxes else None
    end = wait_until(ended, INSTALL_TIMEOUT, f"the installation of {version} to end")
    s.settle()
    if fails:
        check(end != "installed", f"version {version} was installed")
        check(s.window_name(end) == f"Install {s.product_text}",
              f"not the failure's message box but {s.window_name(end)!r}")
        s.screenshot(end, "message")
    else:
        check(end == "installed", f"the installer showed {s.window_name(end)!r}")
        s.screenshot(window, f"version-{version}")
    s.wine("taskkill", "/f", "/im", "installer.exe", check_status=False)
    wait_until(lambda: proc.poll() is not None, 30, "the installer to end")
    return layout


def version_1(s, tweak=None):
    s.prepare()
    s.start_server()
    layout = install(s, "1.0", tweak)
    with open(os.path.join(layout.install_dir, OWN_FILE[0]), "wb") as out:
        out.write(OWN_FILE[1])
    return layout


def expected(s, old):
    new = dict(old)
    new.update(tree(s.stage))
    return new


def scenario_update_read_only(s):
    """A file the package marks read-only is installed read-only; the update after it
    replaces it all the same, and the one after that too."""
    layout = version_1(s, read_only_readme)
    readme = os.path.join(layout.install_dir, "doc", "README.txt")
    check(not os.stat(readme).st_mode & stat.S_IWUSR, "version 1's read-me is not read-only")
    for version in ("2.0", "2.1"):
        old = tree(layout.install_dir)
        install(s, version, read_only_readme)
        have = tree(layout.install_dir)
        want = expected(s, old)
        wrong = sorted(name for name in set(have) | set(want) if have.get(name) != want.get(name))
        check(not wrong, f"after the update to {version} these differ: {wrong}")


def scenario_update_held_file(s):
    """Another program holds version 1's read-me open without letting it be replaced: the
    update fails, and version 1 is byte for byte as it was, its uninstall entry too."""
    from winbox import Layout
    layout = version_1(s)
    old = tree(layout.install_dir)
    readme = os.path.join(layout.install_dir, "doc", "README.txt")
    holder = s.spawn(["wine", s.cache.probe, "hold", s.windows_path(readme)], env=s.env(),
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        check(holder.stdout.readline().strip() == b"held", "winprobe did not hold the file")
        install(s, "2.0", fails=True)
        have = tree(layout.install_dir)
        wrong = sorted(name for name in set(have) | set(old) if have.get(name) != old.get(name))
        check(not wrong, f"the failed update changed version 1: {wrong}")
        values = s.reg_query(Layout(s).uninstall_key) or {}
        check(values.get("DisplayVersion", (None, None))[1] == "1.0",
              f"the uninstall entry says {values.get('DisplayVersion')}")
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)


SCENARIOS = {
    "update_read_only": scenario_update_read_only,
    "update_held_file": scenario_update_held_file,
}
