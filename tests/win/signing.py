#!/usr/bin/env python3
"""scripts/windows-sign signs installer.exe so that Windows can name its publisher.

    signing.py --exe BUILD-WIN/installer/installer.exe

Makes a throwaway code-signing certificate (and a second, unrelated one), signs a copy of the
release's installer.exe with a password-protected PKCS#12 file whose password comes from a
file, and checks with osslsigncode verify: the signature (SHA-256) verifies against the
certificate that made it, not against the other one; a one-byte change anywhere in the signed
part of the file fails it; signing a signed file again leaves one signature; a wrong password
fails and leaves the file as it was. Exits 77 without a Windows build, osslsigncode or openssl.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from winbuild import SKIPPED, PeFile, report, skip_without_build

HERE = os.path.dirname(os.path.abspath(__file__))
SIGN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "windows-sign")
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True)


def certificate(folder, name, password):
    """A self-signed code-signing certificate for name: (its PEM file, a PKCS#12 file with
    the key under password, the file holding the password)."""
    key, pem = os.path.join(folder, f"{name}.key"), os.path.join(folder, f"{name}.pem")
    pfx, secret = os.path.join(folder, f"{name}.pfx"), os.path.join(folder, f"{name}.pass")
    with open(secret, "w", encoding="utf-8") as out:
        out.write(password + "\n")
    for argv in (["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-keyout", key,
                  "-out", pem, "-days", "2", "-subj", f"/CN={name}",
                  "-addext", "keyUsage=critical,digitalSignature",
                  "-addext", "extendedKeyUsage=codeSigning"],
                 ["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-out", pfx,
                  "-passout", f"file:{secret}"]):
        result = run(argv)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {result.stderr}")
    return pem, pfx, secret


def verify(exe, pem):
    result = run(["osslsigncode", "verify", "-in", exe, "-CAfile", pem])
    return result.returncode == 0 and "Signature verification: ok" in result.stdout, \
        result.stdout + result.stderr


def signed_part_offset(exe):
    """An offset inside the first section's data, which the signature's digest covers."""
    with open(exe, "rb") as f:
        pe = PeFile(f.read())
    _name, _rva, size, raw = pe.sections[0]
    return raw + size // 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()
    if not os.path.isfile(args.exe):
        return skip_without_build("signing", args.exe)
    for tool in ("osslsigncode", "openssl"):
        if not shutil.which(tool):
            print(f"signing: SKIP, {tool} is missing (scripts/deps installs it)")
            return SKIPPED

    with tempfile.TemporaryDirectory(prefix="signing-") as work:
        pem, pfx, secret = certificate(work, "Throwaway Publisher", "a pass phrase")
        other_pem, _other_pfx, _ = certificate(work, "Someone Else", "another")
        exe = os.path.join(work, "installer.exe")
        shutil.copyfile(args.exe, exe)
        with open(exe, "rb") as f:
            unsigned = f.read()

        result = run([SIGN, exe, pfx, "--password-file", secret, "--name", "Installer"])
        if check(result.returncode == 0, f"signing failed: {result.stderr}"):
            ok, text = verify(exe, pem)
            check(ok, f"the signature does not verify against its certificate:\n{text}")
            check("SHA256" in text.upper().replace("-", ""), f"not a SHA-256 signature:\n{text}")
            check("Throwaway Publisher" in text, f"the signer is not named:\n{text}")
            ok, text = verify(exe, other_pem)
            check(not ok, "the signature verifies against an unrelated certificate")
            with open(exe, "rb") as f:
                signed = f.read()
            check(len(signed) > len(unsigned), "the signed file is no larger than the unsigned")

            changed = os.path.join(work, "changed.exe")
            data = bytearray(signed)
            data[signed_part_offset(exe)] ^= 0x01
            with open(changed, "wb") as out:
                out.write(data)
            ok, text = verify(changed, pem)
            check(not ok, f"a one-byte change still verifies:\n{text}")

            result = run([SIGN, exe, pfx, "--password-file", secret])
            check(result.returncode == 0, f"signing a signed file failed: {result.stderr}")
            ok, text = verify(exe, pem)
            check(ok and "Number of verified signatures: 1" in text,
                  f"signing twice does not leave one valid signature:\n{text}")

        wrong = os.path.join(work, "wrong.pass")
        with open(wrong, "w", encoding="utf-8") as out:
            out.write("not the pass phrase\n")
        before = open(exe, "rb").read()
        result = run([SIGN, exe, pfx, "--password-file", wrong])
        check(result.returncode != 0, "signing with a wrong password succeeded")
        check(open(exe, "rb").read() == before, "a failed signing changed the file")
        leftovers = [n for n in os.listdir(work) if n.startswith(".sign.")]
        check(not leftovers, f"a failed signing left {leftovers}")

    return report("signing", problems,
                  "signed, verified against its certificate only, a changed byte caught, "
                  "re-signed with one signature, a wrong password refused")


if __name__ == "__main__":
    sys.exit(main())
