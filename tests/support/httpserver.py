#!/usr/bin/env python3
"""A small HTTP(S) server for tests, on 127.0.0.1 and a free port.

    httpserver.py --root DIR [--cert CERT.pem --key KEY.pem [--old-tls]] [--log FILE]
                  [--exit-with-stdin]

Serves the files under DIR. When it listens it prints one line "PORT <n>" on stdout and
flushes; it runs until it is terminated. With --cert and --key it speaks HTTPS only; with
--old-tls as well, only TLS 1.0 and 1.1 (which clients must refuse). With
--log every request is appended to FILE as "<METHOD> <path with query>" before it is
answered, so a test can count the requests a client made (see testserver.h). With
--exit-with-stdin the server ends as soon as its stdin reaches end-of-file, so it never
outlives a test process that crashed or was killed while holding the other end of the pipe.

The query string shapes the answer (parameters may be combined; a request path with its
query is one "key", and the counters below are kept per key):
    status=CODE     answer CODE with a short text body instead of the file
    failfirst=N     the first N requests are answered 503 with a short text body, later ones
                    normally: a server that is down for a while
    redirect=URL    answer 302 with Location URL (may be relative)
    hops=N          a chain of N redirects (to the same path and query with hops=N-1, moved
                    to the front) before the file
    nolength=1      send the file without Content-Length and close the connection after it
    closenotify=1   over HTTPS, end the connection with TLS's close_notify after the body (a
                    body that runs to the end of the connection is complete only with it);
                    without it the connection just ends, as when it is cut
    chunked=1       send the body in chunks (Transfer-Encoding: chunked, no Content-Length;
                    combines with cut, pause and stall, which then leave the last chunk out)
    cut=N           the first N requests get the full Content-Length but only half of the
                    body (cutat=PERCENT of it instead of half), then the connection is closed
    pause=MS        send the first half of the body, wait MS milliseconds, send the rest
    trickle=MS      send the body in ten pieces, MS milliseconds apart
    stall=N         the first N requests get the headers and the first 100000 bytes (more
                    than a client's file buffer, so they reach its disk), then nothing
                    until the client goes away
    hang=N          the first N requests get the headers and then nothing at all
    endless=1       an answer without a length whose body never ends (until the client goes)
    extra=N         N bytes more than the Content-Length announced, then the connection closes
    changed=FILE    from the second request on, FILE (under the root) is served instead, with
                    a validator of its own: the file changed on the server
    norange=1       Range requests are answered with the whole file, as by a server without
                    ranges
    novalidator=1   no ETag and no Last-Modified (nothing a client could resume by)
    weaketag=1      the ETag is a weak one (W/"..."), which cannot ask for a range
    sameetag=1      with changed=FILE, the other file keeps the first one's ETag (a server
                    that makes its ETags from something other than the content)
    ignoreifrange=1 Range requests are answered 206 whatever their If-Range names
    partnoetag=1    206 answers carry no ETag (their Last-Modified stays)
    partfromzero=1  206 answers start at byte 0, whatever offset was asked for

Every file answer carries an ETag (strong, from the content) and a Last-Modified, unless the
query says otherwise; a "Range: bytes=N-" request is answered 206 with that part when its
If-Range (if any) names the file's current ETag or Last-Modified, else 200 with the whole file.
With --log, each request that carries a Range header also logs a line
"RANGE <path with query> <Range> <If-Range>", and over HTTPS each handshake a line "SNI <name>"
with the server name the client sent ("-" for none).
Anything else in the query is ignored, like a real file server does.

With --cert and --key unset the server also tunnels CONNECT requests to 127.0.0.1 (and
nowhere else), as an HTTP proxy does for HTTPS; each is logged as "CONNECT <host:port>". The
host may also be "tunnel.invalid", a name that only this proxy resolves (to 127.0.0.1), which
the test certificates name too: Qt sends nothing for a loopback address through a proxy.
"""

import argparse
import email.utils
import hashlib
import http.server
import select
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import warnings

counts = {}
counts_lock = threading.Lock()
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_path = None
    tls = False

    def log_message(self, format, *args):
        pass

    def record(self):
        if self.log_path:
            with log_lock, open(self.log_path, "a", encoding="utf-8") as log:
                log.write("%s %s\n" % (self.command, self.path))
        with counts_lock:
            counts[self.path] = counts.get(self.path, 0) + 1
            return counts[self.path]

    def send_text(self, code, text, extra=()):
        body = text.encode("utf-8")
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_CONNECT(self):
        self.record()
        host, _, port = self.path.rpartition(":")
        if host == "tunnel.invalid":
            host = "127.0.0.1"
        if self.tls or host != "127.0.0.1" or not port.isdigit():
            self.send_text(403, "no tunnel there\n")
            return
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            self.send_text(502, "no connection\n")
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        ends = [self.connection, upstream]
        try:
            while True:
                readable, _, _ = select.select(ends, [], [], 600)
                if not readable:
                    break
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()

    def do_GET(self):
        number = self.record()
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)

        def param(name, default=None):
            return query.get(name, [default])[0]

        if number <= int(param("failfirst", "0")):
            self.send_text(503, "status 503\n")
            return
        if param("status"):
            code = int(param("status"))
            self.send_text(code, "status %d\n" % code)
            return
        if param("redirect"):
            self.send_text(302, "moved\n", [("Location", param("redirect"))])
            return

        hops = int(param("hops", "0"))
        if hops > 0:
            rest = [(k, v) for k, v in urllib.parse.parse_qsl(parts.query) if k != "hops"]
            query_text = urllib.parse.urlencode([("hops", str(hops - 1))] + rest)
            self.send_text(302, "moved\n", [("Location", "%s?%s" % (parts.path, query_text))])
            return

        relative = urllib.parse.unquote(parts.path).lstrip("/")
        first_path = self.under_root(relative)
        if number > 1 and param("changed"):
            relative = param("changed")
        path = self.under_root(relative)
        if not path or not first_path:
            self.send_text(404, "not found\n")
            return
        with open(path, "rb") as source:
            body = source.read()
        etag_source = body
        if param("sameetag") == "1":
            with open(first_path, "rb") as source:
                etag_source = source.read()

        cut = number <= int(param("cut", "0"))
        stall = number <= int(param("stall", "0"))
        hang = number <= int(param("hang", "0"))
        nolength = param("nolength") == "1" or param("endless") == "1"
        self.chunked = param("chunked") == "1"
        extra = int(param("extra", "0"))

        etag = '"%s"' % hashlib.sha1(etag_source).hexdigest()[:20]
        if param("weaketag") == "1":
            etag = "W/" + etag
        modified = email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)
        validators = param("novalidator") != "1"
        status, first = 200, 0
        asked = self.headers.get("Range")
        if asked:
            self.record_range(asked, self.headers.get("If-Range", ""))
        if asked and param("norange") != "1" and asked.startswith("bytes="):
            condition = self.headers.get("If-Range")
            fresh = condition is None or (validators and condition in (etag, modified)
                                          and not condition.startswith("W/"))
            fresh = fresh or param("ignoreifrange") == "1"
            start = asked[len("bytes="):].split("-")[0]
            if fresh and start.isdigit():
                first = 0 if param("partfromzero") == "1" else int(start)
                if first >= len(body):
                    self.send_text(416, "range not satisfiable\n",
                                   [("Content-Range", "bytes */%d" % len(body))])
                    return
                status = 206
        whole = len(body)
        body = body[first:]

        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if validators:
            if status != 206 or param("partnoetag") != "1":
                self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, whole - 1, whole))
        if nolength or extra or cut:
            # Said in advance, so that the client never sends its next request down a
            # connection that is about to end (and then sends it again by itself).
            self.send_header("Connection", "close")
            self.close_connection = True
        if self.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not nolength:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if hang:
            self.wfile.flush()
            self.stall()
            return
        if param("endless") == "1":
            self.endless(body or b"x")
            return
        if extra:
            self.send_body(body + b"+" * extra, last=True)
            return
        if cut:
            share = int(param("cutat", "50"))
            self.send_body(body[: len(body) * share // 100])
            self.wfile.flush()
            # The client reads what came before it meets the end of the connection: a client
            # that meets the end before any of the body may send the request again by itself,
            # and that is no attempt of the download's.
            time.sleep(0.3)
            self.close_connection = True
            return
        if stall:
            self.send_body(body[: min(len(body), 100000)])
            self.wfile.flush()
            self.stall()
            return
        trickle = int(param("trickle", "0"))
        if trickle:
            step = len(body) // 10 + 1
            pieces = [body[start:start + step] for start in range(0, len(body), step)] or [b""]
            for piece in pieces[:-1]:
                self.send_body(piece)
                self.wfile.flush()
                time.sleep(trickle / 1000.0)
            body = pieces[-1]
        pause = int(param("pause", "0"))
        if pause:
            self.send_body(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(pause / 1000.0)
            body = body[len(body) // 2 :]
        self.send_body(body, last=True)
        if nolength and param("closenotify") == "1" and self.tls:
            self.wfile.flush()
            try:
                self.connection.unwrap()
            except (OSError, ValueError):
                pass

    def send_body(self, data, last=False):
        """data as it goes on the wire: in chunks of 64 KiB (one with an extension) and the
        last chunk when chunked, as it is otherwise."""
        if not self.chunked:
            self.wfile.write(data)
            return
        for start in range(0, len(data), 65536):
            piece = data[start:start + 65536]
            extension = b";piece=%d" % start if start == 65536 else b""
            self.wfile.write(b"%x%s\r\n" % (len(piece), extension) + piece + b"\r\n")
        if last:
            self.wfile.write(b"0\r\n\r\n")

    def under_root(self, relative):
        path = os.path.realpath(os.path.join(self.root, relative))
        if not path.startswith(self.root + os.sep) or not os.path.isfile(path):
            return None
        return path

    def record_range(self, asked, condition):
        if self.log_path:
            with log_lock, open(self.log_path, "a", encoding="utf-8") as log:
                log.write("RANGE %s %s %s\n" % (self.path, asked, condition))

    def endless(self, chunk):
        chunk = (chunk * (1 + 65536 // len(chunk)))[:65536]
        self.close_connection = True
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass

    def stall(self):
        # Wait until the client hangs up (a read returns nothing) or ten minutes pass.
        self.connection.settimeout(1.0)
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    break
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except OSError:
                break
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (after a redirect, an abort, a time limit) are expected.
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="HTTP(S) server for tests")
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--old-tls", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--exit-with-stdin", action="store_true")
    args = parser.parse_args()

    if args.exit_with_stdin:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            finally:
                os._exit(0)

        threading.Thread(target=watch_stdin, daemon=True).start()

    Handler.root = os.path.realpath(args.root)
    Handler.log_path = args.log
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.old_tls:
            # Below the system's own minimum, which has to be lowered for it.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                context.minimum_version = ssl.TLSVersion.TLSv1
                context.maximum_version = ssl.TLSVersion.TLSv1_1

        def note_server_name(connection, name, ctx):
            # The name the client asked for in its hello (SNI), for the log.
            if args.log:
                with log_lock, open(args.log, "a", encoding="utf-8") as log:
                    log.write("SNI %s\n" % (name or "-"))

        context.sni_callback = note_server_name
        server.socket = context.wrap_socket(server.socket, server_side=True)
        Handler.tls = True
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
