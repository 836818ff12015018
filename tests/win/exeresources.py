#!/usr/bin/env python3
"""What Explorer and Windows read from installer.exe: its version record, icon and manifest.

    exeresources.py --exe installer.exe --icon installer.ico --version 1.0.0
                    --cache BUILD-WIN/CMakeCache.txt

Reads the resource section of the PE file itself (no Wine needed): the version record must
carry the product name, the version, the file description, the company name and the copyright
that the Windows build was configured with (INSTALLER_PRODUCT_NAME, INSTALLER_FILE_DESCRIPTION,
INSTALLER_COMPANY_NAME, INSTALLER_LEGAL_COPYRIGHT in its CMake cache); the first icon group must be
the style pack's icon, image for image, and be named IDI_ICON1, where the windows take theirs;
the manifest must ask for no elevation, name Windows 10 and 11, common controls 6 and long
paths, and declare the process DPI aware (the window scales itself by DPI / 96; Windows must
neither stretch it nor hide the DPI from it). Exits 77 when there is no Windows build, 1 on any
difference.
"""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

from winbuild import PeFile, report, skip_without_build

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def resources(data):
    """{type: {id or name: bytes}} of the PE file's resource section (first language of each),
    in the directory's order: names first, then ids."""
    pe = PeFile(data)
    rsrc_rva = pe.directory(2)
    if not rsrc_rva:
        raise ValueError("no resource section")
    base = pe.offset(rsrc_rva)

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield name, target

    def named(ident):
        # A name instead of a number: the offset of a counted UTF-16 string.
        if not ident & 0x80000000:
            return ident
        length = struct.unpack_from("<H", data, base + (ident & 0x7FFFFFFF))[0]
        at = base + (ident & 0x7FFFFFFF) + 2
        return data[at:at + 2 * length].decode("utf-16-le")

    found = {}
    for kind, kinds in entries(0):
        for ident, idents in entries(kinds & 0x7FFFFFFF):
            ident = named(ident)
            for _, leaf in entries(idents & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                at = pe.offset(rva)
                found.setdefault(kind, {})[ident] = data[at:at + size]
                break
    return found


def version_strings(blob):
    """The StringFileInfo pairs of a VS_VERSIONINFO, and its fixed file version."""
    def key_at(offset):
        end = offset
        while blob[end:end + 2] != b"\0\0":
            end += 2
        key = blob[offset:end].decode("utf-16-le")
        return key, (end + 2 + 3) & ~3

    def children(offset, length):
        end = offset + length
        while offset < end:
            size, value_size, kind = struct.unpack_from("<HHH", blob, offset)
            key, value = key_at(offset + 6)
            yield key, offset, size, value_size, kind, value
            offset = (offset + size + 3) & ~3

    size, value_size, _ = struct.unpack_from("<HHH", blob, 0)
    key, value = key_at(6)
    fixed = struct.unpack_from("<13I", blob, value)
    file_version = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
    pairs = {}
    start = (value + value_size + 3) & ~3
    for name, offset, length, _, _, first in children(start, size - start):
        if name != "StringFileInfo":
            continue
        for _, table, table_size, _, _, table_first in children(first, length - (first - offset)):
            for text_key, _, _, text_size, _, text in children(
                    table_first, table_size - (table_first - table)):
                raw = blob[text:text + 2 * text_size].decode("utf-16-le")
                pairs[text_key] = raw.rstrip("\0")
    return pairs, file_version


def icon_images(data):
    """[(width, height, bits, bytes)] of an .ico file."""
    count = struct.unpack_from("<HHH", data, 0)[2]
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data,
                                                                         6 + 16 * i)
        images.append((width, height, bits, data[offset:offset + size]))
    return images


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cache", required=True)
    args = parser.parse_args()
    if not os.path.isfile(args.exe):
        return skip_without_build("exeresources", args.exe)
    configured = {}
    with open(args.cache, encoding="utf-8") as cache:
        for line in cache:
            name, _, value = line.rstrip("\n").partition("=")
            if name.startswith("INSTALLER_") and ":" in name:
                configured[name.split(":", 1)[0]] = value

    with open(args.exe, "rb") as f:
        try:
            found = resources(f.read())
        except (ValueError, struct.error) as error:
            print("exeresources: FAIL %s: %s" % (args.exe, error), file=sys.stderr)
            return 1

    # The version record.
    versions = found.get(RT_VERSION, {})
    check(len(versions) == 1, "one version record, found %d" % len(versions))
    if versions:
        pairs, file_version = version_strings(next(iter(versions.values())))
        expected = {
            "ProductName": configured.get("INSTALLER_PRODUCT_NAME"),
            "ProductVersion": args.version,
            "FileVersion": args.version,
            "FileDescription": configured.get("INSTALLER_FILE_DESCRIPTION"),
            "CompanyName": configured.get("INSTALLER_COMPANY_NAME"),
            "LegalCopyright": configured.get("INSTALLER_LEGAL_COPYRIGHT"),
            "OriginalFilename": "installer.exe",
        }
        for key, value in expected.items():
            check(pairs.get(key) == value,
                  "version record %s: %r, expected %r" % (key, pairs.get(key), value))
        numbers = tuple(int(n) for n in (args.version.split(".") + ["0"] * 4)[:4])
        check(file_version == numbers,
              "fixed file version %s, expected %s" % (file_version, numbers))

    # The icon: the first group is the one Explorer shows; the windows take theirs from the
    # group named IDI_ICON1 (Qt's name for the class icon). One group serves both.
    groups = found.get(RT_GROUP_ICON, {})
    check(list(groups)[:1] == ["IDI_ICON1"], "the first icon group is %r, not IDI_ICON1"
          % (list(groups)[:1] or None))
    if groups:
        group = next(iter(groups.values()))
        count = struct.unpack_from("<HHH", group, 0)[2]
        with open(args.icon, "rb") as f:
            images = icon_images(f.read())
        check(count == len(images), "icon group of %d images, the icon has %d"
              % (count, len(images)))
        for i in range(min(count, len(images))):
            width, height, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", group,
                                                                            6 + 14 * i)
            image = found.get(RT_ICON, {}).get(ident)
            check((width, height, bits) == images[i][:3] and image == images[i][3],
                  "icon image %d (%dx%d, %d bits) is not the style pack's" % (i, width, height,
                                                                              bits))

    # The manifest Windows reads when the process starts (resource id 1).
    manifest = found.get(RT_MANIFEST, {}).get(1)
    check(manifest is not None, "no manifest with id 1")
    if manifest is not None:
        root = ElementTree.fromstring(manifest)

        def values(name):
            return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == name]

        levels = [e.get("level") for e in values("requestedExecutionLevel")]
        check(levels == ["asInvoker"], "execution level %s, expected asInvoker" % levels)
        oses = [e.get("Id") for e in values("supportedOS")]
        check(WINDOWS_10 in oses, "Windows 10/11 not among the supported systems %s" % oses)
        controls = [e.get("version") for e in values("assemblyIdentity")
                    if e.get("name") == "Microsoft.Windows.Common-Controls"]
        check(controls == ["6.0.0.0"], "common controls %s, expected 6.0.0.0" % controls)
        texts = {name: [(e.text or "").strip().lower() for e in values(name)]
                 for name in ("longPathAware", "dpiAware", "dpiAwareness")}
        check(texts["longPathAware"] == ["true"], "longPathAware %s" % texts["longPathAware"])
        check(texts["dpiAware"] == ["true"], "dpiAware %s, expected true"
              % texts["dpiAware"])
        check(texts["dpiAwareness"] == ["system"], "dpiAwareness %s, expected system"
              % texts["dpiAwareness"])

    return report("exeresources", problems,
                  "version record, icon and manifest as expected")


if __name__ == "__main__":
    sys.exit(main())
