#!/usr/bin/env python3
"""The Windows installer's window at every display scale, measured from the X side.

    winscale.py --app-dir BUILD-WIN/installer --work DIR [--shots DIR]

Runs installer.exe under Wine on a private Xvfb display, in a Wine prefix of this run (a copy
of the template prefix the Wine scenarios keep in DIR), once for each row of CASES: the Windows version the prefix claims and the LogPixels of the
user's desktop settings. The window must measure 524 x 308 times DPI / 96, whichever source the
DPI came from (Windows 7 mode has no per-monitor DPI and its display settings say 0). A
screenshot of every row goes to --shots. Exits 77 when there is no Windows build, saying how to
make one; any other failure is 1.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "win"))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from winbuild import skip_without_build  # noqa: E402
from winharness import WINE_ENV, Cache, Failure, wineserver, xvfb_server  # noqa: E402

# (Windows version of the prefix, LogPixels)
CASES = [
    ("win10", 96),
    ("win10", 120),
    ("win10", 144),
    ("win10", 192),
    ("win7", 96),
    ("win7", 144),
]
BASE = (524, 308)
TIMEOUT = 60


def fail(message):
    print("winscale: " + message, file=sys.stderr)
    sys.exit(1)


def run(env, *command, check=True):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=180)
    if check and result.returncode != 0:
        fail("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout))
    return result.stdout


def stop_wine(env):
    run(env, wineserver(), "-k", check=False)
    run(env, wineserver(), "-w", check=False)


# The major version number each Windows version of CASES writes into the prefix.
MAJOR_VERSIONS = {"win10": 10, "win7": 6}


def registry_dword(path, wanted_section, name):
    """A REG_DWORD value of a Wine registry file, None where the file does not hold it."""
    section = None
    try:
        with open(path, encoding="utf-8", errors="replace") as registry:
            for line in registry:
                line = line.strip()
                if line.startswith("["):
                    section = line[1:line.find("]")]
                elif section == wanted_section and line.startswith('"%s"=dword:' % name):
                    return int(line.split(":", 1)[1], 16)
    except (OSError, ValueError):
        pass
    return None


def saved_settings(env):
    """The Windows major version and the LogPixels that the prefix's registry files hold, as
    the next server start will read them."""
    prefix = env["WINEPREFIX"]
    return (registry_dword(os.path.join(prefix, "system.reg"),
                           r"Software\\Microsoft\\Windows NT\\CurrentVersion",
                           "CurrentMajorVersionNumber"),
            registry_dword(os.path.join(prefix, "user.reg"), r"Control Panel\\Desktop",
                           "LogPixels"))


def configure(env, probe, version, dpi):
    """Sets the prefix's Windows version and DPI and restarts Wine, which reads the DPI when its
    server starts, and leaves the new server running for the installer. On a loaded machine
    the stop can overtake the server's writing of the registry, or a program can meet the old
    server: the files are read back and a program asked what it sees, and it is all done again
    until both agree with the row."""
    for _ in range(3):
        run(env, "wine", "winecfg", "-v", version)
        run(env, "wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
            "/t", "REG_DWORD", "/d", str(dpi), "/f")
        stop_wine(env)
        saved = saved_settings(env)
        if saved != (MAJOR_VERSIONS[version], dpi):
            print("winscale: %s at %d DPI: the registry says %s; again" % (version, dpi, saved))
            continue
        # The probe starts the server that the installer will meet, and says what it read.
        seen = run(env, "wine", probe, "dpi", "system", check=False).strip()
        if seen == str(dpi):
            return
        print("winscale: %s at %d DPI: a program sees %s DPI; again" % (version, dpi, seen))
        stop_wine(env)
    fail("the prefix does not keep %s at %d DPI: its registry says (major version, DPI) %s,"
         " a program sees %s DPI" % (version, dpi, saved_settings(env),
                                     run(env, "wine", probe, "dpi", "system", check=False).strip()))


def visible_windows(env):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split()


def geometry(env, window):
    size = {}
    result = subprocess.run(["xwininfo", "-id", window], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    for line in result.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            size[key] = int(value)
    return size.get("Width"), size.get("Height")


def window_size(env, process, log):
    """The size of the installer's window once it has stayed the same for half a second."""
    deadline = time.monotonic() + TIMEOUT
    last = None
    while time.monotonic() < deadline:
        if process.poll() is not None:
            log.seek(0)
            fail("installer.exe ended with %d before it showed a window:\n%s"
                 % (process.returncode, log.read()))
        sizes = [geometry(env, w) for w in visible_windows(env)]
        sizes = [s for s in sizes if s[0] and s[1] and s[0] > 1 and s[1] > 1]
        current = sizes[0] if len(sizes) == 1 else None
        if current and current == last:
            return current
        last = current
        time.sleep(0.5)
    fail("no single window of installer.exe within %d s (last seen: %s)" % (TIMEOUT, last))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shots")
    args = parser.parse_args()

    args.app_dir = os.path.abspath(args.app_dir)
    exe = os.path.join(args.app_dir, "installer.exe")
    if not os.path.isfile(exe):
        return skip_without_build("winscale", exe)
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "xwininfo"):
        if not shutil.which(tool):
            fail("%s is missing; scripts/deps installs it" % tool)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    work = tempfile.mkdtemp(prefix="winscale.")
    try:
        server, display = xvfb_server("1600x1200")
    except Failure as failure:
        fail(str(failure))
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "WINEPREFIX": os.path.join(work, "wine"),
        **WINE_ENV,
        # Wine takes its code pages from the Unix locale; this one every machine has.
        "LC_ALL": "C.UTF-8",
        # No session bus to launch for the display, which would outlive the run.
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
    })
    # The release folder is not written to: the program reads settings.ini and resources/.
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WINEPATH", None)
    env.pop("QT_PLUGIN_PATH", None)
    failures = []
    try:
        cache = Cache(os.path.abspath(args.work))
        cache.ensure({"DISPLAY": display, "PATH": os.environ.get("PATH", "")})
        shutil.copytree(os.path.join(cache.template, "prefix"), env["WINEPREFIX"], symlinks=True)
        for version, dpi in CASES:
            configure(env, cache.probe, version, dpi)
            log = open(os.path.join(work, "%s_%d.log" % (version, dpi)), "w+")
            process = subprocess.Popen(["wine", exe], cwd=args.app_dir, env=env,
                                       stdout=log, stderr=subprocess.STDOUT)
            try:
                size = window_size(env, process, log)
                if args.shots:
                    subprocess.run(["import", "-display", display, "-window", "root",
                                    os.path.join(args.shots, "%s_%d.png" % (version, dpi))],
                                   env=env, stderr=subprocess.DEVNULL)
            finally:
                stop_wine(env)
                process.wait(30)
                log.close()
            expected = (BASE[0] * dpi // 96, BASE[1] * dpi // 96)
            verdict = "ok" if size == expected else "FAIL"
            print("winscale: %-4s %s at %3d DPI: %d x %d, expected %d x %d"
                  % (verdict, version, dpi, size[0], size[1], expected[0], expected[1]))
            if size != expected:
                failures.append((version, dpi))
    finally:
        stop_wine(env)
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
