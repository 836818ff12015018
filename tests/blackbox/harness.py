"""Runs the real installer binary the way a user meets it, for the black-box tests and the demo.

A Session owns everything one run needs and takes all of it down again on every way out
(normal end, failure, SIGTERM from CTest's timeout): a private Xvfb display, a package server
on 127.0.0.1, a copy of the installer's runnable directory with its own settings.ini, a
temporary HOME with its XDG folders and its own temporary directory, and every process started
for the run, including the product the installer launches, which leaves the installer's session.

When the tests run as root, the installer runs as the unprivileged user nobody (uid 65534),
because that is who normally installs this way (into ~/.local) and because a root installer
would write into the machine's own /opt, /usr/local and /etc/xdg.

Input reaches the installer through XTEST events from xdotool, so Qt sees what it sees from a
real keyboard and mouse. The window kit draws its own frame and there is no window manager, so
the window sits at the display's origin.

Stdlib only.
"""

import ctypes
import importlib.machinery
import importlib.util
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "demo"))

import package  # noqa: E402  (the demo's packaging, one folder up)

NOBODY = 65534
WINDOW_TIMEOUT = 30.0


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in each child before it starts: should the harness itself be killed outright
    (CTest's timeout does that), the child is killed with it instead of lingering."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Failure(Exception):
    """A check of a scenario failed."""


class Skip(Exception):
    """The machine cannot run this scenario (for example: mounting is not allowed)."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it gives a true value; a Failure naming what after timeout.
    The timeout only bounds a hung run: it is never the thing under test."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def load_script(name):
    """One of the project's scripts/ (Python without a .py name) as a module, so that tests and
    benchmarks use its functions instead of copies of them."""
    path = os.path.join(SOURCE_ROOT, "scripts", name)
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    loader.exec_module(module)
    return module


def run_scenario(label, session, scenario, shots):
    """Runs scenario(s) in the session and says how it went, as CTest reads it: returns the
    exit status, 0 passed, 1 failed, 77 skipped."""
    try:
        with session as s:
            try:
                scenario(s)
            except Failure:
                s.print_logs()
                raise
    except Skip as skip:
        print(f"SKIP {label}: {skip}")
        return 77
    except Failure as failure:
        print(f"FAIL {label}: {failure}")
        print(f"screenshots: {shots}")
        return 1
    print(f"PASS {label} (screenshots: {shots})")
    return 0


def check_handed_over(newcomer, running, newcomer_name="the second start",
                      running_name="the first installer"):
    """A later start hands over to the running installer: it ends with exit code 0, and the
    running one stays."""
    try:
        code = newcomer.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure(f"{newcomer_name} did not end")
    check(code == 0, f"{newcomer_name} ended with exit code {code}")
    check(running.poll() is None, f"{running_name} ended")


def xvfb_server(size, spawn=subprocess.Popen, drop=lambda proc: None):
    """An Xvfb server of the size (WIDTHxHEIGHT) on a display of a random high number, as
    (process, display): servers that pick the lowest free number (as xvfb-run -a and Xvfb
    -displayfd do) are run by other tests at the same time, and two servers racing for one
    number can take each other's socket. spawn starts it; drop is told of a server that did
    not come up and has ended."""
    rng = random.Random()
    for _attempt in range(20):
        number = rng.randrange(1000, 30000)
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        read_end, write_end = os.pipe()
        proc = spawn(["Xvfb", f":{number}", "-displayfd", str(write_end), "-nolisten", "tcp",
                      "-noreset", "-screen", "0", f"{size}x24", "-nocursor"],
                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        # The number comes back once the server accepts clients.
        with os.fdopen(read_end, "rb") as pipe:
            ready = pipe.readline().strip()
        if ready == str(number).encode():
            return proc, f":{number}"
        proc.wait()
        drop(proc)
    raise Failure("no Xvfb display could be started")


def accept_and_install(s, window, open_agreement=False):
    """On the start page: "I agree" (the first control that takes the focus), optionally the
    agreement link beside it, then "Install now" (the control before it)."""
    s.settle()
    s.screenshot(window, "start")
    s.keys(window, "space")
    if open_agreement:
        s.keys(window, "Tab", "space")
        wait_until(lambda: s.settings["userProtocolUrl"] in s.browser_requests(), 20,
                   "the agreement page in the browser")
        s.keys(window, "shift+Tab")
    s.settle()
    s.screenshot(window, "agreed")
    s.keys(window, "shift+Tab", "space")


def open_advanced(s, window, height=402):
    """On a fresh start page: "I agree" (which keeps the focus), then "Advanced" two controls
    on, and the window grown to the advanced options' height. At a fractional scale the
    window's device pixels are the logical height scaled and rounded by the toolkit, up as
    well as down (402 at 1.25 is 503, not round()'s 502): any height within a pixel of it is
    the grown window, which is still far from the start page's."""
    s.keys(window, "space", "Tab", "Tab", "space")
    wait_until(lambda: abs(s.geometry(window)["HEIGHT"] - height) <= 1, 20,
               "the advanced options")


def dismiss_box_and_open_support(s, proc, box, window, showing):
    """Return closes the message box; on the failure page the keyboard is on "Try again",
    and Tab and Return press Support beside it, which opens supportUrl in the browser, and the
    installer stays. showing() lists the windows on screen."""
    s.settle()
    s.screenshot(box, "message")
    s.keys(box, "Return")
    wait_until(lambda: box not in showing(), 20, "the message box to close")
    s.settle()
    s.screenshot(window, "failure")
    support = s.settings["supportUrl"]
    s.keys(window, "Tab", "Return")
    wait_until(lambda: support in s.browser_requests(), WINDOW_TIMEOUT,
               "the support page in the browser")
    check(proc.poll() is None, "the Support button closed the installer")


class Session:
    def __init__(self, name, app_dir, program, shots_dir=None, drop_root=True, real_home=False):
        self.name = name
        self.app_source = app_dir
        self.program = program
        self.procs = []
        self.mounts = []
        self.shot_count = 0
        self.bus_address = None
        self.root = tempfile.mkdtemp(prefix=f"blackbox-{name}-")
        os.chmod(self.root, 0o755)
        self.uid = NOBODY if drop_root and os.geteuid() == 0 else None
        self.shots_dir = shots_dir or os.path.join(self.root, "shots")
        os.makedirs(self.shots_dir, exist_ok=True)
        for old in os.listdir(self.shots_dir):
            if old.endswith(".png"):
                os.remove(os.path.join(self.shots_dir, old))
        self.real_home = real_home
        self.home = os.path.expanduser("~") if real_home else os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.serve_root = os.path.join(self.root, "serve")
        self.app = os.path.join(self.root, "app")
        self.launch_marker = os.path.join(self.root, "launched.txt")
        self.browser_marker = os.path.join(self.root, "browser.txt")
        self.request_log = os.path.join(self.root, "requests.log")
        self.display = None
        self._root_window = None
        self.extra_env = {}
        self.base_url = None
        self.installer = None
        self._old_term = None

    # -- set-up ---------------------------------------------------------------------------

    def __enter__(self):
        self._old_term = signal.signal(signal.SIGTERM, self._terminated)
        if not self.real_home:
            for sub in (".config", ".local/share", ".cache", "runtime", "Desktop"):
                os.makedirs(os.path.join(self.home, sub), exist_ok=True)
            os.chmod(os.path.join(self.home, "runtime"), 0o700)
        os.makedirs(self.tmp, exist_ok=True)
        self._private_tmp()
        os.makedirs(self.serve_root, exist_ok=True)
        shutil.copytree(self.app_source, self.app, symlinks=True)
        self._write_browser()
        self._own()
        return self

    def __exit__(self, *exc):
        self.close()
        signal.signal(signal.SIGTERM, self._old_term or signal.SIG_DFL)
        return False

    def _terminated(self, *_):
        self.close()
        sys.exit(143)

    def _private_tmp(self):
        """Gives the run's temporary directory a file system of its own where that is allowed.
        The single-instance guard keys its shared memory by the inode of a file in the
        temporary directory; on a shared file system an inode freed by another test, whose
        killed installer left a block of another user behind, can come back and make the
        installer refuse to start. A fresh tmpfs has a device of its own, hence keys of its
        own."""
        if os.geteuid() != 0 or self.real_home:
            return
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m,mode=0755",
                                 "tmpfs", self.tmp], capture_output=True)
        if result.returncode == 0:
            self.mounts.append(self.tmp)

    def _own(self):
        """Hands the user's folders to the user the installer runs as."""
        if self.uid is None:
            return
        os.chown(self.root, self.uid, self.uid)
        for top in (self.home, self.tmp, self.app):
            self.own_tree(top)

    def own_tree(self, top):
        """Hands a folder and everything in it to the user the installer runs as."""
        if self.uid is None:
            return
        for base, dirs, files in os.walk(top):
            os.chown(base, self.uid, self.uid)
            for name in dirs + files:
                os.lchown(os.path.join(base, name), self.uid, self.uid)

    def _write_browser(self):
        """A stand-in web browser: xdg-open falls back to $BROWSER without a desktop, and the
        stand-in notes the address it was asked to show."""
        self.browser = os.path.join(self.root, "browser")
        with open(self.browser, "w", encoding="utf-8") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.browser_marker}"\n')
        os.chmod(self.browser, 0o755)

    def env(self, language="en"):
        """The installer's environment; language "en" or "zh", or "C" for the C locale
        (LANG=C.UTF-8 and no LANGUAGE, as in many containers and minimal systems)."""
        locale = {"en": "en_US.UTF-8", "zh": "zh_CN.UTF-8", "C": "C.UTF-8"}[language]
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "TMPDIR": self.tmp,
            "LANG": locale,
            "LANGUAGE": locale.split(".")[0],
            "BROWSER": self.browser,
            "DEMO_LAUNCH_MARKER": self.launch_marker,
            "QT_QPA_PLATFORM": "xcb",
            # No session bus unless the run starts its own (start_accessibility_bus): without
            # an address, D-Bus would launch a bus daemon for the display on first use, which
            # outlives the run (and keeps a trace of it alive). libdbus knows no such address
            # type and gives up at once.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }
        if language == "C":
            del env["LANGUAGE"]
        if self.display:
            env["DISPLAY"] = self.display
        env.update(self.extra_env)
        if not self.real_home:
            env.update({
                "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            })
        else:
            for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                        "XDG_RUNTIME_DIR", "USER", "LOGNAME"):
                if key in os.environ:
                    env[key] = os.environ[key]
        return env

    def spawn(self, argv, as_user=True, **kwargs):
        """Starts a process in a session of its own, so that it and its children can be
        ended together."""
        user = self.uid if as_user else None
        proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_die_with_parent,
                                user=user, group=user,
                                extra_groups=[] if user is not None else None, **kwargs)
        self.procs.append(proc)
        return proc

    def run_as_user(self, argv, language="en", **kwargs):
        user = self.uid
        return subprocess.run(argv, env=self.env(language), user=user, group=user,
                              extra_groups=[] if user is not None else None,
                              capture_output=True, text=True, timeout=60, **kwargs)

    def set_scale(self, scale):
        """Sets the display's scale as desktops do, through Xft.dpi in the server's resource
        database, which the installer reads at start-up."""
        subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {round(96 * scale)}\n",
                       env=self.env(), text=True, check=True, capture_output=True)

    def start_xvfb(self, size="1024x768"):
        def spawn(argv, **kwargs):
            return self.spawn(argv, as_user=False, **kwargs)

        def drop(proc):
            self.procs.remove(proc)
        proc, self.display = xvfb_server(size, spawn, drop)
        return proc

    def start_accessibility_bus(self):
        """A private session bus for the run, as a desktop session has one: the toolkit finds
        the accessibility bus through it (started on demand by the bus itself) and offers its
        tree there, and the reading client asks the same bus. Runs as the installer's user,
        since a session bus admits its own user only."""
        # On a socket in the run's folder, so that the services the bus starts for the run
        # (the accessibility bus and its daemon) can be told by their address and ended with it.
        self.bus_address = f"unix:path={os.path.join(self.root, 'session-bus')}"
        proc = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                           f"--address={self.bus_address}"],
                          env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = proc.stdout.readline().decode().strip()
        check(address, "the session bus did not start")
        self.extra_env.update({"DBUS_SESSION_BUS_ADDRESS": address,
                               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        return proc

    def accessible_tree(self, pid, timeout=30):
        """The showing objects of the process's windows as a screen reader reads them over
        AT-SPI (tests/blackbox/atspitree.py), each a dict of role, name, description, states,
        value and editable."""
        client = os.path.join(HERE, "atspitree.py")
        result = self.run_as_user(["/usr/bin/python3", client, str(pid), str(timeout)])
        check(result.returncode == 0,
              f"the accessibility tree could not be read: {result.stderr.strip()}")
        return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]

    def listen_accessible(self, pid):
        """Starts a listener for what the process announces over AT-SPI (changes of names,
        descriptions and values); returns a function that ends it and gives its events."""
        client = os.path.join(HERE, "atspitree.py")
        path = os.path.join(self.root, f"events-{pid}.jsonl")
        out = open(path, "w", encoding="utf-8")
        proc = self.spawn(["/usr/bin/python3", client, "--events", str(pid)], env=self.env(),
                          stdout=out, stderr=subprocess.DEVNULL)
        out.close()

        def read():
            with open(path, encoding="utf-8") as src:
                return [json.loads(line) for line in src if line.strip()]
        wait_until(lambda: proc.poll() is not None or read(), 30, "the AT-SPI listener")
        check(proc.poll() is None, "the AT-SPI listener ended at once")

        def stop():
            proc.terminate()
            proc.wait(timeout=30)
            return [e for e in read() if e["event"] != "listening"]
        return stop

    def start_server(self, fail=0, tls=None, rate=0, gate=False):
        """The package server; with gate, close_gate() holds the package half-way until
        open_gate()."""
        port_file = os.path.join(self.root, "port")
        argv = [sys.executable, os.path.join(SOURCE_ROOT, "demo", "serve.py"), self.serve_root,
                "--port-file", port_file, "--log", self.request_log]
        if fail:
            argv += ["--fail", str(fail)]
        if rate:
            argv += ["--rate", str(rate)]
        if gate:
            argv += ["--gate", self.gate_file]
        if tls:
            argv += ["--cert", tls[0], "--key", tls[1]]
        proc = self.spawn(argv, as_user=False, stdout=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(port_file) or proc.poll() is not None, 20,
                   "the package server's port")
        check(proc.poll() is None, "the package server did not start")
        with open(port_file, encoding="utf-8") as src:
            port = int(src.read())
        self.base_url = f"{'https' if tls else 'http'}://127.0.0.1:{port}"
        return proc

    @property
    def gate_file(self):
        return os.path.join(self.root, "gate")

    def close_gate(self):
        """The next package download stops half-way (trickling) until open_gate()."""
        open(self.gate_file, "w").close()

    def open_gate(self):
        if os.path.exists(self.gate_file):
            os.remove(self.gate_file)

    def make_package(self, product=None, settings_override=None, language="en", **extra):
        """Packs the demo product, places it on the server and writes settings.ini."""
        # The start page looks for a running copy of the program on the whole machine, so
        # scenarios running side by side each give theirs a name of its own.
        own = {"programName": f"demo-{self.name}".replace("_", "-")}
        self.product = {**package.DEFAULT_PRODUCT, **own, **(product or {})}
        work = os.path.join(self.root, "package")
        zip_path, total, digest = package.build_package(work, self.program, self.product,
                                                        language, **extra)
        self.publish(os.path.join(work, "stage"), zip_path, total, digest, settings_override)
        return self.settings

    def publish(self, stage, zip_path, total, digest, settings_override=None):
        """Serves the package under packages/ beside the pages and writes its settings.ini;
        returns the served copy."""
        served = os.path.join(self.serve_root, "packages", os.path.basename(zip_path))
        os.makedirs(os.path.dirname(served), exist_ok=True)
        shutil.copyfile(zip_path, served)
        package.copy_pages(self.serve_root)
        self.stage = stage
        self.bytes_total = total
        self.settings = dict(package.settings_for(self.product, self.base_url, zip_path, total,
                                                  digest))
        self.write_settings(**(settings_override or {}))
        return served

    def write_settings(self, app=None, **changes):
        """settings.ini from self.settings with the changes; a value of None is left out."""
        self.settings.update(changes)
        package.write_ini(os.path.join(app or self.app, "settings.ini"),
                          [(k, v) for k, v in self.settings.items() if v is not None])
        self._own()

    # -- the installer --------------------------------------------------------------------

    def start_installer(self, language="en"):
        log = open(os.path.join(self.root, f"installer-{len(self.procs)}.log"), "wb")
        proc = self.spawn([os.path.join(self.app, "installer")], env=self.env(language),
                          cwd=self.app, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.installer = proc
        return proc

    def search_windows(self, *criteria):
        """The visible windows on the run's own display that xdotool finds with criteria."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", *criteria],
                             env=self.env(), capture_output=True, text=True)
        # xdotool lists the root window too once it matches nothing better.
        return [int(w) for w in out.stdout.split() if int(w) != self.root_window()]

    def windows(self, pid):
        return self.search_windows("--pid", str(pid), "")

    def visible_windows(self):
        """Every visible top-level window on the run's own display but the root."""
        return self.search_windows("--name", "")

    def windows_named(self, name):
        return self.search_windows("--name", f"^{name}$")

    def root_window(self):
        if self._root_window is None:
            out = subprocess.run(["xwininfo", "-root"], env=self.env(), capture_output=True,
                                 text=True, check=True)
            self._root_window = int(out.stdout.split("Window id:")[1].split()[0], 16)
        return self._root_window

    def window_name(self, window):
        out = subprocess.run(["xdotool", "getwindowname", str(window)], env=self.env(),
                             capture_output=True, text=True)
        return out.stdout.strip()

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                             env=self.env(), capture_output=True, text=True)
        values = dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)
        check(all(k in values for k in ("X", "Y", "WIDTH", "HEIGHT")),
              f"no geometry for window {window} (gone?): {out.stderr.strip()}")
        return {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}

    def wait_window(self, proc, name=None, timeout=WINDOW_TIMEOUT):
        """The process's one visible window (with that name, when given)."""
        def found():
            check(proc.poll() is None,
                  f"the installer ended (exit {proc.returncode}) before its window showed")
            for window in self.windows(proc.pid):
                if name is None or self.window_name(window) == name:
                    return window
            return None
        return wait_until(found, timeout, f"a window named {name!r}" if name else "a window")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env(), check=True,
                       capture_output=True)

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)

    def click(self, window, x, y):
        geometry = self.geometry(window)
        self.xdotool("mousemove", "--sync", geometry["X"] + x, geometry["Y"] + y)
        self.xdotool("click", 1)

    def pixel(self, x, y):
        """The colour the screen shows at (x, y), as (red, green, blue): what a user sees,
        composited where a compositor runs."""
        result = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}",
                                 "+repage", "-depth", "8", "txt:-"],
                                env=self.env(), capture_output=True, text=True)
        check(result.returncode == 0, f"the screen could not be read: {result.stderr.strip()}")
        found = re.search(r"#([0-9A-Fa-f]{6})", result.stdout)
        check(found, f"no colour in {result.stdout!r}")
        value = found.group(1)
        return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))

    def compositor_running(self):
        """Whether a compositing manager owns the display's selection _NET_WM_CM_S0."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        check(display, f"cannot open the display {self.display}")
        try:
            return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
        finally:
            x11.XCloseDisplay(display)

    def start_compositor(self):
        """xcompmgr on the run's display, once it has taken the compositing selection."""
        proc = self.spawn(["xcompmgr"], as_user=False, env=self.env(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        wait_until(lambda: self.compositor_running() or proc.poll() is not None, 20,
                   "the compositing manager")
        check(proc.poll() is None, "xcompmgr did not start")
        return proc

    def settle(self):
        """Lets the installer paint what the last event changed before a screenshot."""
        time.sleep(0.4)

    def screenshot(self, window, label):
        self.shot_count += 1
        path = os.path.join(self.shots_dir, f"{self.shot_count:02d}-{label}.png")
        subprocess.run(["import", "-window", str(window), path], env=self.env(),
                       capture_output=True)
        return path

    def click_action_button(self, window, effect, what):
        """Clicks the result page's one button (centred, near the bottom; its height comes
        from the style sheet) from the bottom up until effect() holds."""
        geometry = self.geometry(window)
        x = geometry["WIDTH"] // 2
        for offset in range(56, 130, 6):
            if window not in self.visible_windows():
                # An earlier click closed the window: it hit the button, and a loaded
                # machine takes longer to finish what the button started.
                return wait_until(effect, WINDOW_TIMEOUT, what)
            try:
                self.click(window, x, geometry["HEIGHT"] - offset)
                return wait_until(effect, 1.5, what)
            except Failure:
                continue
        raise Failure(f"no click on the result page's button gave {what}")

    def browser_requests(self):
        if not os.path.exists(self.browser_marker):
            return []
        with open(self.browser_marker, encoding="utf-8") as src:
            return src.read().split()

    def launches(self):
        if not os.path.exists(self.launch_marker):
            return []
        with open(self.launch_marker, encoding="utf-8") as src:
            return [line for line in src.read().splitlines() if line]

    def requests(self):
        if not os.path.exists(self.request_log):
            return []
        with open(self.request_log, encoding="utf-8") as src:
            return src.read().splitlines()

    # -- folders --------------------------------------------------------------------------

    def mount_tmpfs(self, path, size):
        if os.geteuid() != 0:
            raise Skip("mounting a small tmpfs needs root")
        os.makedirs(path, exist_ok=True)
        owner = f",uid={self.uid},gid={self.uid}" if self.uid is not None else ""
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755{owner}",
                                 "tmpfs", path], capture_output=True, text=True)
        if result.returncode != 0:
            raise Skip(f"mounting a tmpfs is not allowed here: {result.stderr.strip()}")
        self.mounts.append(path)

    def print_logs(self):
        for name in sorted(os.listdir(self.root)):
            if name.startswith("installer-") and name.endswith(".log"):
                with open(os.path.join(self.root, name), encoding="utf-8",
                          errors="replace") as src:
                    lines = src.read().splitlines()[-30:]
                print(f"--- {name} (last lines)")
                print("\n".join(lines))

    # -- clean-up -------------------------------------------------------------------------

    def _strays(self):
        """Processes started from this run's folders that left our sessions (the launched
        product, started detached)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                continue
            mine = exe.startswith(self.root + "/")
            # A private HOME's products are this run's too; a real one's are the user's.
            if not self.real_home:
                mine = mine or exe.startswith(self.home + "/.local/opt/")
            if not mine and self.bus_address:
                mine = self._uses_bus(entry)
            if mine:
                found.append(int(entry))
        return found

    def _uses_bus(self, pid):
        """Whether a process was started by this run's session bus (it carries the bus's
        address): the accessibility bus launcher and its own bus daemon leave the session the
        bus runs in."""
        try:
            with open(f"/proc/{pid}/environ", "rb") as src:
                variables = src.read().split(b"\0")
        except OSError:
            return False
        address = self.bus_address.encode()
        return any(v in (b"DBUS_SESSION_BUS_ADDRESS=" + address,
                         b"DBUS_STARTER_ADDRESS=" + address) for v in variables)

    def _remove_segments(self):
        """Removes the single-instance guard's shared-memory blocks (and their locks) that this
        run's installers created. A killed process leaves its block behind, and the key of a block comes from
        the inode of a file in the temporary directory: once this run's files are gone, the
        inode can come back for another test's installer, which would then meet a stale block
        of another user and fail to start."""
        installers = {p.pid for p in self.procs if p.args[0].endswith("/installer")}
        out = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) >= 3 and fields[0].isdigit() and fields[2].isdigit() \
                    and int(fields[2]) in installers:
                subprocess.run(["ipcrm", "-m", fields[0]], capture_output=True)
        # The lock beside each block, known by the last process that used it.
        owner = "nobody" if self.uid == NOBODY else "root"
        out = subprocess.run(["ipcs", "-s"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) < 3 or not fields[1].isdigit() or fields[2] != owner:
                continue
            info = subprocess.run(["ipcs", "-s", "-i", fields[1]], capture_output=True,
                                  text=True).stdout.split("pid")[-1].split()
            if len(info) >= 5 and info[4].isdigit() and int(info[4]) in installers:
                subprocess.run(["ipcrm", "-s", fields[1]], capture_output=True)

    def close(self):
        for pid in self._strays():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        # The display goes last, so that no client dies of a lost display mid-check. Xvfb is
        # asked to end rather than killed: a killed server leaves its lock file behind, and two
        # servers starting at once can both take over a stale lock and the same display.
        for proc in sorted(self.procs, key=lambda p: p.args[0] == "Xvfb"):
            graceful = proc.args[0] == "Xvfb"
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM if graceful else signal.SIGKILL)
                except OSError:
                    pass
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self._remove_segments()
        self.procs = []
        for path in reversed(self.mounts):
            if subprocess.run(["umount", path], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", path], capture_output=True)
        self.mounts = []
        if not os.environ.get("BLACKBOX_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
