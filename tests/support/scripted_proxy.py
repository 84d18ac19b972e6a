#!/usr/bin/python3
"""Scripted HTTP-CONNECT and SOCKS5 "proxies" for tests, on 127.0.0.1.

They give the answers that no real proxy gives on demand (odd statuses, oversized headers,
garbage, reply codes and address types, short replies, early closes), record the exact bytes
that the client sent, and tunnel to the target when the script says the answer was a success.
Binds port 0 (or --port) and prints "PORT <n>" on standard output once it listens.

--kind http: reads the request up to the empty line (at most 64 KiB), then
    --answer status   the status line --status-line, each --header line, an "X-Padding" header
                      of --big-header bytes when given, and the empty line
    --answer raw      the bytes of --raw-hex
    --answer close    closes without answering
    --answer silence  never answers
  --after auto (tunnel after a status line with code 200, otherwise wait for the client to
  close), tunnel, close or hold.

--kind socks: reads the greeting (version, count, methods); --close-after-greeting closes there.
  Answers --version and --method (or the bytes of --method-reply-hex). After method 0x02 reads
  the username/password request and answers --auth-version and --auth-status (or
  --auth-reply-hex); after method 0x00, or a successful authentication, reads the connect request
  (address types 1, 3 and 4) and answers with --reply-code and --address-type: 1 gives the IPv4
  form (10 bytes), 4 the IPv6 form (22 bytes), 3 the name --reply-domain, any other value the
  IPv4 layout with that type byte; --reply-hex sends those bytes instead. --after auto tunnels
  after a built reply with code 0 and type 1 or 4 and closes after any other; any answer that
  ends the exchange otherwise waits for the client to close.

Tunnels go to the requested target when it is a loopback name or address, or to
127.0.0.1:--target-port when given; any other target is refused (the connection is closed).

Every step is appended to --record as one JSON object per line, before the answer to it:

    {"event": "accepted", "connection": c}
    {"event": "received", "connection": c, "step": "request"|"greeting"|"auth"|"connect",
     "hex": "...", "complete": true|false}
    {"event": "sent", "connection": c, "step": "...", "hex": "..."}
    {"event": "tunnel", "connection": c, "target": "host:port", "ok": true|false}
    {"event": "closed", "connection": c}
"""

import argparse
import asyncio
import ipaddress
import json
import sys

from peer_util import die_with_parent

LOOPBACK_NAMES = ("localhost", "localhost.", "ip6-localhost")
MAX_REQUEST = 64 * 1024

args = None
_record_file = None
_next_connection = 0


def record(entry):
    if _record_file is not None:
        _record_file.write(json.dumps(entry) + "\n")


def is_loopback(host):
    if host.lower() in LOOPBACK_NAMES:
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


class Connection:
    def __init__(self, reader, writer):
        global _next_connection
        self.reader = reader
        self.writer = writer
        self.index = _next_connection
        _next_connection += 1
        record({"event": "accepted", "connection": self.index})

    async def read_exactly(self, count, step, so_far=b""):
        """Reads `count` more bytes; None (after recording what came) when the client closed."""
        try:
            data = await self.reader.readexactly(count)
        except asyncio.IncompleteReadError as error:
            record({"event": "received", "connection": self.index, "step": step,
                    "hex": (so_far + error.partial).hex(), "complete": False})
            return None
        return data

    def received(self, step, data):
        record({"event": "received", "connection": self.index, "step": step, "hex": data.hex(),
                "complete": True})

    async def send(self, step, data):
        record({"event": "sent", "connection": self.index, "step": step, "hex": data.hex()})
        self.writer.write(data)
        await self.writer.drain()

    async def hold(self):
        """Waits for the client to close, dropping what it sends."""
        while await self.reader.read(65536):
            pass

    async def tunnel(self, host, port):
        if args.target_port:
            host, port = "127.0.0.1", args.target_port
        target = "%s:%d" % (host, port)
        if not is_loopback(host):
            record({"event": "tunnel", "connection": self.index, "target": target, "ok": False})
            return
        try:
            target_reader, target_writer = await asyncio.open_connection(host.strip("[]"), port)
        except OSError:
            record({"event": "tunnel", "connection": self.index, "target": target, "ok": False})
            return
        record({"event": "tunnel", "connection": self.index, "target": target, "ok": True})
        await asyncio.gather(pipe(self.reader, target_writer), pipe(target_reader, self.writer))
        target_writer.close()

    def close(self):
        record({"event": "closed", "connection": self.index})
        self.writer.close()


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        writer.close()


def split_target(target):
    """host and port of "host:port" or "[v6]:port"; None when it is neither."""
    host, sep, port = target.rpartition(":")
    if not sep or not port.isdigit() or not 0 < int(port) < 65536:
        return None
    return host, int(port)


async def serve_http(connection):
    try:
        request = await connection.reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as error:
        record({"event": "received", "connection": connection.index, "step": "request",
                "hex": error.partial.hex(), "complete": False})
        return
    except asyncio.LimitOverrunError:
        record({"event": "received", "connection": connection.index, "step": "request",
                "hex": "", "complete": False})
        return
    connection.received("request", request)

    if args.answer == "close":
        return
    if args.answer == "silence":
        await connection.hold()
        return
    if args.answer == "raw":
        await connection.send("request", bytes.fromhex(args.raw_hex))
        answer_ok = False
    else:
        lines = [args.status_line] + list(args.header)
        if args.big_header:
            lines.append("X-Padding: " + "a" * args.big_header)
        await connection.send("request", ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        words = args.status_line.split(" ")
        answer_ok = len(words) >= 2 and words[1] == "200"

    after = args.after
    if after == "auto":
        after = "tunnel" if answer_ok else "hold"
    if after == "close":
        return
    if after == "hold":
        await connection.hold()
        return
    words = request.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
    target = split_target(words[1]) if len(words) == 3 and words[0] == "CONNECT" else None
    if target is None:
        record({"event": "tunnel", "connection": connection.index,
                "target": words[1] if len(words) > 1 else "", "ok": False})
        return
    await connection.tunnel(*target)


def socks_reply():
    if args.reply_hex is not None:
        return bytes.fromhex(args.reply_hex)
    head = bytes([args.version, args.reply_code, 0, args.address_type & 0xFF])
    if args.address_type == 4:
        return head + bytes(15) + b"\x01" + (1080).to_bytes(2, "big")
    if args.address_type == 3:
        name = args.reply_domain.encode("ascii")
        return head + bytes([len(name)]) + name + (1080).to_bytes(2, "big")
    return head + bytes([127, 0, 0, 1]) + (1080).to_bytes(2, "big")


async def serve_socks(connection):
    head = await connection.read_exactly(2, "greeting")
    if head is None:
        return
    methods = await connection.read_exactly(head[1], "greeting", head)
    if methods is None:
        return
    connection.received("greeting", head + methods)
    if args.close_after_greeting:
        return

    if args.method_reply_hex is not None:
        choice = bytes.fromhex(args.method_reply_hex)
    else:
        choice = bytes([args.version, args.method])
    await connection.send("greeting", choice)
    method = choice[1] if len(choice) == 2 else None
    if method not in (0x00, 0x02):
        await connection.hold()
        return

    if method == 0x02:
        if not await serve_socks_auth(connection):
            return

    request = await connection.read_exactly(5, "connect")
    if request is None:
        return
    address_type, length = request[3], request[4]
    if address_type == 1:
        rest_size = 3 + 2
    elif address_type == 4:
        rest_size = 15 + 2
    elif address_type == 3:
        rest_size = length + 2
    else:
        connection.received("connect", request)
        await connection.hold()
        return
    rest = await connection.read_exactly(rest_size, "connect", request)
    if rest is None:
        return
    request += rest
    connection.received("connect", request)
    if address_type == 1:
        host = str(ipaddress.IPv4Address(request[4:8]))
    elif address_type == 4:
        host = str(ipaddress.IPv6Address(request[4:20]))
    else:
        host = request[5:5 + length].decode("latin-1")
    port = int.from_bytes(request[-2:], "big")

    await connection.send("connect", socks_reply())
    after = args.after
    if after == "auto":
        success = args.reply_hex is None and args.reply_code == 0 and args.address_type in (1, 4)
        after = "tunnel" if success else "close"
    if after == "hold":
        await connection.hold()
    elif after == "tunnel":
        await connection.tunnel(host, port)


async def serve_socks_auth(connection):
    """The username/password exchange; True when the connect request follows."""
    head = await connection.read_exactly(2, "auth")
    if head is None:
        return False
    user = await connection.read_exactly(head[1] + 1, "auth", head)
    if user is None:
        return False
    password = await connection.read_exactly(user[-1], "auth", head + user)
    if password is None:
        return False
    connection.received("auth", head + user + password)
    if args.auth_reply_hex is not None:
        reply = bytes.fromhex(args.auth_reply_hex)
    else:
        reply = bytes([args.auth_version, args.auth_status])
    await connection.send("auth", reply)
    if reply != b"\x01\x00":
        await connection.hold()
        return False
    return True


async def handle(reader, writer):
    connection = Connection(reader, writer)
    try:
        if args.kind == "http":
            await serve_http(connection)
        else:
            await serve_socks(connection)
    except (ConnectionError, OSError):
        pass
    finally:
        connection.close()


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", choices=("http", "socks"), required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--record")
    parser.add_argument("--target-port", type=int, default=0)
    parser.add_argument("--after", choices=("auto", "tunnel", "close", "hold"), default="auto")
    # http
    parser.add_argument("--answer", choices=("status", "raw", "close", "silence"),
                        default="status")
    parser.add_argument("--status-line", default="HTTP/1.1 200 Connection established")
    parser.add_argument("--header", action="append", default=[])
    parser.add_argument("--big-header", type=int, default=0)
    parser.add_argument("--raw-hex", default="")
    # socks
    parser.add_argument("--close-after-greeting", action="store_true")
    parser.add_argument("--version", type=int, default=5)
    parser.add_argument("--method", type=int, default=0)
    parser.add_argument("--method-reply-hex")
    parser.add_argument("--auth-version", type=int, default=1)
    parser.add_argument("--auth-status", type=int, default=0)
    parser.add_argument("--auth-reply-hex")
    parser.add_argument("--reply-code", type=int, default=0)
    parser.add_argument("--address-type", type=int, default=1)
    parser.add_argument("--reply-domain", default="localhost")
    parser.add_argument("--reply-hex")
    parsed = parser.parse_args(argv)
    for name in ("version", "method", "auth_version", "auth_status", "reply_code",
                 "address_type"):
        if not 0 <= getattr(parsed, name) <= 255:
            parser.error("--%s is one byte" % name.replace("_", "-"))
    if len(parsed.reply_domain.encode("ascii")) > 255:
        parser.error("--reply-domain is at most 255 bytes")
    return parsed


async def serve():
    server = await asyncio.start_server(handle, args.host, args.port, limit=MAX_REQUEST)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main(argv=None):
    global args, _record_file
    die_with_parent()
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.record:
        _record_file = open(args.record, "a", buffering=1, encoding="utf-8")
    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
