#!/usr/bin/env python3
"""The self-contained Linux bundle of scripts/bundle, tried where a publisher's users run it.

    bundle.py --build-dir DIR --program DEMO --shots DIR (clean_root | start_page)

clean_root   a minimal Debian 12 root (debootstrap --variant=minbase) with only the libraries
             a desktop has and no Qt or QuaZip: every library of the bundle resolves there
             (ldd), and a full installation of the demo package from 127.0.0.1 by the bundled
             installer, running inside the root on this machine's Xvfb, ends on the success
             page. The root is made once and kept in a cache folder (INSTALLER_TEST_CACHE,
             default /var/cache/installer-tests), so later runs only copy the bundle in.
icu_data     the bundle's trimmed ICU data still opens the English and Chinese collators
             and the CJK codecs, and falls back to the root data for other languages.
start_page   on this machine, under strace: the bundle shows its start page in English and
             in Chinese with its own translations and style pack, and opens no file outside
             the bundle, the system libraries it leaves outside and the user's folders (no
             Qt of the build machine).

Needs root (mounts, chroot). Exit status 0: passed, 1: failed, 77: skipped.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "blackbox"))

import blackbox  # noqa: E402
from harness import (Failure, Session, Skip, accept_and_install, check, load_script,  # noqa: E402
                     run_scenario, wait_until)


BUNDLE = load_script("bundle")



def readme_packages():
    """What a desktop brings of the libraries the bundle leaves outside, and nothing more (no
    Qt, no QuaZip, no ICU, no xcb-util, no xkbcommon): the package list the README gives
    publishers, the text block after "these are:"."""
    with open(os.path.join(SOURCE_ROOT, "README.md"), encoding="utf-8") as src:
        match = re.search(r"packages of a minimal Debian 12 or Ubuntu system, these are:\s*"
                          r"```text\n([^`]+)```", src.read())
    if not match:
        raise Failure("README.md has no list of the packages the bundle leaves outside")
    return match.group(1).split()


DESKTOP_PACKAGES = readme_packages()
SUITE = "bookworm"
MIRROR = os.environ.get("INSTALLER_DEBIAN_MIRROR", "http://deb.debian.org/debian")

# Files outside the bundle and the user's folders that the system libraries it relies on read:
# the C library (locales, name service, time zone), fontconfig and its fonts, libX11's locale
# tables, the desktop's cursor theme, the D-Bus machine id, OpenSSL's configuration.
SYSTEM_DATA = ("/proc/", "/sys/", "/dev/", "/etc/ld.so.cache", "/etc/localtime",
               "/etc/nsswitch.conf", "/etc/passwd", "/etc/group", "/etc/hosts",
               "/etc/host.conf", "/etc/resolv.conf", "/etc/gai.conf", "/usr/lib/locale/",
               "/usr/share/locale/locale.alias", "/usr/lib/x86_64-linux-gnu/gconv/",
               "/etc/fonts/", "/usr/share/fontconfig/", "/usr/share/fonts",
               "/usr/local/share/fonts", "/var/cache/fontconfig/", "/usr/share/X11/",
               "/usr/share/icons/", "/var/lib/dbus/machine-id", "/etc/machine-id",
               "/etc/ssl/", "/usr/lib/ssl/")
LIBRARY_DIRS = ("/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/")


def make_bundle(s, build_dir):
    """The bundle in place of the session's copy of the build's folder."""
    BUNDLE.make_bundle(build_dir, s.app, None)


# -- the clean root ------------------------------------------------------------------------

def clean_root():
    key = hashlib.sha256(" ".join([SUITE, MIRROR] + DESKTOP_PACKAGES).encode()).hexdigest()
    cache = os.environ.get("INSTALLER_TEST_CACHE", "/var/cache/installer-tests")
    root = os.path.join(cache, f"bundle-root-{key[:12]}")
    if os.path.exists(os.path.join(root, ".complete")):
        return root
    if not shutil.which("debootstrap"):
        raise Skip("debootstrap is missing (scripts/deps installs it)")
    partial = root + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(cache, exist_ok=True)
    print(f"making the minimal root {root} (once) ...", flush=True)
    result = subprocess.run(["debootstrap", "--variant=minbase",
                             "--include=" + ",".join(DESKTOP_PACKAGES), SUITE, partial, MIRROR],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("debootstrap failed:\n" + result.stdout[-2000:] + result.stderr[-2000:])
    for qt in ("libQt5Core.so.5", "libquazip1-qt5.so.1"):
        check(not os.path.exists(os.path.join(partial, "usr/lib/x86_64-linux-gnu", qt)),
              f"the minimal root has {qt}")
    open(os.path.join(partial, ".complete"), "w").close()
    os.rename(partial, root)
    return root


def in_root(root, s, argv, user=None):
    """argv inside the root, in a mount namespace of its own that sees this run's folders at
    their own paths, the display's socket and /proc."""
    inner = os.path.join(root, s.root.lstrip("/"))
    os.makedirs(inner, exist_ok=True)
    os.makedirs(os.path.join(root, "tmp/.X11-unix"), exist_ok=True)
    script = ('set -e; mount --make-rprivate /; mount --rbind "$1" "$2"; '
              'mount --bind /tmp/.X11-unix "$3/tmp/.X11-unix"; mount -t proc proc "$3/proc"; '
              'root=$3; shift 3; exec chroot ${USERSPEC:+--userspec=$USERSPEC} "$root" "$@"')
    env_user = {"USERSPEC": f"{user}:{user}"} if user is not None else {}
    return ["env", *[f"{k}={v}" for k, v in env_user.items()], "unshare", "--mount", "sh",
            "-c", script, "in-root", s.root, inner, root, *argv]


def scenario_clean_root(s, build_dir):
    root = clean_root()
    make_bundle(s, build_dir)
    s._own()

    elves = [os.path.join(s.app, "installer")]
    for base, _dirs, files in os.walk(os.path.join(s.app, "plugins")):
        elves += [os.path.join(base, f) for f in files if f.endswith(".so")]
    for base, _dirs, files in os.walk(os.path.join(s.app, "lib")):
        elves += [os.path.join(base, f) for f in files]
    out = subprocess.run(in_root(root, s, ["ldd", *elves]), capture_output=True, text=True)
    check(out.returncode == 0, f"ldd inside the root failed: {out.stderr.strip()}")
    missing = sorted({line.split("=>")[0].strip() for line in out.stdout.splitlines()
                      if "not found" in line})
    check(not missing, f"libraries missing inside the root: {', '.join(missing)}")
    outside = {os.path.basename(line.split("=>")[1].split(" (")[0].strip())
               for line in out.stdout.splitlines()
               if "=>" in line and " (" in line and s.app not in line}
    for name in sorted(outside):
        check(BUNDLE.SYSTEM.match(name), f"{name} comes from the root, not from the bundle")

    def start_in_root(language="en"):
        env = s.env(language)
        log = open(os.path.join(s.root, "installer-0.log"), "wb")
        argv = in_root(root, s, ["/usr/bin/env", "-i", *[f"{k}={v}" for k, v in env.items()],
                                 "/bin/sh", "-c", 'cd "$1" && exec ./installer', "sh", s.app],
                       user=s.uid)
        proc = s.spawn(argv, as_user=False, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        s.installer = proc
        return proc

    s.start_xvfb()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    proc = start_in_root()
    window = s.wait_window(proc)
    check(s.window_name(window) == s.product_text,
          f"the window is titled {s.window_name(window)!r}")
    accept_and_install(s, window)
    layout = blackbox.Layout(s)
    blackbox.wait_installed(s, proc, window, layout.record,
                            "the bundled installer showed a message box")
    s.settle()
    s.screenshot(window, "success")
    blackbox.check_tree_equal(s.stage, layout.install_dir)
    check(proc.poll() is None, "the installer ended on the success page")
    close_window(s, window, proc)


def close_window(s, window, proc):
    """The close button at the bar's right end: the installer ends as a user ends it, and
    takes its single-instance block with it."""
    s.click(window, 524 - 12 - 1 - 16, 12 + 4 + 14)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the installer did not end on its close button")


# -- the start page on this machine ---------------------------------------------------------

OPENAT = re.compile(r'openat\([^"]*"([^"]+)", [^)]*\)\s+=\s+(\d+)')


def opened_files(log_path):
    found = set()
    with open(log_path, encoding="utf-8", errors="replace") as src:
        for line in src:
            match = OPENAT.search(line)
            if match:
                found.add(match.group(1))
    return found


def foreign(path, s):
    if path.startswith((s.root + "/", s.home + "/")) or path.startswith(SYSTEM_DATA):
        return False
    if path.startswith(LIBRARY_DIRS) and BUNDLE.SYSTEM.match(os.path.basename(path)):
        return False
    return True


def scenario_start_page(s, build_dir):
    if not shutil.which("strace"):
        raise Skip("strace is missing (scripts/deps installs it)")
    make_bundle(s, build_dir)
    s.start_xvfb()
    s.start_server()
    s.make_package()
    for language in ("en", "zh"):
        trace = os.path.join(s.root, f"openat-{language}.log")
        title = s.product[f"productText.{language}"]
        log = open(os.path.join(s.root, f"installer-{language}.log"), "wb")
        proc = s.spawn(["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace,
                        os.path.join(s.app, "installer")], env=s.env(language), cwd=s.app,
                       stdout=log, stderr=subprocess.STDOUT)
        log.close()
        # strace stands between: the window belongs to its child, found by its title.
        window = wait_until(lambda: [w for w in s.windows_named(".+")
                                     if s.window_name(w) == title] or proc.poll() is not None,
                            30, f"the window {title!r}")
        check(proc.poll() is None, f"the bundle ended (exit {proc.returncode}) in {language}")
        s.settle()
        s.screenshot(window[0], f"start-{language}")
        close_window(s, window[0], proc)
        opened = opened_files(trace)
        check(os.path.join(s.app, "resources/styles/installer.brc") in opened,
              "the bundle's style pack was not read")
        if language == "zh":
            check(os.path.join(s.app, "resources/translations/installer.zh_CN.qm") in opened,
                  "the bundle's Chinese translation was not read")
        strangers = sorted(p for p in opened if foreign(p, s))
        check(not strangers, f"opened outside the bundle ({language}): " + ", ".join(strangers))


def scenario_icu_data(s, build_dir):
    """The bundle's ICU data keeps what it must: loaded through the bundle's own libraries
    (their run path finds the trimmed data beside them), a Chinese collator opens from its own
    data and an English one from the root's, as with the whole data, and both sort as those
    languages do, the Chinese and
    Japanese legacy codecs open, and a language the data left out falls back to the root data
    instead of failing."""
    import ctypes
    make_bundle(s, build_dir)
    lib = os.path.join(s.app, "lib")
    data = [n for n in os.listdir(lib) if n.startswith("libicudata.so.")]
    check(data, f"no ICU data library in {lib}")
    version = data[0].rsplit(".", 1)[-1]
    check(os.path.getsize(os.path.join(lib, data[0])) < 16 << 20,
          f"{data[0]} is {os.path.getsize(os.path.join(lib, data[0]))} bytes: not trimmed")
    uc = ctypes.CDLL(os.path.join(lib, f"libicuuc.so.{version}"))
    i18n = ctypes.CDLL(os.path.join(lib, f"libicui18n.so.{version}"))
    status = ctypes.c_int()

    def fn(library, name, restype, *argtypes):
        f = getattr(library, f"{name}_{version}")
        f.restype, f.argtypes = restype, list(argtypes)
        return f
    ucol_open = fn(i18n, "ucol_open", ctypes.c_void_p, ctypes.c_char_p,
                   ctypes.POINTER(ctypes.c_int))
    ucol_strcoll = fn(i18n, "ucol_strcoll", ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p,
                      ctypes.c_int, ctypes.c_char_p, ctypes.c_int)
    ucol_close = fn(i18n, "ucol_close", None, ctypes.c_void_p)
    ucnv_open = fn(uc, "ucnv_open", ctypes.c_void_p, ctypes.c_char_p,
                   ctypes.POINTER(ctypes.c_int))
    ucnv_close = fn(uc, "ucnv_close", None, ctypes.c_void_p)
    # UChar is UTF-16: strings go in as UTF-16 code units through a buffer.

    def utf16(text):
        return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")

    # (language, two words, the first sorts before the second in that language, the status
    # ucol_open gives: 0 for its own data, U_USING_DEFAULT_WARNING (-127) where the language's
    # rules are the root's, as English's are)
    for language, first, second, expected in (("zh", "啊", "波", 0),
                                              ("en", "apple", "Banana", -127)):
        status.value = 0
        collator = ucol_open(language.encode(), ctypes.byref(status))
        check(collator and status.value == expected,
              f"the {language} collator: status {status.value}, not {expected}")
        order = ucol_strcoll(collator, utf16(first), len(first), utf16(second), len(second))
        check(order < 0, f"the {language} collator puts {second!r} before {first!r}")
        ucol_close(collator)
    for codec in (b"GB18030", b"GBK", b"Big5", b"Shift_JIS", b"ibm-437"):
        status.value = 0
        converter = ucnv_open(codec, ctypes.byref(status))
        check(converter and status.value <= 0, f"the codec {codec.decode()}: status {status.value}")
        ucnv_close(converter)
    status.value = 0
    collator = ucol_open(b"es", ctypes.byref(status))
    check(collator and status.value < 0,
          f"Spanish, left out of the data, did not fall back to the root: status {status.value}")
    ucol_close(collator)


SCENARIOS = {"clean_root": scenario_clean_root, "start_page": scenario_start_page,
             "icu_data": scenario_icu_data}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if os.geteuid() != 0:
        print(f"SKIP bundle_{args.scenario}: needs root (mounts and chroot)")
        return 77
    shots = os.path.join(args.shots, args.scenario)
    app_dir = os.path.join(args.build_dir, "installer")
    session = Session(f"bundle-{args.scenario}", app_dir, args.program, shots_dir=shots)
    return run_scenario(f"bundle_{args.scenario}", session,
                        lambda s: SCENARIOS[args.scenario](s, args.build_dir), shots)


if __name__ == "__main__":
    sys.exit(main())
