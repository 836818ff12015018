"""Wine scenarios of the second installation and of the start page's refusals: the earlier
installation's folder taken as the default, a program of the same file name elsewhere left
alone, and an install folder whose program path Windows cannot take refused before any
request. Registered in winbox.py's SCENARIOS."""

import os
import shutil
import subprocess

from winharness import check, open_advanced, wait_until

INSTALL_TIMEOUT = 120.0
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def visible_boxes(s, *known):
    return [w for w in s.visible_windows() if w not in known and s.window_name(w)]


def start_named(s, program, cwd):
    """Starts a copy of the product; returns the process and its window."""
    before = set(s.visible_windows())
    proc = s.spawn(["wine", program], env=s.env(), cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    window = wait_until(lambda: [w for w in s.visible_windows() if w not in before
                                 and s.window_name(w) == s.product_text], 60,
                        f"{program} to show its window")[0]
    return proc, window


def scenario_update_elsewhere(s):
    """An earlier installation in C:\\Apps\\Demo, recorded with its InstallLocation, and a
    program of the product's file name running from C:\\Other\\Demo. The next installation
    goes into C:\\Apps\\Demo by default, asks nothing about the other program and leaves it
    running."""
    s.prepare()
    s.start_server()
    s.make_package()
    earlier = os.path.join(s.prefix, "drive_c", "Apps", "Demo")
    shutil.copytree(s.stage, earlier)
    with open(os.path.join(earlier, "notes.txt"), "w", encoding="utf-8") as out:
        out.write("the user's own notes\n")
    key = rf"{UNINSTALL_KEY}\{s.product['productName']}"
    for name, value in (("DisplayName", s.product_text), ("InstallLocation", r"C:\Apps\Demo"),
                        ("UninstallString", r'"C:\Apps\Demo\uninst.exe"')):
        s.wine("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
    other_dir = os.path.join(s.prefix, "drive_c", "Other", "Demo")
    shutil.copytree(s.stage, other_dir)
    other, other_window = start_named(s, os.path.join(other_dir, s.product["programName"]),
                                      other_dir)

    before = set(s.visible_windows())
    proc = s.start_installer()
    window = wait_until(lambda: [w for w in s.visible_windows() if w not in before
                                 and s.window_name(w) == s.product_text], 60,
                        "the installer's window")[0]
    s.settle()
    s.keys(window, "space", "shift+Tab", "space")
    desktop = os.path.join(s.folder("common-desktop"), s.product_text + ".lnk")
    wait_until(lambda: os.path.isfile(desktop) or visible_boxes(s, window, other_window),
               INSTALL_TIMEOUT, "the installation to finish")
    boxes = visible_boxes(s, window, other_window)
    if boxes:
        s.settle()
        s.screenshot(boxes[0], "unexpected-message")
    check(not boxes, f"the installer showed {s.window_name(boxes[0]) if boxes else ''!r}")
    s.settle()
    s.screenshot(window, "success")
    check(other.poll() is None, "the program of the same name in another folder was ended")
    entry = s.reg_query(key)
    check(entry and entry.get("InstallLocation", ("", ""))[1] == r"C:\Apps\Demo",
          f"the entry records {entry}")
    default_dir = os.path.join(s.folder("programfiles"), s.product["productName"])
    check(not os.path.exists(default_dir), f"a second copy went into {default_dir}")
    with open(os.path.join(earlier, "notes.txt"), encoding="utf-8") as src:
        check(src.read() == "the user's own notes\n", "the user's notes.txt was changed")
    for name in os.listdir(s.stage):
        check(os.path.exists(os.path.join(earlier, name)), f"{name} is not in C:\\Apps\\Demo")
    temp = s.folder("temp")
    left = [n for n in os.listdir(temp)
            if n.startswith("installer-") and os.path.isdir(os.path.join(temp, n))]
    check(not left, f"the temporary folder keeps working folders: {left}")
    proc.kill()


def scenario_too_long_dir(s):
    """A folder whose program path would pass 259 characters is refused on the start page
    with a box, before anything is requested or made."""
    s.prepare()
    s.start_server()
    s.make_package()
    # C:\a...\b...\Demo\Demo.exe: 268 characters.
    parent = os.path.join(s.prefix, "drive_c", "a" * 125, "b" * 125)
    os.makedirs(parent)
    install_dir = s.windows_path(os.path.join(parent, s.product["productName"]))
    proc = s.start_installer()
    window = s.wait_named(s.product_text, alive=proc)
    s.settle()
    open_advanced(s, window)
    s.keys(window, "Tab", "ctrl+a")
    s.xdotool("type", "--delay", "2", install_dir)
    s.settle()
    s.screenshot(window, "typed")
    s.keys(window, "Tab", *["shift+Tab"] * 5, "space")
    prompt = s.wait_named("Prompt", timeout=30, alive=proc)
    s.settle()
    s.screenshot(prompt, "refusal")
    s.keys(prompt, "space")
    wait_until(lambda: prompt not in s.visible_windows(), 20, "the box to close")
    check(proc.poll() is None, "the installer ended")
    check(not s.requests(), f"the package was requested: {s.requests()}")
    check(not os.path.exists(os.path.join(parent, s.product["productName"])),
          "the folder was made")
    proc.kill()


SCENARIOS = {
    "update_elsewhere": scenario_update_elsewhere,
    "too_long_dir": scenario_too_long_dir,
}
