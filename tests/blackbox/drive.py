#!/usr/bin/env python3
"""Drives a prepared installer through a whole installation on a private Xvfb display, as
scripts/demo --xvfb does: "I agree", "Install now", the install page, the success page, Launch,
and a screenshot of every page and of the launched product.

    drive.py --installer DIR --shots DIR [--requests LOG]

DIR holds the installer and the settings.ini for a package that is already being served. The
installation is real and goes into the caller's own HOME (or, as root, the system folders).
"""

import argparse
import configparser
import os
import sys

from harness import Failure, Session, accept_and_install, wait_until


def read_settings(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as src:
        parser.read_string(src.read())
    return parser["General"]


def uninstall_record(product_name):
    """Where the installer records the product, as the demo's uninstaller finds it."""
    if os.geteuid() == 0:
        data = (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share").split(":")[0]
    else:
        data = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
    return os.path.join(data, "installer/uninstall", product_name + ".ini")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--requests", help="the server's request log: the download has begun "
                        "once it names the package")
    args = parser.parse_args()
    settings = read_settings(os.path.join(args.installer, "settings.ini"))
    language = "en"
    text = settings.get(f"productText.{language}", settings["productName"])
    record = uninstall_record(settings["productName"])
    if os.path.exists(record):
        os.remove(record)
    session = Session("demo", args.installer, None, shots_dir=args.shots, drop_root=False,
                      real_home=True)
    if args.requests:
        # The demo's own server writes it.
        session.request_log = args.requests
    try:
        with session as s:
            s.settings = dict(settings)
            s.start_xvfb()
            proc = s.start_installer(language)
            window = s.wait_window(proc)
            print("drive: the installer is up on a private display; agreeing, then Install now",
                  flush=True)
            accept_and_install(s, window)
            wait_until(lambda: any("/packages/" in r for r in s.requests())
                       or os.path.exists(record)
                       or len(s.windows(proc.pid)) > 1, 60, "the download to start")
            s.settle()
            s.screenshot(window, "installing")
            wait_until(lambda: os.path.exists(record) or len(s.windows(proc.pid)) > 1, 300,
                       "the installation to finish")
            s.settle()
            if len(s.windows(proc.pid)) > 1:
                box = [w for w in s.windows(proc.pid) if w != window][0]
                s.screenshot(box, "message")
                raise Failure("the installation failed; see the message box's screenshot")
            s.screenshot(window, "success")
            print("drive: installed; pressing Launch, which starts the product and closes the "
                  "installer", flush=True)
            s.click_action_button(window, lambda: proc.poll() is not None,
                                  "Launch to close the installer")
            product = wait_until(lambda: [w for w in s.windows_named(text)], 30,
                                 "the product's window")[0]
            s.settle()
            s.screenshot(product, "product")
    except Failure as failure:
        print(f"drive: {failure}", file=sys.stderr)
        if os.path.isdir(args.shots) and os.listdir(args.shots):
            print(f"screenshots up to the failure: {args.shots}", file=sys.stderr)
        return 1
    install_dir = os.path.dirname(read_settings(record).get("UninstallString", "").strip('"\\'))
    print(f"installed and launched {text}; screenshots in {args.shots}")
    print(f"remove it again with: {os.path.join(install_dir, 'uninst')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
