"""Black-box scenarios of the unattended installation (installer /S) on Linux, registered in
blackbox.py's SCENARIOS by register().

The installer runs on the session's Xvfb display, as it would on a desktop, while xev watches
the root window for any window created or mapped at any moment of the run: an unattended
installation shows none. Its exit code and its --log file are what a deployment tool reads.
"""

import os
import re
import shutil
import subprocess
import time

from harness import Failure, check, wait_until

RUN_TIMEOUT = 120.0

# The unattended exit codes of the README's table.
ANOTHER_INSTALLATION = 20
PRODUCT_RUNNING = 21
FOLDER_UNUSABLE = 22
BAD_ARGUMENTS = 25
DOWNLOAD_FAILED = 3


class DisplayWatch:
    """Every window created or mapped on the display while it runs, from xev's view of the
    root window's children."""

    def __init__(self, s):
        self.out = os.path.join(s.root, f"xev-{time.monotonic_ns()}.txt")
        self.sink = open(self.out, "w", encoding="utf-8")
        self.proc = s.spawn(["xev", "-root", "-event", "substructure"], as_user=False,
                            env=s.env(), stdout=self.sink, stderr=subprocess.STDOUT)
        # xev selects the events right after it connected; give it that moment.
        time.sleep(0.5)
        check(self.proc.poll() is None, "xev did not start")

    def events(self, kinds=("CreateNotify", "MapNotify", "MapRequest")):
        self.sink.flush()
        with open(self.out, encoding="utf-8", errors="replace") as src:
            found = re.findall(r"^(\w+) event", src.read(), re.M)
        return [kind for kind in found if kind in kinds]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.sink.close()


def run_silent(s, *arguments, wait=True, program=None, timeout=RUN_TIMEOUT):
    """Starts the installer (program: its command, the Linux build's by default) with the
    arguments; waits for its end and returns its exit code (or the process when wait is
    false)."""
    program = program or [os.path.join(s.app, "installer")]
    out = open(os.path.join(s.root, f"silent-{len(s.procs)}.out"), "wb")
    proc = s.spawn([*program, *arguments], env=s.env(), cwd=s.app, stdout=out,
                   stderr=subprocess.STDOUT)
    out.close()
    if not wait:
        return proc
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"installer {' '.join(arguments)} did not end")


def two_runs_at_once(s, start, timeout=RUN_TIMEOUT):
    """start(log) begins one unattended run that logs to the file log. The second begins while
    the first downloads: it does not hand over, waits for the first and then installs itself;
    both end with 0, each after a download of its own."""
    first_log = os.path.join(s.root, "first.log")
    second_log = os.path.join(s.root, "second.log")
    first = start(first_log)
    wait_until(lambda: os.path.isfile(first_log)
               and "downloading the package" in read_log(first_log), 60,
               "the first run to download")
    second = start(second_log)
    wait_until(lambda: os.path.isfile(second_log)
               and "another installation" in read_log(second_log), 60,
               "the second run to notice the first")
    check(second.poll() is None, f"the second run ended with {second.returncode} at once")
    check(first.wait(timeout=timeout) == 0, f"the first run: {first.returncode}")
    check(second.wait(timeout=timeout) == 0, f"the second run: {second.returncode}")
    text = read_log(second_log)
    check(re.search(r"the other installation ended after [\d.]+ s", text),
          f"the second log:\n{text}")
    gets = [r for r in s.requests() if r.startswith("GET /packages/")]
    check(len(gets) == 2, f"expected one download per run: {gets}")


def read_log(path):
    check(os.path.isfile(path), f"no log {path}")
    with open(path, "rb") as src:
        data = src.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Failure(f"the log is not UTF-8: {error}")


def check_no_window(watch, what, kinds=("CreateNotify", "MapNotify", "MapRequest")):
    events = watch.events(kinds)
    watch.stop()
    check(not events, f"{what} made windows on the display: {events}")


def slow_package(s, seconds=3.0):
    """Serves the package from a second server that takes about seconds for it, whatever its
    size, and points settings.ini at that one."""
    name = os.path.basename(s.settings["packageUrl"])
    size = os.path.getsize(os.path.join(s.serve_root, "packages", name))
    os.remove(os.path.join(s.root, "port"))
    s.start_server(rate=max(1, int(size / seconds)))
    s.write_settings(packageUrl=f"{s.base_url}/packages/{name}")


def prepared(s, fail=0, rate=0, product=None):
    s.start_xvfb()
    s.start_server(fail=fail, rate=rate)
    s.make_package(product)
    s.product_text = s.product["productText.en"]


def register(scenarios, blackbox):
    """Adds the scenarios; blackbox is blackbox.py's namespace (Layout, check_installed,
    check_tree_equal, read_entry, ini_text)."""
    Layout = blackbox["Layout"]
    check_installed = blackbox["check_installed"]
    check_tree_equal = blackbox["check_tree_equal"]
    read_entry = blackbox["read_entry"]

    def scenario_silent_install(s):
        """/S --log: installed with the defaults, exit code 0, no window at any moment, and a
        log of the steps, the figures and the result."""
        prepared(s)
        layout = Layout(s)
        log = os.path.join(s.root, "logs", "install.log")
        os.makedirs(os.path.dirname(log))
        s.own_tree(os.path.dirname(log))
        # A stale log from an earlier run, and a link where the log goes, are replaced.
        with open(log, "w", encoding="utf-8") as out:
            out.write("an earlier run's log\n")
        watch = DisplayWatch(s)
        code = run_silent(s, "/S", "--log", log)
        check_no_window(watch, "/S")
        check(code == 0, f"/S ended with exit code {code}")
        check_installed(s, layout)
        check(not s.launches(), "an unattended installation started the product")
        text = read_log(log)
        check("an earlier run's log" not in text, "the log was appended to an old one")
        for pattern in (r"install dir: " + re.escape(layout.install_dir),
                        r"downloading the package", r"downloaded \d+ bytes in [\d.]+ s",
                        r"unpacking and copying", r"100% ", r"free space: \d+ bytes in the install dir",
                        r"result: installed into .* \(exit code 0\)"):
            check(re.search(pattern, text), f"the log lacks {pattern!r}:\n{text}")
        record = read_entry(layout.record)["General"]
        check(blackbox["ini_text"](record.get("InstallLocation", "")) == layout.install_dir,
              f"InstallLocation {record.get('InstallLocation')!r}")

    def scenario_silent_dir(s):
        """/D= (the last argument, unquoted, with blanks) and --dir choose the folder;
        --startup adds the log-on start."""
        prepared(s)
        parent = os.path.join(s.home, "Apps")
        os.makedirs(parent)
        s.own_tree(parent)
        layout = Layout(s)
        spaced = os.path.join(parent, "Custom Dir")
        code = run_silent(s, "/S", "--startup", "/D=" + spaced.split(" ")[0],
                          spaced.split(" ", 1)[1])
        check(code == 0, f"/S /D= ended with exit code {code}")
        check_tree_equal(s.stage, spaced)
        check(not os.path.exists(layout.install_dir), "the default folder was used as well")
        check(os.path.isfile(layout.autostart), "--startup made no log-on entry")
        entry = read_entry(layout.autostart)["Desktop Entry"]
        check(os.path.join(spaced, s.product["programName"]) in entry.get("Exec", ""),
              f"the log-on entry runs {entry.get('Exec')!r}")
        # Without a folder, an update goes where the product is.
        code = run_silent(s, "/S")
        check(code == 0, f"/S over the installation ended with exit code {code}")
        check_tree_equal(s.stage, spaced)
        check(not os.path.exists(layout.install_dir), "the update went to the default folder")
        other = os.path.join(parent, "other place")
        code = run_silent(s, "--silent", "--dir", other)
        check(code == 0, f"--silent --dir ended with exit code {code}")
        check_tree_equal(s.stage, other)

    def scenario_silent_not_found(s):
        """A package the server does not have: the download's error code, no window."""
        prepared(s, fail=404)
        layout = Layout(s)
        log = os.path.join(s.root, "install.log")
        watch = DisplayWatch(s)
        code = run_silent(s, "/S", "--log", log)
        check_no_window(watch, "a failing /S")
        check(code == DOWNLOAD_FAILED, f"exit code {code}, not {DOWNLOAD_FAILED}")
        check(not os.path.exists(layout.record), "a failed installation was registered")
        text = read_log(log)
        check(re.search(rf"result: .*not found.* \(exit code {DOWNLOAD_FAILED}\)", text, re.I),
              f"the log does not tell the failure:\n{text}")

    def scenario_silent_refusals(s):
        """What a deployment tool must tell apart, each before any request: a folder this user
        cannot write, an unknown option, and the product running from the folder (ended only
        with --close-running)."""
        prepared(s)
        layout = Layout(s)
        locked = os.path.join(s.root, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o555)
        if os.geteuid() == 0 and s.uid is None:
            shutil.rmtree(locked)
        else:
            code = run_silent(s, "/S", "--dir", os.path.join(locked, "Demo"))
            check(code == FOLDER_UNUSABLE, f"an unwritable folder: exit code {code}")
        code = run_silent(s, "/S", "--bogus")
        check(code == BAD_ARGUMENTS, f"an unknown option: exit code {code}")
        code = run_silent(s, "/S", "--dir")
        check(code == BAD_ARGUMENTS, f"--dir without a folder: exit code {code}")
        check(not s.requests(), f"a refused run asked the server: {s.requests()}")

        # The product, installed and running from the install folder.
        check(run_silent(s, "/S") == 0, "the first installation failed")
        product = s.spawn([layout.program], env=s.env(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        wait_until(lambda: s.windows(product.pid), 30, "the product's window")
        requests = len(s.requests())
        code = run_silent(s, "/S")
        check(code == PRODUCT_RUNNING, f"with the product running: exit code {code}")
        check(product.poll() is None, "/S without --close-running ended the product")
        check(len(s.requests()) == requests, "the refused run asked the server")
        code = run_silent(s, "/S", "--close-running")
        check(code == 0, f"/S --close-running ended with exit code {code}")
        check(product.poll() is not None, "--close-running left the product running")
        check_installed(s, layout)

    def scenario_silent_twice(s):
        """A second unattended run while the first downloads: it does not hand over, waits for
        the first and then installs itself; both end with 0."""
        prepared(s)
        slow_package(s)
        layout = Layout(s)
        two_runs_at_once(s, lambda log: run_silent(s, "/S", "--log", log, wait=False))
        check_installed(s, layout)

    def scenario_silent_beside_interactive(s):
        """/S while the interactive installer of the product is open: no hand-over (the
        interactive one stays as it is and the unattended one does not end with 0 at once); it
        waits, and installs once the interactive one is gone."""
        prepared(s)
        layout = Layout(s)
        interactive = s.start_installer()
        window = s.wait_window(interactive)
        log = os.path.join(s.root, "beside.log")
        watch = DisplayWatch(s)
        unattended = run_silent(s, "/S", "--log", log, wait=False)
        wait_until(lambda: os.path.isfile(log) and "another installation" in read_log(log), 30,
                   "the unattended run to notice the interactive one")
        time.sleep(1)
        check(unattended.poll() is None, f"/S ended with {unattended.returncode} at once")
        check(interactive.poll() is None and window in s.windows(interactive.pid),
              "the interactive installer was disturbed")
        check(not s.requests(), f"/S downloaded while the other ran: {s.requests()}")
        interactive.terminate()
        interactive.wait(timeout=30)
        code = unattended.wait(timeout=RUN_TIMEOUT)
        check_no_window(watch, "/S beside the interactive installer", ("MapNotify",))
        check(code == 0, f"/S ended with exit code {code}")
        check_installed(s, layout)

    scenarios.update({
        "silent_beside_interactive": scenario_silent_beside_interactive,
        "silent_install": scenario_silent_install,
        "silent_dir": scenario_silent_dir,
        "silent_not_found": scenario_silent_not_found,
        "silent_refusals": scenario_silent_refusals,
        "silent_twice": scenario_silent_twice,
    })
