#!/usr/bin/env python3
"""Tells what a correct unpacker must make of a ZIP archive, by asking two independent ones.

usage: ziporacle.py ARCHIVE OUTDIR

Unpacks ARCHIVE with bsdtar and with Python's zipfile (the latter into OUTDIR) and prints JSON:
{"kind": "plain" | "legacy" | "other", "modes": {"path": mode, ...}}
- plain: both unpack it without error to the same tree of plain folders and files, byte for
  byte; "modes" holds the mode every path must be installed with: the stored Unix mode less
  set-id, sticky and world-write bits (folders with the owner's bits added), or 0o644 / 0o755
  where the archive stores none.
- legacy: both unpack it, to the same number of files with the same contents, and the trees
  differ only in the names, which the archive stores in a legacy encoding (not flagged UTF-8).
- other: anything else (damaged, encrypted, links, methods one of them lacks, ...).
"""
import json
import os
import stat
import subprocess
import sys
import tempfile
import zipfile


def tree(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = None
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    out[rel] = f.read()
            else:
                out[rel] = "not plain"
    return out


def install_mode(info, is_dir):
    mode = info.external_attr >> 16 if info.create_system in (3, 19) else 0
    if mode == 0:
        return 0o755 if is_dir else 0o644
    # Folders stay open to their owner, who installs into them.
    return mode & 0o777 & ~0o002 | (0o700 if is_dir else 0)


def main():
    archive, out = sys.argv[1], sys.argv[2]
    kind, modes = "other", {}
    with tempfile.TemporaryDirectory() as by_bsdtar:
        # A wrong passphrase: encrypted entries fail at once instead of asking on the terminal.
        tar = subprocess.run(["bsdtar", "--passphrase", "none", "-xf", archive, "-C", by_bsdtar],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        try:
            with zipfile.ZipFile(archive) as z:
                z.extractall(out)
                infos = z.infolist()
            python_ok = True
        except Exception:
            python_ok = False
        if tar.returncode == 0 and python_ok:
            a, b = tree(by_bsdtar), tree(out)
            plain = "not plain" not in a.values() and "not plain" not in b.values()
            if plain and a == b:
                kind = "plain"
                for rel, data in b.items():
                    modes[rel] = 0o755 if data is None else 0o644
                for info in infos:
                    rel = info.filename.rstrip("/")
                    if rel in modes:
                        modes[rel] = install_mode(info, info.is_dir())
            elif plain and len(a) == len(b) and sorted(
                    v for v in a.values() if v is not None) == sorted(
                    v for v in b.values() if v is not None) and any(
                    not (i.flag_bits & 0x800) and not i.filename.isascii() for i in infos):
                kind = "legacy"
    print(json.dumps({"kind": kind, "modes": modes}))


if __name__ == "__main__":
    main()
