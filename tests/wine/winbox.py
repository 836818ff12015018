#!/usr/bin/env python3
"""Black-box scenarios of the Windows installer under Wine, one per CTest test.

    winbox.py --win-build DIR --work DIR --shots DIR SCENARIO
    winbox.py --list

--win-build is the Windows build folder (installer/installer.exe with its DLLs beside it,
demo/demo.exe, demo/uninst.exe), --work a folder for what the scenarios share (the template
prefix, the probe program). Every scenario installs (or tries to install) the demo product
from a server on 127.0.0.1 into a Wine prefix of its own under Xvfb, driven by real key
presses and clicks, and checks what the user, the registry and the file system see.
Exit status 0: passed, 1: failed, 77: skipped (no Windows build, Wine or locale).
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time

from winharness import (Skip, WineSession, accept_and_install, check, check_handed_over,
                        dismiss_box_and_open_support, open_advanced, run_scenario, wait_until)
import winsilent  # noqa: E402  (after winharness, which finds the black-box harness)

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALL_TIMEOUT = 120.0
WINDOWS_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion"
CLASSES_KEY = r"HKLM\Software\Classes"


# -- the user's steps -----------------------------------------------------------------------

def start_and_install(s, language="en"):
    proc = s.start_installer(language)
    window = s.wait_named(s.product_text, alive=proc)
    return proc, window


def wait_for_result(s, proc, window, layout, others=()):
    """The installation's end: its uninstall entry and its desktop shortcut, or a window
    besides the installer's own and the others that were there before (a message box). The
    registration writes the entry's values one by one and the shortcuts after them, the
    desktop one last but the log-on one."""
    def boxes():
        return [w for w in s.visible_windows()
                if w != window and w not in others and s.window_name(w)]
    wait_until(lambda: (s.reg_query(layout.uninstall_key) is not None
                        and os.path.isfile(layout.desktop)) or boxes(),
               INSTALL_TIMEOUT, "the installation to finish")
    boxes = boxes()
    if boxes:
        s.settle()
        s.screenshot(boxes[0], "unexpected-message")
    check(not boxes, f"the installer showed {s.window_name(boxes[0]) if boxes else ''!r}")
    check(proc.poll() is None, f"the installer ended with {proc.returncode}")


# -- what the installation leaves -----------------------------------------------------------

class Layout:
    """Where the installer puts the product in a prefix, in Windows and in Linux names."""

    def __init__(self, s):
        p = s.product
        self.install_dir = os.path.join(s.folder("programfiles"), p["productName"])
        self.win_install_dir = s.windows_path(self.install_dir)
        self.program = os.path.join(self.install_dir, p["programName"])
        self.win_program = s.windows_path(self.program)
        self.uninstall_key = rf"{WINDOWS_KEY}\Uninstall\{p['productName']}"
        self.app_paths_key = rf"{WINDOWS_KEY}\App Paths\{p['programName']}"
        self.protocol_key = rf"{CLASSES_KEY}\{p['protocol']}"
        # Wine runs every process elevated: a per-machine installation, whose links are every
        # user's.
        self.menu = os.path.join(s.folder("common-programs"), p["productName"],
                                 s.product_text + ".lnk")
        self.desktop = os.path.join(s.folder("common-desktop"), s.product_text + ".lnk")
        self.startup = os.path.join(s.folder("common-startup"), p["productName"] + ".lnk")
        # Where a per-user installation would have put them.
        self.own_links = [
            os.path.join(s.folder("programs"), p["productName"], s.product_text + ".lnk"),
            os.path.join(s.folder("desktop"), s.product_text + ".lnk"),
            os.path.join(s.folder("startup"), p["productName"] + ".lnk")]
        self.package = os.path.join(s.folder("temp"),
                                    os.path.basename(s.settings["packageUrl"]))

    def keys(self):
        return [self.uninstall_key, self.app_paths_key, self.protocol_key]

    def links(self):
        return [self.menu, self.desktop, self.startup]


def expected_registry(s, layout):
    """Every value the installation writes, with its registry type, as reg.exe shows it. Every
    path is native (backslashes)."""
    uninstall = f'"{layout.win_install_dir}\\uninst.exe"'
    icon = f'"{layout.win_program}",0'
    today = time.strftime("%Y%m%d")
    return {
        layout.app_paths_key: {"(Default)": ("REG_SZ", layout.win_program)},
        layout.uninstall_key: {
            "DisplayName": ("REG_SZ", s.product_text),
            "UninstallString": ("REG_SZ", uninstall),
            "DisplayIcon": ("REG_SZ", icon),
            "DisplayVersion": ("REG_SZ", s.product["productVersion"]),
            "HelpLink": ("REG_SZ", s.settings["supportUrl"]),
            "URLInfoAbout": ("REG_SZ", s.settings["supportUrl"]),
            "Publisher": ("REG_SZ", s.product["publisher"]),
            "InstallLocation": ("REG_SZ", layout.win_install_dir),
            "InstallDate": ("REG_SZ", today),
            "EstimatedSize": ("REG_DWORD", hex(s.bytes_total // 1024)),
            "NoRepair": ("REG_DWORD", "0x1"),
            "NoModify": ("REG_DWORD", "0x1"),
        },
        layout.protocol_key: {
            "(Default)": ("REG_SZ", s.product["protocolDescription"]),
            "URL Protocol": ("REG_SZ", ""),
        },
        layout.protocol_key + r"\shell": {"(Default)": ("REG_SZ", "open")},
        layout.protocol_key + r"\shell\open\command": {
            "(Default)": ("REG_SZ", f'"{layout.win_program}" "%1"')},
        layout.protocol_key + r"\DefaultIcon": {"(Default)": ("REG_SZ", icon)},
    }


def check_registry(s, layout):
    for key, want in expected_registry(s, layout).items():
        got = s.reg_query(key)
        check(got is not None, f"no key {key} ({getattr(s, 'last_reg_failure', '')})")
        if key == layout.uninstall_key and got.get("InstallDate") != want["InstallDate"]:
            # An installation that ran over midnight.
            yesterday = time.strftime("%Y%m%d", time.localtime(time.time() - 86400))
            want = dict(want, InstallDate=("REG_SZ", yesterday))
        check(got == want, f"{key} holds\n  {got}\nnot\n  {want}")
    # Written to the machine's Classes key, not through the merged view into the user's.
    user_key = rf"HKCU\Software\Classes\{s.product['protocol']}"
    check(s.reg_query(user_key) is None, f"the protocol went to {user_key}")


def check_links(s, layout, autostart=False):
    for link in layout.links():
        if link == layout.startup and not autostart:
            check(not os.path.exists(link), f"a log-on shortcut nobody asked for: {link}")
            continue
        check(os.path.isfile(link), f"no shortcut {link}")
        target, arguments, cwd, icon = (s.probe("link", s.windows_path(link)).split("\n")
                                        + [""] * 4)[:4]
        check(target == layout.win_program, f"{link} starts {target!r}, not {layout.win_program!r}")
        check(arguments == "", f"{link} passes the arguments {arguments!r}")
        check(cwd == layout.win_install_dir,
              f"{link} starts the product in {cwd!r}, not in {layout.win_install_dir!r}")
        check(icon == layout.win_program + ",0", f"{link} shows the icon {icon!r}")
    for link in layout.own_links:
        check(not os.path.exists(link), f"a per-machine installation made {link}")


def check_tree(s, layout):
    count = 0
    for base, _dirs, files in os.walk(s.stage):
        rel = os.path.relpath(base, s.stage)
        for name in files:
            copy = os.path.join(layout.install_dir, rel, name)
            check(os.path.isfile(copy), f"{copy} was not installed")
            check(filecmp.cmp(os.path.join(base, name), copy, shallow=False),
                  f"{copy} differs from the package")
            count += 1
    check(count > len(("Demo.exe", "uninst.exe", "product.ini")), f"only {count} files")
    check(not os.path.exists(layout.package), f"the package {layout.package} was left behind")
    check(not os.path.exists(layout.package + ".tmp"), "a .tmp download was left behind")


def launch_from_success_page(s, proc, window, layout):
    s.settle()
    s.screenshot(window, "success")
    s.click_action_button(window, lambda: s.launches() and proc.poll() is not None,
                          "Launch to start the product and close the installer")
    check(proc.returncode == 0, f"the installer ended with exit code {proc.returncode}")
    line = s.launches()[0]
    want = layout.win_install_dir.replace("\\", "/")
    check(f"cwd={want} " in line + " ", f"the product started as {line!r}, not in {want}")
    product = s.wait_named(s.product_text, timeout=30)
    s.settle()
    s.screenshot(product, "product")
    return product


def open_product_link(s):
    """A <protocol>:// address handed to the shell, as a browser hands it over."""
    link = f"{s.product['protocol']}://hello"
    before = len(s.launches())
    s.probe("open", link)
    wait_until(lambda: any(line.endswith(f"args={link}") for line in s.launches()[before:]),
               30, f"the product to open {link}")


def uninstall(s, layout, others=()):
    """The uninstall entry's command, run as the list of installed programs runs it. The
    others (keys and shortcuts that now start something else) must stay."""
    command = s.reg_query(layout.uninstall_key)["UninstallString"][1]
    check(command.startswith('"') and command.endswith('"'), f"UninstallString {command!r}")
    _code, out = s.wine(command[1:-1])
    for key in layout.keys():
        if key in others:
            check(s.reg_query(key) is not None, f"the uninstaller removed {key}:\n{out}")
        else:
            check(s.reg_query(key) is None, f"the uninstaller left {key}:\n{out}")
    for link in layout.links():
        if link in others:
            check(os.path.exists(link), f"the uninstaller removed {link}:\n{out}")
        else:
            check(not os.path.exists(link), f"the uninstaller left {link}:\n{out}")
    check(not os.path.exists(os.path.dirname(layout.menu)),
          f"the uninstaller left the Start-menu folder:\n{out}")
    # The program's own file and its folder go once it has ended.
    wait_until(lambda: not os.path.exists(layout.install_dir), 30,
               f"the uninstaller to remove {layout.install_dir}")


# -- scenarios ------------------------------------------------------------------------------

def full_installation(s, language="en", product=None, autostart=False):
    s.prepare()
    s.start_server()
    s.make_package(product, language=language)
    proc, window = start_and_install(s, language)
    geometry = s.geometry(window)
    check((geometry["WIDTH"], geometry["HEIGHT"]) == (524, 308),
          f"the window is {geometry['WIDTH']} x {geometry['HEIGHT']}")
    # Nothing draws with Direct3D: the shipped platform plugin does not probe the graphics
    # adapter for the first window (under Wine that probe brings up OpenGL, 0.4 s).
    dlls = s.mapped_dlls(proc)
    # The platform plugin is linked into installer.exe: no plugin DLL is loaded beside it.
    check("qwindows.dll" not in dlls, f"a platform plugin DLL was loaded: {sorted(dlls)}")
    check("d3d9.dll" not in dlls, "the installer loaded d3d9.dll to show its window")
    layout = Layout(s)
    if autostart:
        # "I agree", then "Advanced" two controls on; in the advanced options the directory,
        # "Browse" and the log-on checkbox; "Install now" is six controls back from there.
        s.settle()
        open_advanced(s, window)
        s.keys(window, "Tab", "Tab", "Tab", "space")
        s.settle()
        s.screenshot(window, "advanced")
        s.keys(window, *["shift+Tab"] * 6, "space")
    else:
        accept_and_install(s, window)
    wait_for_result(s, proc, window, layout)
    product_window = launch_from_success_page(s, proc, window, layout)
    # Read only once the installer has ended: the uninstall entry that ends the wait comes
    # before the shortcuts, and a loaded machine showed the check between the two.
    check_registry(s, layout)
    check_links(s, layout, autostart=autostart)
    check_tree(s, layout)
    open_product_link(s)
    s.wine("taskkill", "/f", "/im", s.product["programName"], check_status=False)
    wait_until(lambda: product_window not in s.visible_windows(), 30, "the product to end")
    uninstall(s, layout)


def scenario_install(s):
    full_installation(s)


def scenario_autostart(s):
    """The log-on start chosen in the advanced options: a Startup shortcut named after the
    product, which the uninstaller removes with the rest."""
    full_installation(s, autostart=True)


def scenario_uninstall_leaves_others(s):
    """Entries that someone else has since taken over (a desktop shortcut and an App Paths
    entry that start another program) survive the uninstaller; the rest goes."""
    s.prepare()
    s.start_server()
    s.make_package()
    proc, window = start_and_install(s)
    layout = Layout(s)
    accept_and_install(s, window)
    wait_for_result(s, proc, window, layout)
    proc.kill()
    other = r"C:\Other\Demo.exe"
    s.probe("mklink", s.windows_path(layout.desktop), other)
    s.wine("reg", "add", layout.app_paths_key, "/ve", "/d", other, "/f")
    check(s.reg_query(layout.app_paths_key)["(Default)"] == ("REG_SZ", other),
          "App Paths did not take the other program")
    uninstall(s, layout, others=[layout.desktop, layout.app_paths_key])
    target = s.probe("link", s.windows_path(layout.desktop)).split("\n")[0]
    check(target == other, f"the desktop shortcut now starts {target!r}")


def scenario_chinese(s):
    if "zh_CN.utf8" not in subprocess.run(["locale", "-a"], capture_output=True,
                                          text=True).stdout.split():
        raise Skip("the machine has no zh_CN.UTF-8 locale (scripts/deps generates it)")
    s.language = "zh"
    full_installation(s, language="zh", product={
        "productName": "演示", "productText.zh": "演示程序", "productText.en": "Demo"})


def make_tls(s):
    """A private CA and a server certificate for 127.0.0.1 signed by it (tests/support)."""
    tls = os.path.join(s.root, "tls")
    subprocess.run([os.path.join(os.path.dirname(HERE), "support", "makecerts"), tls],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-in", os.path.join(tls, "ca.pem"), "-outform", "DER",
                    "-out", os.path.join(tls, "ca.der")], check=True, capture_output=True)
    return tls


def scenario_https(s):
    """The package over HTTPS from a server whose certificate a private CA signed, the CA put
    into the prefix's ROOT store, as an administrator puts a company's CA there."""
    tls = make_tls(s)
    s.prepare()
    s.probe("addroot", s.windows_path(os.path.join(tls, "ca.der")))
    s.start_server(tls=(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key")))
    check(s.base_url.startswith("https://"), f"the server is at {s.base_url}")
    s.make_package()
    proc, window = start_and_install(s)
    layout = Layout(s)
    accept_and_install(s, window)
    wait_for_result(s, proc, window, layout)
    check_tree(s, layout)
    check(any("GET /packages/" in r for r in s.requests()), f"requests: {s.requests()}")


# Failing installations: each row breaks one thing and expects the message box and then the
# failure page, whose Support button opens the support page, with nothing registered.
FAILURES = {
    # A package that differs from its checksum; the file is deleted.
    "damaged_package": {"settings": {"packageSha256": "0" * 64}, "package_kept": False},
    # A server that fails: three attempts.
    "server_error": {"fail": 500, "attempts": 3},
    # A server whose CA is not in the prefix's ROOT store: nothing is downloaded.
    "untrusted_https": {"tls": True},
    # Not a ZIP at all (an error page under the package's name).
    "not_a_zip": {"body": b"<html>an error page, not a package</html>",
                  "settings": {"packageSha256": None}},
}


def failing_installation(s, name):
    row = FAILURES[name]
    tls = make_tls(s) if row.get("tls") else None
    s.prepare()
    s.start_server(fail=row.get("fail", 0),
                   tls=(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
                   if tls else None)
    s.make_package(settings_override=row.get("settings"), body=row.get("body"))
    proc, window = start_and_install(s)
    layout = Layout(s)
    accept_and_install(s, window)
    box = s.wait_named(f"Install {s.product_text}", timeout=INSTALL_TIMEOUT, alive=proc)
    # Over untrusted HTTPS the support page is on the same server; the browser only notes it.
    dismiss_box_and_open_support(s, proc, box, window, s.visible_windows)
    for key in layout.keys():
        check(s.reg_query(key) is None, f"a failed installation wrote {key}")
    for link in layout.links():
        check(not os.path.exists(link), f"a failed installation made {link}")
    check(not os.path.exists(layout.program), f"a failed installation installed {layout.program}")
    if row.get("package_kept") is False:
        check(not os.path.exists(layout.package), "the damaged package was kept")
    if "attempts" in row:
        attempts = [r for r in s.requests() if r.startswith("GET /packages/")]
        check(len(attempts) == row["attempts"] and all(r.endswith(f" {row['fail']}")
                                                        for r in attempts),
              f"expected {row['attempts']} attempts, the server saw {attempts}")
    if row.get("tls"):
        check(not [r for r in s.requests() if r.startswith("GET /packages/")],
              f"the package was served to a client that does not trust the server: "
              f"{s.requests()}")


def scenario_second_start(s):
    """A second start of the same installer hands over to the first and ends with 0."""
    s.prepare()
    s.start_server()
    s.make_package()
    first, window = start_and_install(s)
    second = s.start_installer()
    check_handed_over(second, first)
    named = [w for w in s.visible_windows() if s.window_name(w) == s.product_text]
    check(named == [window], f"the installer shows {named}, not only {window}")
    s.settle()
    s.screenshot(window, "after-second-start")


def running_product(s, end_it):
    """With the product running, "Install now" asks whether to end it. Yes ends it and the
    installation goes on; No (the default) keeps it running and the user on the start page."""
    s.prepare()
    s.start_server()
    s.make_package()
    layout = Layout(s)
    # The product, started from where a previous installation left it.
    shutil.copytree(s.stage, layout.install_dir)
    running = s.spawn(["wine", layout.program], env=s.env(), cwd=layout.install_dir,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    product = s.wait_named(s.product_text, timeout=60)
    proc = s.start_installer()

    def installer_window():
        return [w for w in s.visible_windows()
                if w != product and s.window_name(w) == s.product_text]
    window = wait_until(installer_window, 60, "the installer's window")[0]
    accept_and_install(s, window)
    prompt = s.wait_named("Prompt", timeout=30, alive=proc)
    s.settle()
    s.screenshot(prompt, "prompt")
    if not end_it:
        s.keys(prompt, "space")
        wait_until(lambda: prompt not in s.visible_windows(), 20, "the prompt to close")
        s.settle()
        s.screenshot(window, "kept")
        check(running.poll() is None, "No ended the product")
        check(proc.poll() is None, "No ended the installer")
        check(not s.requests(), f"the package was requested: {s.requests()}")
        check(s.reg_query(layout.uninstall_key) is None, "No installed the product")
        return
    # No is the default; Yes is the button before it.
    s.keys(prompt, "shift+Tab")
    s.settle()
    s.screenshot(prompt, "prompt-yes")
    s.keys(prompt, "space")
    # The Wine process that started the product is the product's own process.
    wait_until(lambda: running.poll() is not None, 30, "the running product to end")
    wait_for_result(s, proc, window, layout, others=[product])
    check_registry(s, layout)
    s.settle()
    s.screenshot(window, "success")


SCENARIOS = {
    "install": scenario_install,
    "autostart": scenario_autostart,
    "uninstall_leaves_others": scenario_uninstall_leaves_others,
    "chinese": scenario_chinese,
    "https": scenario_https,
    "second_start": scenario_second_start,
    "running_product": lambda s: running_product(s, end_it=True),
    "running_product_kept": lambda s: running_product(s, end_it=False),
}
for _name in FAILURES:
    SCENARIOS[_name] = lambda s, n=_name: failing_installation(s, n)
# The release folder's own scenarios: planted DLLs, the installer started out of its ZIP.
from winrelease import SCENARIOS as RELEASE_SCENARIOS  # noqa: E402
SCENARIOS.update(RELEASE_SCENARIOS)
from winupdate import SCENARIOS as UPDATE_SCENARIOS  # noqa: E402
SCENARIOS.update(UPDATE_SCENARIOS)
winsilent.register(SCENARIOS, globals())
# The start page before an update: the earlier folder, programs elsewhere, too long a folder.
from winstartpage import SCENARIOS as START_PAGE_SCENARIOS  # noqa: E402
SCENARIOS.update(START_PAGE_SCENARIOS)
# The Browse button's folder picker (Windows' own).
from winbrowse import SCENARIOS as BROWSE_SCENARIOS  # noqa: E402
SCENARIOS.update(BROWSE_SCENARIOS)
# The font database the start relies on, as the Windows build's own test checks it.
from winfonts import SCENARIOS as FONT_SCENARIOS  # noqa: E402
SCENARIOS.update(FONT_SCENARIOS)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the scenarios' names")
    parser.add_argument("--win-build")
    parser.add_argument("--work")
    parser.add_argument("--shots")
    parser.add_argument("scenario", nargs="?", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if args.list:
        print(";".join(SCENARIOS))
        return 0
    if not (args.win_build and args.work and args.shots and args.scenario):
        parser.error("--win-build, --work, --shots and a scenario are needed")
    shots = os.path.join(args.shots, args.scenario)
    session = WineSession(f"wine-{args.scenario}", os.path.abspath(args.win_build),
                          os.path.abspath(args.work), shots_dir=shots)
    return run_scenario(args.scenario, session, SCENARIOS[args.scenario], shots)


if __name__ == "__main__":
    sys.exit(main())
