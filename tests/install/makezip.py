#!/usr/bin/env python3
"""Writes a ZIP archive for the install tests, including ones no sane tool would make.

usage: makezip.py OUT.zip < layout.json

layout: {"entries": [{"name": "a/b.txt", "data": "text", "mode": 33188}, ...],
       "damage": "a/b.txt"}
"mode" is the Unix mode stored in the upper half of the external attributes (default 0o100644
for files, 0o40755 for names ending in "/"); entries are stored uncompressed unless "method" is
"deflate", "bzip2" or "lzma", and made on Unix unless "system" names another (0: MS-DOS). "damage" names an entry whose first data byte is flipped after writing, so that its
CRC no longer matches. An entry's "rawname" (hex) replaces its name by those bytes, which need
not be UTF-8 (the entry is then not flagged UTF-8); its "declaredSize" makes both headers
declare that smaller size, with the CRC of the data's first declaredSize bytes, so that only
an unpacker that checks the length notices. "prefix" puts that text in front of the finished
archive, as a self-extractor's stub sits in front of its archive (its offsets do not count it).
"""
import binascii
import json
import struct
import sys
import zipfile
import zlib


def main():
    out = sys.argv[1]
    layout = json.load(sys.stdin)
    offsets = {}
    raw_names = {}
    declared = {}
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for index, entry in enumerate(layout.get("entries", [])):
            name = entry["name"]
            if "rawname" in entry:
                raw = binascii.unhexlify(entry["rawname"])
                name = ("~%0*d" % (len(raw) - 1, index))[:len(raw)]
                raw_names[name.encode()] = raw
            is_dir = name.endswith("/")
            mode = entry.get("mode", 0o40755 if is_dir else 0o100644)
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = entry.get("system", 3)
            info.external_attr = (mode & 0xFFFF) << 16
            if is_dir:
                info.external_attr |= 0x10
            methods = {"deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
                       "lzma": zipfile.ZIP_LZMA}
            info.compress_type = methods.get(entry.get("method"), zipfile.ZIP_STORED)
            data = entry.get("data", "").encode("utf-8")
            archive.writestr(info, data)
            offsets[name] = info.header_offset
            if "declaredSize" in entry:
                size = entry["declaredSize"]
                declared[name.encode()] = (size, zlib.crc32(data[:size]))
    if raw_names or declared:
        patch(out, raw_names, declared)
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

    prefix = layout.get("prefix")
    if prefix:
        with open(out, "rb") as f:
            blob = f.read()
        with open(out, "wb") as f:
            f.write(prefix.encode("utf-8") + blob)

def patch(out, raw_names, declared):
    """Rewrites names and declared sizes in the local and the central headers."""
    with open(out, "rb") as f:
        blob = bytearray(f.read())
    for signature, name_at, fields_at in ((b"PK\x03\x04", 26, 14), (b"PK\x01\x02", 28, 16)):
        at = blob.find(signature)
        while at >= 0:
            name_len = struct.unpack_from("<H", blob, at + name_at)[0]
            start = at + name_at + (4 if signature == b"PK\x03\x04" else 18)
            name = bytes(blob[start:start + name_len])
            if name in declared:
                size, crc = declared[name]
                struct.pack_into("<I", blob, at + fields_at, crc)
                struct.pack_into("<I", blob, at + fields_at + 8, size)
            if name in raw_names:
                blob[start:start + name_len] = raw_names[name]
            at = blob.find(signature, at + 4)
    with open(out, "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
