#!/usr/bin/env python3
"""The demo on Windows: the Windows installer under Wine, installing the Windows demo product
from a server on 127.0.0.1 into a Wine prefix made for this run (scripts/demo --windows).

    windemo.py --win-build DIR --work DIR [--xvfb] [--shots DIR]

On a display (DISPLAY set, no --xvfb) the installer shows there and you drive it; when it
ends, the demo prints what the installation wrote (the uninstall entry, the shortcuts), runs
the product's uninstaller and removes the prefix. With --xvfb (or without a display) the
demo drives the installation itself on a private Xvfb display, as the black-box scenario
"install" does, and keeps a screenshot of every page in --shots.
"""

import argparse
import os
import sys
import tempfile

import winbox
from winharness import Failure, Skip, WineSession


def watch(s):
    """The person's own display: the installer runs until they close it."""
    s.display = os.environ["DISPLAY"]
    s.prepare(own_display=False)
    s.start_server()
    s.make_package()
    print(f"serving {s.base_url}; Wine prefix {s.prefix}")
    proc = s.start_installer()
    code = proc.wait()
    print(f"the installer ended with exit code {code}")
    layout = winbox.Layout(s)
    entry = s.reg_query(layout.uninstall_key)
    if entry is None:
        print("nothing was installed")
        return
    for name, (kind, data) in entry.items():
        print(f"  {layout.uninstall_key}\\{name} = {data} ({kind})")
    for link in layout.links():
        if os.path.exists(link):
            print(f"  shortcut {s.windows_path(link)}")
    s.wine("taskkill", "/f", "/im", s.product["programName"], check_status=False)
    print("running the uninstaller")
    winbox.uninstall(s, layout)
    print("uninstalled; nothing is left in the prefix")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--win-build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--xvfb", action="store_true")
    parser.add_argument("--shots")
    args = parser.parse_args()
    headless = args.xvfb or not os.environ.get("DISPLAY")
    shots = args.shots or tempfile.mkdtemp(prefix="installer-windows-demo-")
    session = WineSession("windows-demo", os.path.abspath(args.win_build),
                          os.path.abspath(args.work), shots_dir=shots)
    try:
        with session as s:
            if headless:
                winbox.scenario_install(s)
                print(f"installed, launched, opened a demoapp:// link and uninstalled; "
                      f"screenshots: {shots}")
            else:
                watch(s)
    except Skip as skip:
        print(f"scripts/demo --windows: {skip}", file=sys.stderr)
        return 1
    except Failure as failure:
        print(f"scripts/demo --windows: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
