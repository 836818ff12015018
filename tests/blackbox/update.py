"""Black-box scenarios of the second installation: v1 of the product is installed by the
installer, then v2 goes over it, with v1 still running or one of its files held open by another
program, and the start page's refusals of folders that cannot work. Registered in blackbox.py's
SCENARIOS."""

import configparser
import filecmp
import glob
import os
import shutil
import stat

from harness import Failure, Skip, accept_and_install, check, open_advanced, wait_until

QUESTION_TIMEOUT = 30.0
INSTALL_TIMEOUT = 120.0


def record_path(s):
    p = s.product
    data = os.path.join(s.home, ".local/share")
    return os.path.join(data, "installer/uninstall", p["productName"] + ".ini")


def recorded_version(record):
    if not os.path.exists(record):
        return None
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(record, encoding="utf-8")
    return parser["General"].get("DisplayVersion") if "General" in parser else None


def box(s, proc, window, what):
    wait_until(lambda: len(s.windows(proc.pid)) > 1, QUESTION_TIMEOUT, what)
    return [w for w in s.windows(proc.pid) if w != window][0]


def box_label(s, proc, start):
    """The box's text as a screen reader reads it: the label that begins with start. The box
    breaks long words with zero-width spaces, which a reader passes over."""
    def label():
        for item in s.accessible_tree(proc.pid):
            name = item["name"].replace("\u200b", "")
            if item["role"] == "label" and name.startswith(start):
                return name
        return None
    try:
        return wait_until(label, QUESTION_TIMEOUT, f"a box that says {start!r}", interval=0.5)
    except Failure:
        labels = [item["name"] for item in s.accessible_tree(proc.pid)
                  if item["role"] == "label"]
        raise Failure(f"no box that says {start!r}; the labels: {labels}")


def type_install_dir_and_install(s, window, install_dir):
    """Agree, open the advanced options, type the folder and press "Install now"."""
    s.settle()
    open_advanced(s, window)
    s.keys(window, "Tab", "ctrl+a")
    s.xdotool("type", "--delay", "5", install_dir)
    s.keys(window, "Tab", *["shift+Tab"] * 5, "space")


def install_v1(s, install_dir=None):
    """v1 installed by the installer itself, with a file of the user's own added afterwards;
    returns the folder."""
    s.make_package({"productVersion": "1.0.0"})
    proc = s.start_installer()
    window = s.wait_window(proc)
    if install_dir:
        type_install_dir_and_install(s, window, install_dir)
    else:
        accept_and_install(s, window)
        install_dir = os.path.join(s.home, ".local/opt", s.product["productName"])
    record = record_path(s)
    wait_until(lambda: recorded_version(record) == "1.0.0" or len(s.windows(proc.pid)) > 1,
               INSTALL_TIMEOUT, "v1's installation")
    check(recorded_version(record) == "1.0.0", "v1 was not installed")
    proc.kill()
    proc.wait()
    with open(os.path.join(install_dir, "notes.txt"), "w", encoding="utf-8") as out:
        out.write("the user's own notes\n")
    s.own_tree(install_dir)
    return install_dir


def start_program(s, program, **kwargs):
    # Off the run's display and session bus, where the installer is driven and read: the
    # product runs all the same, with its window drawn nowhere.
    env = {**s.env(), "DBUS_SESSION_BUS_ADDRESS": "disabled:", "QT_QPA_PLATFORM": "offscreen"}
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    proc = s.spawn([program], env=env, **kwargs)
    wait_until(lambda: os.path.realpath(f"/proc/{proc.pid}/exe") == os.path.realpath(program),
               30, f"{program} to run")
    return proc


def wait_v2(s, proc, window):
    """Once the question has closed, waits for v2's record; a box instead fails with its
    screenshot and text."""
    try:
        wait_until(lambda: len(s.windows(proc.pid)) == 1, QUESTION_TIMEOUT,
                   "Yes to close the box")
    except Failure:
        boxes = [w for w in s.windows(proc.pid) if w != window]
        s.screenshot(boxes[-1], "box-left-open")
        raise
    record = record_path(s)
    wait_until(lambda: recorded_version(record) == "2.0.0" or len(s.windows(proc.pid)) > 1,
               INSTALL_TIMEOUT, "v2's installation")
    if recorded_version(record) != "2.0.0":
        boxes = [w for w in s.windows(proc.pid) if w != window]
        if boxes:
            s.settle()
            s.screenshot(boxes[0], "unexpected-message")
        raise Failure(f"v2 was not installed: {box_label(s, proc, 'Failed') if boxes else ''}")


def check_v2_over_v1(s, install_dir):
    """Every file of v2 as packed, and the user's own file of v1's time kept."""
    for root, _, files in os.walk(s.stage):
        for name in files:
            packed = os.path.join(root, name)
            installed = os.path.join(install_dir, os.path.relpath(packed, s.stage))
            check(os.path.isfile(installed) and filecmp.cmp(packed, installed, shallow=False),
                  f"{installed} is not v2's file")
    with open(os.path.join(install_dir, "notes.txt"), encoding="utf-8") as src:
        check(src.read() == "the user's own notes\n", "the user's notes.txt was changed")


def check_no_working_folder(s):
    left = glob.glob(os.path.join(glob.escape(s.tmp), "installer-*"))
    check(not left, f"the temporary directory keeps working folders: {left}")


def package_requests(s):
    return [r for r in s.requests() if r.startswith("GET /packages/")]


def scenario_update_running(s):
    """v1 runs from its folder, which is not the default one, and a program of the same file
    name runs from another folder. The second run offers v1's folder, names v1's process in
    the question and ends it after Yes; v2 lands complete beside the user's own file; the
    program elsewhere is neither named nor ended; no working folder is left."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    apps = os.path.join(s.home, "Apps")
    os.makedirs(apps)
    s.own_tree(apps)
    install_dir = install_v1(s, os.path.join(apps, "Demo"))
    program = os.path.join(install_dir, s.product["programName"])
    running = start_program(s, program)
    other_dir = os.path.join(s.root, "other")
    os.makedirs(other_dir)
    other_program = os.path.join(other_dir, s.product["programName"])
    shutil.copy2(program, other_program)
    s.own_tree(other_dir)
    other = start_program(s, other_program)

    s.make_package({"productVersion": "2.0.0"}, extra_files=2)
    proc = s.start_installer()
    window = s.wait_window(proc)
    # The default folder is v1's: the advanced options stay closed.
    accept_and_install(s, window)
    question = box(s, proc, window, "the question about the running product")
    s.settle()
    s.screenshot(question, "question")
    text = box_label(s, proc, s.product["programName"])
    expected = (f"{s.product['programName']} (process {running.pid}) is using files in the "
                "install dir, are you sure to terminate it?")
    check(text == expected, f"the question says {text!r}, not {expected!r}")
    check(not package_requests(s)[1:], "v2 was downloaded before the answer")
    s.keys(question, "alt+y")

    wait_v2(s, proc, window)
    check(running.poll() is not None, "v1 is still running")
    check(other.poll() is None, "the program of the same name in another folder was ended")
    check_v2_over_v1(s, install_dir)
    default_dir = os.path.join(s.home, ".local/opt", s.product["productName"])
    check(not os.path.exists(default_dir), f"a second copy went into {default_dir}")
    check_no_working_folder(s)
    proc.kill()


def scenario_update_file_held(s):
    """Another program holds a file of v1 open. The question names it; No keeps the start
    page and nothing is downloaded; Yes ends it and v2 is installed."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    install_dir = install_v1(s)
    holder_name = f"holder-{os.getpid()}"
    holder_program = os.path.join(s.root, holder_name)
    shutil.copy2("/bin/sleep", holder_program)
    with open(os.path.join(install_dir, "product.ini"), "rb") as held:
        holder = s.spawn([holder_program, "300"], stdin=held)
    wait_until(lambda: os.path.realpath(f"/proc/{holder.pid}/exe") == holder_program, 30,
               "the holder to run")

    s.make_package({"productVersion": "2.0.0"})
    downloads = len(package_requests(s))
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    question = box(s, proc, window, "the question about the holder")
    text = box_label(s, proc, holder_name)
    expected = (f"{holder_name} (process {holder.pid}) is using files in the install dir, "
                "are you sure to terminate it?")
    check(text == expected, f"the question says {text!r}, not {expected!r}")
    s.settle()
    s.screenshot(question, "question")
    # No, the default, keeps the page: nothing is fetched and the holder runs on.
    s.keys(question, "Return")
    wait_until(lambda: len(s.windows(proc.pid)) == 1, QUESTION_TIMEOUT, "No to close the box")
    s.settle()
    check(holder.poll() is None, "No ended the holder")
    check(len(package_requests(s)) == downloads, "No went on to the download")
    check(recorded_version(record_path(s)) == "1.0.0", "No changed the installation")

    s.keys(window, "space")
    question = box(s, proc, window, "the question a second time")
    s.settle()
    s.keys(question, "alt+y")
    wait_v2(s, proc, window)
    check(holder.poll() is not None, "the holder is still running")
    check_v2_over_v1(s, install_dir)
    check_no_working_folder(s)
    proc.kill()


def refused_before_download(s, proc, window, start, expected):
    """The start page refuses with a box that says why; nothing reaches the server."""
    refusal = box(s, proc, window, "the refusal")
    text = box_label(s, proc, start)
    s.settle()
    s.screenshot(refusal, "refusal")
    check(text == expected, f"the box says {text!r}, not {expected!r}")
    s.keys(refusal, "Return")
    wait_until(lambda: len(s.windows(proc.pid)) == 1, QUESTION_TIMEOUT, "the box to close")
    check(proc.poll() is None, "the installer ended")
    check(s.geometry(window)["HEIGHT"] == 402, "the advanced options are not open")
    check(not package_requests(s), f"the package was requested: {package_requests(s)}")
    check_no_working_folder(s)


def scenario_unwritable_folder(s):
    """A folder this account cannot write (root's, for an ordinary user) is refused on the
    start page with the system's reason, before any request."""
    if os.geteuid() != 0 or s.uid is None:
        raise Skip("a folder another account cannot write is made by root")
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    locked = os.path.join(s.root, "locked")
    os.makedirs(locked)
    os.chmod(locked, 0o755)
    proc = s.start_installer()
    window = s.wait_window(proc)
    type_install_dir_and_install(s, window, os.path.join(locked, "Demo"))
    refused_before_download(s, proc, window, "Can't write",
                            "Can't write to the install dir: Permission denied")
    check(not os.path.exists(os.path.join(locked, "Demo")), "the folder was made")
    proc.kill()


def scenario_root_into_others_folder(s):
    """As root, into a folder that another account (daemon) owns below a sticky world-writable
    folder, with an earlier installation there so that no other question comes first: refused
    on the start page, nothing requested, nothing written."""
    if os.geteuid() != 0:
        raise Skip("installing for the whole system needs root")
    s.uid = None
    os.chown(s.root, 0, 0)
    shared = os.path.join(s.root, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    theirs = os.path.join(shared, "theirs")
    install_dir = os.path.join(theirs, "Demo")
    os.makedirs(install_dir)
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    for name in (s.product["programName"], "uninst"):
        with open(os.path.join(install_dir, name), "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\n")
    for path in (theirs, install_dir, *glob.glob(os.path.join(install_dir, "*"))):
        os.lchown(path, 1, 1)
    before = sorted(os.listdir(install_dir))
    proc = s.start_installer()
    window = s.wait_window(proc)
    type_install_dir_and_install(s, window, install_dir)
    refused_before_download(s, proc, window, "The install dir is not safe",
                            "The install dir is not safe: another account can change "
                            f"{install_dir}.")
    check(sorted(os.listdir(install_dir)) == before, "the folder was written")
    st = os.lstat(install_dir)
    check(st.st_uid == 1 and stat.S_IMODE(st.st_mode) == 0o755, "the folder was changed")
    proc.kill()


SCENARIOS = {
    "update_running": scenario_update_running,
    "update_file_held": scenario_update_file_held,
    "unwritable_folder": scenario_unwritable_folder,
    "root_into_others_folder": scenario_root_into_others_folder,
}
