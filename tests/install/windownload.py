#!/usr/bin/env python3
"""The Windows build's HTTPS downloads under Wine, against the test server.

    windownload.py WINDOWS_BUILD_DIR

The Windows build fetches HTTPS through Qt's network access with Windows' own TLS and its
certificate store (Wine's, which sits on GnuTLS here). Each row below starts
tests/support/httpserver.py with a certificate of tests/support/makecerts, runs the Windows
build's downloadprobe.exe (DownloadTask, as the installer uses it) under Wine in a prefix made
for this run, whose ROOT store holds the test authority, and checks the outcome, the file and
what the server saw. Exit status 0: passed, 1: failed, 77: skipped (no Windows build or Wine).
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
MiB = 1024 * 1024
# The download's buffers are bounded whatever the file's size (DownloadTask::ReadBufferSize,
# held up to three times over, and one piece on its way to the disk): a file far larger than
# them raises the process's peak working set over that of a small one by less than this. (The
# process itself, with Wine's libraries, takes some 30 MiB under Wine before any download.)
PEAK_GROWTH_LIMIT = 8 * MiB

# name: (server certificate, extra server options, query, expected outcome)
# outcome "ok" means done 0 and the file equal to the server's; otherwise a text that the
# error message must contain, with nothing of the file served (no GET in the server's log
# when "nothing served").
ROWS = [
    ("trusted authority in the ROOT store", "server", [], "", "ok"),
    ("by name, localhost", "server", [], "", "ok localhost"),
    ("authority nobody trusts", "stranger", [], "", "refused nothing served"),
    ("certificate for another name", "other", [], "", "refused nothing served"),
    ("expired certificate", "expired", [], "", "refused nothing served"),
    ("server with TLS 1.1 at most", "server", ["--old-tls"], "", "refused nothing served"),
    # A body that runs to the end of the connection is whole only after TLS's close_notify;
    # one that just ends may have been cut on the way. (Wine's SChannel never reports a
    # close_notify - its DecryptMessage answers SEC_E_OK with no data where Windows answers
    # SEC_I_CONTEXT_EXPIRED -, so the accepted case cannot be shown here.)
    ("no length, connection just ends", "server", [], "nolength=1", "refused"),
    ("cut once, the rest resumed", "server", [], "cut=1", "ok resumed"),
    ("chunked", "server", [], "chunked=1", "ok"),
    # Bytes past the announced length are no part of the file.
    ("more than announced", "server", [], "extra=1000", "ok"),
]


class Skip(Exception):
    pass


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Wine:
    def __init__(self, root):
        self.root = root
        self.env = {**os.environ, "WINEPREFIX": os.path.join(root, "wine"), "WINEARCH": "win64",
                    "WINEDEBUG": "-all", "LC_ALL": "C.UTF-8",
                    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d"}
        self.env.pop("DISPLAY", None)
        self.wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        os.makedirs(self.env["WINEPREFIX"])
        subprocess.run([self.wineserver, "-p"], env=self.env, check=True)
        result = self.run(["wineboot", "-i"], timeout=600)
        if result.returncode != 0:
            fail("wineboot failed: " + result.stderr[-2000:])

    def path(self, unix):
        return "Z:" + unix.replace("/", "\\")

    def run(self, argv, timeout=180):
        # Through files, not pipes: the services Wine starts keep a pipe open long after.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            code = subprocess.run(["wine", *argv], env=self.env, stdout=out, stderr=err,
                                  stdin=subprocess.DEVNULL, timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(argv, code, out.read(), err.read())

    def close(self):
        subprocess.run([self.wineserver, "-k"], env=self.env, capture_output=True)
        subprocess.run([self.wineserver, "-w"], env=self.env, capture_output=True)


class Server:
    def __init__(self, root, tls, name, options):
        self.log = os.path.join(tls, f"{name}-{len(os.listdir(tls))}.log")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SUPPORT, "httpserver.py"), "--root", root,
             "--cert", os.path.join(tls, name + ".pem"), "--key", os.path.join(tls, name + ".key"),
             "--log", self.log, "--exit-with-stdin", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            fail(f"the test server did not start: {line!r}")
        self.port = int(line.split()[1])

    def requests(self):
        try:
            with open(self.log, encoding="utf-8") as src:
                return src.read().splitlines()
        except OSError:
            return []

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        print(f"no Windows build in {build} (scripts/windows-build makes one); skipped")
        return 77
    if not shutil.which("wine"):
        print("no wine; skipped")
        return 77
    # Brought up to date first, so that a stale probe never passes for the sources.
    made = subprocess.run(["cmake", "--build", build, "--target", "downloadprobe", "-j", "6"],
                          capture_output=True, text=True)
    if made.returncode != 0:
        fail("downloadprobe did not build:\n" + made.stdout[-4000:] + made.stderr[-4000:])
    probe = os.path.join(build, "tests", "install", "downloadprobe.exe")

    with tempfile.TemporaryDirectory(prefix="windownload-") as work:
        tls = os.path.join(work, "tls")
        subprocess.run([os.path.join(SUPPORT, "makecerts"), tls], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "x509", "-in", os.path.join(tls, "ca.pem"), "-outform", "DER",
                        "-out", os.path.join(tls, "ca.der")], check=True, capture_output=True)
        files = os.path.join(work, "files")
        os.makedirs(files)
        small = os.urandom(3 * MiB + 12345)
        with open(os.path.join(files, "package.zip"), "wb") as out:
            out.write(small)
        # Large enough that an unbounded buffer would show in the peak.
        with open(os.path.join(files, "large.zip"), "wb") as out:
            for _ in range(96):
                out.write(os.urandom(MiB))
        with open(os.path.join(files, "large.zip"), "rb") as src:
            large_sha = hashlib.sha256(src.read()).hexdigest()

        wine = Wine(os.path.join(work, "prefix"))
        failures = []
        try:
            added = wine.run([probe, "addroot", wine.path(os.path.join(tls, "ca.der"))])
            if added.returncode != 0:
                fail("the authority did not go into the ROOT store: " + added.stderr)

            def fetch(server, host, path, query):
                target = os.path.join(work, "out", path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                for stale in (target, target + ".tmp"):
                    if os.path.exists(stale):
                        os.remove(stale)
                url = f"https://{host}:{server.port}/{path}" + (f"?{query}" if query else "")
                result = wine.run([probe, "fetch", url, wine.path(target)])
                lines = dict(line.split(" ", 1) for line in result.stdout.splitlines()
                             if " " in line)
                return result, lines, target

            small_peak = 0
            for name, cert, options, query, expected in ROWS:
                server = Server(files, tls, cert, options)
                try:
                    host = "localhost" if "localhost" in expected else "127.0.0.1"
                    result, lines, target = fetch(server, host, "package.zip", query)
                    done = lines.get("done", "")
                    gets = [r for r in server.requests() if r.startswith("GET ")]
                    problem = None
                    if "done" not in lines:
                        problem = f"no outcome (exit {result.returncode}): {result.stderr[-1500:]}"
                    elif expected.startswith("ok"):
                        if not done.startswith("0 "):
                            problem = f"failed: {done}"
                        elif not os.path.isfile(target) or open(target, "rb").read() != small:
                            problem = "the file differs from the server's"
                        elif "resumed" in expected and not any(
                                r.startswith("RANGE ") and '"' in r for r in server.requests()):
                            problem = f"no range with If-Range asked for: {server.requests()}"
                    else:
                        if done.startswith("0 "):
                            problem = f"accepted: {done}"
                        elif os.path.exists(target):
                            problem = "a file was left under the final name"
                        elif "nothing served" in expected and gets:
                            problem = f"the server answered {gets}"
                    if expected == "ok" and not query:
                        small_peak = max(small_peak, int(lines.get("peak", "0") or 0))
                    print(f"{'ok  ' if not problem else 'FAIL'} {name}: {done} "
                          f"(peak {int(lines.get('peak', '0') or 0) / MiB:.1f} MiB)")
                    if problem:
                        failures.append(f"{name}: {problem}")
                finally:
                    server.stop()

            # Memory: a file far larger than the buffers.
            server = Server(files, tls, "server", [])
            try:
                result, lines, target = fetch(server, "127.0.0.1", "large.zip", "")
                done, peak = lines.get("done", ""), int(lines.get("peak", "0") or 0)
                problem = None
                if not done.startswith("0 "):
                    problem = f"failed: {done} {result.stderr[-1500:]}"
                else:
                    with open(target, "rb") as src:
                        if hashlib.sha256(src.read()).hexdigest() != large_sha:
                            problem = "the large file differs from the server's"
                    if not problem and not (small_peak and peak
                                            and peak - small_peak < PEAK_GROWTH_LIMIT):
                        problem = (f"peak working set {peak / MiB:.1f} MiB against "
                                   f"{small_peak / MiB:.1f} MiB for 3 MiB (at most "
                                   f"{PEAK_GROWTH_LIMIT // MiB} MiB more)")
                print(f"{'ok  ' if not problem else 'FAIL'} 96 MiB file: peak working set "
                      f"{peak / MiB:.1f} MiB, {small_peak / MiB:.1f} MiB for 3 MiB")
                if problem:
                    failures.append(f"96 MiB file: {problem}")
            finally:
                server.stop()
        finally:
            wine.close()
        if failures:
            fail("; ".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
