"""Black-box scenarios of failures a user and a publisher can understand and recover from: a
package without its program, a download cancelled half-way, a server that is down for a while
and Try again, and a temporary volume too small for the package. Every text is read over
AT-SPI, as a screen reader reads it. blackbox.py registers them."""

import glob
import os
import re
import time

from harness import Failure, accept_and_install, check, wait_until

INSTALL_TIMEOUT = 120.0


def _label(s, proc, pattern, what):
    """The name of the showing label that matches pattern; a Failure listing the labels."""
    labels = []

    def found():
        labels[:] = [i["name"] for i in s.accessible_tree(proc.pid) if i["role"] == "label"]
        return next((name for name in labels if re.fullmatch(pattern, name)), None)
    try:
        return wait_until(found, 30, what, interval=0.5)
    except Failure:
        raise Failure(f"no label matching {pattern!r} ({what}); the labels: {labels}")


def _failure(s, proc, window, message):
    """The box says "Failed to install(<message>)"; Return closes it, and the failure page keeps
    the message under its headline, with the keyboard on "Try again"."""
    from blackbox import check_result_page, message_box
    box = message_box(s, proc)
    text = _label(s, proc, rf"Failed to install\({message}\)", "the message box's text")
    s.settle()
    s.screenshot(box, "message")
    s.keys(box, "Return")
    wait_until(lambda: box not in s.windows(proc.pid), 20, "the message box to close")
    reason = text[len("Failed to install("):-1]
    check_result_page(s, proc, window, "en", "FailWidget", "The installation failed",
                      "Try again", extra=[("label", reason)])
    return reason


def _nothing_registered(s):
    from blackbox import Layout
    layout = Layout(s)
    for path in (layout.link, layout.menu, layout.desktop, layout.handler, layout.record):
        check(not os.path.lexists(path), f"a failed installation registered {path}")
    return layout


def _working_folders(s):
    tmp = s.extra_env.get("TMPDIR", s.tmp)
    return glob.glob(os.path.join(glob.escape(tmp), "installer-*"))


def scenario_program_missing(s):
    """settings.ini names a program the package does not hold (a typo): everything is copied,
    but the installation fails with a message that names it, and nothing is registered."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    s.write_settings(programName="demo-typo")
    s.product_text = s.product["productText.en"]
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    _failure(s, proc, window, re.escape("The package does not contain demo-typo."))
    layout = _nothing_registered(s)
    check(os.path.isdir(layout.install_dir), "the package's files were not copied")
    check(not os.path.exists(os.path.join(layout.install_dir, "demo-typo")),
          "the mistyped program exists after all")


def scenario_cancel_download(s):
    """The package trickles in: the install page shows how much of how much has come and how
    fast; Alt+F4 asks "Cancel the installation?", No goes on, Escape asks again and Yes ends
    the installer with nothing left in the install folder or the temporary directory."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server(rate=40000)
    s.make_package(extra_files=2, extra_size=1 << 20)
    s.product_text = s.product["productText.en"]
    from blackbox import Layout
    layout = Layout(s)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    _label(s, proc, r"[0-9.]+ [kM]?B of [0-9.]+ MB, [0-9.]+ [kM]?B/s",
           "the amount and the pace beside the percentage")
    s.settle()
    s.screenshot(window, "downloading")
    check(layout.work_files(".tmp"), "no download in the working folder")

    def ask(key):
        s.keys(window, key)
        box = s.wait_window(proc, name="Prompt")
        _label(s, proc, re.escape("Cancel the installation?"), "the question")
        return box
    box = ask("alt+F4")
    s.settle()
    s.screenshot(box, "cancel-question")
    # No is the default.
    s.keys(box, "Return")
    wait_until(lambda: box not in s.windows(proc.pid), 20, "the question to close")
    check(proc.poll() is None, "No ended the installer")
    box = ask("Escape")
    s.keys(box, "alt+y")
    wait_until(lambda: proc.poll() is not None, 20, "Yes to end the installer")
    check(proc.returncode == 0, f"the installer ended with exit code {proc.returncode}")
    # The start page may have made the folder to try that it can be written; nothing is in it.
    check(not os.path.exists(layout.install_dir) or not os.listdir(layout.install_dir),
          f"the cancelled installation wrote {os.listdir(layout.install_dir)}")
    check(not _working_folders(s), f"the working folder was left: {_working_folders(s)}")
    _nothing_registered(s)


def scenario_try_again(s):
    """The server is down for one whole cycle of attempts (503), then serves: the failure page
    keeps the reason, and Try again installs with the same choices."""
    from blackbox import Layout, start_test_server, check_installed, check_result_page
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    base = start_test_server(s)
    name = os.path.basename(s.settings["packageUrl"])
    s.write_settings(packageUrl=f"{base}/packages/{name}?failfirst=3")
    s.product_text = s.product["productText.en"]
    layout = Layout(s)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    _failure(s, proc, window, r".*Service Unavailable.*")
    _nothing_registered(s)
    # The keyboard is on Try again.
    s.keys(window, "Return")
    wait_until(lambda: os.path.exists(layout.record), INSTALL_TIMEOUT,
               "the installation to succeed on the second try")
    # The record is written first; the success page shows once the whole registration is done.
    check_result_page(s, proc, window, "en", "SuccessWidget", "Install successfully", "Launch")
    attempts = [r for r in s.requests() if "/packages/" in r]
    check(len(attempts) == 4, f"expected three failed attempts and one more: {attempts}")
    check(len(_working_folders(s)) <= 1, f"each try left a folder: {_working_folders(s)}")
    check_installed(s, layout)


def scenario_small_temp(s):
    """A 256 KiB tmpfs as TMPDIR and a package larger than that (which bytesTotal understates,
    so that the start page lets it through): the download is refused before its first byte with
    how much is needed, how much is free and where."""
    from blackbox import small_temp_session
    small = small_temp_session(s, "256k")
    # An understated bytesTotal lets the start page through; the download finds out.
    s.make_package(settings_override={"bytesTotal": "1000"}, extra_files=1, extra_size=1 << 20)
    s.product_text = s.product["productText.en"]
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    _failure(s, proc, window,
             re.escape(f"Can't write the local file: Not enough space on {small}: ")
             + r"1\.\d MB needed, 2\d\d kB free\.")
    _nothing_registered(s)
    left = [os.path.join(d, f) for d, _dirs, files in os.walk(small) for f in files]
    check(not left, f"the refused download left files: {left}")


def scenario_uninstall_other_language(s):
    """The package's product.ini names the English display name; the installation runs in
    Chinese, so its menu and desktop entries carry the Chinese one. The demo uninstaller
    removes the entries the installation really wrote (the name its record keeps)."""
    from blackbox import Layout, uninstall, wait_installed
    s.start_xvfb()
    s.start_server()
    s.make_package(language="en")
    s.product_text = s.product["productText.zh"]
    layout = Layout(s)
    proc = s.start_installer("zh")
    window = s.wait_window(proc)
    accept_and_install(s, window)
    wait_installed(s, proc, window, layout.record)
    wait_until(lambda: os.path.exists(layout.menu), 20, f"the menu entry {layout.menu}")
    proc.terminate()
    proc.wait(20)
    uninstall(s, layout, "zh")


SCENARIOS = {
    "uninstall_other_language": scenario_uninstall_other_language,
    "program_missing": scenario_program_missing,
    "cancel_download": scenario_cancel_download,
    "try_again": scenario_try_again,
    "small_temp": scenario_small_temp,
}
