"""Wine scenarios of the release folder itself: installer.exe with settings.ini and resources/
beside it, as a publisher ships it and a user downloads it.

- planted_dlls: the folder the installer runs from is a Downloads folder, where anything may
  lie. A DLL planted there under the name of every system DLL the installer imports or loads
  that is not one of Windows' KnownDLLs writes a marker file when it is loaded; with Windows'
  search order (native DLLs first, WINEDLLOVERRIDES=<name>=n,b) the installer runs a whole
  installation and no marker appears. Its import table names KnownDLLs only.
- unpacked_zip: installer.exe started alone, as Explorer starts it from inside a ZIP (it copies
  only the file it runs into a temporary folder): it needs no DLL beside it, shows its window
  on the failure page and stays (the Linux black-box scenario of the same name reads the
  reason, "Extract the whole ZIP first", over AT-SPI).
- style_pack_icon: a publisher's style pack with an icon of its own: the desktop shows that
  icon for the window (installer.exe's own icon, made from the sample pack's at build time,
  serves only until the window's first frame).

Registered in winbox.py's table; the steps of an installation come from winbox.py.
"""

import os
import re
import shutil
import struct
import subprocess
import sys

from winharness import Failure, check, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "win"))
from releasefolder import pe_info  # noqa: E402
from winbuild import KNOWN_DLLS  # noqa: E402

# What Wine itself maps into every process that shows a window (its display driver and the
# modules its builtin DLLs bring along), which a Windows process would not load.
WINE_OWN = {"winex11.drv", "wineps.drv", "winealsa.drv", "winepulse.drv", "winewayland.drv",
            "explorer.exe", "start.exe", "conhost.exe", "apisetschema.dll"}
WINE_DLL_FOLDERS = ("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows")
DLL_NAME = re.compile(rb"([A-Za-z0-9_\-]{2,32}\.(?:dll|drv))", re.IGNORECASE)


def delay_loaded_dlls(win_build):
    """The DLLs the build delay-loads: the delay-import definitions it made them from."""
    folder = os.path.join(win_build, "delayload")
    names = set()
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else ():
        if name.endswith(".def"):
            with open(os.path.join(folder, name), encoding="utf-8") as src:
                names.add(src.readline().split()[1].lower())
    return names


def wine_dll_folder():
    folder = next((f for f in WINE_DLL_FOLDERS if os.path.isdir(f)), None)
    check(folder, f"Wine's own DLLs are in none of {WINE_DLL_FOLDERS}")
    return folder


def named_dlls(exe):
    """Every system DLL the executable names as text (ASCII or UTF-16): what it may load by
    name at run time, besides its import table. Texts lie packed one after the other, so a
    match is cut down to the longest tail that names a DLL of the system (one Wine has)."""
    system = {name.lower() for name in os.listdir(wine_dll_folder())}
    with open(exe, "rb") as f:
        data = f.read()
    found = set()
    for text in (data, data.replace(b"\0", b"")):
        for match in DLL_NAME.finditer(text):
            name = match.group(1).decode("ascii").lower()
            tail = next((name[i:] for i in range(len(name)) if name[i:] in system), None)
            if tail:
                found.add(tail)
    return found


def wine_dependencies(imports):
    """The DLLs that Wine's own copies of the imported DLLs import in turn, at any depth. Wine
    resolves them at start-up along the program's search path, the program's folder first;
    Windows takes a KnownDLL's imports from System32 (and its user32 imports no version.dll):
    a copy planted under one of these names says nothing about the program."""
    folder = wine_dll_folder()
    seen, queue = set(), [name.lower() for name in imports]
    while queue:
        name = queue.pop()
        path = os.path.join(folder, name)
        if name in seen or not os.path.isfile(path):
            continue
        seen.add(name)
        with open(path, "rb") as f:
            queue.extend(n.lower() for n in pe_info(f.read())[2])
    return seen - {name.lower() for name in imports}


def imported_by(names):
    """The DLLs that Wine's own copies of these DLLs import directly."""
    folder = wine_dll_folder()
    found = set()
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found |= {n.lower() for n in pe_info(f.read())[2]}
    return found


def marker_dll(s):
    """A DLL that, loaded into a process, writes <its own path>.loaded and stays loaded."""
    compiler = shutil.which("x86_64-w64-mingw32-gcc-posix") or shutil.which(
        "x86_64-w64-mingw32-gcc")
    check(compiler, "no MinGW compiler")
    out = os.path.join(s.root, "marker.dll")
    result = subprocess.run(
        [compiler, "-shared", "-O1", "-Wall", "-Werror", "-municode",
         os.path.join(HERE, "markerdll.c"), "-o", out, "-static"],
        capture_output=True, text=True)
    check(result.returncode == 0, f"markerdll.c did not build:\n{result.stderr}")
    return out


def scenario_planted_dlls(s):
    import winbox
    exe = os.path.join(s.app, "installer.exe")
    with open(exe, "rb") as f:
        imports = pe_info(f.read())[2]
    check(imports, "installer.exe has no import table")
    outside = sorted(name for name in imports if name.lower() not in KNOWN_DLLS)
    check(not outside, f"installer.exe imports DLLs that are not KnownDLLs: {outside}")

    s.prepare()
    s.start_server()
    s.make_package()
    # Wine's own processes (services, the desktop's explorer) start with the first program that
    # shows a window, in its folder and with its DLL settings; on Windows they run already.
    # They come up here, before anything is planted: one start of the installer to its window.
    first, _window = winbox.start_and_install(s)
    first.kill()
    first.wait()

    delayed = delay_loaded_dlls(s.win_build)
    check(delayed, f"no delay-loaded DLLs recorded in {s.win_build}/delayload")
    wine_own = wine_dependencies(imports)
    planted = sorted((delayed | named_dlls(exe)) - KNOWN_DLLS - wine_own)
    print(f"planted: {' '.join(planted)}")
    print(f"not planted, Wine's own DLLs import them at start-up: "
          f"{' '.join(sorted((delayed - KNOWN_DLLS) & wine_own))}")
    marker = marker_dll(s)
    for name in planted:
        shutil.copyfile(marker, os.path.join(s.app, name))
    overrides = ";".join(f"{os.path.splitext(n)[0]}=n,b" for n in planted if n.endswith(".dll"))
    s.extra_env["WINEDEBUG"] = os.environ.get("PLANT_DEBUG", "-all")
    s.extra_env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=d;mshtml=d;" + overrides

    proc, window = winbox.start_and_install(s)
    layout = winbox.Layout(s)
    winbox.accept_and_install(s, window)
    winbox.wait_for_result(s, proc, window, layout)
    mapped = s.mapped_dlls(proc)
    winbox.launch_from_success_page(s, proc, window, layout)
    winbox.check_registry(s, layout)
    s.wine("taskkill", "/f", "/im", s.product["programName"], check_status=False)

    loaded = sorted(name for name in planted if os.path.exists(os.path.join(s.app, name + ".loaded")))
    check(not loaded, f"DLLs from the installer's own folder were loaded: {loaded}")
    # Whatever else it mapped is a KnownDLL, one of the planted names, Wine's own, or what one
    # of the system's DLLs imports (found where that DLL was found): a DLL the installer loads
    # by a name the lists above do not cover shows here.
    unknown = sorted(mapped - KNOWN_DLLS - set(planted) - WINE_OWN - wine_own
                     - imported_by(mapped) - {"installer.exe"})
    check(not unknown, f"installer.exe loaded DLLs that no planted copy checked: {unknown}")


def scenario_unpacked_zip(s):
    s.prepare()
    alone = os.path.join(s.root, "Temp1_MyProductSetup.zip")
    os.makedirs(alone)
    shutil.copyfile(os.path.join(s.app, "installer.exe"), os.path.join(alone, "installer.exe"))
    s.app = alone
    proc = s.start_installer()
    # Without settings.ini the window has no product name for its title.
    window = wait_until(lambda: proc.poll() is not None or s.visible_windows(), 60,
                        "the installer's window")
    check(proc.poll() is None, f"the installer ended with {proc.returncode}"
          f" before it showed a window")
    s.settle()
    s.screenshot(window[0], "failure")
    check(proc.poll() is None, f"the installer ended with {proc.returncode}")


def icon_pixels(ico, size):
    """The ARGB pixels (top row first) of the uncompressed size x size image of an .ico."""
    count = struct.unpack_from("<HHH", ico, 0)[2]
    for i in range(count):
        width, _, _, _, _, bits, _, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        if (width or 256) == size and bits == 32 and ico[offset:offset + 4] != b"\x89PNG":
            header = struct.unpack_from("<I", ico, offset)[0]
            rows = [ico[offset + header + y * size * 4:offset + header + (y + 1) * size * 4]
                    for y in range(size)]
            return [struct.unpack_from("<I", row, 4 * x)[0] for row in reversed(rows)
                    for x in range(size)]
    raise Failure(f"the icon has no uncompressed {size}x{size} image")


def with_colours_inverted(ico):
    """The .ico with the colours of each uncompressed image inverted: another icon, as a
    publisher's would be, of the same sizes."""
    data = bytearray(ico)
    count = struct.unpack_from("<HHH", data, 0)[2]
    for i in range(count):
        width, height, _, _, _, bits, _, offset = struct.unpack_from("<BBBBHHII", data,
                                                                       6 + 16 * i)
        if bits != 32 or data[offset:offset + 4] == b"\x89PNG":
            continue
        start = offset + struct.unpack_from("<I", data, offset)[0]
        for at in range(start, start + (width or 256) * (height or 256) * 4, 4):
            for channel in range(at, at + 3):
                data[channel] = 255 - data[channel]
    return bytes(data)


def window_icon(s, window):
    """{(width, height): ARGB pixels} of the window's _NET_WM_ICON, as the desktop shows it."""
    text = subprocess.run(["xprop", "-id", str(window), "-f", "_NET_WM_ICON", "32c",
                           "_NET_WM_ICON"], env=s.env(),
                          capture_output=True, text=True).stdout
    if "=" not in text:
        return {}
    numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])]
    images = {}
    while len(numbers) >= 2:
        width, height = numbers[:2]
        images[(width, height)] = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
    return images


def same_picture(expected, shown):
    """Pixel for pixel, as they are composed onto a background: the colour of a transparent
    pixel does not count, and that of a nearly transparent one only as far as it shows
    (Windows and Qt keep the colours premultiplied by the opacity, and round them)."""
    def composed(pixel):
        alpha = pixel >> 24
        return [alpha] + [((pixel >> shift) & 0xFF) * alpha / 255 for shift in (16, 8, 0)]
    return len(expected) == len(shown) and all(
        max(abs(x - y) for x, y in zip(composed(a), composed(b))) <= 2
        for a, b in zip(expected, shown))


def scenario_style_pack_icon(s):
    s.prepare()
    styles = os.path.join(s.root, "styles")
    shutil.copytree(os.path.join(SOURCE_ROOT, "resources", "styles"), styles)
    ico_path = os.path.join(styles, "style", "installer.ico")
    with open(ico_path, "rb") as f:
        sample = f.read()
    publishers = with_colours_inverted(sample)
    with open(ico_path, "wb") as out:
        out.write(publishers)
    rcc = shutil.which("rcc") or "/usr/lib/qt5/bin/rcc"
    subprocess.run([rcc, "--binary", "installer.qrc", "-o",
                    os.path.join(s.app, "resources", "styles", "installer.brc")],
                   cwd=styles, check=True, capture_output=True)
    expected = icon_pixels(publishers, 32)
    check(not same_picture(icon_pixels(sample, 32), expected),
          "the publisher's icon is the sample's")

    proc = s.start_installer()
    window = wait_until(lambda: proc.poll() is not None or s.visible_windows(), 60,
                        "the installer's window")
    check(proc.poll() is None, f"the installer ended with {proc.returncode}")
    shown = {}

    def publishers_icon():
        shown.update(window_icon(s, window[0]))
        return same_picture(expected, shown.get((32, 32), []))
    try:
        wait_until(publishers_icon, 10, "the style pack's icon on the window")
    except Failure:
        sample_shown = same_picture(icon_pixels(sample, 32), shown.get((32, 32), []))
        raise Failure("the window shows " + ("installer.exe's own icon, not the style pack's"
                                             if sample_shown else
                                             f"another icon (sizes {sorted(shown)})"))


SCENARIOS = {
    "planted_dlls": scenario_planted_dlls,
    "unpacked_zip": scenario_unpacked_zip,
    "style_pack_icon": scenario_style_pack_icon,
}
