/*
 * Listens on a Unix socket, accepts one client and exchanges length-prefixed protobuf messages
 * with it. Once accept() succeeds, readLoop() runs detached and passes each parsed message to
 * onMessage(), which stores it or hands frame signals on to the shared memory mappings. In the
 * other direction send() queues frames that a single writeLoop() drains. The coroutines share
 * their state without locks, so everything has to run on one thread's loop. Errors after the
 * connection is made are gathered in problems_ instead of being thrown.
 */
#include "demo/demo_app.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace demo {

namespace asio = boost::asio;

namespace {

// The largest message either side of the socket accepts.
constexpr uint32_t kMaxMessageSize = 16 * 1024 * 1024;

}  // namespace

DemoApp::DemoApp(asio::io_context& io, std::string channel_id)
    : channel_id_(std::move(channel_id)),
      path_("/tmp/trevalin_wvn." + channel_id_),
      acceptor_(io),
      socket_(io) {
  // A socket file left by an earlier run of the same id would refuse the bind.
  ::unlink(path_.c_str());
  const asio::local::stream_protocol::endpoint endpoint(path_);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen(1);
}

DemoApp::~DemoApp() {
  ::unlink(path_.c_str());
}

asio::awaitable<bool> DemoApp::accept(std::chrono::milliseconds timeout) {
  asio::steady_timer timer(acceptor_.get_executor(), timeout);
  // async_accept has no timeout of its own, so the timer cancels it, which ends the co_await below
  // with an error. A timer cancelled in time reports an error here and leaves the acceptor alone.
  timer.async_wait([this](boost::system::error_code error) {
    if (!error)
      acceptor_.cancel();
  });
  boost::system::error_code error;
  co_await acceptor_.async_accept(socket_, asio::redirect_error(asio::use_awaitable, error));
  timer.cancel();
  if (error)
    co_return false;
  // The one client is all that this socket serves.
  acceptor_.close();
  asio::co_spawn(socket_.get_executor(), readLoop(), asio::detached);
  co_return true;
}

void DemoApp::send(const proto::client::AppIpcMessage& message) {
  const std::string payload = message.SerializeAsString();
  const uint32_t length = static_cast<uint32_t>(payload.size());
  // The length and the payload go into one string so that a single write sends both: a 5-byte
  // payload becomes a 9-byte frame whose prefix says 5.
  std::string frame(sizeof(length), '\0');
  std::memcpy(frame.data(), &length, sizeof(length));
  frame += payload;
  bytes_sent_ += frame.size();
  outgoing_.push_back(std::move(frame));
  // Two overlapping async_write calls on one socket could mix their bytes, so a running
  // writeLoop() picks up the new frame instead of a second loop being started.
  if (writing_)
    return;
  writing_ = true;
  asio::co_spawn(socket_.get_executor(), writeLoop(), asio::detached);
}

asio::awaitable<void> DemoApp::writeLoop() {
  while (!outgoing_.empty()) {
    boost::system::error_code error;
    // The buffer refers to the front string, which must stay in place until the write ends. A
    // push_back by send() meanwhile does not move the elements of a deque.
    co_await asio::async_write(socket_, asio::buffer(outgoing_.front()),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      problems_.push_back("writing to the client failed: " + error.message());
      outgoing_.clear();
      break;
    }
    outgoing_.pop_front();
  }
  // There is no suspension between finding the queue empty and this line, so send() cannot add a
  // frame that nobody would write.
  writing_ = false;
}

asio::awaitable<void> DemoApp::readLoop() {
  std::string payload;
  for (;;) {
    uint32_t length = 0;
    boost::system::error_code error;
    co_await asio::async_read(socket_, asio::buffer(&length, sizeof(length)),
                              asio::redirect_error(asio::use_awaitable, error));
    if (error)
      break;
    // The payload is sized from this number, so it is checked before anything is allocated. After
    // a refused length the start of the next message is unknown, so reading ends.
    if (length == 0 || length > kMaxMessageSize) {
      problems_.push_back("the client announced a message of " + std::to_string(length) + " bytes");
      break;
    }
    payload.resize(length);
    co_await asio::async_read(socket_, asio::buffer(payload),
                              asio::redirect_error(asio::use_awaitable, error));
    if (error)
      break;
    bytes_received_ += sizeof(length) + length;
    proto::client::ClientAgentIpcMessage message;
    // The whole payload has been consumed by now, so the stream still stands at a message boundary
    // and reading can go on.
    if (!message.ParseFromString(payload)) {
      problems_.push_back("a message from the client does not parse");
      continue;
    }
    onMessage(message);
  }
  // Reached on every way out of the loop: end of stream, a read error or a refused length.
  client_gone_ = true;
}

void DemoApp::onMessage(const proto::client::ClientAgentIpcMessage& message) {
  using Message = proto::client::ClientAgentIpcMessage;
  // Statuses and file manager messages accumulate in order of arrival, while the configuration
  // request and the statistics keep only the latest. Other payloads are ignored.
  switch (message.payload_case()) {
    case Message::kStatusUpdate:
      statuses_.push_back(message.status_update());
      break;
    case Message::kDesktopManager:
      if (message.desktop_manager().has_frame_signal())
        onFrameSignal(message.desktop_manager().frame_signal());
      else if (message.desktop_manager().has_config_request())
        config_request_ = message.desktop_manager().config_request();
      break;
    case Message::kFileManager:
      file_manager_.push_back(message.file_manager());
      break;
    case Message::kStatisticsResponse:
      statistics_ = message.statistics_response();
      break;
    case Message::kStopResponse:
      stop_response_ = true;
      break;
    default:
      break;
  }
}

void DemoApp::onFrameSignal(const proto::client::FrameStreamSignal& signal) {
  if (signal.has_buffer()) {
    const proto::client::SharedFrameBuffer& buffer = signal.buffer();
    // Erasing the entry destroys the SharedSegment. The release is counted even when no segment is
    // held under that id.
    if (buffer.type() == proto::client::SharedFrameBuffer::RELEASE) {
      segments_.erase(buffer.id());
      ++video_.buffers_released;
      return;
    }
    std::string error;
    std::unique_ptr<SharedSegment> segment =
        SharedSegment::open(buffer.id(), buffer.size(), &error);
    if (!segment) {
      problems_.push_back("cannot map a frame buffer: " + error);
      return;
    }
    segments_[buffer.id()] = std::move(segment);
    ++video_.buffers_created;
    return;
  }
  if (signal.has_frame()) {
    // Only the description is kept here. Whether its buffer is mapped and large enough is checked
    // in readPicture(), at each update.
    frame_ = signal.frame();
    ++video_.frames_announced;
    return;
  }
  if (signal.has_frame_update()) {
    video_.update_times.push_back(std::chrono::steady_clock::now());
    if (read_pictures_)
      readPicture();
  }
}

void DemoApp::readPicture() {
  if (!frame_) {
    problems_.push_back("a frame update before any frame");
    return;
  }
  const auto found = segments_.find(frame_->id());
  if (found == segments_.end()) {
    problems_.push_back("a frame in a buffer that is not mapped");
    return;
  }
  const SharedSegment& segment = *found->second;
  const int width = frame_->width();
  const int height = frame_->height();
  const int64_t stride = frame_->stride();
  // The sizes come from the client and are checked before any copy. The product is taken in 64
  // bits: 1920 by 1080 with a stride of 7680 needs 8,294,400 bytes in the segment.
  if (width <= 0 || height <= 0 || stride < int64_t{width} * 4 ||
      stride * height > static_cast<int64_t>(segment.size())) {
    problems_.push_back("a frame that does not fit its buffer");
    return;
  }
  video_.last_picture.resize(static_cast<size_t>(width) * height);
  // Copied row by row because the stride may exceed the row: at width 100 and stride 448, each row
  // copies 400 bytes and skips 48, so last_picture has no padding.
  for (int y = 0; y < height; ++y) {
    std::memcpy(video_.last_picture.data() + static_cast<size_t>(y) * width,
                segment.data() + y * stride, static_cast<size_t>(width) * 4);
  }
  video_.width = width;
  video_.height = height;
  video_.bytes_read += static_cast<uint64_t>(width) * height * 4;
  ++video_.pictures_read;
}

}  // namespace demo
