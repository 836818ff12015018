"""Wine scenario of the Windows font database the installer's start relies on: the Windows
build's tests/app/tst_fontfamilies_win.exe, run in a prefix of its own on its own display,
with the host's fonts as Wine lists them. Registered in winbox.py's SCENARIOS."""

import os

from winharness import Skip, check


def scenario_font_families(s):
    """Families found by name before anything has listed them all, a family that is not
    there, characters that only a fallback family has, and the complete list of families."""
    program = os.path.join(s.win_build, "tests", "app", "tst_fontfamilies_win.exe")
    if not os.path.isfile(program):
        raise Skip(f"{program} is missing: cmake --build {s.win_build} "
                   "--target tst_fontfamilies_win")
    s.prepare()
    log = os.path.join(s.root, "fontfamilies.txt")
    code, _ = s.wine(s.windows_path(program), "-o", s.windows_path(log) + ",txt",
                     check_status=False)
    text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    print(text)
    check(code == 0 and "Totals:" in text, f"tst_fontfamilies_win ended with {code}")


SCENARIOS = {
    "font_families": scenario_font_families,
}
