#!/usr/bin/python3
"""Update server for the updater's tests: http_test_server.py with faults on demand.

Serves the files under --root for every path that no built-in route takes: the test lays out
<root>/<url>/macos/<mode>/last/version and
<root>/<url>/macos/<mode>/versions/<name>.<code>/Trevalin.app/<path> there. Request paths are
percent-decoded before they name a file. Every request is recorded as the base server does
(request line and headers, the user agent among them).

--faults names a JSON file, read again at every request, that makes answers go wrong:

    [{"path": "/u/macos/stable/versions/2.0.20/Trevalin.app/a.txt", "kind": "status",
      "status": 500, "times": 1}]

    path    the decoded request path, without the query
    kind    "status":   that status with an empty body
            "answer":   that status with the file as its body
            "corrupt":  the file with its first byte changed (same size)
            "grow":     the file followed by "extra" zero bytes (default 1024)
            "redirect": "status" (default 302) to /mirror followed by the same path and
                        query, which serves the same file
            "loop":     "status" (default 302) to the same path and query, for ever
            "endless":  status 200 and zero bytes without end, no Content-Length; the
                        connection closes when the client goes away
            "members":  the file, a JSON object, with "extra" more members (default 1024),
                        "m0": 0, "m1": 1, ..., before its own
    times   how many matching requests the fault takes (absent: all of them)
"""

import argparse
import json
import os
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_test_server as base  # noqa: E402

MIRROR = "/mirror"

_faults_file = None
_used = {}
_lock = threading.Lock()


def take_fault(path):
    if not _faults_file or not os.path.exists(_faults_file):
        return None
    with open(_faults_file, encoding="utf-8") as f:
        faults = json.load(f)
    with _lock:
        for index, fault in enumerate(faults):
            if fault.get("path") != path:
                continue
            key = (index, json.dumps(fault, sort_keys=True))
            used = _used.get(key, 0)
            times = fault.get("times")
            if times is not None and used >= times:
                continue
            _used[key] = used + 1
            return fault
    return None


def read_published(path):
    if base._root is None:
        return None
    full = os.path.realpath(os.path.join(base._root, path.lstrip("/")))
    if not full.startswith(base._root + os.sep) or not os.path.isfile(full):
        return None
    with open(full, "rb") as f:
        return f.read()


def send_endless(request):
    request.send_response(200)
    request.send_header("Content-Type", "application/octet-stream")
    request.send_header("Connection", "close")
    request.end_headers()
    request.close_connection = True
    block = b"\0" * (1 << 20)
    try:
        while True:
            request.wfile.write(block)
    except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
        pass


def with_members(data, count):
    own = json.loads(data.decode("utf-8"))
    members = ['"m%d": %d' % (i, i) for i in range(count)]
    members += [json.dumps(key) + ": " + json.dumps(value) for key, value in own.items()]
    return ("{" + ", ".join(members) + "}").encode("utf-8")


@base.route(r"/.*")
def _published(request, match, query):
    raw = urllib.parse.urlsplit(request.path).path
    path = urllib.parse.unquote(raw)
    mirrored = path.startswith(MIRROR + "/")
    if mirrored:
        path = path[len(MIRROR):]
    fault = None if mirrored else take_fault(path)
    kind = fault.get("kind") if fault else None
    if kind == "status":
        base.send_body(request, int(fault.get("status", 500)), b"", "text/html")
        return
    if kind in ("redirect", "loop"):
        request.send_response(int(fault.get("status", 302)))
        request.send_header("Location", (MIRROR if kind == "redirect" else "") + request.path)
        request.send_header("Content-Length", "0")
        request.end_headers()
        return
    if kind == "endless":
        send_endless(request)
        return
    data = read_published(path)
    if data is None:
        base.send_body(request, 404, b"", "text/html")
        return
    if kind == "answer":
        base.send_body(request, int(fault.get("status", 500)), data)
        return
    if kind == "corrupt":
        data = bytes([data[0] ^ 0x55]) + data[1:] if data else b"x"
    elif kind == "grow":
        data = data + b"\0" * int(fault.get("extra", 1024))
    elif kind == "members":
        data = with_members(data, int(fault.get("extra", 1024)))
    base.send_body(request, 200, data)


def main(argv=None):
    global _faults_file
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--faults")
    known, rest = parser.parse_known_args(argv)
    _faults_file = known.faults
    return base.main(rest)


if __name__ == "__main__":
    sys.exit(main())
