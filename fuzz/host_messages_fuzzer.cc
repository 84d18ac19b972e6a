// Every envelope that a host sends the client (the desktop, data-transfer and file-manager
// connections and the registration response), parsed from the input, with the serialised
// messages that their bytes fields carry, and every received geometry and name passed through
// the checks that guard buffers and local paths. A check that accepts must leave nothing that
// could size a buffer wrongly or reach outside a folder.

#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"
#include "fuzz/wire_round_trip.h"
#include "proto/data_transfer.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_stream.h"
#include "proto/file_descriptors.h"
#include "proto/file_transfer.h"
#include "proto/frame_checks.h"
#include "proto/path_checks.h"
#include "proto/session.h"
#include "proto/wire_limits.h"

namespace {

template <typename Message>
bool parse(const std::string& bytes, Message* message) {
  if (!message->ParseFromString(bytes))
    return false;
  fuzz::checkRoundTrip(*message);
  return true;
}

void checkFrameGeometry(const proto::VideoPacket& packet) {
  if (!packet.has_format())
    return;
  const proto::VideoPacketFormat& format = packet.format();
  if (!proto::isValidVideoPacketFormat(format))
    return;
  const int64_t width = format.video_rect().width();
  const int64_t height = format.video_rect().height();
  FUZZ_CHECK(width >= proto::kMinFrameDimension && width <= proto::kMaxFrameDimension);
  FUZZ_CHECK(height >= proto::kMinFrameDimension && height <= proto::kMaxFrameDimension);
  for (const proto::Rect& rect : packet.dirty_rect()) {
    if (!proto::isRectInsideFrame(rect, static_cast<int32_t>(width), static_cast<int32_t>(height)))
      continue;
    FUZZ_CHECK(rect.x() >= 0 && rect.y() >= 0 && rect.width() >= 0 && rect.height() >= 0);
    FUZZ_CHECK(int64_t{rect.x()} + rect.width() <= width);
    FUZZ_CHECK(int64_t{rect.y()} + rect.height() <= height);
  }
}

void checkCursor(const proto::CursorShape& shape) {
  if (!proto::isValidCursorSize(shape.width(), shape.height()))
    return;
  FUZZ_CHECK(shape.width() >= proto::kMinCursorDimension &&
             shape.width() <= proto::kMaxCursorDimension);
  FUZZ_CHECK(shape.height() >= proto::kMinCursorDimension &&
             shape.height() <= proto::kMaxCursorDimension);
}

// A name that a check lets through, placed under a folder, stays below that folder.
void checkStaysBelow(const std::string& relative) {
  FUZZ_CHECK(relative.find('\0') == std::string::npos);
  const std::filesystem::path root("/folder");
  const std::filesystem::path joined = (root / relative).lexically_normal();
  const std::filesystem::path inside = joined.lexically_relative(root);
  FUZZ_CHECK(!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".");
}

void checkFileListItemName(const std::string& name) {
  if (!proto::isValidFileListItemName(name))
    return;
  FUZZ_CHECK(name.find('/') == std::string::npos);
  checkStaysBelow(name);
}

void checkDescriptors(const std::string& bytes) {
  proto::FileDescriptorList list;
  if (!parse(bytes, &list))
    return;
  for (const proto::FileDescriptor& descriptor : list.descriptors()) {
    const std::optional<std::string> path = proto::descriptorRelativePath(descriptor.file_name());
    if (!path)
      continue;
    FUZZ_CHECK(path->find('\\') == std::string::npos);
    checkStaysBelow(*path);
  }
}

void checkClipboardEvent(const proto::ClipboardEvent& event) {
  if (event.has_format_data_res())
    checkDescriptors(event.format_data_res().data());
}

void checkDragEvent(const proto::DragEvent& event) {
  if (event.has_format_data_res())
    checkDescriptors(event.format_data_res().data());
}

void checkDesktopMessage(const std::string& bytes) {
  proto::HostToClient message;
  if (!parse(bytes, &message))
    return;
  if (message.has_video_packet())
    checkFrameGeometry(message.video_packet());
  if (message.has_cursor_shape())
    checkCursor(message.cursor_shape());
  if (message.has_extension()) {
    proto::ScreenList screens;
    parse(message.extension().data(), &screens);
  }
}

void checkDataTransferMessage(const std::string& bytes) {
  proto::data_transfer::HostToClient message;
  if (!parse(bytes, &message))
    return;
  if (message.has_clipboard_event())
    checkClipboardEvent(message.clipboard_event());
  if (message.has_drag_event())
    checkDragEvent(message.drag_event());
}

void checkFileReply(const std::string& bytes) {
  proto::FileReply reply;
  if (!parse(bytes, &reply))
    return;
  for (const proto::FileList::Item& item : reply.file_list().item())
    checkFileListItemName(item.name());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(fuzz::asText(data, size));
  proto::Response response;
  parse(bytes, &response);
  checkDesktopMessage(bytes);
  checkDataTransferMessage(bytes);
  checkFileReply(bytes);
  // The bytes also as a file list or a descriptor list straight away, where the envelopes'
  // nesting would otherwise keep the fuzzer from reaching them.
  checkDescriptors(bytes);
  return 0;
}
