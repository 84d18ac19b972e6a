// Host messages, each parsed from a record of the input, into a desktop session whose messages
// to the application are collected instead of written: video packets (formats and rectangles of
// any values, all three encodings), cursor shapes and positions, sound, input state, clipboard
// text and extensions, after an application configuration from the input. A frame the session
// announces has a valid size, a changed area lies inside the frame, a cursor image fits its
// shape, and every message to the application has a length that the IPC channel carries (the
// real channel would end on any other, and the client with it).
//
// Two kinds of message are left out. A configuration request opens a paired data transfer
// session or a clipboard monitor, which are targets of their own. A format of a valid size above
// kMaxSide makes a frame as large as the host says, which it may, and the zstd decoder's copy of
// it would exceed the fuzzer's memory limit; smaller and invalid sizes all reach the session.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "client/client_desktop_manager.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/client_ipc.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "proto/wire_limits.h"

namespace {

constexpr int32_t kMaxSide = 256;

bool isLeftOut(const proto::HostToClient& message) {
  if (message.has_video_packet() && message.video_packet().has_format()) {
    const proto::VideoPacketFormat& format = message.video_packet().format();
    const int32_t width = format.video_rect().width();
    const int32_t height = format.video_rect().height();
    const bool valid = width >= proto::kMinFrameDimension && width <= proto::kMaxFrameDimension &&
                       height >= proto::kMinFrameDimension && height <= proto::kMaxFrameDimension;
    if (valid && (width > kMaxSide || height > kMaxSide))
      return true;
  }
  // The message kinds that the session reads before a configuration request.
  const bool before = message.has_video_packet() || message.has_cursor_shape() ||
                      message.has_audio_packet() || message.has_cursor_position() ||
                      message.has_clipboard_event() || message.has_input_state();
  return !before && message.has_config_request();
}

struct FrameState {
  int32_t width = 0;
  int32_t height = 0;
};

void checkApplicationMessage(const std::vector<uint8_t>& bytes, FrameState* frame) {
  FUZZ_CHECK(!bytes.empty() && bytes.size() <= base::IpcChannel::kMaxMessageSize);
  proto::client::ClientAgentIpcMessage message;
  FUZZ_CHECK(message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  if (!message.has_desktop_manager())
    return;
  const proto::client::DesktopManagerMessage& desktop = message.desktop_manager();
  if (desktop.has_frame_signal() && desktop.frame_signal().has_frame()) {
    const proto::client::SharedFrame& announced = desktop.frame_signal().frame();
    FUZZ_CHECK(announced.width() >= proto::kMinFrameDimension &&
               announced.width() <= proto::kMaxFrameDimension);
    FUZZ_CHECK(announced.height() >= proto::kMinFrameDimension &&
               announced.height() <= proto::kMaxFrameDimension);
    FUZZ_CHECK(int64_t{announced.stride()} >= int64_t{announced.width()} * 4);
    frame->width = announced.width();
    frame->height = announced.height();
  }
  if (desktop.has_frame_signal() && desktop.frame_signal().has_frame_update()) {
    FUZZ_CHECK(frame->width > 0);
    for (const proto::Rect& rect : desktop.frame_signal().frame_update().dirty_regions()) {
      FUZZ_CHECK(rect.x() >= 0 && rect.y() >= 0 && rect.width() >= 0 && rect.height() >= 0);
      FUZZ_CHECK(int64_t{rect.x()} + rect.width() <= frame->width);
      FUZZ_CHECK(int64_t{rect.y()} + rect.height() <= frame->height);
    }
  }
  if (desktop.has_cursor_shape() && !desktop.cursor_shape().data().empty()) {
    const proto::CursorShape& shape = desktop.cursor_shape();
    FUZZ_CHECK(shape.width() > 0 && shape.height() > 0);
    FUZZ_CHECK(shape.data().size() ==
               static_cast<uint64_t>(shape.width()) * static_cast<uint64_t>(shape.height()) * 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  base::MessageLoop loop;
  // A proxy without a channel keeps what the session sends to the application.
  auto ipc = std::make_shared<base::IpcChannelProxy>(loop.taskRunner(), nullptr);
  proto::client::ClientAgentIpcMessage outgoing;
  FrameState frame;
  {
    client::ClientDesktopManager session(loop.taskRunner(), ipc, &outgoing);
    proto::DesktopConfig config;
    config.set_flags(reader.takeU32());
    session.onDesktopConfig(config);

    while (!reader.empty()) {
      const std::string bytes = reader.takeRecord();
      proto::HostToClient message;
      if (message.ParseFromString(bytes) && isLeftOut(message))
        continue;
      session.onMessageReceived(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      base::IpcChannelProxy::MessageQueue sent;
      ipc->reloadWriteQueue(&sent);
      for (; !sent.empty(); sent.pop())
        checkApplicationMessage(sent.front(), &frame);
    }
  }
  return 0;
}
