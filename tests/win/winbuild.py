"""What the checks of the Windows build share: reading its PE files, and the line they print
when there is no build to check."""

import struct

SKIPPED = 77


def skip_without_build(tool, missing):
    """Says that there is no Windows build (the file missing is not there) and how to make
    one; the exit status of a skipped check."""
    print("%s: SKIP, no Windows build (%s is missing): run scripts/windows-build, which takes "
          "its toolchain from ../shared/toolchains/mingw-qt5.15.8.tar.xz or from the cache "
          "folder; scripts/windows-toolchain makes one from Debian's sources" % (tool, missing))
    return SKIPPED


class PeFile:
    """The headers and sections of a PE file (an .exe or a .dll) held in memory."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        count, self.symbol_table, optional_size = struct.unpack_from("<H4xI4xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self._directories = optional + (112 if magic == 0x20B else 96)
        table = optional + optional_size
        # (name, address, size, offset in the file) of every section.
        self.sections = []
        for i in range(count):
            raw_name, virtual_size, rva, raw_size, raw = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((raw_name.rstrip(b"\0").decode("latin-1"), rva,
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
