"""What the checks of the Windows build share: reading its PE files, the KnownDLLs, and the
lines they print when there is no build to check and at the end."""

import struct
import sys

SKIPPED = 77

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 and 11:
# Windows maps these from System32 whatever folder a program runs from, and their own imports
# the same way. Any other DLL a program imports is looked for in the program's folder first.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll",
    # Always from System32: the loader's own and the KnownDLLs' own imports.
    "ntdll.dll", "kernelbase.dll", "win32u.dll", "gdi32full.dll", "ucrtbase.dll",
    "msvcp_win.dll", "bcryptprimitives.dll", "cfgmgr32.dll",
}


def skip_without_build(tool, missing):
    """Says that there is no Windows build (the file missing is not there) and how to make
    one; the exit status of a skipped check."""
    print("%s: SKIP, no Windows build (%s is missing): run scripts/windows-build, which builds "
          "the project's toolchain from Debian's sources into its cache folder when it is not "
          "there yet (scripts/windows-toolchain)" % (tool, missing))
    return SKIPPED


def report(tool, problems, passed):
    """Prints each problem as a failure of the check, or the line that says what passed; the
    check's exit status."""
    for problem in problems:
        print(f"{tool}: FAIL {problem}", file=sys.stderr)
    if not problems:
        print(f"{tool}: {passed}")
    return 1 if problems else 0


class PeFile:
    """The headers and sections of a PE file (an .exe or a .dll) held in memory."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        count, self.symbol_table, self.symbol_count, optional_size = struct.unpack_from(
            "<H4xIIH", data, pe + 6)
        # Section names longer than eight characters (".qtmetadata") are "/<offset>" into the
        # string table that follows the symbol table, which is there even when no symbol is.
        strings = self.symbol_table + 18 * self.symbol_count
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self._directories = optional + (112 if magic == 0x20B else 96)
        table = optional + optional_size
        # (name, address, size, offset in the file) of every section.
        self.sections = []
        for i in range(count):
            raw_name, virtual_size, rva, raw_size, raw = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit() and self.symbol_table:
                at = strings + int(name[1:])
                name = data[at:data.index(b"\0", at)].decode("latin-1")
            self.sections.append((name, rva,
                                  max(virtual_size, raw_size), raw))

    def directory(self, index):
        """The address of data directory index (1: imports, 2: resources); 0 when absent."""
        return struct.unpack_from("<I", self.data, self._directories + 8 * index)[0]

    def offset(self, rva):
        """Where the byte at address rva lies in the file."""
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside every section")
