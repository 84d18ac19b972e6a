#!/usr/bin/python3
"""File-serving host for tests: an extension of websocket_host.py that, after the registration,
answers every proto.FileRequest of the client's file manager session over a folder that plays
the host's file system (--remote-root; the host's path "/a/b" is <root>/a/b).

It keeps the packet contract on its own: one open download and one open upload, packets of at
most 524288 bytes with FIRST_PACKET and LAST_PACKET, a CANCEL answered with an empty LAST_PACKET,
an upload that ends without its data (an empty LAST_PACKET alone, a write error, a new upload, a
closed connection) deleting its incomplete file.

--files-script names a JSON file that is read again for every request, so a test may change it
while the host runs:

    {"delays": {"<kind>": ms, ...},        kinds as the FileRequest's payload member names;
                                           "cancel" for a packet_request with CANCEL
     "errors": [{"kind": k, "path": p, "error": n, "times": t}, ...],
                                           answer with only that error (path and times
                                           optional; times counts per entry)
     "listings": {"<host path>": [{"name": s, "is_directory": b, "size": n}, ...]},
                                           the entries that a listing of that path returns
     "extra_reply": {"after": k, "error": n},  one more reply, for no request, after each k
     "garbage_after": k
}                   bytes that do not parse as a FileReply, after each k

Records (websocket_host.py's record file, one JSON object per line), besides the base host's:

    {"event": "file_request", "connection": c, "kind": k, "path": p, "flags": n, "size": n}
        when the request arrives (path: the request's path or old name; flags and size of a
        packet or packet request)
    {"event": "file_reply", "connection": c, "kind": k, "error": n}  when its reply is sent
"""

import asyncio
import json
import os
import stat

import websocket_host

PACKET_SIZE = 524288
ALL_ONES = (1 << 64) - 1
FIRST_PACKET = 1
LAST_PACKET = 2
CANCEL = 1

file_transfer_pb2 = None
file_list_pb2 = None
_error_counts = {}


def add_arguments(parser):
    parser.add_argument("--remote-root", help="the folder that plays the host's file system")
    parser.add_argument("--files-script", help="JSON file of delays, errors and listings")


def load_script():
    path = websocket_host.args.files_script
    if not path or not os.path.exists(path):
        return {}
    try:
        with open(path, encoding="utf-8") as script:
            loaded = json.load(script)
    except (OSError, ValueError):
        return {}
    return loaded if isinstance(loaded, dict) else {}


def local_path(host_path):
    root = os.path.realpath(websocket_host.args.remote_root)
    joined = os.path.normpath(os.path.join(root, host_path.lstrip("/")))
    if joined != root and not joined.startswith(root + os.sep):
        return None
    return joined


def request_path(request):
    kind = request.WhichOneof("payload")
    if kind in ("file_list_request", "create_directory_request", "remove_request",
                "download_request", "upload_request"):
        return getattr(request, kind).path
    if kind == "rename_request":
        return request.rename_request.old_name
    return ""


class Upload:
    def __init__(self, path, handle):
        self.path = path
        self.handle = handle
        self.size = 0
        self.left = 0

    def abandon(self):
        self.handle.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass


class Download:
    def __init__(self, handle, size):
        self.handle = handle
        self.size = size
        self.left = size


class FileSide:
    """The host's file system with its one download and one upload."""

    def __init__(self):
        self.download = None
        self.upload = None

    def close(self):
        if self.download:
            self.download.handle.close()
            self.download = None
        if self.upload:
            self.upload.abandon()
            self.upload = None

    def answer(self, request, script):
        reply = file_transfer_pb2.FileReply()
        kind = request.WhichOneof("payload")
        injected = self.injected_error(kind, request_path(request), script)
        if injected is not None:
            if kind == "packet_request":
                self.close_download()
            if kind == "packet":
                self.abandon_upload()
            reply.error = injected
            return reply
        handler = getattr(self, "do_" + kind, None) if kind else None
        if handler is None:
            reply.error = file_list_pb2.FILE_ERROR_INVALID_REQUEST
            return reply
        handler(getattr(request, kind), reply, script)
        return reply

    @staticmethod
    def injected_error(kind, path, script):
        for index, entry in enumerate(script.get("errors", [])):
            if entry.get("kind") != kind:
                continue
            if "path" in entry and entry["path"] != path:
                continue
            times = entry.get("times")
            used = _error_counts.get(index, 0)
            if times is not None and used >= times:
                continue
            _error_counts[index] = used + 1
            return entry["error"]
        return None

    def close_download(self):
        if self.download:
            self.download.handle.close()
            self.download = None

    def abandon_upload(self):
        if self.upload:
            self.upload.abandon()
            self.upload = None

    def do_drive_list_request(self, _, reply, __):
        item = reply.drive_list.item.add()
        item.type = file_list_pb2.DriveList.Item.TYPE_ROOT_DIRECTORY
        item.path = "/"
        item.total_space = -1
        item.free_space = -1
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS

    def do_file_list_request(self, request, reply, script):
        listings = script.get("listings", {})
        if request.path in listings:
            for entry in listings[request.path]:
                item = reply.file_list.item.add()
                item.name = entry.get("name", "")
                item.is_directory = bool(entry.get("is_directory", False))
                item.size = int(entry.get("size", 0))
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
            return
        path = local_path(request.path)
        if path is None or not os.path.exists(path):
            reply.error = file_list_pb2.FILE_ERROR_PATH_NOT_FOUND
            return
        if not os.path.isdir(path):
            reply.error = file_list_pb2.FILE_ERROR_INVALID_PATH_NAME
            return
        reply.file_list.SetInParent()
        try:
            names = os.listdir(path)
        except OSError:
            reply.error = file_list_pb2.FILE_ERROR_ACCESS_DENIED
            return
        for name in names:
            full = os.path.join(path, name)
            item = reply.file_list.item.add()
            item.name = name
            item.is_directory = os.path.isdir(full)
            try:
                info = os.stat(full)
                item.size = info.st_size if stat.S_ISREG(info.st_mode) else ALL_ONES
                item.modification_time = int(info.st_mtime)
            except OSError:
                item.size = ALL_ONES
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS

    def do_create_directory_request(self, request, reply, _):
        path = local_path(request.path)
        if path is not None and os.path.exists(path):
            reply.error = file_list_pb2.FILE_ERROR_PATH_ALREADY_EXISTS
            return
        try:
            os.mkdir(path)
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
        except (OSError, TypeError):
            reply.error = file_list_pb2.FILE_ERROR_ACCESS_DENIED

    def do_rename_request(self, request, reply, _):
        old, new = local_path(request.old_name), local_path(request.new_name)
        if old is None or new is None:
            reply.error = file_list_pb2.FILE_ERROR_INVALID_PATH_NAME
        elif old == new:
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
        elif not os.path.lexists(old):
            reply.error = file_list_pb2.FILE_ERROR_PATH_NOT_FOUND
        elif os.path.lexists(new):
            reply.error = file_list_pb2.FILE_ERROR_PATH_ALREADY_EXISTS
        else:
            try:
                os.rename(old, new)
                reply.error = file_list_pb2.FILE_ERROR_SUCCESS
            except OSError:
                reply.error = file_list_pb2.FILE_ERROR_ACCESS_DENIED

    def do_remove_request(self, request, reply, _):
        path = local_path(request.path)
        if path is None or not os.path.lexists(path):
            reply.error = file_list_pb2.FILE_ERROR_PATH_NOT_FOUND
            return
        try:
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.unlink(path)
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
        except OSError:
            reply.error = file_list_pb2.FILE_ERROR_ACCESS_DENIED

    def do_download_request(self, request, reply, _):
        self.close_download()
        path = local_path(request.path)
        try:
            if path is None or not stat.S_ISREG(os.stat(path).st_mode):
                raise OSError("not a regular file")
            handle = open(path, "rb")
        except OSError:
            reply.error = file_list_pb2.FILE_ERROR_FILE_OPEN_ERROR
            return
        self.download = Download(handle, os.fstat(handle.fileno()).st_size)
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS

    def do_upload_request(self, request, reply, _):
        path = local_path(request.path)
        if path is not None and not request.overwrite and os.path.lexists(path):
            reply.error = file_list_pb2.FILE_ERROR_PATH_ALREADY_EXISTS
            return
        self.abandon_upload()
        try:
            handle = open(path, "wb" if request.overwrite else "xb")
        except (OSError, TypeError):
            reply.error = file_list_pb2.FILE_ERROR_FILE_CREATE_ERROR
            return
        self.upload = Upload(path, handle)
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS

    def do_packet_request(self, request, reply, _):
        download = self.download
        if download is None:
            return  # FILE_ERROR_UNKNOWN, not written.
        if request.flags & CANCEL:
            self.close_download()
            reply.packet.flags = LAST_PACKET
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
            return
        count = min(download.left, PACKET_SIZE)
        try:
            download.handle.seek(download.size - download.left)
            data = download.handle.read(count)
        except OSError:
            data = b""
        if len(data) != count:
            self.close_download()
            reply.error = file_list_pb2.FILE_ERROR_FILE_READ_ERROR
            return
        flags = 0
        if download.left == download.size:
            flags |= FIRST_PACKET
            reply.packet.file_size = download.size
        download.left -= count
        if download.left == 0:
            flags |= LAST_PACKET
            self.close_download()
        reply.packet.flags = flags
        reply.packet.data = data
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS

    def do_packet(self, packet, reply, _):
        upload = self.upload
        if upload is None:
            return  # FILE_ERROR_UNKNOWN, not written.
        if not packet.data:
            if not packet.flags & LAST_PACKET:
                self.abandon_upload()
                reply.error = file_list_pb2.FILE_ERROR_FILE_WRITE_ERROR
                return
            if packet.flags & FIRST_PACKET:
                upload.handle.close()
                self.upload = None
            else:
                self.abandon_upload()
            reply.error = file_list_pb2.FILE_ERROR_SUCCESS
            return
        if packet.flags & FIRST_PACKET:
            upload.size = upload.left = packet.file_size
        if len(packet.data) > upload.left:
            self.abandon_upload()
            reply.error = file_list_pb2.FILE_ERROR_FILE_WRITE_ERROR
            return
        try:
            upload.handle.seek(upload.size - upload.left)
            upload.handle.write(packet.data)
        except OSError:
            self.abandon_upload()
            reply.error = file_list_pb2.FILE_ERROR_FILE_WRITE_ERROR
            return
        upload.left -= len(packet.data)
        if packet.flags & LAST_PACKET:
            upload.handle.close()
            self.upload = None
        reply.error = file_list_pb2.FILE_ERROR_SUCCESS


def delay_of(request, script):
    kind = request.WhichOneof("payload")
    if kind == "packet_request" and request.packet_request.flags & CANCEL:
        kind = "cancel"
    return script.get("delays", {}).get(kind, 0) / 1000.0


async def serve_files(websocket, connection):
    global file_transfer_pb2, file_list_pb2
    from proto import file_list_pb2 as lists
    from proto import file_transfer_pb2 as transfer
    file_transfer_pb2, file_list_pb2 = transfer, lists

    side = FileSide()
    requests = asyncio.Queue()

    async def read():
        index = 1
        try:
            async for message in websocket:
                websocket_host.record_message(connection, index, message)
                index += 1
                request = file_transfer_pb2.FileRequest()
                try:
                    request.ParseFromString(message)
                except Exception:  # DecodeError
                    request = None
                entry = {
  "event" : "file_request", "connection" : connection}
                if request is not None:
                    kind = request.WhichOneof("payload")
                    entry.update({"kind": kind, "path": request_path(request)})
                    if kind == "packet_request":
                        entry["flags"] = request.packet_request.flags
                    if kind == "packet":
                        entry["flags"] = request.packet.flags
                        entry["size"] = len(request.packet.data)
                websocket_host.record(entry)
                await requests.put(request)
        finally:
            await requests.put(None)

    reader = asyncio.ensure_future(read())
    try:
        while True:
            request = await requests.get()
            if request is None:
                break
            script = load_script()
            delay = delay_of(request, script)
            if delay > 0:
                await asyncio.sleep(delay)
            reply = side.answer(request, script)
            kind = request.WhichOneof("payload")
            websocket_host.record({"event": "file_reply", "connection": connection,
                                   "kind": kind, "error": reply.error})
            await websocket.send(reply.SerializeToString())
            extra = script.get("extra_reply")
            if extra and extra.get("after") == kind:
                unsolicited = file_transfer_pb2.FileReply()
                unsolicited.error = extra.get("error", 0)
                websocket_host.record({"event": "file_reply", "connection": connection,
                                       "kind": None, "error": unsolicited.error})
                await websocket.send(unsolicited.SerializeToString())
            if script.get("garbage_after") == kind:
                websocket_host.record({"event": "file_reply", "connection": connection,
                                       "kind": "garbage", "error": 0})
                await websocket.send(websocket_host.DEFAULT_GARBAGE)
    finally:
        reader.cancel()
        side.close()


websocket_host.after_registration = serve_files
websocket_host.add_arguments = add_arguments

if __name__ == "__main__":
    websocket_host.main()
