#!/usr/bin/env python3
"""Writes a ZIP archive for the install tests, including ones no sane tool would make.

usage: makezip.py OUT.zip < layout.json

layout: {"entries": [{"name": "a/b.txt", "data": "text", "mode": 33188}, ...],
       "damage": "a/b.txt"}
"mode" is the Unix mode stored in the upper half of the external attributes (default 0o100644
for files, 0o40755 for names ending in "/"); entries are stored uncompressed. "damage" names an
entry whose first data byte is flipped after writing, so that its CRC no longer matches.
"""
import json
import struct
import sys
import zipfile


def main():
    out = sys.argv[1]
    layout = json.load(sys.stdin)
    offsets = {}
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for entry in layout.get("entries", []):
            name = entry["name"]
            is_dir = name.endswith("/")
            mode = entry.get("mode", 0o40755 if is_dir else 0o100644)
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = (mode & 0xFFFF) << 16
            if is_dir:
                info.external_attr |= 0x10
            archive.writestr(info, entry.get("data", "").encode("utf-8"))
            offsets[name] = info.header_offset
    damage = layout.get("damage")
    if damage:
        with open(out, "r+b") as f:
            f.seek(offsets[damage])
            header = f.read(30)
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            data_at = offsets[damage] + 30 + name_len + extra_len
            f.seek(data_at)
            byte = f.read(1)
            f.seek(data_at)
            f.write(bytes([byte[0] ^ 0xFF]))


if __name__ == "__main__":
    main()
