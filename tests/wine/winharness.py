"""Runs the Windows build of the installer under Wine the way a Windows user meets it.

A WineSession is the Linux black-box Session (private Xvfb display, package server on
127.0.0.1, XTEST input, clean-up on every way out) with a Wine prefix of its own in place of
the temporary HOME: copied from a template prefix that is made once per build folder (a new
prefix takes wineboot about ten seconds), with Windows 10 as the reported version, the shell
folders (Desktop, Documents, ...) as plain folders inside the prefix instead of links to the
Linux HOME, and winemenubuilder disabled, so that nothing the installer writes reaches the Linux
desktop. Each prefix has its own wineserver, hence its own registry and its own process list.

Programs run natively: Python drives `wine`, never the other way round (Wine runs any Linux
program it is given and reports 0).

Stdlib only.
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "blackbox"))

from harness import (Failure, Session, Skip, accept_and_install, check,  # noqa: E402,F401
                     check_handed_over, dismiss_box_and_open_support, open_advanced, package,
                     run_scenario, wait_until, xvfb_server)

WINE_ENV = {
    "WINEDEBUG": "-all",
    "WINEARCH": "win64",
    # No menu entries in the Linux user's folders; no prompts to install .NET or a browser.
    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d",
}
OEM_CODE_PAGES = {"en": "utf-8", "zh": "gbk"}
DEFAULT_VALUE_NAMES = ("(Default)", "(默认)")
SHELL_FOLDERS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos")
# The demo program is linked statically like the installer: it needs no DLL beside it.
PROBE_SOURCES = ("tests/wine/winprobe.cpp", "platform/win32/shelllink.cpp")


def how_to_build(win_build):
    return (f"no Windows build in {win_build}: build it with scripts/windows-build "
            f"(or: cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=<toolchain>/mingw-w64-x86_64.cmake"
            f" && cmake --build build-win, then deploy the DLLs beside installer.exe)")


def wine_version():
    out = subprocess.run(["wine", "--version"], capture_output=True, text=True)
    return out.stdout.strip()


def wineserver():
    return shutil.which("wineserver") or "/usr/lib/wine/wineserver"


class Cache:
    """What every scenario of a build folder shares: the template prefix and the probe
    program. The first scenario to need one makes it under a lock; the others wait."""

    def __init__(self, work):
        self.work = work
        os.makedirs(work, exist_ok=True)
        self.template = os.path.join(work, "template")
        self.probe = os.path.join(work, "winprobe.exe")

    def _locked(self, name, ready, make):
        with open(os.path.join(self.work, f".{name}.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not ready():
                make()

    def ensure(self, display_env):
        self._locked("probe", self._probe_ready, self._make_probe)
        self.ensure_template(display_env)

    def ensure_template(self, display_env):
        """The template prefix (booted, claiming Windows 10) for this Wine version."""
        self._locked("template", self._template_ready, lambda: self._make_template(display_env))

    def _probe_ready(self):
        if not os.path.exists(self.probe):
            return False
        built = os.path.getmtime(self.probe)
        return all(os.path.getmtime(os.path.join(SOURCE_ROOT, s)) < built for s in PROBE_SOURCES)

    def _make_probe(self):
        compiler = shutil.which("x86_64-w64-mingw32-g++-posix") or shutil.which(
            "x86_64-w64-mingw32-g++")
        if not compiler:
            raise Skip("no MinGW compiler (Debian: g++-mingw-w64-x86-64-posix)")
        result = subprocess.run(
            [compiler, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Werror", "-DUNICODE",
             "-D_UNICODE", "-municode", f"-I{SOURCE_ROOT}",
             *[os.path.join(SOURCE_ROOT, s) for s in PROBE_SOURCES],
             "-o", self.probe + ".new", "-static", "-lole32", "-luuid", "-lshell32",
             "-lcrypt32", "-lgdi32"], capture_output=True, text=True)
        check(result.returncode == 0, f"winprobe did not build:\n{result.stderr}")
        os.replace(self.probe + ".new", self.probe)

    def _stamp(self):
        return os.path.join(self.template, "wine-version")

    def _template_ready(self):
        try:
            with open(self._stamp(), encoding="utf-8") as src:
                return src.read() == wine_version()
        except OSError:
            return False

    def _make_template(self, display_env):
        shutil.rmtree(self.template, ignore_errors=True)
        building = self.template + ".new"
        shutil.rmtree(building, ignore_errors=True)
        prefix = os.path.join(building, "prefix")
        home = os.path.join(building, "home")
        os.makedirs(prefix)
        os.makedirs(home)
        env = {**display_env, **WINE_ENV, "WINEPREFIX": prefix, "HOME": home,
               "LANG": "C.UTF-8"}
        try:
            for argv in (["wine", "wineboot", "-i"], ["wine", "winecfg", "-v", "win10"]):
                result = subprocess.run(argv, env=env, capture_output=True, text=True,
                                        timeout=300)
                check(result.returncode == 0, f"{' '.join(argv)} failed: {result.stderr[-2000:]}")
        finally:
            subprocess.run([wineserver(), "-k"], env=env, capture_output=True)
            subprocess.run([wineserver(), "-w"], env=env, capture_output=True)
        users = os.path.join(prefix, "drive_c", "users")
        for user in os.listdir(users):
            for name in SHELL_FOLDERS:
                path = os.path.join(users, user, name)
                if os.path.islink(path):
                    os.remove(path)
                    os.makedirs(path)
        with open(os.path.join(building, "wine-version"), "w", encoding="utf-8") as out:
            out.write(wine_version())
        os.rename(building, self.template)


class WineSession(Session):
    def __init__(self, name, win_build, work, shots_dir=None):
        self.win_build = win_build
        installer_dir = os.path.join(win_build, "installer")
        super().__init__(name, installer_dir, os.path.join(win_build, "demo", "demo.exe"),
                         shots_dir=shots_dir, drop_root=False)
        self.cache = Cache(work)
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        self.language = "en"

    def _missing(self):
        """Why this machine cannot run the scenarios, or None."""
        if not os.path.isfile(os.path.join(self.app_source, "installer.exe")):
            return how_to_build(self.win_build)
        for path in (self.program, os.path.join(self.win_build, "demo", "uninst.exe")):
            if not os.path.isfile(path):
                return (f"{path} is missing: cmake --build {self.win_build} "
                        "--target demo_product demo_uninst")
        for tool in ("wine", "Xvfb", "xdotool"):
            if not shutil.which(tool):
                return f"{tool} is missing (scripts/deps installs it)"
        return None

    def __enter__(self):
        missing = self._missing()
        if missing:
            # No __exit__ follows a failed __enter__: the run's folder goes here.
            shutil.rmtree(self.root, ignore_errors=True)
            raise Skip(missing)
        # The shared-memory blocks and the Linux folders of the base class are not needed;
        # its display, server and process handling are.
        self._old_term = signal.signal(signal.SIGTERM, self._terminated)
        os.makedirs(self.tmp, exist_ok=True)
        os.makedirs(self.serve_root, exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        shutil.copytree(self.app_source, self.app, symlinks=True)
        self._write_browser()
        return self

    def prepare(self, own_display=True):
        """The display first (the template is made on it too), then the prefix. Without a
        display of its own the session uses the one in self.display."""
        if own_display:
            self.start_xvfb()
        self.cache.ensure({"DISPLAY": self.display, "PATH": os.environ.get("PATH", "")})
        shutil.copytree(os.path.join(self.cache.template, "prefix"), self.prefix, symlinks=True)
        self.user = os.listdir(os.path.join(self.prefix, "drive_c", "users"))
        self.user = [u for u in self.user if u != "Public"][0]
        self.profile = os.path.join(self.prefix, "drive_c", "users", self.user)
        # One server for the whole run: one that quits between two programs races the start
        # of the next one.
        self.spawn([wineserver(), "-f", "-p"], env=self.env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

    # -- paths ----------------------------------------------------------------------------

    def windows_path(self, path):
        """The Windows name of a Linux path: C: inside the prefix, Z: for the rest."""
        drive_c = os.path.join(self.prefix, "drive_c")
        if path == drive_c or path.startswith(drive_c + "/"):
            return "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\").lstrip(".")
        return "Z:" + path.replace("/", "\\")

    def unix_path(self, path):
        """The Linux name of a Windows path in this prefix (C: or Z:)."""
        drive, rest = path[0].upper(), path[2:].replace("\\", "/").lstrip("/")
        if drive == "Z":
            return "/" + rest
        check(drive == "C", f"a path on drive {drive}: {path}")
        return os.path.join(self.prefix, "drive_c", rest)

    # -- processes ------------------------------------------------------------------------

    def env(self, language=None):
        language = language or self.language
        locale = {"en": "C.UTF-8", "zh": "zh_CN.UTF-8"}[language]
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "TMPDIR": self.tmp,
            "LANG": locale,
            "LC_ALL": locale,
            "WINEPREFIX": self.prefix,
            "DEMO_LAUNCH_MARKER": self.windows_path(self.launch_marker),
            # Wine hands web pages to xdg-open, which falls back to $BROWSER without a desktop.
            "BROWSER": self.browser,
            # No session bus: D-Bus would otherwise launch one for the display on first use,
            # and it would outlive the run.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            **WINE_ENV,
        }
        if language == "zh":
            env["LANGUAGE"] = "zh_CN"
        if self.display:
            env["DISPLAY"] = self.display
        env.update(self.extra_env)
        return env

    def wine(self, *argv, language=None, timeout=120, check_status=True, encoding="utf-8"):
        """Runs a Windows program to its end; its output as text. The output goes through
        files, not pipes: a program that the one run starts (the shell's handler, the
        uninstaller's clean-up) inherits the handles and would hold a pipe open."""
        with tempfile.TemporaryFile(dir=self.root) as out, \
                tempfile.TemporaryFile(dir=self.root) as err:
            try:
                code = subprocess.run(["wine", *argv], env=self.env(language), stdout=out,
                                      stderr=err, stdin=subprocess.DEVNULL, timeout=timeout,
                                      cwd=self.root).returncode
            except subprocess.TimeoutExpired:
                raise Failure(f"wine {' '.join(argv)} did not end in {timeout} s")
            out.seek(0)
            err.seek(0)
            text = out.read().decode(encoding, errors="replace").replace("\r\n", "\n")
            errors = err.read().decode("utf-8", errors="replace")
        self.last_wine_errors = errors
        if check_status:
            check(code == 0, f"wine {' '.join(argv)} ended with {code}: {errors[-1500:]}")
        return code, text

    def probe(self, *argv):
        return self.wine(self.cache.probe, *argv)[1]

    def folder(self, name):
        return self.unix_path(self.probe("folder", name).strip())

    def start_installer(self, language=None):
        log = open(os.path.join(self.root, f"installer-{len(self.procs)}.log"), "wb")
        proc = self.spawn(["wine", os.path.join(self.app, "installer.exe")],
                          env=self.env(language), cwd=self.app, stdout=log,
                          stderr=subprocess.STDOUT)
        log.close()
        self.installer = proc
        return proc

    def mapped_dlls(self, proc):
        """The DLLs (lower-case file names) a Windows process started by spawn() has mapped:
        Wine runs it in the process of the wine command, and maps native and builtin DLLs
        from their files, so the process's own memory map names them."""
        with open(f"/proc/{proc.pid}/maps") as maps:
            return {os.path.basename(line.split(None, 5)[-1].strip()).lower()
                    for line in maps if line.rstrip().lower().endswith(".dll")}

    def wait_named(self, name, timeout=60.0, alive=None):
        def found():
            if alive is not None:
                check(alive.poll() is None,
                      f"the installer ended (exit {alive.returncode}) before {name!r} showed")
            for window in self.visible_windows():
                if self.window_name(window) == name:
                    return window
            return None
        return wait_until(found, timeout, f"a window named {name!r}")

    # -- the package ----------------------------------------------------------------------

    def make_package(self, product=None, settings_override=None, language="en", body=None,
                     tweak=None):
        """The demo product as a Windows package: demo.exe under programName, uninst.exe,
        product.ini and a read-me, served under packages/; tweak(stage) may change the staged
        tree before it is packed."""
        self.product = {**package.DEFAULT_PRODUCT, "programName": "Demo.exe", **(product or {})}
        work = os.path.join(self.root, "package")
        stage = os.path.join(work, "stage")
        shutil.rmtree(stage, ignore_errors=True)  # a second version is staged afresh
        package.stage_product(stage, self.program, self.product, language)
        os.remove(os.path.join(stage, "uninst"))
        shutil.copyfile(os.path.join(self.win_build, "demo", "uninst.exe"),
                        os.path.join(stage, "uninst.exe"))
        if tweak:
            tweak(stage)
        zip_path = os.path.join(work, "packages", f"{self.product['productName']}-package.zip")
        os.makedirs(os.path.dirname(zip_path), exist_ok=True)
        package.zip_tree(stage, zip_path)
        total, digest = package.tree_size(stage), package.sha256_of(zip_path)
        served = self.publish(stage, zip_path, total, digest, settings_override)
        if body is not None:
            with open(served, "wb") as out:
                out.write(body)
        self.product_text = self.product[f"productText.{language}"]
        return self.settings

    # -- the registry ---------------------------------------------------------------------

    def reg_query(self, key):
        """The values of one key as {name: (type, data)}; None when the key is missing.
        The default value is named "(Default)", as reg.exe names it in English.

        Wine's reg.exe writes to a file in the OEM code page of the locale (936 for Chinese)
        and names the default value in the user's language."""
        code, out = self.wine("reg", "query", key, check_status=False,
                              encoding=OEM_CODE_PAGES[self.language])
        if code != 0:
            # What reg.exe said, for a check that then finds no key.
            self.last_reg_failure = (f"reg query ended with {code}: "
                                     f"{(out + self.last_wine_errors).strip()[-300:]!r}")
            return None
        values = {}
        for line in out.splitlines():
            if not line.startswith("    "):
                continue
            parts = line[4:].split("    ", 2)
            if len(parts) >= 2:
                name = "(Default)" if parts[0] in DEFAULT_VALUE_NAMES else parts[0]
                values[name] = (parts[1], parts[2] if len(parts) == 3 else "")
        return values

    # -- clean-up -------------------------------------------------------------------------

    def _remove_segments(self):
        # Wine keeps its shared memory inside its own server; there is nothing of System V.
        pass

    def close(self):
        if os.path.isdir(self.prefix):
            subprocess.run([wineserver(), "-k"], env=self.env(), capture_output=True)
        super().close()
