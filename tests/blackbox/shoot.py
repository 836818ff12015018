#!/usr/bin/env python3
"""Takes the README's pictures from the real installer, in states it really reaches, as
scripts/screenshots does: for each language and scale, the installer runs on a private Xvfb
display against a local server and is driven by the keyboard.

    shoot.py --app-dir DIR --program DEMO --out DIR [--scales 1,2]

DIR is the installer's runnable directory and DEMO the built demo product, as for the
black-box tests. The pictures are <language>_<scale>x_<state>.png in the output folder:
start, start_advanced, toast (a relative directory refused, the options open), prompt (a
running copy of the product), messagebox and fail (a package that fails its checksum),
install (the download, slowed down by the server) and success.
"""

import argparse
import os
import shutil
import subprocess
import sys

from harness import Failure, Session, open_advanced, wait_until
from blackbox import INSTALL_TIMEOUT, Layout, translator

# Slow enough that the install page stays a few seconds, fast enough not to wait long.
RATE = 150000
DESKTOP = "#e4e8ef"


class Shooter:
    def __init__(self, s, out, language, scale):
        self.s = s
        self.out = out
        self.language = language
        self.scale = scale
        self.tr = translator(language)

    def save(self, window, state):
        """What the screen shows where the window is: its translucent margin, composited
        over the desktop, shows the drawn shadow."""
        self.s.settle()
        g = self.s.geometry(window)
        target = os.path.join(self.out, f"{self.language}_{self.scale}x_{state}.png")
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}", "+repage", target],
                       env=self.s.env(), check=True, capture_output=True)
        print(f"  {target}", flush=True)

    def start(self):
        proc = self.s.start_installer(self.language)
        window = self.s.wait_window(proc)
        return proc, window

    def close(self, proc, window):
        self.s.keys(window, "alt+F4")
        wait_until(lambda: proc.poll() is not None, 20, "the installer to close")

    def start_page(self):
        s = self.s
        proc, window = self.start()
        self.save(window, "start")
        open_advanced(s, window, round(402 * self.scale))
        self.save(window, "start_advanced")
        s.keys(window, "Tab", "ctrl+a")
        s.xdotool("type", "--delay", "5", "relative")
        s.keys(window, "Return")
        self.save(window, "toast")
        # A copy of the product running from its earlier installation in the default folder:
        # the start page offers to end it.
        install_dir = os.path.join(s.home, ".local/opt", s.product["productName"])
        os.makedirs(install_dir, exist_ok=True)
        copy = os.path.join(install_dir, s.product["programName"])
        shutil.copyfile("/bin/sleep", copy)
        os.chmod(copy, 0o755)
        with open(os.path.join(install_dir, "uninst"), "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\n")
        s.own_tree(os.path.join(s.home, ".local"))
        running = s.spawn([copy, "600"])
        wait_until(lambda: os.path.realpath(f"/proc/{running.pid}/exe") == copy, 20,
                   "the copy to run")
        s.keys(window, "ctrl+a")
        s.xdotool("type", "--delay", "5", install_dir)
        s.keys(window, "Return")
        box = s.wait_window(proc, name=self.tr("StartingWidget", "Prompt"))
        self.save(box, "prompt")
        s.keys(box, "Escape")
        wait_until(lambda: box not in s.windows(proc.pid), 20, "the question to close")
        running.kill()
        running.wait()
        self.close(proc, window)

    def failure(self):
        s = self.s
        s.make_package(settings_override={"packageSha256": "0" * 64}, language=self.language)
        proc, window = self.start()
        s.keys(window, "space", "Return")
        title = self.tr("InstallWidget", "Install ") + s.product[f"productText.{self.language}"]
        box = s.wait_window(proc, name=title, timeout=INSTALL_TIMEOUT)
        self.save(box, "messagebox")
        s.keys(box, "Return")
        wait_until(lambda: box not in s.windows(proc.pid), 20, "the message box to close")
        self.save(window, "fail")
        self.close(proc, window)

    def success(self):
        s = self.s
        s.make_package(language=self.language)
        s.product_text = s.product[f"productText.{self.language}"]
        record = Layout(s).record
        proc, window = self.start()
        s.keys(window, "space", "Return")
        wait_until(lambda: s.requests(), 30, "the download")
        self.save(window, "install")
        wait_until(lambda: os.path.exists(record), INSTALL_TIMEOUT, "the installation")
        self.save(window, "success")
        self.close(proc, window)


def shoot(args, language, scale):
    name = f"shots-{language}-{scale}".replace(".", "_")
    with Session(name, args.app_dir, args.program) as s:
        size = f"{round(1024 * max(1, scale))}x{round(768 * max(1, scale))}"
        s.start_xvfb(size)
        # A quiet desktop colour and a compositor, as on a desktop, running before the
        # installer starts: without one, the window fills its margin with an opaque frame.
        subprocess.run(["hsetroot", "-solid", DESKTOP], env=s.env(), check=True,
                       capture_output=True)
        s.start_compositor()
        s.set_scale(scale)
        s.start_server(rate=RATE)
        s.make_package(language=language)
        shooter = Shooter(s, args.out, language, scale)
        shooter.start_page()
        shooter.failure()
        shooter.success()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app-dir", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scales", default="1,2")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    scales = [float(x) if "." in x else int(x) for x in args.scales.split(",")]
    try:
        for language in ("en", "zh"):
            for scale in scales:
                print(f"{language} at scale {scale}:", flush=True)
                shoot(args, language, scale)
    except Failure as failure:
        print(f"shoot: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
