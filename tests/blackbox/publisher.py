"""Black-box scenarios of what surrounds the installation itself: the one interface language
under the system's locale, the lines settings.ini's mistakes print for the publisher, and the
window's shadow margin with and without a compositing manager. blackbox.py registers them."""

import os
import re
import subprocess

from harness import Failure, accept_and_install, check, wait_until


def _english_texts():
    """Every source text of the program's translation: what an English screen shows."""
    import xml.etree.ElementTree as ElementTree
    from harness import SOURCE_ROOT
    source = os.path.join(SOURCE_ROOT, "resources/translations/installer_zh_CN.ts")
    return {m.findtext("source") for m in ElementTree.parse(source).getroot().iter("message")}


CJK = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")


def _check_one_language(s, locale, language):
    """Under the locale, the title (the product's display name), the pictures' headlines and
    every control speak one language: "en" or "zh"."""
    from blackbox import check_accessible, translator
    tr = translator(language)
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package(language=language)
    proc = s.start_installer(locale)
    window = s.wait_window(proc)
    title = s.window_name(window)
    expected_title = s.product[f"productText.{language}"]
    check(title == expected_title,
          f"under {locale} the window's title is {title!r}, not {expected_title!r}")
    tree = check_accessible(s, proc.pid, f"the start page under {locale}", [
        ("image", tr("StartingWidget", "Welcome"),
         tr("StartingWidget", "One click and you are ready to go")),
        ("push button", tr("StartingWidget", "Install now")),
        ("check box", tr("StartingWidget", "I agree")),
    ])
    s.settle()
    s.screenshot(window, f"start-{locale}")
    texts = [t for item in tree for t in (item["name"], item["description"]) if t]
    if language == "en":
        chinese = [t for t in texts if CJK.search(t)]
        check(not chinese, f"under {locale} the screen shows Chinese: {chinese}")
    else:
        english = _english_texts()
        untranslated = [t for t in texts if t in english]
        check(not untranslated, f"under {locale} the screen shows English: {untranslated}")


def scenario_c_locale(s):
    """LANG=C.UTF-8 names no language: everything is English, title and pictures included."""
    _check_one_language(s, "C", "en")


def scenario_chinese_locale(s):
    """zh_CN.UTF-8: everything is Chinese."""
    _check_one_language(s, "zh", "zh")


def _log(s, proc):
    """What the installer wrote to its standard error (and output) so far."""
    index = s.procs.index(proc)
    with open(os.path.join(s.root, f"installer-{index}.log"), encoding="utf-8",
              errors="replace") as src:
        return src.read()


def _wait_for_line(s, proc, line):
    wait_until(lambda: line in _log(s, proc).splitlines(), 30, f"the line {line!r}")


def scenario_settings_warnings(s):
    """A publisher's mistakes in settings.ini each give one warning line: a missing file, an
    unknown key with the key it most likely meant, a value an unquoted comma split into a
    list (whose words are kept together)."""
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    settings = os.path.join(s.app, "settings.ini")
    os.remove(settings)
    proc = s.start_installer()
    window = s.wait_window(proc)
    _wait_for_line(s, proc, f"{settings}: missing, every setting takes its default "
                            "(it belongs beside the installer)")
    # The user is told too, on the failure page the window opens on.
    missing = "settings.ini is missing beside the installer."
    wait_until(lambda: any(missing in (item["name"] or "") for item in s.accessible_tree(proc.pid)),
               30, f"the text {missing!r} on the screen", interval=0.2)
    s.settle()
    s.screenshot(window, "no-settings")
    proc.terminate()
    proc.wait(timeout=30)

    with open(settings, "w", encoding="utf-8") as out:
        out.write("[General]\n"
                  "productName=Demo\n"
                  "productText.en=Demo, the player\n"
                  f"programName={s.product['programName']}\n"
                  f"packageURL={s.settings['packageUrl']}\n")
    s.own_tree(s.app)
    proc = s.start_installer()
    window = s.wait_window(proc)
    s.settle()
    s.screenshot(window, "mistyped-settings")
    _wait_for_line(s, proc, "packageURL: unknown key, did you mean packageUrl?")
    _wait_for_line(s, proc, "productText.en: the value was read as a list because of an "
                            "unquoted comma; write it in double quotes")
    title = s.window_name(window)
    check(title == "Demo, the player", f"the window's title is {title!r}")
    log = _log(s, proc)
    for line in log.splitlines():
        check("unknown key" not in line or line.startswith("packageURL:"),
              f"a known key was called unknown: {line!r}")


DESKTOP = (0x3a, 0x6e, 0xa5)
# The opaque ground of the margin where nothing blends it (the style pack's shadow_opaque.png).
GROUND = (0xe4, 0xe7, 0xec)


def _near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def _margin_pixels(s, window):
    """Two pixels of the window's outer margin: the top-left corner and the top edge's
    middle, where the shadow is faintest."""
    g = s.geometry(window)
    return [s.pixel(g["X"] + 1, g["Y"] + 1), s.pixel(g["X"] + g["WIDTH"] // 2, g["Y"] + 1)]


def _wait_margin(s, window, expected, what):
    seen = []

    def shows():
        seen[:] = _margin_pixels(s, window)
        return all(_near(p, expected) for p in seen)
    try:
        wait_until(shows, 15, what, interval=0.25)
    except Failure:
        raise Failure(f"{what}: the margin shows {seen}, not {expected}") from None


def scenario_margin_without_compositor(s):
    """Without a compositing manager the shadow margin is opaque (a translucent pixel would
    show black); once one runs it is translucent again, and opaque again when it ends. The
    window keeps its size throughout, and a message box does the same as the window."""
    s.start_xvfb()
    subprocess.run(["hsetroot", "-solid", "#%02x%02x%02x" % DESKTOP], env=s.env(), check=True,
                   capture_output=True)
    s.start_server()
    # A checksum that fails brings up a message box at the end.
    s.make_package(settings_override={"packageSha256": "0" * 64})
    proc = s.start_installer()
    window = s.wait_window(proc)
    size = (s.geometry(window)["WIDTH"], s.geometry(window)["HEIGHT"])
    s.settle()
    _wait_margin(s, window, GROUND, "an opaque margin without a compositor")
    s.screenshot(window, "no-compositor")
    compositor = s.start_compositor()
    _wait_margin(s, window, DESKTOP, "the desktop through the margin under a compositor")
    s.screenshot(window, "compositor")
    compositor.terminate()
    compositor.wait(timeout=30)
    _wait_margin(s, window, GROUND, "an opaque margin once the compositor ended")
    check((s.geometry(window)["WIDTH"], s.geometry(window)["HEIGHT"]) == size,
          f"the window changed its size from {size} to {s.geometry(window)}")

    accept_and_install(s, window)
    s.product_text = s.product["productText.en"]
    box = s.wait_window(proc, name=f"Install {s.product_text}", timeout=120)
    s.settle()
    _wait_margin(s, box, GROUND, "an opaque margin around the message box")
    s.screenshot(box, "message-box")


SCENARIOS = {
    "language_c_locale": scenario_c_locale,
    "language_chinese_locale": scenario_chinese_locale,
    "settings_warnings": scenario_settings_warnings,
    "margin_without_compositor": scenario_margin_without_compositor,
}
