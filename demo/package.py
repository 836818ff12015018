#!/usr/bin/env python3
"""Packs the demo product as the installer expects it and writes a settings.ini for it.

The package is a ZIP whose top level holds the program and its uninstaller `uninst`, both
with their Unix modes (so the program is executable once installed), plus product.ini, from
which the program and the uninstaller learn the product's names, and files.list, the list of
every file the package installs, so that the uninstaller removes those and nothing else. bytesTotal in settings.ini
is the unpacked size and packageSha256 the package's SHA-256, so the installer's free-space
check and its integrity check see the real numbers.

Used by scripts/demo, the black-box tests and the benchmarks; stdlib only.
"""

import argparse
import hashlib
import os
import stat
import zipfile

DEFAULT_PRODUCT = {
    "productName": "Demo",
    "productText.en": "Demo",
    "productText.zh": "演示程序",
    "productVersion": "1.2.0",
    "publisher": "Example Publisher",
    "protocol": "demoapp",
    "protocolDescription": "Demo link",
    "programName": "demo",
}

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS_KEYS = ["productName", "productText.en", "productText.zh", "productVersion",
                 "publisher", "protocol", "protocolDescription", "programName",
                 "userProtocolUrl", "supportUrl", "packageUrl", "bytesTotal", "packageSha256"]


def ini_value(value):
    """A value as Qt's INI reader reads it back whole: quoted when it has a comma, a quote,
    a semicolon, a backslash or blanks at an end."""
    text = str(value)
    if any(c in text for c in ',;"\\') or text != text.strip() or text.startswith("="):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return text


def write_ini(path, items):
    with open(path, "w", encoding="utf-8") as out:
        out.write("[General]\n")
        for key, value in items:
            out.write(f"{key}={ini_value(value)}\n")


def stage_product(stage, program, product, language="en", extra_files=0, extra_size=0,
                  extra_dirs=0):
    """Lays the product's files out in stage: program, uninstaller, product.ini, a read-me and
    optionally extra_files data files of extra_size bytes spread over extra_dirs folders."""
    os.makedirs(stage, exist_ok=True)
    program_path = os.path.join(stage, product["programName"])
    with open(program, "rb") as src, open(program_path, "wb") as dst:
        dst.write(src.read())
    os.chmod(program_path, 0o755)
    uninst = os.path.join(stage, "uninst")
    with open(os.path.join(HERE, "uninst"), "rb") as src, open(uninst, "wb") as dst:
        dst.write(src.read())
    os.chmod(uninst, 0o755)
    text = product.get(f"productText.{language}", product["productName"])
    write_ini(os.path.join(stage, "product.ini"), [
        ("productName", product["productName"]),
        ("productText", text),
        ("productVersion", product.get("productVersion", "")),
        ("programName", product["programName"]),
        ("protocol", product.get("protocol", "")),
    ])
    os.makedirs(os.path.join(stage, "doc"), exist_ok=True)
    with open(os.path.join(stage, "doc", "README.txt"), "w", encoding="utf-8") as out:
        out.write(f"{text} {product.get('productVersion', '')}\n"
                  "Run ./uninst in the install directory to remove the product.\n")
    if extra_files:
        block = os.urandom(65536)
        folders = max(1, extra_dirs)
        for i in range(extra_files):
            folder = os.path.join(stage, "data", f"part{i % folders:03d}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"file{i:05d}.bin"), "wb") as out:
                left = extra_size
                # Each file differs, so a copy that mixed files up would be noticed.
                out.write(i.to_bytes(8, "little")[:left])
                left -= min(8, left)
                while left > 0:
                    chunk = block[:min(left, len(block))]
                    out.write(chunk)
                    left -= len(chunk)


FILE_LIST = "files.list"


def write_file_list(stage):
    """Lists every file of stage, itself included, one relative path a line, folders first
    named by the files inside them; the uninstaller removes exactly these."""
    names = [FILE_LIST]
    for root, dirs, files in os.walk(stage):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(root, name), stage).replace(os.sep, "/")
            if rel != FILE_LIST:
                names.append(rel)
    with open(os.path.join(stage, FILE_LIST), "w", encoding="utf-8") as out:
        out.write("".join(name + "\n" for name in sorted(names)))


def tree_size(stage):
    total = 0
    for root, _dirs, files in os.walk(stage):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
    return total


def zip_tree(stage, zip_path, compression=zipfile.ZIP_DEFLATED):
    """Zips stage with its Unix modes and with directory entries, as `zip -r` does."""
    with zipfile.ZipFile(zip_path, "w", compression=compression, compresslevel=6) as archive:
        for root, dirs, files in os.walk(stage):
            dirs.sort()
            rel_root = os.path.relpath(root, stage)
            if rel_root != ".":
                info = zipfile.ZipInfo(rel_root.replace(os.sep, "/") + "/")
                info.create_system = 3
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
            for name in sorted(files):
                path = os.path.join(root, name)
                arcname = os.path.relpath(path, stage).replace(os.sep, "/")
                archive.write(path, arcname)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as src:
        for chunk in iter(lambda: src.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def build_package(work, program, product=None, language="en", **extra):
    """Stages and zips the product under work; returns (zip path, bytesTotal, sha256)."""
    product = dict(DEFAULT_PRODUCT, **(product or {}))
    stage = os.path.join(work, "stage")
    stage_product(stage, program, product, language, **extra)
    write_file_list(stage)
    zip_path = os.path.join(work, "packages", f"{product['productName']}-package.zip")
    os.makedirs(os.path.dirname(zip_path), exist_ok=True)
    zip_tree(stage, zip_path)
    return zip_path, tree_size(stage), sha256_of(zip_path)


def settings_for(product, base_url, zip_path, bytes_total, sha256):
    """The settings.ini items for a package served under base_url/packages/."""
    settings = dict(DEFAULT_PRODUCT, **(product or {}))
    settings.update({
        "userProtocolUrl": f"{base_url}/agreement.html",
        "supportUrl": f"{base_url}/support.html",
        "packageUrl": f"{base_url}/packages/{os.path.basename(zip_path)}",
        "bytesTotal": str(bytes_total),
        "packageSha256": sha256,
    })
    return [(key, settings[key]) for key in SETTINGS_KEYS if settings.get(key) is not None]


def copy_pages(root):
    """The agreement and support pages the settings point at."""
    for name in ("agreement.html", "support.html"):
        with open(os.path.join(HERE, "pages", name), "rb") as src, \
                open(os.path.join(root, name), "wb") as dst:
            dst.write(src.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built demo program")
    parser.add_argument("--work", required=True,
                        help="folder for the staging tree and the served files (packages/)")
    parser.add_argument("--base-url", required=True,
                        help="the address the server answers on, such as http://127.0.0.1:8080")
    parser.add_argument("--settings", required=True, help="the settings.ini to write")
    args = parser.parse_args()
    zip_path, total, digest = build_package(args.work, args.program)
    copy_pages(args.work)
    write_ini(args.settings, settings_for(None, args.base_url, zip_path, total, digest))
    print(f"package {zip_path}: {total} bytes unpacked, sha256 {digest}")


if __name__ == "__main__":
    main()
