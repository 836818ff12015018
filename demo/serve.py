#!/usr/bin/env python3
"""A small HTTP(S) server for the demo package, bound to 127.0.0.1 only.

It serves one folder (the package under packages/, the agreement and support pages) on the
given port, or on a free one when the port is 0, and announces the port it got as the first
line on standard output ("port N"), or into --port-file, so that callers need not guess a
free port ahead of time. --fail answers every request under /packages/ with that HTTP status,
which is how the tests meet a broken server; --rate sends the package at that many bytes per
second, so that the install page stays long enough to be seen; --gate FILE holds the package
half-way for as long as FILE exists (a byte now and then keeps the download alive), so that a
test can read the install page at its own pace, however loaded the machine; --log records one
line per request.
"""

import argparse
import functools
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    fail_status = 0
    rate = 0
    gate = None
    log_path = None
    log_lock = threading.Lock()

    def do_GET(self):
        if self.fail_status and self.path.startswith("/packages/"):
            self.record(self.fail_status)
            self.send_error(self.fail_status)
            return
        super().do_GET()

    def copyfile(self, source, outputfile):
        if not (self.rate or self.gate) or not self.path.startswith("/packages/"):
            super().copyfile(source, outputfile)
            return
        size = os.fstat(source.fileno()).st_size
        chunk = max(1, self.rate // 20) if self.rate else 1 << 16
        sent = 0
        while True:
            if self.gate and sent >= size // 2:
                self.hold(source, outputfile)
            data = source.read(chunk)
            if not data:
                break
            outputfile.write(data)
            sent += len(data)
            if self.rate:
                time.sleep(len(data) / self.rate)

    def hold(self, source, outputfile):
        """Trickles a byte every quarter second while the gate file exists (two minutes at
        most: the gate bounds a test's reading, it must not hang a run)."""
        deadline = time.monotonic() + 120
        while os.path.exists(self.gate) and time.monotonic() < deadline:
            data = source.read(1)
            if not data:
                return
            outputfile.write(data)
            outputfile.flush()
            time.sleep(0.25)

    def send_response(self, code, message=None):
        if not self.fail_status or not self.path.startswith("/packages/"):
            self.record(code)
        super().send_response(code, message)

    def record(self, status):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} {status}\n")

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", help="the folder to serve")
    parser.add_argument("--port", type=int, default=0, help="0 (the default) picks a free port")
    parser.add_argument("--port-file", help="write the port here instead of standard output")
    parser.add_argument("--cert", help="PEM certificate chain: serve HTTPS")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--fail", type=int, default=0, metavar="STATUS",
                        help="answer requests under /packages/ with this status")
    parser.add_argument("--rate", type=int, default=0, metavar="BYTES",
                        help="send files under /packages/ at this many bytes per second")
    parser.add_argument("--gate", metavar="FILE",
                        help="hold files under /packages/ half-way while FILE exists")
    parser.add_argument("--log", help="append one line per request to this file")
    args = parser.parse_args()

    Handler.fail_status = args.fail
    Handler.log_path = args.log
    Handler.rate = args.rate
    Handler.gate = args.gate
    handler = functools.partial(Handler, directory=os.path.abspath(args.root))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as out:
            out.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    else:
        print(f"port {port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
