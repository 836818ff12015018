"""Wine scenario of the start page's Browse button: Windows' own folder picker (the Windows
build has no widget file dialog), a folder chosen in it, and the installation going there.
Registered in winbox.py's SCENARIOS."""

import os

from winharness import check, open_advanced, wait_until

INSTALL_TIMEOUT = 120.0
TITLE = "Select install dir"
WINE_TITLE = "Select Folder"


def scenario_browse_native(s):
    """Browse opens the system's folder picker (titled "Select install dir") over the installer;
    Escape closes it and changes nothing; a folder typed into it and taken makes the install
    folder that folder's product folder, where the installation then goes."""
    s.prepare()
    s.start_server()
    s.make_package()
    chosen = os.path.join(s.prefix, "drive_c", "Picked")
    os.makedirs(chosen)
    proc = s.start_installer()
    window = s.wait_named(s.product_text, alive=proc)
    s.settle()
    open_advanced(s, window)

    def open_picker():
        # From "Advanced": the folder field, then Browse.
        before = set(s.visible_windows())
        s.keys(window, "Tab", "Tab")
        s.settle()
        s.screenshot(window, "on-browse")
        s.keys(window, "space")
        new = wait_until(lambda: [w for w in s.visible_windows() if w not in before], 30,
                         "a window over the installer")
        s.settle()
        names = [s.window_name(w) for w in new]
        # Wine's picker keeps its own title whatever the program asks for (so did it with
        # QFileDialog); Windows shows the one asked for.
        titled = [w for w, n in zip(new, names) if n in (TITLE, WINE_TITLE)]
        check(len(titled) == 1, f"the windows that came up are named {names}")
        return titled[0]

    picker = open_picker()
    s.screenshot(picker, "picker")
    s.keys(picker, "Escape")
    wait_until(lambda: picker not in s.visible_windows(), 20, "the picker to close")
    check(proc.poll() is None, "the installer ended with the picker")

    # The keyboard is back on Browse; shift+Tab twice reaches "Advanced" again.
    s.keys(window, "shift+Tab", "shift+Tab")
    picker = open_picker()
    s.xdotool("type", "--delay", "5", s.windows_path(chosen))
    s.keys(picker, "Return")
    wait_until(lambda: picker not in s.visible_windows(), 20, "the picker to take the folder")
    s.settle()
    s.screenshot(window, "chosen")
    # Browse keeps the focus: five controls back is "Install now".
    s.keys(window, *["shift+Tab"] * 5, "space")
    target = os.path.join(chosen, s.product["productName"], s.product["programName"])
    wait_until(lambda: os.path.isfile(target)
               or [w for w in s.visible_windows() if w != window and s.window_name(w)],
               INSTALL_TIMEOUT, "the installation into the chosen folder")
    check(os.path.isfile(target), f"nothing installed into {chosen}: "
          f"{[s.window_name(w) for w in s.visible_windows() if w != window]}")
    default_dir = os.path.join(s.folder("programfiles"), s.product["productName"])
    check(not os.path.exists(default_dir), f"a copy went into {default_dir}")
    proc.kill()


SCENARIOS = {
    "browse_native": scenario_browse_native,
}
