"""Wine scenarios of the unattended installation (installer.exe /S), registered in winbox.py's
SCENARIOS by register().

Wine runs every process elevated: these are per-machine installations. xev watches the
display for the whole run; Wine's own helper processes may create hidden windows of their own,
so what counts is a window mapped, which is what a user would see.
"""

import os
import re

from harness import check
import silent
from silent import DOWNLOAD_FAILED, DisplayWatch, check_no_window, read_log, slow_package

RUN_TIMEOUT = 180.0
MAPPED = ("MapNotify", "MapRequest")


def run_silent(s, *arguments, wait=True):
    """installer.exe with the arguments, as a deployment tool starts it; its exit code (or the
    process when wait is false)."""
    return silent.run_silent(s, *arguments, wait=wait, timeout=RUN_TIMEOUT,
                             program=["wine", os.path.join(s.app, "installer.exe")])


def register(scenarios, winbox):
    """Adds the scenarios; winbox is winbox.py's namespace."""
    Layout = winbox["Layout"]
    check_registry = winbox["check_registry"]
    check_links = winbox["check_links"]
    check_tree = winbox["check_tree"]

    def prepared(s, fail=0, slow=False):
        s.prepare()
        s.start_server(fail=fail)
        s.make_package()
        if slow:
            slow_package(s)
        layout = Layout(s)
        # Wine's own helpers (its desktop process, the services) come up with the first
        # program; the watched run starts after them.
        s.wine("reg", "query", r"HKLM\Software", check_status=False)
        return layout

    def scenario_silent(s):
        """/S --log: the per-machine installation with every registry value and link, no
        window mapped at any moment, exit code 0 and the log."""
        layout = prepared(s)
        log = os.path.join(s.root, "install.log")
        watch = DisplayWatch(s)
        code = run_silent(s, "/S", "--startup", "--log", s.windows_path(log))
        check_no_window(watch, "/S", MAPPED)
        check(code == 0, f"/S ended with exit code {code}")
        check_registry(s, layout)
        check_links(s, layout, autostart=True)
        check_tree(s, layout)
        check(not s.launches(), "an unattended installation started the product")
        # The uninstaller takes the links out of the common folders again.
        winbox["uninstall"](s, layout)
        text = read_log(log)
        for pattern in (r"install dir: " + re.escape(layout.win_install_dir),
                        r"elevated: yes", r"downloaded \d+ bytes", r"100% ",
                        r"result: installed into .* \(exit code 0\)"):
            check(re.search(pattern, text), f"the log lacks {pattern!r}:\n{text}")

    def scenario_silent_dir(s):
        """/S /D=C:\\Custom Dir: the NSIS form, last and unquoted, blank included."""
        layout = prepared(s)
        custom = os.path.join(s.prefix, "drive_c", "Custom Dir")
        code = run_silent(s, "/S", r"/D=C:\Custom", "Dir")
        check(code == 0, f"/S /D= ended with exit code {code}")
        program = os.path.join(custom, s.product["programName"])
        check(os.path.isfile(program), f"nothing installed into {custom}")
        check(not os.path.exists(layout.install_dir), "the default folder was used as well")
        entry = s.reg_query(layout.uninstall_key)
        check(entry and entry.get("InstallLocation") == ("REG_SZ", r"C:\Custom Dir"),
              f"InstallLocation {entry and entry.get('InstallLocation')}")
        app_paths = s.reg_query(layout.app_paths_key)
        want = rf"C:\Custom Dir\{s.product['programName']}"
        check(app_paths and app_paths.get("(Default)") == ("REG_SZ", want),
              f"App Paths {app_paths}")
        # Without a folder, the update goes where InstallLocation says.
        code = run_silent(s, "/S")
        check(code == 0, f"/S over the installation ended with exit code {code}")
        check(not os.path.exists(layout.install_dir), "the update went to the default folder")
        check(s.reg_query(layout.uninstall_key).get("InstallLocation")
              == ("REG_SZ", r"C:\Custom Dir"), "the update moved the installation")

    def scenario_silent_not_found(s):
        """A package the server does not have: the download's exit code, nothing registered,
        no window mapped at any moment (no message box)."""
        layout = prepared(s, fail=404)
        log = os.path.join(s.root, "install.log")
        watch = DisplayWatch(s)
        code = run_silent(s, "/S", "--log", s.windows_path(log))
        check_no_window(watch, "a failing /S", MAPPED)
        check(code == DOWNLOAD_FAILED, f"exit code {code}, not {DOWNLOAD_FAILED}")
        for key in layout.keys():
            check(s.reg_query(key) is None, f"a failed installation wrote {key}")
        text = read_log(log)
        check(re.search(rf"\(exit code {DOWNLOAD_FAILED}\)", text), f"the log:\n{text}")

    def scenario_silent_twice(s):
        """A second /S while the first downloads: no hand-over, it waits for the first and
        installs after it; both end with 0."""
        layout = prepared(s, slow=True)
        silent.two_runs_at_once(
            s, lambda log: run_silent(s, "/S", "--log", s.windows_path(log), wait=False),
            timeout=RUN_TIMEOUT)
        check_registry(s, layout)

    scenarios.update({
        "silent": scenario_silent,
        "silent_dir": scenario_silent_dir,
        "silent_not_found": scenario_silent_not_found,
        "silent_twice": scenario_silent_twice,
    })
