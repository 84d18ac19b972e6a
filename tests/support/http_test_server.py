#!/usr/bin/python3
"""HTTP and HTTPS server for tests, on 127.0.0.1.

Binds port 0 (or --port), prints "PORT <n>" on standard output once it listens, and serves until
it is terminated. Every request is appended to the --record file before it is answered:

    REQUEST <method> <target> <version>
    <Header>: <value>
    ...
    <empty line>

Built-in routes (GET and HEAD):
    /echo                       200, the request line and headers as text
    /status/<code>              that status with a small HTML body
    /redirect/<code>?to=<url>   that status with Location: <url>
    /bytes/<n>                  n bytes of the pattern i % 251, with Content-Length
    /chunked/<n>?pieces=<k>     the same bytes, chunked, in k pieces
    /slow/<rate>?total=<n>      n bytes (default 10 MiB) at <rate> bytes per second
    /stall                      reads the request and never answers
    /gzip?text=<text>           the text gzip-compressed, Content-Encoding: gzip
    /nul                        a JSON object, a zero byte, then garbage
    anything else               the file under --root, or 404

Other scripts extend it: import this module, add routes with @route(pattern), call main().
"""

import argparse
import gzip
import http.server
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

ROUTES = []
_record_lock = threading.Lock()
_record_file = None
_root = None


def route(pattern):
    """Registers handler(request, match, query) for GET/HEAD paths matching `pattern`."""
    compiled = re.compile(pattern + r"\Z")

    def register(function):
        ROUTES.append((compiled, function))
        return function

    return register


def pattern_bytes(n):
    return bytes(i % 251 for i in range(n))


def send_body(request, status, body, content_type="application/octet-stream", headers=()):
    request.send_response(status)
    request.send_header("Content-Type", content_type)
    request.send_header("Content-Length", str(len(body)))
    for name, value in headers:
        request.send_header(name, value)
    request.end_headers()
    if request.command != "HEAD":
        request.wfile.write(body)


@route(r"/echo")
def _echo(request, match, query):
    text = request.requestline + "\r\n" + str(request.headers)
    send_body(request, 200, text.encode("utf-8"), "text/plain; charset=utf-8")


@route(r"/status/(\d{3})")
def _status(request, match, query):
    code = int(match.group(1))
    body = ("<html><body><h1>Status %d</h1></body></html>" % code).encode()
    send_body(request, code, body, "text/html")


@route(r"/redirect/(\d{3})")
def _redirect(request, match, query):
    target = query.get("to", ["/echo"])[0]
    request.send_response(int(match.group(1)))
    request.send_header("Location", target)
    request.send_header("Content-Length", "0")
    request.end_headers()


@route(r"/bytes/(\d+)")
def _bytes(request, match, query):
    send_body(request, 200, pattern_bytes(int(match.group(1))))


@route(r"/chunked/(\d+)")
def _chunked(request, match, query):
    body = pattern_bytes(int(match.group(1)))
    pieces = max(1, int(query.get("pieces", ["4"])[0]))
    request.send_response(200)
    request.send_header("Content-Type", "application/octet-stream")
    request.send_header("Transfer-Encoding", "chunked")
    request.end_headers()
    size = max(1, -(-len(body) // pieces))
    for start in range(0, len(body), size):
        piece = body[start:start + size]
        request.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        request.wfile.flush()
    request.wfile.write(b"0\r\n\r\n")


@route(r"/slow/(\d+)")
def _slow(request, match, query):
    rate = max(1, int(match.group(1)))
    total = int(query.get("total", [str(10 << 20)])[0])
    request.send_response(200)
    request.send_header("Content-Type", "application/octet-stream")
    request.send_header("Content-Length", str(total))
    request.end_headers()
    request.wfile.flush()
    step = max(1, rate // 10)
    sent = 0
    try:
        while sent < total:
            piece = min(step, total - sent)
            request.wfile.write(b"x" * piece)
            request.wfile.flush()
            sent += piece
            time.sleep(piece / rate)  # The pace of the transfer, not a synchronisation.
    except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
        pass
    request.close_connection = True


@route(r"/stall")
def _stall(request, match, query):
    request.close_connection = True
    try:
        while request.connection.recv(1024):
            pass
    except OSError:
        pass


@route(r"/gzip")
def _gzip(request, match, query):
    text = query.get("text", ["compressed text"])[0].encode("utf-8")
    send_body(request, 200, gzip.compress(text), "text/plain; charset=utf-8",
              [("Content-Encoding", "gzip")])


@route(r"/nul")
def _nul(request, match, query):
    send_body(request, 200, b'{"a": 1}\x00\xff\xfegarbage', "application/json")


def record(request):
    if _record_file is None:
        return
    lines = ["REQUEST " + request.requestline]
    for name, value in request.headers.items():
        lines.append("%s: %s" % (name, value))
    with _record_lock:
        _record_file.write("\n".join(lines) + "\n\n")
        _record_file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(self.timeout)
            self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):
        pass

    def _dispatch(self):
        record(self)
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        for pattern, function in ROUTES:
            match = pattern.match(parsed.path)
            if match:
                function(self, match, query)
                return
        self._serve_file(parsed.path)

    def _serve_file(self, path):
        if _root is None:
            send_body(self, 404, b"<html><body>Not found</body></html>", "text/html")
            return
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(_root, relative))
        if not (full == _root or full.startswith(_root + os.sep)) or not os.path.isfile(full):
            send_body(self, 404, b"<html><body>Not found</body></html>", "text/html")
            return
        with open(full, "rb") as f:
            send_body(self, 200, f.read())

    do_GET = _dispatch
    do_HEAD = _dispatch


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that refuse our certificate or hang up early are part of the tests.
        pass


def main(argv=None):
    global _record_file, _root
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--root")
    parser.add_argument("--record")
    args = parser.parse_args(argv)

    if args.record:
        _record_file = open(args.record, "a", encoding="utf-8")
    if args.root:
        _root = os.path.realpath(args.root)

    server = Server(("127.0.0.1", args.port), Handler)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        # The handshake runs in the request's thread (Handler.setup), never in accept().
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
