// Writes the seed corpora of the fuzz targets into the folder given as the argument (fuzz/corpus),
// one sub-folder per target: a few valid inputs each, and the edge cases that the tests use.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/corpus_writer.h"
#include "proto/client_ipc.h"
#include "proto/data_transfer.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_stream.h"
#include "proto/file_descriptors.h"
#include "proto/file_transfer.h"
#include "proto/session.h"

namespace {

// Set by main before the generators run and read by write(), so the functions below need no path
// parameter. Until then it is empty, and a seed would land relative to the working directory.
std::filesystem::path g_root;

// Names must be unique within a target, because writeSeed truncates an existing file: a second
// seed with the same name would silently replace the first. The string may hold NUL bytes, since
// it is written by its size.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
  fuzz::writeSeed(g_root, target, name, bytes);
}

// Copies the integer's four bytes in the machine's own byte order, so the seeds depend on the
// platform that generates them. On a little-endian machine 5 becomes 05 00 00 00.
std::string lengthPrefix(uint32_t length) {
  std::string prefix(sizeof(length), '\0');
  std::memcpy(prefix.data(), &length, sizeof(length));
  return prefix;
}

// Puts the prefix in front of the bytes; the length counts the message alone, not the prefix. A
// five-byte message thus yields nine bytes.
std::string frame(const std::string& message) {
  return lengthPrefix(static_cast<uint32_t>(message.size())) + message;
}

// Shared by the session seeds, so that they differ in just what their own function adds. The id is
// built with an explicit count to give exactly 16 bytes.
proto::ConnectionConfig connectionConfig() {
  proto::ConnectionConfig config;
  config.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address("host.example");
  config.set_server_port(443);
  config.set_peer_name("peer");
  config.mutable_request()->set_id(std::string(16, '\x42'));
  config.mutable_request()->set_role(proto::Request::VIEWER);
  return config;
}

// Seeds two targets from the same messages: app_messages gets the bare serialized form, while
// ipc_framing gets messages behind a length prefix, together with prefixes that do not match what
// follows them.
void appMessages() {
  proto::client::AppIpcMessage start;
  proto::client::ClientSessionControl* control = start.mutable_session_control();
  control->set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  control->set_request(proto::client::ClientSessionControl::START);
  *control->mutable_connection_config() = connectionConfig();
  write("app_messages", "session_start", start.SerializeAsString());

  // Starts as a copy of the plain session start, so the two seeds share their request and address,
  // and the changes below leave the first message untouched for the framing seeds further down.
  proto::client::AppIpcMessage proxied = start;
  proto::ProxyInfo* proxy =
      proxied.mutable_session_control()->mutable_connection_config()->mutable_proxy_info();
  proxy->set_proxy_type(proto::ProxyInfo::SOCKS);
  proxy->set_proxy_address("proxy.example");
  proxy->set_proxy_port(1080);
  proxy->set_proxy_login("user");
  proxy->set_proxy_password("secret");
  proxied.mutable_session_control()->mutable_connection_config()->set_secure(false);
  proxied.mutable_session_control()->mutable_connection_config()->set_url_path("/rm");
  write("app_messages", "session_start_proxied", proxied.SerializeAsString());

  proto::client::AppIpcMessage stop;
  // Calling the mutable accessor is enough to mark the empty sub-message as present. Without this
  // call nothing would be set, and the message would serialize to no bytes at all.
  stop.mutable_stop_request();
  write("app_messages", "stop_request", stop.SerializeAsString());

  proto::client::AppIpcMessage mouse;
  proto::MouseEvent* event = mouse.mutable_desktop_manager()->mutable_mouse_event();
  event->set_mask(proto::MouseEvent::LEFT_BUTTON);
  event->set_x(100);
  // A negative coordinate, so the corpus also holds a signed value.
  event->set_y(-5);
  write("app_messages", "mouse_event", mouse.SerializeAsString());

  proto::client::AppIpcMessage transfer;
  transfer.mutable_file_manager()->set_target(proto::client::FILE_TASK_TARGET_REMOTE);
  proto::client::TransferTaskRequest* request =
      transfer.mutable_file_manager()->mutable_transfer_request();
  request->set_name("report.pdf");
  request->set_source("/Users/someone");
  request->set_target("C:\\Users\\someone");
  request->set_size(1234);
  write("app_messages", "transfer_request", transfer.SerializeAsString());

  // The IPC channel's stream: two messages, one that pauses delivery (odd first byte).
  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  write("ipc_framing", "two_messages",
        frame(start.SerializeAsString()) + frame(stop.SerializeAsString()));
  write("ipc_framing", "pausing_message", frame("\x01pause") + frame(finish.SerializeAsString()));
  // The prefix announces no payload, yet four more bytes follow; a reader would take them as the
  // next prefix.
  write("ipc_framing", "zero_length", lengthPrefix(0) + "tail");
  // Announces 16777216 bytes and supplies three, so the payload is incomplete although the length
  // itself is at the limit.
  write("ipc_framing", "largest_length_cut_short", lengthPrefix(16 * 1024 * 1024) + "cut");
  // One more than the previous length, 16777217, to sit just past the boundary. The two seeds must
  // move together if the channel's limit changes.
  write("ipc_framing", "length_past_limit", lengthPrefix(16 * 1024 * 1024 + 1) + "x");
  write("ipc_framing", "torn_prefix", frame("whole") + "\x05\x00");
}

void registrationResponses() {
  proto::Response ok;
  ok.set_id(std::string(16, '\x7f'));
  ok.set_result(proto::Response::OK);
  write("registration_response", "ok", ok.SerializeAsString());
  // The same bytes also seed the target for host messages, under a name that hostMessages() does
  // not use.
  write("host_messages", "registration_ok", ok.SerializeAsString());

  for (const auto code : {proto::Response::Error::TIMEOUT, proto::Response::Error::INCOMPATIBLE,
                          proto::Response::Error::UNKNOWN}) {
    proto::Response refused;
    // Five bytes, unlike the 16-byte id of the accepted response.
    refused.set_id("short");
    refused.set_result(proto::Response::ERR);
    refused.mutable_error()->set_code(code);
    refused.mutable_error()->set_message("refused");
    // The enum value is printed as its number, which keeps the three names distinct but makes them
    // change if the codes are renumbered.
    write("registration_response", "error_" + std::to_string(code), refused.SerializeAsString());
  }
  // A string field with invalid UTF-8 does not parse.
  write("registration_response", "invalid_utf8", std::string("\x1a\x04\x12\x02\xc3\x28", 6));
}

// Builds messages with ordinary values next to ones at the edges: a rectangle outside the frame,
// and file names that climb out of a folder, are absolute or are empty. Several are nested, with
// one message serialized into a bytes field of another, so both layers have to parse.
void hostMessages() {
  proto::HostToClient video;
  proto::VideoPacket* packet = video.mutable_video_packet();
  packet->set_encoding(proto::VIDEO_ENCODING_ZSTD);
  proto::VideoPacketFormat* format = packet->mutable_format();
  format->mutable_video_rect()->set_width(1920);
  format->mutable_video_rect()->set_height(1080);
  format->mutable_screen_size()->set_width(1920);
  format->mutable_screen_size()->set_height(1080);
  format->mutable_pixel_format()->set_bits_per_pixel(32);
  proto::Rect* rect = packet->add_dirty_rect();
  rect->set_x(10);
  rect->set_y(20);
  rect->set_width(300);
  rect->set_height(200);
  proto::Rect* outside = packet->add_dirty_rect();
  // Adding the width of 100 gives 2147483700, which is 53 above the largest 32-bit signed value. A
  // right edge computed in 32 bits would overflow, so bounds checks need a wider type.
  outside->set_x(2147483600);
  outside->set_width(100);
  outside->set_height(1);
  // Plain text rather than a compressed stream: the message parses, but its payload does not
  // decompress.
  packet->set_data("zstd frame");
  proto::CursorShape* cursor = video.mutable_cursor_shape();
  cursor->set_width(32);
  cursor->set_height(32);
  cursor->set_flags(proto::CursorShape::RESET_CACHE | 10);
  write("host_messages", "video_with_cursor", video.SerializeAsString());

  proto::HostToClient screens;
  screens.mutable_extension()->set_name("select_screen");
  proto::ScreenList list;
  proto::Screen* screen = list.add_screens();
  screen->set_id(1);
  screen->set_title("Main");
  screen->mutable_resolution()->set_width(2560);
  screen->mutable_resolution()->set_height(1440);
  list.set_current_screen(1);
  // The screen list travels as opaque bytes, so it must be complete before it is serialized here;
  // later changes to it would not reach the extension.
  screens.mutable_extension()->set_data(list.SerializeAsString());
  write("host_messages", "screen_list", screens.SerializeAsString());

  proto::FileDescriptorList descriptors;
  // In these literals two backslashes stand for one, so the last name holds two in a row, which
  // leaves an empty path component between a and b.
  for (const char* name : {"folder", "folder\\file.txt", "..\\escape", "\\absolute", "a\\\\b"}) {
    proto::FileDescriptor* descriptor = descriptors.add_descriptors();
    descriptor->set_flags(proto::FileDescriptor::FD_FLAGS_FILESIZE);
    descriptor->set_file_size_low(5);
    descriptor->set_file_name(name);
  }
  proto::data_transfer::HostToClient clipboard;
  proto::ClipboardEvent* event = clipboard.mutable_clipboard_event();
  event->set_clip_data_id(7);
  event->mutable_format_data_res()->set_result(proto::FormatDataResponse::RESULT_OK);
  event->mutable_format_data_res()->set_data(descriptors.SerializeAsString());
  write("host_messages", "clipboard_descriptors", clipboard.SerializeAsString());
  // The list is also written bare, without the clipboard event around it, so that a mutation can
  // reach the descriptors directly.
  write("host_messages", "descriptor_list", descriptors.SerializeAsString());

  proto::data_transfer::HostToClient drag;
  drag.mutable_drag_event()->mutable_format_data_res()->set_data(descriptors.SerializeAsString());
  write("host_messages", "drag_descriptors", drag.SerializeAsString());

  proto::FileReply reply;
  reply.set_error(proto::FILE_ERROR_SUCCESS);
  // One ordinary name, then the two special directory names, a name with a separator and an empty
  // one.
  for (const char* name : {"notes.txt", "..", ".", "a/b", ""}) {
    proto::FileList::Item* item = reply.mutable_file_list()->add_item();
    item->set_name(name);
    item->set_size(10);
  }
  write("host_messages", "file_list", reply.SerializeAsString());
}

// Builds byte streams as a proxy would send them. A SOCKS5 seed is a selector byte, the method
// choice, the password status if one is needed, and then the connection reply. Lengths are passed
// explicitly because the literals contain NUL bytes, at which a plain C string would end.
void proxyAnswers() {
  // The first byte chooses whether username/password is offered.
  const std::string v4_reply("\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38", 10);
  // Address type 4 calls for 16 address bytes, and the port follows in network order: 01 bb is
  // 443.
  std::string v6_reply("\x05\x00\x00\x04", 4);
  v6_reply += std::string(16, '\x01') + std::string("\x01\xbb", 2);
  write("socks_reply", "no_auth_v4", std::string("\x00\x05\x00", 3) + v4_reply);
  write("socks_reply", "password_v6", std::string("\x01\x05\x02\x01\x00", 5) + v6_reply);
  // Ends after the non-zero password status, since no connection reply follows a refused login.
  write("socks_reply", "password_refused", std::string("\x01\x05\x02\x01\x01", 5));
  // Reply code 5 is a refused connection; the stream stops after the address type, before any
  // address.
  write("socks_reply", "connection_refused", std::string("\x00\x05\x00\x05\x05\x00\x01", 7));
  // Type 3 is a domain name preceded by its length. The length says four, but no name bytes
  // follow.
  write("socks_reply", "domain_address_type", std::string("\x00\x05\x00\x05\x00\x00\x03\x04", 8));

  write("http_proxy_response", "established", "HTTP/1.1 200 Connection established\r\n\r\n");
  write("http_proxy_response", "with_headers",
        "HTTP/1.0 200 OK\r\nProxy-Agent: test\r\nContent-Length: 1000\r\n\r\n");
  write("http_proxy_response", "authentication_required",
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n");
  // The 9000 filler bytes bring the whole header to 9029 bytes, though it is otherwise well formed
  // and properly ended.
  write("http_proxy_response", "header_too_large",
        "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(9000, 'a') + "\r\n\r\n");
  // Stops inside the status line, so the blank line that ends a header never arrives.
  write("http_proxy_response", "cut_short", "HTTP/1.1 200 Conn");
}

void texts() {
  // Arguments separated by NUL bytes.
  const std::string commands[][2] = {
      {"channel_id", std::string("prog\0--Channel_ID=abc", 21)},
      {"blank_padded", std::string("prog\0  -v  ", 11)},
      {"slash_switch", std::string("prog\0/tmp/x", 11)},
      {"bare_prefixes", std::string("prog\0-\0--\0/", 11)},
      {"value_with_equals", std::string("prog\0a\0--x=1=2", 14)},
      {"after_terminator", std::string("prog\0--\0--y", 11)},
      {"turkish_capital", std::string("prog\0--\xc4\xb0I=1", 12)},
  };
  // The lengths in the table above must match the literals exactly: too small cuts off the last
  // argument, too large reads past the literal.
  for (const auto& [name, bytes] : commands)
    write("command_line", name, bytes);

  for (const std::string text :
       {"YWJj", "YQ==", "YR==", "Y===", "YQ", "YW Jj", "abc", "0x12", "/w=="}) {
    // The text itself becomes the file name, so other characters are replaced; the slash in "/w=="
    // would otherwise name a sub-folder. That text gives "text__w__". A new text must still differ
    // from the others after the replacement.
    std::string name = "text_" + text;
    for (char& c : name) {
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can hold.
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '_';
    }
    write("base64_hex", name, text);
  }

  write("utf_conversion", "two_byte", "h\xc3\xa9");
  write("utf_conversion", "truncated", "\xc3");
  // Two bytes encoding a slash, which UTF-8 requires to be written as one.
  write("utf_conversion", "overlong", "\xc0\xaf");
  write("utf_conversion", "surrogate_code_point", "\xed\xa0\x80");
  // As UTF-16 units: "straße" and a lone high surrogate.
  write("utf_conversion", "utf16_sharp_s", std::string("s\0t\0r\0a\0\xdf\0e\0", 12));
  write("utf_conversion", "utf16_lone_surrogate", std::string("a\0\x00\xd8", 4));
  // Low byte first, these are the units D83D and DE00, a surrogate pair that combines to the
  // single code point U+1F600.
  write("utf_conversion", "utf16_supplementary", std::string("\x3d\xd8\x00\xde", 4));
}

void updaterTexts() {
  write("updater_json", "distribution",
        R"({"required": false, "mode": "full", "version_name": "2.1.0", "version_code": 210,
"files": [{"path": "Contents/Info.plist", "size": 1200, "name": "Info.plist",
"hash": "0123456789abcdef0123456789abcdef"}],
"parts": [{"path": "plugins", "files": [{"path": "plugins/a.jar", "size": 5, "name": "a.jar",
"hash": ""}]}]})");
  // Mixes paths that leave the folder with extreme sizes: -1 and 9223372036854775807, the largest
  // signed 64-bit value. In the raw string the doubled backslashes are JSON escapes for one.
  write("updater_json", "unsafe_paths",
        R"({"required": true, "mode": "full", "version_name": "../up", "version_code": 1,
"files": [{"path": "/abs", "size": -1, "name": "", "hash": ""},
{"path": "a\\..\\b", "size": 9223372036854775807, "name": "", "hash": ""}]})");
  write("updater_json", "update_description",
        R"({"state": "READY_FOR_INSTALL", "updateName": "2.1.0", "mode": "full",
"updateFrom": 200, "updateTo": 210,
"create": [{"action": "CREATE", "path": "new.txt", "size": 3, "hash": "abc"}],
"update": [], "remove": [{"action": "REMOVE", "path": "old.txt", "size": 0, "hash": ""}]})");
  // The version code is 2 to the power of 32, one more than an unsigned 32-bit integer holds.
  write("updater_json", "out_of_range", R"({"required": false, "mode": "", "version_name": "x",
"version_code": 4294967296, "files": []})");
  // The explicit length of 24 keeps the NUL and the brace after the closed object, so the seed has
  // trailing bytes as well as ill-formed text.
  write("updater_json", "invalid_utf8", std::string("{\"mode\": \"\xff\xfe\", \"a\": 1}\0{", 24));

  // The space, hash, question mark and percent sign all need escaping when a path is put into a
  // URL.
  write("updater_encoding", "path_with_specials", "Contents/My App#1?/100% done.txt");
  write("updater_encoding", "base64_option", "L0FwcGxpY2F0aW9ucw==");
  write("updater_encoding", "base64_unpadded", "L0FwcA");
  write("updater_encoding", "ill_formed_utf8", "ok\xe2\x82\xff\xc0\x80");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Must come before the calls below, which all write beneath this folder. Their own order does
  // not matter, as no two of them write the same file.
  g_root = argv[1];
  appMessages();
  registrationResponses();
  hostMessages();
  proxyAnswers();
  texts();
  updaterTexts();
  return 0;
}
