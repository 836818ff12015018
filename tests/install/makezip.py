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

More layout keys bend the archive's structure:
- "many": {"count": N, "folder": "f"} appends N empty files f/00000 ... after the entries;
- "noZip64End": true removes the Zip64 end record and its locator that Python writes for more
  than 65,535 entries, leaving the 16-bit count to wrap as an old writer's would;
- "count": N writes N as the end record's entry count, whatever the directory holds;
- "aliases": [{"name": "b", "of": "a"}] adds a central record named b for the local header of
  a (the names must be of one length): two records, one stored stream;
- "nested": {"outer": "a", "inner": "b", "data": "..."} writes the stored entry b, and before
  it the stored entry a whose data are b's local header and data: two entries, one span.
An entry's "lzmaDictionary" writes that dictionary size into its LZMA properties.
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
    dictionaries = {}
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
            if "lzmaDictionary" in entry:
                dictionaries[name] = entry["lzmaDictionary"]
            if "declaredSize" in entry:
                size = entry["declaredSize"]
                declared[name.encode()] = (size, zlib.crc32(data[:size]))
        many = layout.get("many")
        if many:
            for i in range(many["count"]):
                info = zipfile.ZipInfo("%s/%05d" % (many["folder"], i),
                                       date_time=(2024, 1, 1, 0, 0, 0))
                info.create_system = 3
                info.external_attr = 0o100644 << 16
                archive.writestr(info, b"")
    if raw_names or declared:
        patch(out, raw_names, declared)
    for name, size in dictionaries.items():
        with open(out, "r+b") as f:
            f.seek(offsets[name])
            header = f.read(30)
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            # Version (2 bytes), properties' size (2), then lc/lp/pb (1) and the dictionary.
            f.seek(offsets[name] + 30 + name_len + extra_len + 5)
            f.write(struct.pack("<I", size))
    if layout.get("nested"):
        nested(out, layout["nested"])
    if layout.get("aliases"):
        alias(out, layout["aliases"])
    if layout.get("noZip64End") or "count" in layout:
        rewrite_end(out, layout.get("noZip64End", False), layout.get("count"))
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

def end_record(blob):
    at = blob.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", blob, at + 10)
    return at, size, offset


def rewrite_end(out, no_zip64, count):
    with open(out, "rb") as f:
        blob = bytearray(f.read())
    at, size, offset = end_record(blob)
    records = 0
    pos = offset
    while blob[pos:pos + 4] == b"PK\x01\x02":
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        pos += 46 + name_len + extra_len + comment_len
        records += 1
    if no_zip64 and blob[at - 20:at - 16] == b"PK\x06\x07":
        zip64_at = struct.unpack_from("<Q", blob, at - 20 + 8)[0]
        del blob[zip64_at:at]
        at = zip64_at
    value = (records if count is None else count) & 0xFFFF
    struct.pack_into("<HH", blob, at + 8, value, value)
    with open(out, "wb") as f:
        f.write(blob)


def central_records(blob, offset, end):
    """(position, name) of every central record."""
    found = []
    pos = offset
    while pos < end:
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        found.append((pos, bytes(blob[pos + 46:pos + 46 + name_len])))
        pos += 46 + name_len + extra_len + comment_len
    return found


def alias(out, aliases):
    with open(out, "rb") as f:
        blob = bytearray(f.read())
    at, size, offset = end_record(blob)
    records = central_records(blob, offset, offset + size)
    added = b""
    for a in aliases:
        pos, name = next(r for r in records if r[1] == a["of"].encode())
        new_name = a["name"].encode()
        assert len(new_name) == len(name)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        record = bytearray(blob[pos:pos + 46 + name_len + extra_len + comment_len])
        record[46:46 + name_len] = new_name
        added += bytes(record)
    count = len(records) + len(aliases)
    end = bytearray(blob[at:])
    struct.pack_into("<HHII", end, 8, count, count, size + len(added), offset)
    with open(out, "wb") as f:
        f.write(bytes(blob[:offset + size]) + added + bytes(end))


def local_header(name, data):
    return struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0x21,
                       zlib.crc32(data), len(data), len(data), len(name), 0) + name + data


def central_record(name, data, offset):
    return struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 0x031E, 20, 0, 0, 0, 0x21,
                       zlib.crc32(data), len(data), len(data), len(name), 0, 0, 0, 0,
                       0o100644 << 16, offset) + name


def nested(out, names):
    """Replaces the archive by two stored entries, the outer one holding the inner one."""
    inner_name, outer_name = names["inner"].encode(), names["outer"].encode()
    inner = local_header(inner_name, names["data"].encode())
    outer = local_header(outer_name, inner)
    inner_at = 30 + len(outer_name)
    central = (central_record(outer_name, inner, 0)
               + central_record(inner_name, names["data"].encode(), inner_at))
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 2, 2, len(central), len(outer), 0)
    with open(out, "wb") as f:
        f.write(outer + central + end)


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
