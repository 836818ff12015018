#!/usr/bin/env python3
"""The Windows release folder is what a publisher ships, and only that.

    releasefolder.py --dir BUILD-WIN/installer

The folder holds installer.exe, settings.ini and resources/ (the style pack and the compiled
translations), nothing else: no DLL, no plugin, no left-over of an earlier build. installer.exe
is stripped (no symbol table, no debug sections) and imports Windows' KnownDLLs only, which
Windows never looks for in the folder a program was started from (every other system DLL is
delay-loaded). Exits 77 when there is no Windows build.
"""

import argparse
import os
import struct
import sys

from winbuild import KNOWN_DLLS, PeFile, report, skip_without_build


def pe_info(data):
    """(number of symbols, section names, imported DLL names) of a PE file."""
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
    return pe.symbol_count, [section[0] for section in pe.sections], imports


def problems_of(folder):
    problems = []
    present = set()
    for base, _dirs, files in os.walk(folder):
        for name in files:
            present.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    for name in ("installer.exe", "settings.ini", "resources/styles/installer.brc"):
        if name not in present:
            problems.append(f"{name} is missing")
    translations = {n for n in present if n.startswith("resources/translations/")}
    if not any(n.endswith(".qm") for n in translations):
        problems.append("resources/translations/ holds no .qm file")
    expected = {"installer.exe", "settings.ini", "resources/styles/installer.brc"}
    expected |= {n for n in translations if n.endswith(".qm")}
    for name in sorted(present - expected):
        problems.append(f"{name} does not belong in the release")

    exe = os.path.join(folder, "installer.exe")
    if os.path.isfile(exe):
        with open(exe, "rb") as f:
            try:
                symbols, sections, imports = pe_info(f.read())
            except (ValueError, struct.error) as error:
                return problems + [f"installer.exe: {error}"]
        debug = [s for s in sections if s.startswith((".debug", "/"))]
        if symbols or debug:
            problems.append(f"installer.exe is not stripped ({symbols} symbols, "
                            f"sections {debug})")
        if not imports:
            problems.append("installer.exe has no import table")
        for dll in imports:
            if dll.lower() not in KNOWN_DLLS:
                problems.append(f"installer.exe imports {dll}, which is not a KnownDLL: "
                                "Windows would look for it in the installer's folder first")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.dir, "installer.exe")
    if not os.path.isfile(exe):
        return skip_without_build("releasefolder", exe)
    problems = problems_of(args.dir)
    return report("releasefolder", problems,
                  "installer.exe (stripped, KnownDLLs only), settings.ini and "
                  "resources/, nothing else")


if __name__ == "__main__":
    sys.exit(main())
