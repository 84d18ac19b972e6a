/*
 * Tests pin the protobuf encoding of the schema messages byte by byte. The encoding and
 * unknown-field tests are tables: a row holds a factory for a message and the wire bytes, and a
 * loop builds the message, serialises or parses it and compares the result. The remaining tests
 * parse short hand-written byte sequences and look at accessors, presence and oneof cases. Wire
 * data is written as hexadecimal text, turned into raw bytes for parsing and back into text for
 * comparison, so a mismatch prints readably.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>

#include "proto/agent_control.h"
#include "proto/client_ipc.h"
#include "proto/clipboard_event.h"
#include "proto/data_transfer.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_stream.h"
#include "proto/drag_event.h"
#include "proto/dragboard.h"
#include "proto/file_descriptors.h"
#include "proto/file_transfer.h"
#include "proto/geometry.h"
#include "proto/session.h"
#include "proto/text_clipboard.h"

namespace proto {
namespace {

using google::protobuf::MessageLite;

// Bytes from hexadecimal text such as "22 00"; blanks are ignored.
std::string bytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair until the second arrives; -1 means that none is pending.
  // Digits must come in pairs, since a byte is appended only on the second one.
  int high = -1;
  for (char c : hex) {
    if (c == ' ')
      continue;
    // Setting bit 0x20 turns an upper-case letter into lower case, so 'B' and 'b' both give 11.
    // Characters are not validated: the text must contain only hexadecimal digits and blanks.
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
      continue;
    }
    // For "1c" this is 1 * 16 + 12 = 28. Pairing ignores blanks, so pieces can be concatenated
    // without a separator: "0a 10" + "00 01" still gives four bytes.
    out.push_back(static_cast<char>(high * 16 + digit));
    high = -1;
  }
  return out;
}

// The inverse of bytes(), in one fixed form: lower case, with single blanks between bytes and none
// at the ends. Tests compare against literals such as "08 09", so that form must not change.
std::string hex(const std::string& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: where char is signed, 0xff would be -1 and c >> 4 would index
  // before the digit table.
  for (unsigned char c : data) {
    if (!out.empty())
      out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

using Factory = std::function<std::unique_ptr<MessageLite>()>;

// T must be named by the caller, because it cannot be deduced from a lambda. Naming it also lets
// rows pass [](auto& m): std::function<void(T&)> fixes the type of m.
template <typename T>
Factory make(std::function<void(T&)> fill) {
  // The filler is captured by value because the factory is called after make() has returned. A
  // call creates a new message, so nothing is shared between calls.
  return [fill] {
    auto message = std::make_unique<T>();
    fill(*message);
    return message;
  };
}

// Factory for a message on which nothing is set. It serves both for rows that expect no output and
// for rows that need just the type to parse into.
template <typename T>
Factory empty() {
  return [] { return std::make_unique<T>(); };
}

// One row of the encoding table. The expected value holds raw bytes, not hexadecimal text, so
// readable strings can be appended to it directly.
struct WireCase {
  const char* name;
  Factory message;
  std::string expected;
};

// The exact encodings that peers rely on; each also parses back to the same bytes.
TEST(WireFormatTest, MessagesEncodeToTheExpectedBytes) {
  const std::string kText = "text/plain; charset=UTF-8";
  // Sixteen bytes as text, hence the length byte 10 in the row that uses it. It stays hexadecimal
  // so that it can be spliced into a longer sequence before conversion.
  const std::string kTokenHex = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f";
  // A tag is the field number times 8 plus the wire type: 22 is 34 = 4 * 8 + 2, field 4 with a
  // length, and the 00 after it is that length. An empty submessage is therefore still visible to
  // the peer.
  const std::vector<WireCase> cases = {
      {"stop request", empty<AgentStopRequest>(), ""},
      {"stop response", empty<AgentStopResponse>(), ""},
      {"finish notice", empty<AgentFinishNotice>(), ""},
      {"app message with stop request",
       make<client::AppIpcMessage>([](auto& m) { m.mutable_stop_request(); }), bytes("22 00")},
      {"app message with finish notice",
       make<client::AppIpcMessage>([](auto& m) { m.mutable_finish_notice(); }), bytes("2a 00")},
      {"app message with statistics request",
       make<client::AppIpcMessage>([](auto& m) { m.mutable_statistics_request(); }),
       bytes("32 00")},
      {"client message with stop response",
       make<client::ClientAgentIpcMessage>([](auto& m) { m.mutable_stop_response(); }),
       bytes("2a 00")},
      {"connection config with secure false",
       make<ConnectionConfig>([](auto& m) { m.set_secure(false); }), bytes("40 00")},
      {"request with a token and type FILES", make<Request>([&](auto& m) {
         // This lambda captures by reference, which holds because the factories run inside the
         // same test, while the token text is alive.
         m.set_id(bytes(kTokenHex));
         // FILES is written as 28 01. The next row sets CONTROL, whose number is 0, and still
         // expects 28 00: this field is written whenever it was set, not just when it is nonzero.
         m.set_type(Request::FILES);
       }),
       bytes("0a 10" + kTokenHex + "28 01")},
      {"request with type CONTROL set",
       make<Request>([](auto& m) { m.set_type(Request::CONTROL); }), bytes("28 00")},
      {"failed handshake without error",
       make<HandshakeStatus>([](auto& m) { m.set_state(HandshakeStatus::HANDSHAKE_STATE_FAIL); }),
       bytes("08 03")},
      {"connecting",
       make<ConnectionStatus>([](auto& m) { m.set_state(CONNECTION_STATE_CONNECTING); }),
       bytes("08 01")},
      {"disconnected by normal closure", make<ConnectionStatus>([](auto& m) {
         // The disconnected state is number 0 in a field without presence, so it leaves no bytes
         // and only the reason, 10 01, is sent.
         m.set_state(CONNECTION_STATE_DISCONNECTED);
         m.set_termination_reason(TERMINATION_REASON_NORMAL_CLOSURE);
       }),
       bytes("10 01")},
      {"clipboard event with an empty format list",
       make<ClipboardEvent>([](auto& m) { m.mutable_format_list(); }), bytes("12 00")},
      {"clipboard event with clip data id 5",
       make<ClipboardEvent>([](auto& m) { m.set_clip_data_id(5); }), bytes("0d 05 00 00 00")},
      {"format list of local files", make<FormatList>([](auto& m) {
         auto* descriptor = m.add_formats();
         // 466000 takes three varint bytes, d0 b8 1c: 80 + 56 * 128 + 28 * 16384. The entry's
         // length 1a is 26: 4 bytes for the id, 2 for the name's tag and length, 20 for the name.
         descriptor->set_id(466000);
         descriptor->set_name("FileGroupDescriptorW");
         auto* contents = m.add_formats();
         contents->set_id(466001);
         contents->set_name("FileContents");
       }),
       bytes("0a 1a 08 d0 b8 1c 12 14") + "FileGroupDescriptorW" +
           bytes("0a 12 08 d1 b8 1c 12 0c") + "FileContents"},
      {"data transfer envelope with no case", empty<data_transfer::ClientToHost>(), ""},
      {"data transfer envelope with empty text event",
       make<data_transfer::ClientToHost>([](auto& m) { m.mutable_text_only_clipboard_event(); }),
       bytes("7a 00")},
      {"key event 65 pressed", make<ClientToHost>([](auto& m) {
         // Both calls return the same submessage, so the second adds the flags without losing the
         // key code. 65 is 41 in hexadecimal.
         m.mutable_key_event()->set_keycode(65);
         m.mutable_key_event()->set_flags(KeyEvent::PRESSED);
       }),
       bytes("12 04 08 41 10 04")},
      {"video packet VP8", make<HostToClient>([](auto& m) {
         m.mutable_video_packet()->set_encoding(VIDEO_ENCODING_VP8);
       }),
       bytes("0a 02 08 02")},
      {"desktop config sent to the host",
       make<ClientToHost>([](auto& m) { m.mutable_config()->set_capabilities(17); }),
       bytes("3a 02 40 11")},
      {"key event with defaults", empty<KeyEvent>(), ""},
      {"input state false from the client", make<InputStateEvent>([](auto& m) {
         // The client source and a false state are both zero values without presence, so the event
         // encodes to nothing.
         m.set_source(InputStateEvent::CLIENT);
         m.set_state(false);
       }),
       ""},
      {"hot key packs its keys", make<HotkeyEvent>([](auto& m) {
         // Packed elements share one tag, and the length counts bytes, not elements: 1 takes one
         // byte and 300 takes two (ac 02 = 44 + 2 * 128), giving 3.
         m.add_keys(1);
         m.add_keys(300);
       }),
       bytes("0a 03 01 ac 02")},
      {"extension with empty data",
       make<DesktopExtension>([](auto& m) { m.set_name("task_manager"); }),
       bytes("0a 0c") + "task_manager"},
      {"text event with empty text",
       make<TextOnlyClipboardEvent>([&](auto& m) { m.set_mime_type(kText); }),
       bytes("0a 19") + kText},
      {"shared frame buffer created with id 0", make<client::SharedFrameBuffer>([](auto& m) {
         // The CREATE type and id 0 are defaults and are left out. Only the size remains: 1000 is
         // e8 07 = 104 + 7 * 128.
         m.set_type(client::SharedFrameBuffer::CREATE);
         m.set_id(0);
         m.set_size(1000);
       }),
       bytes("18 e8 07")},
      {"frame update without rectangles",
       make<client::FrameStreamSignal>([](auto& m) { m.mutable_frame_update(); }), bytes("1a 00")},
      {"dragboard item uses tag 3",
       make<client::Dragboard>([](auto& m) { m.add_files()->set_filename("/a"); }),
       bytes("1a 04 0a 02 2f 61")},
      {"drag event with an empty action", make<DragEvent>([](auto& m) { m.mutable_action(); }),
       bytes("12 00")},
      {"drag event capabilities keep field 15",
       make<DragEvent>([](auto& m) { m.mutable_capabilities(); }), bytes("7a 00")},
      {"screen 0 without id on the wire", make<Screen>([](auto& m) {
         // Id 0 is dropped on the wire; a reader gets 0 back as the default and cannot tell it
         // from an id that was never set.
         m.set_id(0);
         m.set_title("A");
       }),
       bytes("12 01 41")},
      {"recording start with empty path", make<VideoRecording>([](auto& m) {
         // The path has presence, so setting it to empty writes 12 00. The next row leaves it
         // unset and expects no such bytes: the two are different messages to a peer.
         m.set_action(VideoRecording::ACTION_STARTED);
         m.set_path("");
       }),
       bytes("08 01 12 00")},
      {"recording start without path",
       make<VideoRecording>([](auto& m) { m.set_action(VideoRecording::ACTION_STARTED); }),
       bytes("08 01")},
      {"descriptor of a 5 GiB file", make<FileDescriptor>([](auto& m) {
         // The size is split into 32-bit halves: 1 * 4 GiB + 1073741824 bytes (1 GiB) = 5 GiB.
         m.set_file_size_high(1);
         m.set_file_size_low(1073741824);
       }),
       bytes("20 01 28 80 80 80 80 04")},
      {"empty descriptor list", empty<FileDescriptorList>(), ""},
      {"drive list request of the client", make<DriveListRequest>([](auto& m) { m.set_dummy(1); }),
       bytes("08 01")},
      {"drive with unknown space", make<DriveList::Item>([](auto& m) {
         // A negative value is encoded as 64 bits, seven per byte: nine ff bytes carry 63 bits and
         // the final 01 the last one.
         m.set_total_space(-1);
         m.set_free_space(-1);
       }),
       bytes("20 ff ff ff ff ff ff ff ff ff 01 28 ff ff ff ff ff ff ff ff ff 01")},
      {"empty file list", empty<FileList>(), ""},
      {"packet of an empty file", make<FilePacket>([](auto& m) {
         // The flags combine as bits, 1 | 2 = 3, so a single packet is both first and last. The
         // zero file size is not written.
         m.set_flags(FilePacket::FIRST_PACKET | FilePacket::LAST_PACKET);
         m.set_file_size(0);
       }),
       bytes("08 03")},
      {"packet answering a cancel",
       make<FilePacket>([](auto& m) { m.set_flags(FilePacket::LAST_PACKET); }), bytes("08 02")},
      {"reply with error 0", make<FileReply>([](auto& m) { m.set_error(FILE_ERROR_UNKNOWN); }), ""},
      {"session error event", make<client::FileManagerMessage>([](auto& m) {
         // The unknown type is 0 and vanishes, while the error, also 0, is written as 20 00
         // because that field has presence. In the FileReply row above, the same error value
         // produces no bytes.
         m.set_type(client::FILE_TASK_TYPE_UNKNOWN);
         m.set_status(client::FILE_TASK_STATUS_ERROR);
         m.set_error(FILE_ERROR_UNKNOWN);
       }),
       bytes("10 04 20 00")},
      {"event with an empty listing", make<client::FileManagerMessage>([](auto& m) {
         m.set_type(client::FILE_TASK_TYPE_FILE_LIST);
         m.set_target(client::FILE_TASK_TARGET_REMOTE);
         m.set_error(FILE_ERROR_SUCCESS);
         // An empty list serialises to no bytes, yet 2a 00 is expected: having set the data is
         // itself information, telling an empty listing from none.
         m.set_data(FileList().SerializeAsString());
       }),
       bytes("08 02 18 01 20 01 2a 00")},
      {"transfer request has no field 1",
       make<client::TransferTaskRequest>([](auto& m) { m.set_name("a"); }), bytes("12 01 61")},
      {"rect of zeros", empty<Rect>(), ""},
      {"rect at the origin", make<Rect>([](auto& m) {
         // The origin's x and y are zero and take no bytes, so the first tag is 18, the width.
         m.set_width(10);
         m.set_height(20);
       }),
       bytes("18 0a 20 14")},
      {"negative coordinate", make<Rect>([](auto& m) { m.set_x(-1); }),
       bytes("08 ff ff ff ff ff ff ff ff ff 01")},
      {"point (0, 5)", make<Point>([](auto& m) { m.set_y(5); }), bytes("10 05")},
  };

  for (const WireCase& c : cases) {
    // Adds the row's name to failure messages, which would otherwise all point at the same line.
    SCOPED_TRACE(c.name);
    const std::unique_ptr<MessageLite> message = c.message();
    EXPECT_EQ(hex(c.expected), hex(message->SerializeAsString()));

    // New() gives an empty message of the same concrete type, owned by the caller, so the loop
    // works without knowing that type.
    std::unique_ptr<MessageLite> parsed(message->New());
    // Parses the expected bytes rather than the output just produced, so decoding is checked
    // independently of encoding. A failure here ends the whole test, leaving later rows unchecked.
    ASSERT_TRUE(parsed->ParseFromString(c.expected));
    EXPECT_EQ(hex(c.expected), hex(parsed->SerializeAsString()));
  }
}

// Fields whose numbers a schema does not declare survive parsing, copying and serialising.
TEST(WireFormatTest, UnknownFieldsAreKept) {
  struct UnknownCase {
    const char* name;
    Factory message;
    std::string wire;
  };
  // Unknown fields are written after the known ones, so the rows place them last. In the transfer
  // request, field 1 (08 05) follows field 2 (12 01 61); with the order swapped, the output would
  // not match the input.
  const std::vector<UnknownCase> cases = {
      {"stop request with field 1", empty<AgentStopRequest>(), bytes("08 01")},
      {"finish notice with a string field", empty<AgentFinishNotice>(), bytes("12 02 68 69")},
      {"app message with field 7", empty<client::AppIpcMessage>(), bytes("38 01")},
      {"desktop command with field 3", empty<client::AppToDesktopManager>(), bytes("1a 00")},
      {"clipboard event with field 8", empty<ClipboardEvent>(), bytes("42 00")},
      {"data transfer envelope with field 3", empty<data_transfer::HostToClient>(), bytes("1a 00")},
      {"desktop envelope with fields 3 and 4", empty<ClientToHost>(), bytes("18 07 20 08")},
      {"dragboard with fields 1 and 2 after its items", empty<client::Dragboard>(),
       bytes("1a 03 0a 01 61 08 01 12 01 78")},
      {"transfer request with field 1", empty<client::TransferTaskRequest>(),
       bytes("12 01 61 08 05")},
      {"video format with a fixed64 field", empty<VideoPacketFormat>(),
       bytes("20 07 29 01 02 03 04 05 06 07 08")},
  };

  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MessageLite> parsed(c.message());
    ASSERT_TRUE(parsed->ParseFromString(c.wire));
    EXPECT_EQ(hex(c.wire), hex(parsed->SerializeAsString()));

    std::unique_ptr<MessageLite> copy(parsed->New());
    // Merging into a new, empty message acts as a copy through the base class. Both messages must
    // have the same concrete type, which New() ensures.
    copy->CheckTypeAndMergeFrom(*parsed);
    EXPECT_EQ(hex(c.wire), hex(copy->SerializeAsString()));
  }

  // An undeclared number is no case of a oneof.
  client::AppIpcMessage app;
  ASSERT_TRUE(app.ParseFromString(bytes("38 01")));
  EXPECT_EQ(client::AppIpcMessage::PAYLOAD_NOT_SET, app.payload_case());
  client::AppToDesktopManager desktop;
  ASSERT_TRUE(desktop.ParseFromString(bytes("1a 00")));
  EXPECT_EQ(client::AppToDesktopManager::PAYLOAD_NOT_SET, desktop.payload_case());
  ClipboardEvent clipboard;
  ASSERT_TRUE(clipboard.ParseFromString(bytes("42 00")));
  EXPECT_EQ(ClipboardEvent::EVENT_NOT_SET, clipboard.event_case());
  data_transfer::HostToClient transfer;
  ASSERT_TRUE(transfer.ParseFromString(bytes("1a 00")));
  EXPECT_EQ(data_transfer::HostToClient::EVENT_NOT_SET, transfer.event_case());
}

// Enums are open: a number that an enum does not declare is stored, kept and written back, and
// its printed name is empty.
TEST(WireFormatTest, UndeclaredEnumValuesAreKept) {
  PowerControl power;
  ASSERT_TRUE(power.ParseFromString(bytes("08 09")));
  EXPECT_EQ(9, power.action());
  EXPECT_EQ("08 09", hex(power.SerializeAsString()));

  VideoPacket video;
  ASSERT_TRUE(video.ParseFromString(bytes("08 03")));
  EXPECT_EQ(3, video.encoding());
  EXPECT_EQ("08 03", hex(video.SerializeAsString()));

  FileReply reply;
  ASSERT_TRUE(reply.ParseFromString(bytes("08 0f")));
  EXPECT_EQ(15, reply.error());
  EXPECT_EQ("08 0f", hex(reply.SerializeAsString()));

  Response response;
  // Reads as field 2 = 7, then field 3 with two bytes of its own: 08 63, the error code 99.
  ASSERT_TRUE(response.ParseFromString(bytes("10 07 1a 02 08 63")));
  EXPECT_EQ(7, response.result());
  EXPECT_EQ(99, response.error().code());
  EXPECT_EQ("10 07 1a 02 08 63", hex(response.SerializeAsString()));

  // Negative numbers are ten-byte varints and stay negative.
  AudioPacket audio;
  ASSERT_TRUE(audio.ParseFromString(bytes("30 ff ff ff ff ff ff ff ff ff 01")));
  EXPECT_EQ(-1, audio.channels());

  EXPECT_EQ("TERMINATION_REASON_NETWORK_ERROR",
            TerminationReason_Name(TERMINATION_REASON_NETWORK_ERROR));
  EXPECT_EQ("ERR", Response::Result_Name(Response::ERR));
  EXPECT_EQ("", TerminationReason_Name(static_cast<TerminationReason>(99)));
  EXPECT_EQ("", Response::Result_Name(static_cast<Response::Result>(7)));
}

TEST(WireFormatTest, InvalidUtf8FailsOnlyInStringFields) {
  // c3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte.
  const std::string invalid = bytes("c3 28");

  TextOnlyClipboardEvent text;
  EXPECT_FALSE(text.ParseFromString(bytes("0a 02") + invalid));
  // The same bytes are accepted in field 2, which is declared as bytes. Reusing the message after
  // the failure is fine because parsing clears it first.
  EXPECT_TRUE(text.ParseFromString(bytes("12 02") + invalid));
  EXPECT_EQ(invalid, text.data());

  // The check reaches into nested messages: the whole envelope fails.
  FileReply reply;
  // Lengths nest from the outside in: 6 covers 0a 04 and its content, 4 covers 0a 02 and the two
  // invalid bytes.
  EXPECT_FALSE(reply.ParseFromString(bytes("1a 06 0a 04 0a 02") + invalid));

  ClientToHost client;
  EXPECT_FALSE(client.ParseFromString(bytes("32 04 0a 02") + invalid));
  EXPECT_TRUE(client.ParseFromString(bytes("32 04 12 02") + invalid));
}

TEST(WireFormatTest, MalformedDataFailsToParse) {
  // The lengths decide these cases: 12 05 promises five bytes and two follow, and a fixed32 needs
  // four but gets two. In 12 01 0a the outer length is right, but the nested message ends after a
  // tag.
  const std::vector<std::string> cases = {
      bytes("08"),           // tag without value
      bytes("12 05 01 02"),  // length beyond the end
      bytes("0d 01 02"),     // truncated fixed32
      bytes("12 01 0a"),     // nested message cut inside
      bytes("00 01"),        // field number 0
  };
  for (const std::string& wire : cases) {
    SCOPED_TRACE(hex(wire));
    ClipboardEvent event;
    EXPECT_FALSE(event.ParseFromString(wire));
  }
}

TEST(WireFormatTest, PresenceFollowsTheSchema) {
  ConnectionConfig config;
  EXPECT_FALSE(config.has_secure());
  EXPECT_FALSE(config.has_url_path());
  EXPECT_FALSE(config.has_request());
  // A zero on the wire still marks the field as present, which separates an explicit false from a
  // field that was never sent.
  ASSERT_TRUE(config.ParseFromString(bytes("40 00")));
  EXPECT_TRUE(config.has_secure());
  EXPECT_FALSE(config.secure());

  VideoRecording recording;
  ASSERT_TRUE(recording.ParseFromString(bytes("12 00")));
  EXPECT_TRUE(recording.has_path());
  EXPECT_TRUE(recording.path().empty());
  // Parsing replaces the contents instead of merging, so the path from the previous parse is gone.
  ASSERT_TRUE(recording.ParseFromString(""));
  EXPECT_FALSE(recording.has_path());

  client::FileManagerMessage event;
  ASSERT_TRUE(event.ParseFromString(bytes("10 04 20 00")));
  EXPECT_TRUE(event.has_status());
  EXPECT_TRUE(event.has_error());
  EXPECT_FALSE(event.has_target());
  EXPECT_FALSE(event.has_data());

  // A singular message field set to all defaults is present: tag and zero length.
  HostToClient host;
  // Calling the mutable accessor is enough to make the field present, even if its result is
  // ignored. Use the const accessor to read without this effect.
  host.mutable_cursor_position();
  EXPECT_EQ("3a 00", hex(host.SerializeAsString()));
}

TEST(WireFormatTest, OneofHoldsTheLastCase) {
  data_transfer::ClientToHost envelope;
  envelope.mutable_clipboard_event()->set_clip_data_id(1);
  // Merely obtaining the drag event selects it and discards the clipboard event with its id.
  envelope.mutable_drag_event();
  EXPECT_EQ(data_transfer::ClientToHost::kDragEvent, envelope.event_case());
  EXPECT_FALSE(envelope.has_clipboard_event());

  // On the wire the last case wins.
  data_transfer::HostToClient received;
  ASSERT_TRUE(received.ParseFromString(bytes("0a 00 12 00")));
  EXPECT_EQ(data_transfer::HostToClient::kDragEvent, received.event_case());

  ClientToHost desktop;
  desktop.mutable_mouse_event()->set_x(3);
  desktop.mutable_key_event()->set_keycode(4);
  EXPECT_EQ(ClientToHost::kKeyEvent, desktop.payload_case());
  // Nothing of the mouse event is left in the output: 12 02 is the key event and 08 04 its key
  // code.
  EXPECT_EQ("12 02 08 04", hex(desktop.SerializeAsString()));

  // A cancel counts by its presence, also when false.
  client::TransferTaskControl control;
  control.set_cancel(false);
  EXPECT_EQ(client::TransferTaskControl::kCancel, control.msg_case());
  EXPECT_EQ("08 00", hex(control.SerializeAsString()));

  // The host envelope's fields are independent: setting one clears none.
  HostToClient host;
  host.mutable_video_packet()->set_encoding(VIDEO_ENCODING_VP8);
  host.mutable_cursor_shape()->set_width(2);
  HostToClient parsed;
  // The round trip shows that both fields reach the receiver, not just that both are held in
  // memory.
  ASSERT_TRUE(parsed.ParseFromString(host.SerializeAsString()));
  EXPECT_TRUE(parsed.has_video_packet());
  EXPECT_TRUE(parsed.has_cursor_shape());
}

TEST(WireFormatTest, PackedFieldAlsoReadsUnpackedElements) {
  HotkeyEvent hot_key;
  // Two single elements, 08 1d (29) and 08 38 (56), are followed by a packed run of one byte, 2a
  // (42). Both forms append to the same list in order of arrival.
  ASSERT_TRUE(hot_key.ParseFromString(bytes("08 1d 08 38 0a 01 2a")));
  ASSERT_EQ(3, hot_key.keys_size());
  EXPECT_EQ(29u, hot_key.keys(0));
  EXPECT_EQ(56u, hot_key.keys(1));
  EXPECT_EQ(42u, hot_key.keys(2));
  // The mixed input is not reproduced: writing gathers the elements into one packed run of three
  // bytes.
  EXPECT_EQ("0a 03 1d 38 2a", hex(hot_key.SerializeAsString()));
}

}  // namespace
}  // namespace proto
