"""Black-box scenarios of the shipped folder itself. blackbox.py registers them.

- out_of_zip: the executable alone in a folder, as Explorer runs it from inside a ZIP (it copies
  out only the file it starts): the installer opens on its failure page and tells the user to
  extract the whole ZIP first (read over AT-SPI, as a screen reader reads it)."""

import os
import shutil

from harness import check, wait_until

EXTRACT_FIRST = ("Some of the installer's files are missing. Extract the whole ZIP first, then "
                 "start the installer from the extracted folder.")


def scenario_out_of_zip(s):
    s.start_xvfb()
    s.start_accessibility_bus()
    for name in os.listdir(s.app):
        path = os.path.join(s.app, name)
        if name != "installer":
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    proc = s.start_installer()
    window = s.wait_window(proc)
    wait_until(lambda: any(EXTRACT_FIRST in (item["name"] or "")
                           for item in s.accessible_tree(proc.pid)),
               30, f"the text {EXTRACT_FIRST!r} on the screen", interval=0.2)
    s.settle()
    s.screenshot(window, "out-of-zip")
    check(proc.poll() is None, f"the installer ended with {proc.returncode}")


SCENARIOS = {
    "out_of_zip": scenario_out_of_zip,
}
