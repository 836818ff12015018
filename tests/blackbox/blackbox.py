#!/usr/bin/env python3
"""Black-box scenarios of the real installer binary, one per CTest test.

    blackbox.py --app-dir DIR --program DEMO --shots DIR SCENARIO
    blackbox.py --list


DIR is the installer's runnable directory (the executable, resources/, a settings.ini that
the scenario replaces), DEMO the built demo product. Every scenario installs (or tries to
install) the demo product from a local server into a temporary HOME under Xvfb, driven by
real key presses and clicks, and checks what the user and the file system see. Screenshots of
every page land in the shots folder. Exit status 0: passed, 1: failed, 77: skipped.
--list prints the names of the scenarios, one a line: CTest registers one test for each.
"""

import argparse
import configparser
import filecmp
import glob
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import zipfile

import silent

from harness import (SOURCE_ROOT, WINDOW_TIMEOUT, Failure, Session, Skip, accept_and_install,
                     check, check_handed_over, dismiss_box_and_open_support, open_advanced,
                     package, run_scenario, wait_until)
import failures  # noqa: E402  (failures a user can understand and recover from)
import publisher  # noqa: E402  (scenarios of the interface language, settings and margin)
import release  # noqa: E402  (scenarios of the shipped folder)
import copyupdate  # noqa: E402  (an update whole or not at all: read-only, no room, killed)
import update  # noqa: E402  (the second installation over the first, and the start page's refusals)
import httpsdownload  # noqa: E402  (the package over HTTPS, trusted and not)

INSTALL_TIMEOUT = 120.0


# -- the user's steps -----------------------------------------------------------------------

def wait_installed(s, proc, window, record, message="the installer showed a message box"):
    """Waits for the uninstall record or a message box; a box fails, with its screenshot."""
    wait_until(lambda: os.path.exists(record) or len(s.windows(proc.pid)) > 1,
               INSTALL_TIMEOUT, "the installation to finish")
    boxes = [w for w in s.windows(proc.pid) if w != window]
    if boxes:
        s.settle()
        s.screenshot(boxes[0], "unexpected-message")
    check(not boxes, message)


def open_advanced_and_type(s, window, install_dir):
    """On a fresh start page: agree, open the advanced options and type the install
    directory into its field, which keeps the focus."""
    s.settle()
    open_advanced(s, window)
    s.keys(window, "Tab", "ctrl+a")
    s.xdotool("type", "--delay", "5", install_dir)


def message_box(s, proc):
    title = f"Install {s.product_text}"
    return s.wait_window(proc, name=title, timeout=INSTALL_TIMEOUT)


def box_text(s, proc):
    """The text of the message box, as a screen reader reads it: the label that begins with
    the box's own words."""
    def label():
        return next((item["name"] for item in s.accessible_tree(proc.pid)
                     if item["role"] == "label" and item["name"].startswith("Failed to install")),
                    None)
    return wait_until(label, 30, "the text of the message box", interval=0.5)


def dismiss_and_reach_failure_page(s, proc, window, code, message):
    """The message box names the failure: "Failed to install(<message>)", where message is
    the pattern of the text that goes with the error code."""
    box = message_box(s, proc)
    text = box_text(s, proc)
    check(re.fullmatch(rf"Failed to install\({message}\)", text),
          f"expected the box of error code {code}, \"Failed to install({message})\", "
          f"the box says {text!r}")
    dismiss_box_and_open_support(s, proc, box, window, lambda: s.windows(proc.pid))


# -- what the installation leaves -----------------------------------------------------------

class Layout:
    """Where the installer puts the product for a user, as the uninstaller reads it back."""

    def __init__(self, s):
        p = s.product
        self.install_dir = os.path.join(s.home, ".local/opt", p["productName"])
        self.program = os.path.join(self.install_dir, p["programName"])
        self.link = os.path.join(s.home, ".local/bin", p["programName"])
        data = os.path.join(s.home, ".local/share")
        config = os.path.join(s.home, ".config")
        self.menu = os.path.join(data, "applications", p["productName"],
                                 s.product_text + ".desktop")
        self.desktop = os.path.join(s.home, "Desktop", s.product_text + ".desktop")
        self.autostart = os.path.join(config, "autostart", p["productName"] + ".desktop")
        protocol = p["protocol"].lower()
        self.handler = os.path.join(data, "applications", f"{protocol}-url-handler.desktop")
        self.mimeapps = os.path.join(config, "mimeapps.list")
        self.handler_line = f"x-scheme-handler/{protocol}={protocol}-url-handler.desktop;"
        self.record = os.path.join(data, "installer/uninstall", p["productName"] + ".ini")
        self.package_name = os.path.basename(s.settings["packageUrl"])
        self.tmp = s.extra_env.get("TMPDIR", s.tmp)

    def work_files(self, suffix=""):
        """The package (or its .tmp) in the installations' private working folders."""
        return glob.glob(os.path.join(glob.escape(self.tmp), "installer-*",
                                      glob.escape(self.package_name + suffix)))

    def written(self):
        return [self.install_dir, self.link, self.menu, self.desktop, self.handler, self.record]


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as src:
        parser.read_string(src.read())
    return parser


def ini_text(value):
    """A string value as Qt's INI writer stored it: quoted when it needed to be, with
    backslash escapes inside the quotes."""
    if len(value) >= 2 and value[0] == value[-1] == '"':
        value = value[1:-1]
    out, escaped = "", False
    for c in value:
        if escaped:
            out += c
            escaped = False
        elif c == "\\":
            escaped = True
        else:
            out += c
    return out


def check_tree_equal(stage, target):
    count = 0
    for base, _dirs, files in os.walk(stage):
        rel = os.path.relpath(base, stage)
        for name in files:
            source = os.path.join(base, name)
            copy = os.path.join(target, rel, name)
            check(os.path.isfile(copy), f"{copy} was not installed")
            check(filecmp.cmp(source, copy, shallow=False), f"{copy} differs from the package")
            mode = stat.S_IMODE(os.stat(copy).st_mode)
            want = stat.S_IMODE(os.stat(source).st_mode)
            check(mode == want, f"{copy} has mode {mode:o}, the package {want:o}")
            count += 1
    return count


def check_installed(s, layout):
    files = check_tree_equal(s.stage, layout.install_dir)
    check(os.path.islink(layout.link), f"no link {layout.link}")
    check(os.readlink(layout.link) == layout.program,
          f"{layout.link} points at {os.readlink(layout.link)}, not {layout.program}")
    for entry in (layout.menu, layout.desktop, layout.handler):
        check(os.path.isfile(entry), f"no desktop entry {entry}")
        result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(result.returncode == 0 and not result.stdout.strip(),
              f"{entry} is not a valid desktop entry: {result.stdout}{result.stderr}")
    menu = read_entry(layout.menu)["Desktop Entry"]
    check(menu.get("Name") == s.product_text, f"menu entry named {menu.get('Name')!r}")
    check(layout.program in menu.get("Exec", ""), f"menu entry runs {menu.get('Exec')!r}")
    handler = read_entry(layout.handler)["Desktop Entry"]
    check(handler.get("MimeType") == f"x-scheme-handler/{s.product['protocol'].lower()};",
          f"URL handler for {handler.get('MimeType')!r}")
    with open(layout.mimeapps, encoding="utf-8") as src:
        check(layout.handler_line in src.read().splitlines(),
              f"{layout.mimeapps} does not make the handler the default")
    check(not os.path.exists(layout.autostart), "an autostart entry nobody asked for")
    record = read_entry(layout.record)["General"]
    check(record.get("DisplayName") == s.product_text,
          f"uninstall record names {record.get('DisplayName')!r}")
    check(ini_text(record.get("UninstallString", "")) == f'"{layout.install_dir}/uninst"',
          f"uninstall record runs {record.get('UninstallString')!r}")
    check(record.get("EstimatedSize") == str(s.bytes_total // 1024),
          f"EstimatedSize {record.get('EstimatedSize')!r}, not {s.bytes_total // 1024}")
    check(record.get("DisplayVersion") == s.product["productVersion"], "DisplayVersion")
    check(not layout.work_files(), f"the package was left behind: {layout.work_files()}")
    check(not layout.work_files(".tmp"), "a .tmp download was left behind")
    return files


def launch_from_success_page(s, proc, window, layout):
    s.click_action_button(window, lambda: s.launches() and proc.poll() is not None,
                          "Launch to start the product and close the installer")
    check(proc.returncode == 0, f"the installer ended with exit code {proc.returncode}")
    line = s.launches()[0]
    check(f"cwd={layout.install_dir} " in line + " ", f"the product started as {line!r}")
    pid = int(line.split()[0].split("=")[1])
    product_window = wait_until(lambda: s.windows(pid), 30, "the product's window")[0]
    check(s.window_name(product_window) == s.product_text,
          f"the product's window is named {s.window_name(product_window)!r}")
    s.settle()
    s.screenshot(product_window, "product")
    os.kill(pid, signal.SIGTERM)


def exec_arguments(value, url):
    """The command line of a desktop entry's Exec value with %u filled, as freedesktop
    launchers read it: string escapes first, then double-quoted arguments with their
    backslash escapes, then field codes."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
            unescaped += escapes[value[i + 1]]
            i += 2
        else:
            unescaped += value[i]
            i += 1
    value = unescaped
    args, current, quoted, escaped, started = [], "", False, False, False
    for c in value:
        if escaped:
            current += c
            escaped = False
        elif quoted and c == "\\":
            escaped = True
        elif c == '"':
            quoted = not quoted
            started = True
        elif c == " " and not quoted:
            if started or current:
                args.append(current)
            current, started = "", False
        else:
            current += c
    if started or current:
        args.append(current)
    return [url if a == "%u" else a.replace("%%", "%") for a in args]


def launch(s, launcher, argv):
    """Starts what a desktop entry says through GLib's launcher, as GNOME and most desktops
    do; without GLib's tools, through the command line read from the entry."""
    command = launcher if shutil.which(launcher[0]) else argv
    # The product keeps the launcher's output open, so that goes nowhere.
    proc = s.spawn(command, env=s.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if command is launcher:
        check(proc.wait(timeout=60) == 0, f"{' '.join(launcher)} failed")


def open_product_link(s, layout):
    """The registered URL handler, found the way a desktop finds it: the default application
    for the scheme, then that entry's command line."""
    scheme = s.product["protocol"].lower()
    result = s.run_as_user(["xdg-mime", "query", "default", f"x-scheme-handler/{scheme}"])
    check(result.stdout.strip() == os.path.basename(layout.handler),
          f"the default handler of {scheme}: is {result.stdout.strip()!r}")
    link = f"{s.product['protocol']}://hello"
    exec_value = read_entry(layout.handler)["Desktop Entry"]["Exec"]
    argv = exec_arguments(exec_value, link)
    check(argv == [layout.program, link], f"the handler runs {argv} for {link}")
    launch(s, ["gio", "open", link], argv)
    wait_until(lambda: any(line.endswith(f"args={link}") for line in s.launches()), 30,
               f"the product to open {link}")


def uninstall(s, layout, language):
    record = read_entry(layout.record)["General"]
    # Quoted like a Windows command line, the quotes part of the value.
    command = ini_text(record["UninstallString"])
    check(command.startswith('"') and command.endswith('"'),
          f"UninstallString {command!r} is not one quoted path")
    command = command[1:-1]
    result = s.run_as_user([command], language)
    check(result.returncode == 0, f"{command} failed: {result.stdout}{result.stderr}")
    for path in layout.written() + [layout.autostart]:
        check(not os.path.lexists(path), f"the uninstaller left {path}")
    if os.path.exists(layout.mimeapps):
        with open(layout.mimeapps, encoding="utf-8") as src:
            check(layout.handler_line not in src.read().splitlines(),
                  "the uninstaller left the handler line in mimeapps.list")
    return result


def tree_of(top):
    """Every folder and file below top, as paths relative to it."""
    paths = set()
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            paths.add(os.path.relpath(os.path.join(root, name), top))
    return paths


# -- scenarios ------------------------------------------------------------------------------

def full_installation(s, product=None, language="en", extra=None, agreement=True,
                      link=True, local=False, before_start=None):
    s.start_xvfb()
    s.start_server()
    s.make_package(product, language=language, **(extra or {}))
    if before_start:
        before_start(s)
    if local:
        # An offline installation: the package is a file beside the installer.
        served = os.path.join(s.serve_root, "packages",
                              os.path.basename(s.settings["packageUrl"]))
        local_copy = os.path.join(s.app, os.path.basename(served))
        shutil.copyfile(served, local_copy)
        os.remove(served)
        s.write_settings(packageUrl=local_copy)
    s.product_text = s.product[f"productText.{language}"]
    proc = s.start_installer(language)
    window = s.wait_window(proc)
    check(s.window_name(window) == s.product_text,
          f"the window is titled {s.window_name(window)!r}, not {s.product_text!r}")
    geometry = s.geometry(window)
    check((geometry["WIDTH"], geometry["HEIGHT"]) == (524, 308),
          f"the window is {geometry['WIDTH']} x {geometry['HEIGHT']}")
    accept_and_install(s, window, open_agreement=agreement)
    layout = Layout(s)
    if not local:
        wait_until(lambda: s.requests(), 30, "the package download")
    s.settle()
    s.screenshot(window, "installing")
    wait_installed(s, proc, window, layout.record)
    s.settle()
    s.screenshot(window, "success")
    files = check_installed(s, layout)
    launch_from_success_page(s, proc, window, layout)
    if link:
        open_product_link(s, layout)
    uninstall(s, layout, language)
    # The folders the installation made in the fresh home go again once empty.
    for path in (".local/opt", ".local/bin", ".local/share/applications",
                 ".local/share/installer", ".config/autostart", ".config/mimeapps.list"):
        check(not os.path.lexists(os.path.join(s.home, path)),
              f"the uninstaller left {path} in the home it found without it")
    return files


def scenario_install(s):
    full_installation(s)


def scenario_chinese(s):
    full_installation(s, product={"productName": "演示", "productText.zh": "演示程序",
                                  "productText.en": "Demo"}, language="zh", agreement=False)


def scenario_local_package(s):
    full_installation(s, agreement=False, link=False, local=True)
    check(not [r for r in s.requests() if "/packages/" in r],
          f"the server was asked for the package: {s.requests()}")


def scenario_many_files(s):
    files = full_installation(s, extra={"extra_files": 3000, "extra_size": 1000,
                                        "extra_dirs": 60}, agreement=False, link=False)
    check(files > 3000, f"only {files} files were compared")


# Failing installations: each row breaks one thing and expects the message box and then the
# failure page, with nothing registered.
# Each failure names the error code it ends with and the pattern of the message that goes
# with that code (the README's table of error codes), which the message box must show.
FAILURES = {
    "server_error": {"fail": 500, "code": 3,
                     "message": r"Error transferring http://127\.0\.0\.1:\d+/packages/\S+ "
                                r"- server replied: Internal Server Error"},
    "damaged_package": {"settings": {"packageSha256": "0" * 64}, "code": 8,
                        "message": re.escape("The install zip is damaged.")},
    "not_a_zip": {"body": b"<html>this is an error page, not a package</html>",
                  "settings": {"packageSha256": None}, "code": 7,
                  "message": re.escape("Failed to unzip install zip.")},
    "full_volume": {"tmpfs": "1m", "settings": {"bytesTotal": "1000"},
                    "extra": {"extra_files": 4, "extra_size": 1 << 20}, "code": 2,
                    # The package's declared sizes do not fit: where, how much, how little.
                    "message": re.escape("Failed to copy files: Not enough space on ") + r"/\S+"
                               + re.escape("/.local/opt: ") + r"[0-9.]+ MB needed, [0-9.]+ MB free\."},
    # Addresses that must fail plainly, with the box and the failure page, and no crash.
    "mistyped_address": {"settings": {"packageUrl": "htps://host/p.zip"}, "code": 3,
                         "message": re.escape('The package address uses "htps": only http, '
                                              'https and file addresses can be fetched.')},
    "script_address": {"settings": {"packageUrl": "javascript:alert(1)"}, "code": 3,
                       "message": re.escape('The package address uses "javascript": only '
                                            'http, https and file addresses can be fetched.')},
    "not_found": {"fail": 404, "code": 3,
                  "message": r"Error transferring http://127\.0\.0\.1:\d+/packages/\S+ "
                             r"- server replied: (?i:not found)"},
}


def failing_installation(s, name):
    row = FAILURES[name]
    s.start_xvfb()
    s.start_accessibility_bus()
    if "tmpfs" in row:
        s.mount_tmpfs(os.path.join(s.home, ".local/opt"), row["tmpfs"])
    s.start_server(fail=row.get("fail", 0))
    s.make_package(settings_override=row.get("settings"), **row.get("extra", {}))
    s.product_text = s.product["productText.en"]
    layout = Layout(s)
    if "body" in row:
        served = os.path.join(s.serve_root, "packages", layout.package_name)
        with open(served, "wb") as out:
            out.write(row["body"])
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    dismiss_and_reach_failure_page(s, proc, window, row["code"], row["message"])
    for path in (layout.link, layout.menu, layout.desktop, layout.handler, layout.record):
        check(not os.path.lexists(path), f"a failed installation registered {path}")
    if name in ("mistyped_address", "script_address"):
        check(not s.requests(), f"the server was asked: {s.requests()}")
    if name in ("server_error", "not_found"):
        attempts = [r for r in s.requests() if r.startswith("GET /packages/")]
        status = f" {row['fail']}"
        check(len(attempts) == 3 and all(r.endswith(status) for r in attempts),
              f"expected three attempts, the server saw {attempts}")
    if name == "damaged_package":
        check(not layout.work_files(), "the damaged package was kept")
    if name == "full_volume":
        check(os.path.isdir(layout.install_dir), "nothing was copied onto the small volume")


def scenario_no_room(s):
    """An honest bytesTotal larger than the free space: the start page keeps the user with a
    box that says how much is needed and how much is free on which volume, and stays until it
    is dismissed; the advanced options are open to let another directory be chosen, and
    nothing is downloaded."""
    s.start_xvfb()
    s.start_accessibility_bus()
    volume = os.path.join(s.home, ".local/opt")
    s.mount_tmpfs(volume, "1m")
    s.start_server()
    s.make_package(extra_files=4, extra_size=1 << 20)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    box = s.wait_window(proc, name="Prompt")
    pattern = (re.escape(f"Space is not enough. Not enough space on {volume}: ")
               + r"[0-9.]+ [kMG]?B needed, [0-9.]+ [kMG]?B free\.")
    labels = []

    def text():
        labels[:] = [i["name"] for i in s.accessible_tree(proc.pid) if i["role"] == "label"]
        return next((name for name in labels if re.fullmatch(pattern, name)), None)
    try:
        wait_until(text, 30, "the box's text", interval=0.5)
    except Failure:
        raise Failure(f"no label matching {pattern!r} in the box; the labels: {labels}")
    s.settle()
    s.screenshot(box, "no-room-box")
    # No timer takes it away: it is there until the user answers.
    time.sleep(3)
    check(box in s.windows(proc.pid), "the box went away by itself")
    s.keys(box, "Return")
    wait_until(lambda: box not in s.windows(proc.pid), 20, "the box to close")
    wait_until(lambda: s.geometry(window)["HEIGHT"] == 402, 20,
               "the advanced options to open over the refusal")
    s.settle()
    s.screenshot(window, "no-room")
    check(proc.poll() is None and s.windows(proc.pid) == [window],
          "the start page did not keep the user")
    check(not s.requests(), f"the package was requested: {s.requests()}")


def scenario_second_start(s):
    s.start_xvfb()
    s.start_server()
    s.make_package()
    first = s.start_installer()
    window = s.wait_window(first)
    second = s.start_installer()
    check_handed_over(second, first)
    check(s.windows(first.pid) == [window], f"the first installer shows {s.windows(first.pid)}")
    s.settle()
    s.screenshot(window, "after-second-start")


def scenario_restart_after_kill(s):
    s.start_xvfb()
    s.start_server()
    s.make_package()
    first = s.start_installer()
    s.wait_window(first)
    os.killpg(first.pid, signal.SIGKILL)
    first.wait()
    second = s.start_installer()
    window = s.wait_window(second)
    s.settle()
    s.screenshot(window, "restarted")
    # The new one is a proper first instance: a further start hands over to it.
    third = s.start_installer()
    check_handed_over(third, second, "a start beside the restarted installer",
                      "the restarted installer")


def scenario_system_wide(s):
    """As root, with the advanced options: a typed install directory whose name needs every
    kind of quoting, and the log-on start. The system folders are redirected into the run's
    own tree through $XDG_DATA_DIRS and $XDG_CONFIG_DIRS."""
    if os.geteuid() != 0:
        raise Skip("installing for the whole system needs root")
    s.uid = None
    # Root refuses a folder below one another account controls: the run's tree is root's.
    os.chown(s.root, 0, 0)
    system = os.path.join(s.root, "system")
    data = os.path.join(system, "usr/local/share")
    config = os.path.join(system, "etc/xdg")
    parent = os.path.join(system, "Program Files")
    os.makedirs(parent)
    # What a Debian system has before any installation; the uninstaller must leave it so.
    for folder in ("usr/local/bin", "usr/local/share", "etc/xdg"):
        os.makedirs(os.path.join(system, folder))
    found = tree_of(system)
    # No '%': GLib's launcher looks for the program before it undoes the "%%" of the Exec
    # line, so it refuses an entry whose program path holds one, however well formed.
    install_dir = os.path.join(parent, 'Demo "quoted" $HOME back\\slash')
    s.extra_env = {"XDG_DATA_DIRS": f"{data}:{system}/usr/share", "XDG_CONFIG_DIRS": config}
    s.start_xvfb()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    proc = s.start_installer()
    window = s.wait_window(proc)
    open_advanced_and_type(s, window, install_dir)
    s.keys(window, "Tab", "Tab", "space")
    s.settle()
    s.screenshot(window, "advanced")
    s.keys(window, *["shift+Tab"] * 6, "space")

    p = s.product
    program = os.path.join(install_dir, p["programName"])
    record = os.path.join(data, "installer/uninstall", p["productName"] + ".ini")
    wait_installed(s, proc, window, record)
    check(s.geometry(window)["HEIGHT"] == 308, "the window kept the advanced options' height")
    s.settle()
    s.screenshot(window, "success")
    check_tree_equal(s.stage, install_dir)
    link = os.path.join(system, "usr/local/bin", p["programName"])
    check(os.path.islink(link) and os.readlink(link) == program, f"no link {link} to {program}")
    menu = os.path.join(data, "applications", p["productName"], s.product_text + ".desktop")
    autostart = os.path.join(config, "autostart", p["productName"] + ".desktop")
    handler = os.path.join(data, "applications", f"{p['protocol']}-url-handler.desktop")
    desktop = os.path.join(s.home, "Desktop", s.product_text + ".desktop")
    for entry in (menu, autostart, handler, desktop):
        check(os.path.isfile(entry), f"no desktop entry {entry}")
        result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(result.returncode == 0 and not result.stdout.strip(),
              f"{entry} is not a valid desktop entry: {result.stdout}{result.stderr}")
        exec_value = read_entry(entry)["Desktop Entry"]["Exec"]
        want = [program, "x://y"] if entry == handler else [program]
        check(exec_arguments(exec_value, "x://y") == want,
              f"{entry} runs {exec_arguments(exec_value, 'x://y')}, not {want}")
    with open(os.path.join(config, "mimeapps.list"), encoding="utf-8") as src:
        check(f"x-scheme-handler/{p['protocol']}={os.path.basename(handler)};"
              in src.read().splitlines(), "the handler is not the scheme's default")

    # The autostart entry, started as a session starts it at log-on.
    launch(s, ["gio", "launch", autostart],
           exec_arguments(read_entry(autostart)["Desktop Entry"]["Exec"], ""))
    wait_until(lambda: s.launches(), 30, "the product started by its autostart entry")

    command = ini_text(read_entry(record)["General"]["UninstallString"])
    check(command == f'"{install_dir}/uninst"', f"UninstallString {command!r}")
    result = s.run_as_user([command[1:-1]])
    check(result.returncode == 0, f"the uninstaller failed: {result.stdout}{result.stderr}")
    for path in (install_dir, link, menu, autostart, handler, desktop, record):
        check(not os.path.lexists(path), f"the uninstaller left {path}:\n{result.stdout}")
    left = tree_of(system)
    check(left == found, f"the uninstaller left {sorted(left - found)} and removed "
          f"{sorted(found - left)}:\n{result.stdout}")
    proc.kill()


def scenario_foreign_files(s):
    """A folder that holds the user's own files is chosen as the install directory: the
    installer asks first, and the uninstaller removes the product's files alone."""
    s.start_xvfb()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    folder = os.path.join(s.home, "Documents")
    os.makedirs(os.path.join(folder, "doc"))
    user_files = {"letter.txt": b"Dear all\n", "doc/notes.txt": b"mine\n",
                  ".hidden": b"settings\n"}
    for name, content in user_files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)
    s._own()
    proc = s.start_installer()
    window = s.wait_window(proc)
    open_advanced_and_type(s, window, folder)
    s.keys(window, "Tab", *["shift+Tab"] * 5, "space")
    wait_until(lambda: len(s.windows(proc.pid)) > 1, 30, "the question about the folder")
    box = [w for w in s.windows(proc.pid) if w != window][0]
    s.settle()
    s.screenshot(box, "question")
    # No, the default, keeps the page and writes nothing.
    s.keys(box, "Return")
    wait_until(lambda: len(s.windows(proc.pid)) == 1, 30, "the question to close")
    s.settle()
    check(sorted(tree_of(folder)) == sorted(set(user_files) | {"doc"}),
          f"No wrote into the folder: {sorted(tree_of(folder))}")
    s.keys(window, "space")
    wait_until(lambda: len(s.windows(proc.pid)) > 1, 30, "the question a second time")
    box = [w for w in s.windows(proc.pid) if w != window][0]
    s.settle()
    s.keys(box, "alt+y")
    wait_until(lambda: len(s.windows(proc.pid)) == 1, 30, "Yes to close the question")

    p = s.product
    record = os.path.join(s.home, ".local/share/installer/uninstall", p["productName"] + ".ini")
    wait_installed(s, proc, window, record)
    for name in tree_of(s.stage):
        check(os.path.lexists(os.path.join(folder, name)), f"{name} was not installed")
    for name, content in user_files.items():
        with open(os.path.join(folder, name), "rb") as src:
            check(src.read() == content, f"the installation changed the user's {name}")

    result = s.run_as_user([os.path.join(folder, "uninst")])
    check(result.returncode == 0, f"the uninstaller failed: {result.stdout}{result.stderr}")
    left = tree_of(folder)
    check(left == set(user_files) | {"doc"},
          f"the uninstaller left {sorted(left)} in the folder:\n{result.stdout}")
    for name, content in user_files.items():
        with open(os.path.join(folder, name), "rb") as src:
            check(src.read() == content, f"the uninstaller changed the user's {name}")
    check(not os.path.exists(record), "the uninstaller left the uninstall record")
    proc.kill()


def start_test_server(s, *args):
    """The tests' own HTTP server (tests/support/httpserver.py) on the served folder: its query
    options make it misbehave on purpose. Returns its base address."""
    argv = [sys.executable, os.path.join(SOURCE_ROOT, "tests", "support", "httpserver.py"),
            "--root", s.serve_root, "--log", s.request_log, "--exit-with-stdin", *args]
    proc = s.spawn(argv, as_user=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = proc.stdout.readline().decode().split()
    check(len(line) == 2 and line[0] == "PORT", f"the test server said {line}")
    return f"http://127.0.0.1:{line[1]}"


def small_temp_session(s, size):
    """A tmpfs of that size as the installer's TMPDIR, the display, the accessibility bus and
    the package server; returns the tmpfs's folder."""
    small = os.path.join(s.root, "small-tmp")
    s.mount_tmpfs(small, size)
    s.extra_env = {"TMPDIR": small}
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    return small


def scenario_endless_download(s):
    """A server that answers without a length and never stops, into a small temporary
    volume: the download ends at the full disk with the box and the failure page, and leaves
    the volume as empty as it found it."""
    small = small_temp_session(s, "8m")
    s.make_package()
    base = start_test_server(s)
    s.write_settings(packageUrl=f"{base}/packages/{os.path.basename(s.settings['packageUrl'])}"
                                   "?endless=1")
    s.product_text = s.product["productText.en"]
    layout = Layout(s)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    # The system's reason, never "Unknown error".
    dismiss_and_reach_failure_page(s, proc, window, 4,
                                   re.escape("Can't write the local file: No space left on "
                                             "device"))
    attempts = [r for r in s.requests() if "/packages/" in r]
    check(len(attempts) == 1, f"a full disk was retried: {attempts}")
    left = [os.path.join(base, name) for base, _dirs, files in os.walk(small) for name in files
            if os.path.getsize(os.path.join(base, name)) > 0]
    check(not left, f"the download left files on the small volume: {left}")
    check(not layout.work_files(".tmp"), "the .tmp download was left behind")


def scenario_hostile_neighbour(s):
    """Another account on the machine plants the package's name in the shared temporary
    directory (a package of its own) and a .tmp that links to a file of the user's: the user's
    installation gets the genuine package, the user's file is untouched, and the other
    account's files stay as they were."""
    if os.geteuid() != 0 or s.uid is None:
        raise Skip("a second account needs root")
    other = 1  # daemon
    os.chmod(s.tmp, 0o1777)  # shared, sticky, like /tmp
    precious = os.path.join(s.home, "precious.txt")
    planted = {}

    def plant(s):
        with open(precious, "w", encoding="utf-8") as out:
            out.write("the user's own words\n")
        os.chown(precious, s.uid, s.uid)
        name = os.path.basename(s.settings["packageUrl"])
        fake = os.path.join(s.tmp, name)
        with zipfile.ZipFile(fake, "w") as archive:
            archive.writestr(s.product["programName"], "#!/bin/sh\necho planted\n")
            archive.writestr("uninst", "#!/bin/sh\n")
        link = fake + ".tmp"
        os.symlink(precious, link)
        for path in (fake, link):
            os.lchown(path, other, other)
        planted[fake] = package.sha256_of(fake)
        planted[link] = precious

    full_installation(s, agreement=False, link=False, before_start=plant)
    with open(precious, encoding="utf-8") as src:
        check(src.read() == "the user's own words\n", "the user's file was written through")
    for path, mark in planted.items():
        if path.endswith(".tmp"):
            check(os.path.islink(path) and os.readlink(path) == mark, f"{path} was replaced")
        else:
            check(package.sha256_of(path) == mark, f"{path} was changed")


def scenario_side_by_side(s):
    """Two copies of the installer in two folders install the same package at the same time,
    each its own product: both succeed."""
    s.start_xvfb()
    s.start_server()
    s.make_package()
    second_app = s.app + "-2"
    shutil.copytree(s.app, second_app, symlinks=True)
    # Slow enough that the two downloads overlap.
    base = start_test_server(s)
    s.write_settings(packageUrl=f"{base}/packages/{os.path.basename(s.settings['packageUrl'])}"
                                   "?pause=3000")
    first_settings = dict(s.settings)
    s.write_settings(app=second_app, productName="DemoTwo", **{"productText.en": "Demo Two"})
    s.settings = first_settings
    s.own_tree(second_app)
    procs = [s.start_installer()]
    s.app, saved = second_app, s.app
    procs.append(s.start_installer())
    s.app = saved
    # Told apart by their titles: with two installers on the display, a process's windows are
    # not its own alone.
    windows = [wait_until(lambda t=title: s.windows_named(t), WINDOW_TIMEOUT, title)[0]
               for title in ("Demo", "Demo Two")]
    # Apart, so that each one's keys reach it alone.
    for window, (x, y) in zip(windows, ((0, 0), (490, 440))):
        s.xdotool("windowmove", "--sync", window, x, y)
    for window in windows:
        accept_and_install(s, window, open_agreement=False)
    records = [os.path.join(s.home, ".local/share/installer/uninstall", name + ".ini")
               for name in ("Demo", "DemoTwo")]
    box_titles = ("Install Demo", "Install Demo Two")

    def boxes():
        return [w for title in box_titles for w in s.windows_named(title)]
    wait_until(lambda: all(os.path.exists(r) for r in records) or boxes(),
               INSTALL_TIMEOUT, "both installations to finish")
    for window in windows:
        s.settle()
        s.screenshot(window, "success")
    for box in boxes():
        s.screenshot(box, "unexpected-message")
    check(not boxes(), f"an installer showed {[s.window_name(b) for b in boxes()]}")
    check(all(proc.poll() is None for proc in procs), "an installer ended")
    for name in ("Demo", "DemoTwo"):
        check_tree_equal(s.stage, os.path.join(s.home, ".local/opt", name))
    for proc in procs:
        proc.kill()


def translator(language):
    """The program's own translation of a text, read from the translation source, so that the
    checks expect exactly what a Chinese user is shown."""
    if language == "en":
        return lambda context, text: text
    import xml.etree.ElementTree as ElementTree
    source = os.path.join(SOURCE_ROOT, "resources/translations/installer_zh_CN.ts")
    table = {}
    for context in ElementTree.parse(source).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            table[(name, message.findtext("source"))] = message.findtext("translation")
    return lambda context, text: table[(context, text)]


def find_accessible(tree, role, name, where):
    """The one showing object with that role and name; a Failure listing what there is."""
    roles = role if isinstance(role, tuple) else (role,)
    found = [item for item in tree if item["role"] in roles and item["name"] == name]
    if not found:
        seen = "\n  ".join(f"{i['role']}: {i['name']!r}" for i in tree)
        raise Failure(f"{where}: no {' or '.join(roles)} named {name!r}; the tree holds\n  {seen}")
    return found[0]


def check_accessible(s, pid, where, expected):
    """Reads the tree until every expected (role, name[, description]) shows: the toolkit
    announces a new page a moment after it is painted."""
    last = []

    def complete():
        nonlocal last
        last = s.accessible_tree(pid)
        try:
            for row in expected:
                item = find_accessible(last, row[0], row[1], where)
                if len(row) > 2 and item["description"] != row[2]:
                    return False
            return last
        except Failure:
            return False
    try:
        return wait_until(complete, 30, f"the accessibility tree of {where}", interval=0.5)
    except Failure:
        for row in expected:
            item = find_accessible(last, row[0], row[1], where)
            check(len(row) < 3 or item["description"] == row[2],
                  f"{where}: {row[1]!r} is described as {item['description']!r}, not {row[2]!r}")
        raise


def check_result_page(s, proc, window, language, context, status, button, extra=()):
    """The result page (the texts of page class context) as a screen reader finds it: the
    headline once (its picture carries no name of its own), and the page's button with the
    keyboard on it."""
    tr = translator(language)
    tree = check_accessible(s, proc.pid, f"the {language} page {context}", [
        ("label", tr(context, status)),
        ("push button", tr(context, button)),
        *extra,
    ])
    heard = [i for i in tree if i["name"] == tr(context, status)]
    check(len(heard) == 1, f"the headline is read {len(heard)} times: {heard}")

    def focused():
        now = s.accessible_tree(proc.pid)
        item = find_accessible(now, "push button", tr(context, button), context)
        return "focused" in item["states"]
    wait_until(focused, 20, f"the keyboard on {tr(context, button)!r}", interval=0.5)
    s.settle()
    s.screenshot(window, f"{language}-{context}")


def close_with_alt_f4(s, proc, window):
    """Closes the window from the keyboard, as any window is closed."""
    s.keys(window, "alt+F4")
    wait_until(lambda: proc.poll() is not None, 20, "Alt+F4 to close the installer")
    check(proc.returncode == 0, f"the installer ended with exit code {proc.returncode}")


def accessible_run(s, language, succeed):
    """One installation read the way a screen reader reads it: the start page, the advanced
    options once opened, and the result page (the success page, or the message box and the
    failure page)."""
    tr = translator(language)
    product_text = s.product[f"productText.{language}"]
    s.product_text = product_text
    proc = s.start_installer(language)
    window = s.wait_window(proc)
    button, check_box, image = "push button", "check box", "image"
    toggle = ("check box", "toggle button")
    start = check_accessible(s, proc.pid, f"the {language} start page", [
        (image, tr("StartingWidget", "Welcome"),
         tr("StartingWidget", "One click and you are ready to go")),
        (button, tr("StartingWidget", "Install now")),
        (check_box, tr("StartingWidget", "I agree")),
        (button, tr("StartingWidget", "User Agreement")),
        (toggle, tr("StartingWidget", "Advanced")),
        (button, tr("SystemBar", "Minimize")),
        (button, tr("SystemBar", "Close")),
    ])
    for name in (tr("SystemBar", "Minimize"), tr("SystemBar", "Close")):
        check("focusable" in find_accessible(start, button, name, "the start page")["states"],
              f"{name!r} cannot take the focus")
    # "I agree" has the focus first; the link and then Advanced follow it.
    open_advanced(s, window)
    dir_label = tr("StartingWidget", "Install dir:")
    options = check_accessible(s, proc.pid, f"the {language} advanced options", [
        ("label", dir_label),
        ("text", dir_label),
        (button, tr("StartingWidget", "Browser")),
        (check_box, tr("StartingWidget", "Computer startup with %1").replace("%1", product_text)),
    ])
    field = find_accessible(options, "text", dir_label, "the advanced options")
    check(field["editable"] and "editable" in field["states"],
          f"the directory field is not editable text: {field}")
    s.settle()
    s.screenshot(window, f"{language}-advanced")
    # Back to "Install now", past Advanced, the link and "I agree".
    stop_listening = s.listen_accessible(proc.pid)
    if succeed:
        s.close_gate()
    s.keys(window, "shift+Tab", "shift+Tab", "shift+Tab", "Return")
    if succeed:
        # The server holds the package half-way until the install page has been read: on a
        # loaded machine reading the tree takes longer than any fixed rate would allow.
        try:
            install = check_accessible(s, proc.pid, f"the {language} install page", [
                (image, tr("InstallWidget", "Fast setup"),
                 tr("InstallWidget", "Ready in just a few moments")),
                ("progress bar", tr("InstallWidget", "Installation progress")),
                ("label", tr("InstallWidget", "Download the package")),
            ])
            # Every 5 s the carousel slides for half a second, showing two pictures while it
            # moves; a read that took long may fall into a slide, so read again until one does
            # not. A carousel that exposes its hidden pictures never gets there.
            def between_slides():
                tree = s.accessible_tree(proc.pid)
                return tree if len([i for i in tree if i["role"] == "image"]) == 1 else None
            install = wait_until(between_slides, 20,
                                 "the carousel to show its one picture between two slides")
        finally:
            s.open_gate()
        bar = find_accessible(install, "progress bar", tr("InstallWidget", "Installation progress"),
                              "the install page")
        check("value" in bar and 0 <= bar["value"] <= 100, f"the progress bar has no value: {bar}")
        check("focused" in bar["states"], f"the progress bar does not have the focus: {bar}")
        check_result_page(s, proc, window, language, "SuccessWidget", "Install successfully",
                          "Launch")
        # What a screen reader heard without asking: the status text as it changed, the
        # percentage, and the progress bar's value as it grew.
        events = stop_listening()
        names = {e["name"] for e in events if e["event"].endswith("accessible-name")
                 and e["role"] == "label"}
        check(tr("InstallWidget", "Download the package") in names,
              f"the status change was not announced; names heard: {sorted(names)}")
        check(any(n.endswith("%)") for n in names),
              f"the percentage was not announced; names heard: {sorted(names)}")
        values = [e.get("value") for e in events if e["role"] == "progress bar"
                  and "value" in e["event"]]
        check(len(values) >= 2 and max(values) > min(values),
              f"the progress bar's value was not announced as it grew: {values}")
        close_with_alt_f4(s, proc, window)
        return
    box = s.wait_window(proc, name=tr("InstallWidget", "Install ") + product_text,
                        timeout=INSTALL_TIMEOUT)
    stop_listening()
    message = (tr("InstallWidget", "Failed to install(")
               + tr("Installation", "The install zip is damaged.") + ")")
    tree = check_accessible(s, proc.pid, f"the {language} message box", [
        ("label", message),
        (button, tr("DialogWithButtons", "OK")),
    ])
    order = [i["name"] for i in tree if i["name"] in (message, tr("DialogWithButtons", "OK"))]
    check(order[:1] == [message], f"the box reads its buttons before its text: {order}")
    s.settle()
    s.screenshot(box, f"{language}-message")
    s.keys(box, "Return")
    wait_until(lambda: box not in s.windows(proc.pid), 20, "the message box to close")
    check_result_page(s, proc, window, language, "FailWidget", "The installation failed",
                      "Try again", extra=[
                          ("label", tr("Installation", "The install zip is damaged.")),
                          (button, tr("FailWidget", "Support")),
                      ])
    close_with_alt_f4(s, proc, window)


def scenario_accessibility(s):
    """A screen reader's view over AT-SPI, in English and in Chinese, through a successful
    installation and through one whose package fails its checksum."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server(rate=80000, gate=True)
    for language in ("en", "zh"):
        s.make_package(language=language)
        accessible_run(s, language, succeed=True)
        uninstall(s, Layout(s), language)
        s.make_package(settings_override={"packageSha256": "0" * 64}, language=language)
        accessible_run(s, language, succeed=False)


def scenario_keyboard(s):
    """The whole installation with the keyboard alone: agree, open the advanced options, type
    a directory, install with Return from the field, Launch with Return."""
    s.start_xvfb()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    parent = os.path.join(s.home, "Keyboard Programs")
    os.makedirs(parent)
    s._own()
    install_dir = os.path.join(parent, "Demo")
    proc = s.start_installer()
    window = s.wait_window(proc)
    s.settle()
    # Escape belongs to message boxes: the window stays.
    s.keys(window, "Escape")
    s.settle()
    check(proc.poll() is None and s.windows(proc.pid) == [window], "Escape closed the window")
    open_advanced_and_type(s, window, install_dir)
    s.settle()
    s.screenshot(window, "typed")
    s.keys(window, "Return")
    record = Layout(s).record
    wait_installed(s, proc, window, record)
    check_tree_equal(s.stage, install_dir)
    s.settle()
    s.screenshot(window, "success")
    # Launch has the focus on the success page.
    s.keys(window, "Return")
    wait_until(lambda: s.launches() and proc.poll() is not None, 30,
               "Return to launch the product and close the installer")
    check(proc.returncode == 0, f"the installer ended with exit code {proc.returncode}")
    line = s.launches()[0]
    check(f"cwd={install_dir} " in line + " ", f"the product started as {line!r}")


SCENARIOS = {
    "accessibility": scenario_accessibility,
    "keyboard": scenario_keyboard,
    "system_wide": scenario_system_wide,
    "foreign_files": scenario_foreign_files,
    "install": scenario_install,
    "chinese_names": scenario_chinese,
    "many_files": scenario_many_files,
    "local_package": scenario_local_package,
    "no_room": scenario_no_room,
    "second_start": scenario_second_start,
    "restart_after_kill": scenario_restart_after_kill,
    "endless_download": scenario_endless_download,
    "hostile_neighbour": scenario_hostile_neighbour,
    "side_by_side": scenario_side_by_side,
}
for _name in FAILURES:
    SCENARIOS[_name] = lambda s, n=_name: failing_installation(s, n)
SCENARIOS.update(update.SCENARIOS)
SCENARIOS.update(publisher.SCENARIOS)
SCENARIOS.update(failures.SCENARIOS)
SCENARIOS.update(release.SCENARIOS)
SCENARIOS.update(copyupdate.SCENARIOS)
SCENARIOS.update(httpsdownload.SCENARIOS)
silent.register(SCENARIOS, globals())


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(sorted(SCENARIOS)))
        return 0
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app-dir", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    shots = os.path.join(args.shots, args.scenario)
    session = Session(args.scenario, args.app_dir, args.program, shots_dir=shots)
    return run_scenario(args.scenario, session, SCENARIOS[args.scenario], shots)


if __name__ == "__main__":
    sys.exit(main())
