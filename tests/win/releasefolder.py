#!/usr/bin/env python3
"""The Windows release folder carries what installer.exe loads, stripped, and nothing else.

    releasefolder.py --dir BUILD-WIN/installer

Every executable file there (installer.exe, the DLLs, the plugins) must be stripped (no symbol
table, no debug sections); every DLL one of them imports must lie in the folder unless Windows
itself has it; the folder holds no DLL nobody needs: no test library, no offscreen or minimal
platform, no image format the installer does not read (the window icon is an .ico, the pictures
are PNG, which Qt reads without a plugin). Exits 77 when there is no Windows build.
"""

import argparse
import os
import struct
import sys

from winbuild import PeFile, skip_without_build

# Libraries of Windows itself that the toolchain's DLLs import; anything else must be shipped.
SYSTEM = {
    "advapi32.dll", "comdlg32.dll", "crypt32.dll", "d3d9.dll", "dwmapi.dll", "dwrite.dll",
    "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "mpr.dll", "netapi32.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll", "wtsapi32.dll", "iphlpapi.dll",
    "dnsapi.dll", "secur32.dll", "bcrypt.dll", "winspool.drv", "setupapi.dll", "cfgmgr32.dll",
    "wininet.dll", "normaliz.dll", "dxgi.dll", "d3d11.dll", "opengl32.dll", "comctl32.dll",
}
# The plugins Qt loads for the installer on Windows: everything else is dead weight.
PLUGINS = {"platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "imageformats/qico.dll"}


def pe_info(data):
    """(symbol table pointer, section names, imported DLL names) of a PE file."""
    pe = PeFile(data)
    imports = []
    import_rva = pe.directory(1)
    if import_rva:
        entry = pe.offset(import_rva)
        while True:
            fields = struct.unpack_from("<5I", data, entry)
            if not any(fields):
                break
            name_at = pe.offset(fields[3])
            imports.append(data[name_at:data.index(b"\0", name_at)].decode("latin-1"))
            entry += 20
    return pe.symbol_table, [section[0] for section in pe.sections], imports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.dir, "installer.exe")
    if not os.path.isfile(exe):
        return skip_without_build("releasefolder", exe)

    problems = []
    binaries = {}
    for folder, _, files in os.walk(args.dir):
        for name in files:
            if name.lower().endswith((".exe", ".dll")):
                path = os.path.join(folder, name)
                binaries[os.path.relpath(path, args.dir).replace(os.sep, "/")] = path
    shipped = {name.lower() for name in binaries if "/" not in name}

    imported = {}
    for relative, path in sorted(binaries.items()):
        with open(path, "rb") as f:
            try:
                symbols, sections, imports = pe_info(f.read())
            except (ValueError, struct.error) as error:
                problems.append("%s: %s" % (relative, error))
                continue
        debug = [s for s in sections if s.startswith((".debug", "/"))]
        if symbols or debug:
            problems.append("%s is not stripped (symbol table at %d, sections %s)"
                            % (relative, symbols, debug))
        imported[relative.lower()] = []
        for dll in imports:
            lower = dll.lower()
            if lower in SYSTEM or lower.startswith("api-ms-win-"):
                continue
            if lower not in shipped:
                problems.append("%s imports %s, which is not in the folder" % (relative, dll))
            imported[relative.lower()].append(lower)
    # What the installer loads: the executable and its plugins, and what they import in turn.
    needed = set()
    queue = ["installer.exe"] + sorted(PLUGINS)
    while queue:
        name = queue.pop()
        if name not in needed:
            needed.add(name)
            queue.extend(imported.get(name, []))
    for relative in sorted(binaries):
        if relative.lower() not in needed:
            problems.append("%s is shipped but nothing loads it" % relative)
    for plugin in sorted(PLUGINS - set(binaries)):
        problems.append("the plugin %s is missing" % plugin)

    for problem in problems:
        print("releasefolder: FAIL " + problem, file=sys.stderr)
    if not problems:
        print("releasefolder: %d files, all stripped, all loaded, none missing" % len(binaries))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
