#!/usr/bin/python3
"""The WebSocket host of websocket_host.py with a control socket, for tests that play the host's
side of the clipboard and drag-and-drop: after a successful registration the host records what
the client sends (as websocket_host.py does) and sends whatever the test asks for.

--clipboard-control PATH: a Unix-domain socket on which the test writes one JSON object per line:

    {"send": "<hex>"}                  send these bytes as one binary message to the newest
                                       connection (or "connection": n)
    {"close": 1000}                    close the newest connection with that code

Each line is answered "ok" once the message is handed to the connection, or "error <text>".
All other options are those of websocket_host.py.
"""

import asyncio
import json
import os

import websocket_host

_connections = {}
_newest = None


def add_arguments(parser):
    parser.add_argument("--clipboard-control", required=True, help="Unix-domain socket for the test")


async def after_registration(websocket, connection):
    global _newest
    _connections[connection] = websocket
    _newest = connection
    try:
        await websocket_host.read_loop(websocket, connection, 1)
    finally:
        _connections.pop(connection, None)


async def find_connection(command):
    # The registration's answer may reach the client before its connection is listed here.
    for _ in range(500):
        target = _connections.get(command.get("connection", _newest))
        if target is not None:
            return target
        await asyncio.sleep(0.01)
    raise RuntimeError("no connection")


async def control_client(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            command = json.loads(line)
            target = await find_connection(command)
            if "send" in command:
                data = bytes.fromhex(command["send"])
                websocket_host.record({"event": "sent", "connection": command.get(
                    "connection", _newest), "what": "control", "size": len(data)})
                await target.send(data)
            elif "close" in command:
                await target.close(code=int(command["close"]))
            writer.write(b"ok\n")
        except Exception as error:  # Reported to the test, which fails on it.
            writer.write(("error %s\n" % error).encode("utf-8"))
        await writer.drain()
    writer.close()


_plain_serve = websocket_host.serve


async def serve():
    path = websocket_host.args.clipboard_control
    if os.path.exists(path):
        os.unlink(path)
    # Lines carry whole messages in hex: up to the 16 MiB message limit, twice over.
    await asyncio.start_unix_server(control_client, path=path, limit=40 * 1024 * 1024)
    await _plain_serve()


if __name__ == "__main__":
    websocket_host.add_arguments = add_arguments
    websocket_host.after_registration = after_registration
    websocket_host.serve = serve
    websocket_host.main()
