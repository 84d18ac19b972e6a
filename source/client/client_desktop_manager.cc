/*
 * Runs the client's side of a desktop session: host messages are decoded and passed to the
 * application over IPC, and the application's requests are sent to the host. Video is decoded into
 * a frame in shared memory, so the IPC messages carry only its id, its layout and the changed
 * area. The outgoing host message and the outgoing IPC message are both reused, so each is
 * cleared, filled and sent before it is needed again. The host's config request decides whether
 * the clipboard gets a paired session or travels as text on this channel.
 */
#include "client/client_desktop_manager.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>

#include "base/audio/audio_player.h"
#include "base/codec/audio_decoder.h"
#include "base/codec/cursor_decoder.h"
#include "base/codec/video_decoder.h"
#include "base/codec/webm_file_writer.h"
#include "base/desktop/frame.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/shared_memory_frame.h"
#include "base/ipc/shared_memory_base.h"
#include "base/logging.h"
#include "base/waitable_timer.h"
#include "client/client_data_transfer.h"
#include "client/pairing_token.h"
#include "common/clipboard_monitor.h"
#include "common/desktop_extensions.h"
#include "common/printable_text.h"

namespace client {

namespace {

// The client's own capabilities as announced to the host: default and file manager.
constexpr uint32_t kClientCapabilities =
    proto::DESKTOP_CAPABILITIES_DEFAULT | proto::DESKTOP_CAPABILITIES_FILE_MANAGER;

// 60 ms between frames gives at most about 16 frames a second in the recording, whatever the rate
// of the video.
constexpr std::chrono::milliseconds kRecordingInterval(60);

// Frame and screen sizes outside this range are refused.
constexpr int32_t kMinFrameSide = 1;
constexpr int32_t kMaxFrameSide = 65534;

// Both bounds are included: 1 and 65534 pass, while 0, negative values and 65535 are refused.
bool isValidSide(int32_t side) {
  return side >= kMinFrameSide && side <= kMaxFrameSide;
}

}  // namespace

// The factory gets this object as its listener, so creating or releasing a segment calls back into
// onSharedMemoryCreate and onSharedMemoryDestroy.
ClientDesktopManager::ClientDesktopManager(std::shared_ptr<base::TaskRunner> task_runner,
                                           std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                                           proto::client::ClientAgentIpcMessage* outgoing_message)
    : Client(std::move(task_runner), std::move(ipc_proxy), outgoing_message),
      incoming_message_(std::make_unique<proto::HostToClient>()),
      outgoing_message_(std::make_unique<proto::ClientToHost>()),
      shared_memory_factory_(std::make_unique<base::SharedMemoryFactory>(this)) {
  LOG(LS_INFO) << "Ctor";
  setSessionType(proto::SESSION_TYPE_DESKTOP_MANAGER);
}

ClientDesktopManager::~ClientDesktopManager() {
  LOG(LS_INFO) << "Dtor";
  // The factory goes first: the segments released after it are no longer announced.
  shared_memory_factory_.reset();
  current_frame_.reset();
  recording_writer_.reset();
  recording_timer_.reset();
  clipboard_monitor_.reset();
  audio_player_.reset();
  audio_decoder_.reset();
  cursor_decoder_.reset();
  video_decoder_.reset();
  data_transfer_.reset();
  incoming_message_.reset();
  outgoing_message_.reset();
}

void ClientDesktopManager::stop() {
  Client::stop();
  stopClipboard();
}

// A lost connection ends the clipboard as well, without waiting for the application to call
// stop().
void ClientDesktopManager::onStateChanged(const base::NetworkChannel::State& state) {
  Client::onStateChanged(state);
  if (std::holds_alternative<base::NetworkChannel::Disconnected>(state))
    stopClipboard();
}

// May run twice, at the disconnection and again in stop(): the monitor is then already null, and
// the state check keeps the paired session from being stopped again. That session is stopped but
// not destroyed, so sessionStatistics() can still add its byte counts.
void ClientDesktopManager::stopClipboard() {
  clipboard_monitor_.reset();
  if (data_transfer_ && data_transfer_->state() != Client::kStopped)
    data_transfer_->stop();
}

void ClientDesktopManager::onSessionStarted() {
  LOG(LS_INFO) << "Desktop session started";
  // Without an output device the session runs without sound.
  audio_player_ = base::AudioPlayer::create();
}

// The first match in the chain wins, so one message is handled as one kind. The exception is a
// cursor shape that comes along with a video packet: both are read, the video first.
void ClientDesktopManager::onMessageReceived(const std::vector<uint8_t>& message) {
  if (!incoming_message_->ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    LOG(LS_ERROR) << "Invalid message from host";
    return;
  }
  const proto::HostToClient& host = *incoming_message_;
  if (host.has_video_packet()) {
    readVideoPacket(host.video_packet());
    if (host.has_cursor_shape())
      readCursorShape(host.cursor_shape());
  } else if (host.has_cursor_shape()) {
    readCursorShape(host.cursor_shape());
  } else if (host.has_audio_packet()) {
    readAudioPacket(host.audio_packet());
  } else if (host.has_cursor_position()) {
    readCursorPosition(host.cursor_position());
  } else if (host.has_clipboard_event()) {
    readClipboardEvent(host.clipboard_event());
  } else if (host.has_input_state()) {
    readInputStateEvent(host.input_state());
  } else if (host.has_config_request()) {
    readConfigRequest(host.config_request());
  } else if (host.has_extension()) {
    readExtension(host.extension());
  } else {
    // A message with nothing set parses without error and ends here too.
    LOG(LS_WARNING) << "Unhandled message from host";
  }
}

void ClientDesktopManager::onMessageWritten(size_t /* pending */) {}

// outgoingMessage() must not be null; the callers test it first. The part returned is valid until
// the next call clears the same message, so it has to be filled and sent before anything else
// builds an IPC message.
proto::client::DesktopManagerMessage* ClientDesktopManager::newIpcMessage() {
  proto::client::ClientAgentIpcMessage* message = outgoingMessage();
  message->Clear();
  return message->mutable_desktop_manager();
}

void ClientDesktopManager::sendIpcDesktopMessage() {
  sendIpcMessage(*outgoingMessage());
}

// Wraps |payload| as serialized bytes under |name|. The outgoing message is cleared before the
// payload is read, so the payload must not be a part of that message.
void ClientDesktopManager::sendExtension(const char* name,
                                         const google::protobuf::MessageLite& payload) {
  outgoing_message_->Clear();
  proto::DesktopExtension* extension = outgoing_message_->mutable_extension();
  extension->set_name(name);
  extension->set_data(payload.SerializeAsString());
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::readVideoPacket(const proto::VideoPacket& packet) {
  // The decoder is kept from packet to packet and replaced only when the encoding changes.
  if (packet.encoding() != video_encoding_) {
    // Stored even when there is no decoder for it: no new attempt until the encoding changes.
    video_decoder_ = base::VideoDecoder::create(packet.encoding());
    video_encoding_ = packet.encoding();
    LOG(LS_INFO) << "Video encoding changed to: " << video_encoding_;
  }
  if (!video_decoder_) {
    LOG(LS_ERROR) << "Video decoder not initialized";
    return;
  }
  // The new frame has to exist before decoding, because the decoder writes into it. When the
  // format is refused the packet is dropped and the old frame stays.
  if (packet.has_format() && !createFrame(packet.format()))
    return;
  // This is the case when no packet with a usable format has come yet.
  if (!current_frame_) {
    LOG(LS_ERROR) << "The desktop frame is not initialized";
    return;
  }
  if (!video_decoder_->decode(packet, current_frame_.get())) {
    LOG(LS_ERROR) << "The video packet could not be decoded";
    return;
  }
  // Only decoded packets count; sessionStatistics() works out the frame rate from this.
  ++decoded_frames_;

  if (!outgoingMessage())
    return;
  proto::client::SharedFrameUpdate* update =
      newIpcMessage()->mutable_frame_signal()->mutable_frame_update();
  // A packet without rectangles still sends an update, with no region in it.
  if (packet.dirty_rect_size() > 0) {
    // The bounding box, in 64 bits: the host's rectangles are not trusted to stay in range.
    int64_t left = INT64_MAX;
    int64_t top = INT64_MAX;
    int64_t right = INT64_MIN;
    int64_t bottom = INT64_MIN;
    // For two rectangles, 30x40 at (10, 20) and 20x10 at (100, 5), the edges become left 10, top
    // 5, right 120 and bottom 60, so the box is 110x55 at (10, 5).
    for (const proto::Rect& rect : packet.dirty_rect()) {
      left = std::min<int64_t>(left, rect.x());
      top = std::min<int64_t>(top, rect.y());
      right = std::max<int64_t>(right, int64_t{rect.x()} + rect.width());
      bottom = std::max<int64_t>(bottom, int64_t{rect.y()} + rect.height());
    }
    proto::Rect* box = update->add_dirty_regions();
    // Left and top are each the x or y of some rectangle, which are 32-bit values, so these casts
    // lose nothing.
    box->set_x(static_cast<int32_t>(left));
    box->set_y(static_cast<int32_t>(top));
    // The right edge is a sum of two 32-bit values, so the width may not fit in 32 bits and is cut
    // to INT32_MAX. A single rectangle at x 0 with width -5 would give -5, which becomes 0.
    box->set_width(static_cast<int32_t>(std::clamp<int64_t>(right - left, 0, INT32_MAX)));
    box->set_height(static_cast<int32_t>(std::clamp<int64_t>(bottom - top, 0, INT32_MAX)));
  }
  sendIpcDesktopMessage();
}

// Makes a frame of the video's size in shared memory and puts it in place of the current one. On
// failure it returns false and the current frame stays as it was.
bool ClientDesktopManager::createFrame(const proto::VideoPacketFormat& format) {
  const int32_t width = format.video_rect().width();
  const int32_t height = format.video_rect().height();
  if (!isValidSide(width) || !isValidSide(height)) {
    LOG(LS_ERROR) << "Wrong video frame size";
    return false;
  }
  // Without a screen size of its own the format counts as having the video's size. The value is
  // checked and logged here; the frame takes the video's size either way.
  base::Size screen(width, height);
  if (format.has_screen_size()) {
    screen.set(format.screen_size().width(), format.screen_size().height());
    if (!isValidSide(screen.width()) || !isValidSide(screen.height())) {
      LOG(LS_ERROR) << "Wrong screen size";
      return false;
    }
  }
  LOG(LS_INFO) << "New video size: " << width << "x" << height;
  LOG(LS_INFO) << "New screen size: " << screen.width() << "x" << screen.height();

  // The factory announces the new segment (CREATE) before this returns.
  std::unique_ptr<base::Frame> frame = base::SharedMemoryFrame::create(
      base::Size(width, height), base::PixelFormat::ARGB(), shared_memory_factory_.get());
  if (!frame || !frame->sharedMemory()) {
    // The line begins with U+0421, the Cyrillic capital Es, as it always has.
    LOG(LS_WARNING) << "\u0421annot create a new Frame";
    return false;
  }

  // The application hears of a change in a fixed order: the new segment, then the frame that lies
  // in it, then the release of the old segment. It can therefore move to the new frame before the
  // old one goes. For the first frame there is nothing to release.
  if (outgoingMessage()) {
    proto::client::SharedFrame* announced =
        newIpcMessage()->mutable_frame_signal()->mutable_frame();
    announced->set_id(frame->sharedMemory()->id());
    announced->set_width(frame->size().width());
    announced->set_height(frame->size().height());
    announced->set_stride(frame->stride());
    sendIpcDesktopMessage();
  }
  // The old frame's segment goes with it, which the factory announces (RELEASE).
  std::swap(current_frame_, frame);
  frame.reset();
  return true;
}

void ClientDesktopManager::readCursorShape(const proto::CursorShape& shape) {
  // The flags are those of the last configuration, so a shape that was still on its way when the
  // application switched shapes off is dropped here.
  if (!(desktop_config_.flags() & proto::ENABLE_CURSOR_SHAPE)) {
    LOG(LS_WARNING) << "Cursor shape received not disabled in client";
    return;
  }
  if (!cursor_decoder_) {
    LOG(LS_INFO) << "Cursor decoder initialization";
    cursor_decoder_ = std::make_unique<base::CursorDecoder>();
  }
  try {
    // Decoding comes before the IPC check, so the decoder sees every accepted shape, in order,
    // even when there is nobody to pass it to.
    std::shared_ptr<base::MouseCursor> cursor = cursor_decoder_->decode(shape);
    if (!outgoingMessage())
      return;
    proto::CursorShape* out = newIpcMessage()->mutable_cursor_shape();
    out->set_flags(shape.flags());
    out->set_width(shape.width());
    out->set_height(shape.height());
    out->set_hotspot_x(shape.hotspot_x());
    out->set_hotspot_y(shape.hotspot_y());
    out->set_dpi_x(shape.dpi_x());
    out->set_dpi_y(shape.dpi_y());
    // Without a decoded cursor the message still goes out, with the shape's sizes and hotspot but
    // no image.
    if (cursor)
      out->set_data(cursor->image().data(), cursor->image().size());
    sendIpcDesktopMessage();
  } catch (const std::exception& exception) {
    // A shape that makes the decoder throw costs this one message; the session goes on.
    LOG(LS_ERROR) << "EXCEPTION! " << exception.what();
  }
}

void ClientDesktopManager::readAudioPacket(const proto::AudioPacket& packet) {
  // The recording takes the packet as it came, played or not.
  if (recording_writer_)
    recording_writer_->addAudioPacket(packet);
  // Without an output device nothing is decoded, as nobody would hear the result.
  if (!audio_player_)
    return;

  // As with video, a null decoder is remembered together with its encoding, so an unsupported one
  // is tried once and its packets are then skipped without a log line.
  if (packet.encoding() != audio_encoding_) {
    audio_decoder_ = base::AudioDecoder::create(packet.encoding());
    audio_encoding_ = packet.encoding();
    LOG(LS_INFO) << "Audio encoding changed to: " << audio_encoding_;
  }
  if (!audio_decoder_)
    return;
  std::unique_ptr<proto::AudioPacket> decoded = audio_decoder_->decode(packet);
  if (decoded)
    audio_player_->addPacket(std::move(decoded));
}

void ClientDesktopManager::readCursorPosition(const proto::CursorPosition& position) {
  if (!(desktop_config_.flags() & proto::CURSOR_POSITION)) {
    LOG(LS_WARNING) << "Cursor position received not disabled in client";
    return;
  }
  if (!outgoingMessage())
    return;
  proto::CursorPosition* out = newIpcMessage()->mutable_cursor_position();
  out->set_x(position.x());
  out->set_y(position.y());
  sendIpcDesktopMessage();
}

void ClientDesktopManager::readClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (!clipboard_enabled_)
    return;
  // The monitor is missing when the paired session carries the clipboard, and after
  // stopClipboard().
  if (!clipboard_monitor_) {
    LOG(LS_WARNING) << "Clipboard monitor is not initialized";
    return;
  }
  clipboard_monitor_->injectClipboardEvent(event);
}

void ClientDesktopManager::readInputStateEvent(const proto::InputStateEvent& event) {
  if (!outgoingMessage())
    return;
  proto::InputStateEvent* out = newIpcMessage()->mutable_input_state();
  out->set_source(event.source());
  out->set_state(event.state());
  sendIpcDesktopMessage();
}

// The request goes on to the application first. The capabilities are kept because
// sendFileManagerRequest() chooses the form of its message by them.
void ClientDesktopManager::readConfigRequest(const proto::DesktopConfigRequest& request) {
  LOG(LS_INFO) << "Config request received";
  if (outgoingMessage()) {
    *newIpcMessage()->mutable_config_request() = request;
    sendIpcDesktopMessage();
  }
  host_capabilities_ = request.capabilities();

  // Either capability is enough: the paired session carries both the clipboard and the drags. Each
  // further request of this kind replaces the paired session with a new one.
  if (host_capabilities_ &
      (proto::DESKTOP_CAPABILITIES_CLIPBOARD | proto::DESKTOP_CAPABILITIES_DRAGDROP)) {
    startDataTransfer();
    return;
  }
  // The clipboard's text travels on this channel.
  clipboard_monitor_ = std::make_unique<common::ClipboardMonitor>();
  // The null stands where the paired session passes its file-transfer callback: text raises no
  // such notices.
  clipboard_monitor_->start(this, taskRunner(), nullptr);
}

// The same token goes to the host on this channel and into the configuration of the second
// connection, which ties the two together.
void ClientDesktopManager::startDataTransfer() {
  const std::string token = newPairingToken();
  proto::DataTransferRequest request;
  request.set_token(token);
  sendExtension(common::kDataTransferExtension, request);

  // The paired session works on the same task runner and fills the same IPC message as this one.
  // Because both run on one thread, neither can clear the message while the other is filling it.
  data_transfer_ =
      std::make_unique<ClientDataTransfer>(taskRunner(), ipcProxy(), outgoingMessage());
  // Set before the start, so that the paired session never runs with a flag other than the
  // application's choice.
  data_transfer_->enableClipboard(clipboard_enabled_);

  // The paired connection is derived from the configuration of this one; with no channel it starts
  // from an empty one.
  const proto::ConnectionConfig base_config =
      networkChannel() ? networkChannel()->config() : proto::ConnectionConfig();
  data_transfer_->start(
      pairedConnectionConfig(base_config, proto::SESSION_TYPE_DATA_TRANSFER, token));
}

void ClientDesktopManager::readExtension(const proto::DesktopExtension& extension) {
  const std::string& name = extension.name();
  // Known but not used by this session, so it is passed over without the warning for unknown
  // names.
  if (name == common::kTaskManagerExtension)
    return;
  if (name != common::kSelectScreenExtension) {
    // The name is the host's text, so it is made printable before it reaches the log; the screen
    // titles below get the same treatment.
    LOG(LS_WARNING) << "Unknown extension: " << common::printableText(name);
    return;
  }

  proto::ScreenList screens;
  if (!screens.ParseFromString(extension.data())) {
    LOG(LS_ERROR) << "Unable to parse select screen extension data";
    return;
  }
  LOG(LS_INFO) << "Screen list received";
  LOG(LS_INFO) << "Primary screen: " << screens.primary_screen();
  LOG(LS_INFO) << "Current screen: " << screens.current_screen();
  for (int i = 0; i < screens.screens_size(); ++i) {
    const proto::Screen& screen = screens.screens(i);
    LOG(LS_INFO) << "Screen #" << i << ": id=" << screen.id()
                 << ", title=" << common::printableText(screen.title());
  }
  // The list has been logged by now, so it can be moved into the IPC message instead of copied.
  if (!outgoingMessage())
    return;
  *newIpcMessage()->mutable_screen_list() = std::move(screens);
  sendIpcDesktopMessage();
}

void ClientDesktopManager::processIpcMsg(const google::protobuf::MessageLite& message) {
  // The cast is not checked: the caller must pass an AppToDesktopManager, as any other type would
  // be undefined behaviour.
  const auto& request = static_cast<const proto::client::AppToDesktopManager&>(message);
  using Payload = proto::client::AppToDesktopManager;
  switch (request.payload_case()) {
    case Payload::kMouseEvent:
      onMouseEvent(request.mouse_event());
      break;
    case Payload::kKeyEvent:
      onKeyEvent(request.key_event());
      break;
    case Payload::kInputState:
      onInputStateEvent(request.input_state());
      break;
    case Payload::kConfig:
      onDesktopConfig(request.config());
      break;
    case Payload::kScreen:
      onCurrentScreen(request.screen());
      break;
    case Payload::kPowerControl:
      onPowerControl(request.power_control());
      break;
    case Payload::kHotKey:
      onHotkeyEvent(request.hot_key());
      break;
    case Payload::kVideoRecording:
      onVideoRecording(request.video_recording());
      break;
    // Accepted and ignored; the case keeps it out of the warning below.
    case Payload::kPreferredSize:
      break;
    case Payload::kDragboard:
      onDragboard(request.dragboard());
      break;
    case Payload::kDragAction:
      onDragAction(request.drag_action());
      break;
    default:
      LOG(LS_WARNING) << "Unhandled IPC message from the App";
      break;
  }
}

// Mouse, key, input-state and hotkey events go to the host unchanged. Each handler clears the
// reused message first, so that nothing of the event before travels along.
void ClientDesktopManager::onMouseEvent(const proto::MouseEvent& event) {
  outgoing_message_->Clear();
  *outgoing_message_->mutable_mouse_event() = event;
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::onKeyEvent(const proto::KeyEvent& event) {
  outgoing_message_->Clear();
  *outgoing_message_->mutable_key_event() = event;
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::onInputStateEvent(const proto::InputStateEvent& event) {
  outgoing_message_->Clear();
  *outgoing_message_->mutable_input_state() = event;
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::onHotkeyEvent(const proto::HotkeyEvent& event) {
  outgoing_message_->Clear();
  *outgoing_message_->mutable_hot_key() = event;
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::onDesktopConfig(const proto::DesktopConfig& config) {
  LOG(LS_INFO) << "setDesktopConfig called";
  // Kept as a copy because readCursorShape() and readCursorPosition() test its flags for each
  // message from the host.
  desktop_config_ = config;
  // Whatever capabilities the application filled in are replaced by the client's own before the
  // configuration goes out.
  desktop_config_.set_capabilities(kClientCapabilities);

  // The first configuration opens the flow of host messages.
  resumeChannel();

  if (!(desktop_config_.flags() & proto::ENABLE_CURSOR_SHAPE)) {
    LOG(LS_INFO) << "Cursor shape disabled";
    // The cache starts empty when shapes come back.
    cursor_decoder_.reset();
  }

  clipboard_enabled_ = (desktop_config_.flags() & proto::ENABLE_CLIPBOARD) != 0;
  // A paired session owns the clipboard and empties the pasteboard itself when it is switched off.
  // In the other branch the pasteboard is emptied for each configuration with the flag off, not
  // just when the flag changes.
  if (data_transfer_) {
    data_transfer_->enableClipboard(clipboard_enabled_);
  } else if (!clipboard_enabled_ && clipboard_monitor_) {
    // Turning the clipboard off empties the local pasteboard.
    clipboard_monitor_->clearClipboard();
  }

  LOG(LS_INFO) << "Send new config to host";
  outgoing_message_->Clear();
  *outgoing_message_->mutable_config() = desktop_config_;
  sendMessage(*outgoing_message_);
}

void ClientDesktopManager::onCurrentScreen(const proto::Screen& screen) {
  LOG(LS_INFO) << "Current screen changed: " << screen.id();
  sendExtension(common::kSelectScreenExtension, screen);
}

void ClientDesktopManager::onPowerControl(const proto::PowerControl& control) {
  sendExtension(common::kPowerControlExtension, control);
}

void ClientDesktopManager::onVideoRecording(const proto::VideoRecording& recording) {
  switch (recording.action()) {
    case proto::VideoRecording::ACTION_STARTED: {
      // A start without a path is refused before anything changes: a running recording goes on and
      // the host is not told.
      if (recording.path().empty()) {
        LOG(LS_ERROR) << "Video recording path is not set";
        return;
      }
      // A new start finishes the file of the previous one first.
      recording_writer_.reset();
      recording_writer_ = std::make_unique<base::WebmFileWriter>(recording.path());
      recording_timer_ =
          std::make_unique<base::WaitableTimer>(base::WaitableTimer::REPEATED, taskRunner());
      // The callback may use this object freely because the object owns the timer. Each tick
      // writes the current frame, changed or not, and writes nothing until the first frame exists.
      recording_timer_->start(kRecordingInterval, [this] {
        if (recording_writer_ && current_frame_)
          recording_writer_->addFrame(*current_frame_);
      });
      break;
    }
    case proto::VideoRecording::ACTION_UNKNOWN:
      LOG(LS_ERROR) << "Video recording action is unknown";
      return;
    // Every action other than a start or an unknown one ends the recording. The timer goes first,
    // so that no tick is left to ask for the writer.
    default:
      recording_timer_.reset();
      recording_writer_.reset();
      break;
  }
  // Sent once the local side has changed; the two refusals above return before this line.
  sendExtension(common::kVideoRecordingExtension, recording);
}

void ClientDesktopManager::onDragAction(const proto::DragAction& action) {
  // Drags have no way to the host but the paired session, so without one they are dropped.
  if (data_transfer_)
    data_transfer_->injectDragAction(action);
}

void ClientDesktopManager::onDragboard(const proto::client::Dragboard& dragboard) {
  if (data_transfer_)
    data_transfer_->injectDragboard(dragboard);
}

void ClientDesktopManager::onClipboardEvent(const proto::ClipboardEvent& /* event */) {
  // The desktop channel carries clipboard text only.
}

// Used when the clipboard's text travels on this channel: the monitor reports a local copy here.
// With the flag off the copy is dropped, not kept for later.
void ClientDesktopManager::onClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (!clipboard_enabled_)
    return;
  outgoing_message_->Clear();
  *outgoing_message_->mutable_clipboard_event() = event;
  sendMessage(*outgoing_message_);
}

// Called from inside SharedMemoryFrame::create(), and it builds an IPC message of its own. A
// caller that creates a frame must therefore not be halfway through filling one, which is why
// readVideoPacket() starts its update after createFrame().
void ClientDesktopManager::onSharedMemoryCreate(int id, size_t size) {
  LOG(LS_INFO) << "Shared memory created: " << id;
  sendFrameBuffer(proto::client::SharedFrameBuffer::CREATE, id, size);
}

void ClientDesktopManager::onSharedMemoryDestroy(int id) {
  LOG(LS_INFO) << "Shared memory destroyed: " << id;
  sendFrameBuffer(proto::client::SharedFrameBuffer::RELEASE, id, 0);
}

void ClientDesktopManager::sendFrameBuffer(proto::client::SharedFrameBuffer::Type type,
                                           int id,
                                           size_t size) {
  if (!outgoingMessage())
    return;
  proto::client::SharedFrameBuffer* buffer =
      newIpcMessage()->mutable_frame_signal()->mutable_buffer();
  buffer->set_type(type);
  buffer->set_id(id);
  // A release names only the segment's id, so the size stays unset and the 0 passed in is not
  // sent.
  if (type == proto::client::SharedFrameBuffer::CREATE)
    buffer->set_size(size);
  sendIpcDesktopMessage();
}

// A host with the file manager capability gets the token inside an extension; any other gets it as
// the id of a plain file manager request.
void ClientDesktopManager::sendFileManagerRequest(std::string_view token) {
  LOG(LS_INFO) << "Sending file manager request to host";
  outgoing_message_->Clear();
  if (host_capabilities_ & proto::DESKTOP_CAPABILITIES_FILE_MANAGER) {
    proto::FileManagerRequest request;
    request.set_token(std::string(token));
    proto::DesktopExtension* extension = outgoing_message_->mutable_extension();
    extension->set_name(common::kFileManagerExtension);
    extension->set_data(request.SerializeAsString());
  } else {
    outgoing_message_->mutable_file_manager_request()->set_id(std::string(token));
  }
  sendMessage(*outgoing_message_);
}

// Gives nullopt while there is no channel, so the caller can tell that from a configuration with
// empty fields.
std::optional<proto::ConnectionConfig> ClientDesktopManager::connectionConfig() const {
  if (!networkChannel())
    return std::nullopt;
  return networkChannel()->config();
}

proto::client::SessionStatisticsResponse ClientDesktopManager::sessionStatistics() {
  const int64_t seconds = duration();
  uint64_t rx = receivedBytes();
  uint64_t tx = sentBytes();
  // The paired session is a second connection with its own counters, so its traffic is added to
  // give the total for the user's one session.
  if (data_transfer_) {
    const proto::client::SessionStatisticsResponse paired = data_transfer_->sessionStatistics();
    rx += paired.rx_bytes();
    tx += paired.tx_bytes();
  }

  proto::client::SessionStatisticsResponse statistics;
  // The average over the whole session, rounded down: 100 frames in 30 seconds give 3. During the
  // first second the duration is still 0, and the rate is reported as 0 instead of dividing by it.
  statistics.set_frame_rate(
      seconds > 0 ? static_cast<int32_t>(std::min<int64_t>(decoded_frames_ / seconds, INT32_MAX))
                  : 0);
  // A constant that matches the ARGB format in which createFrame() makes the frames; it says
  // nothing about how the video was encoded.
  statistics.set_bits_per_pixel(32);
  statistics.set_rx_bytes(rx);
  statistics.set_tx_bytes(tx);
  statistics.set_duration(static_cast<uint64_t>(seconds));
  return statistics;
}

}  // namespace client
