/*
 * Plays the host end of a remote desktop over WebSocket on a loopback port. serve() reads a
 * registration from each connection and turns it into a desktop or a file connection. A desktop
 * connection either streams drawn pictures or carries the messages queued by send(), while
 * readDesktop() records what the client sends. A file connection is admitted only once its token
 * has arrived on a desktop connection, and then gets one reply per request. The coroutines share
 * counters, tokens and flags without locks, so they rely on running on a single thread.
 */
#include "demo/demo_host.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "demo/video_packet_encoder.h"
#include "demo/wait_until.h"
#include "proto/desktop_extensions.h"
#include "proto/session.h"

namespace demo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

namespace {

// Every packet of a file but its last is this full.
constexpr uint64_t kFilePacketSize = 512 * 1024;

std::string bytesOf(const beast::flat_buffer& buffer) {
  return beast::buffers_to_string(buffer.data());
}

}  // namespace

// Port 0 lets the system choose a free port, which is then read back into port_. The acceptor
// listens from here on, so a client may connect before start() and wait in the backlog.
DemoHost::DemoHost(asio::io_context& io, Options options)
    : options_(std::move(options)),
      acceptor_(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      desktop_(options_.width, options_.height) {
  port_ = acceptor_.local_endpoint().port();
}

void DemoHost::start() {
  asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

asio::awaitable<void> DemoHost::acceptLoop() {
  for (;;) {
    boost::system::error_code error;
    asio::ip::tcp::socket socket =
        co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error)
      co_return;
    // Each connection gets its own coroutine. A file connection may wait for a token that only a
    // desktop connection can deliver, so serving them one after another could stall.
    asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> DemoHost::serve(asio::ip::tcp::socket socket) {
  // Video packets go out as soon as they are written, not after the peer's acknowledgement.
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Shared because readDesktop() and writeQueued() run detached and may outlive this coroutine.
  auto ws = std::make_shared<WebSocket>(std::move(socket));
  try {
    ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    co_await ws->async_accept(asio::use_awaitable);
    ws->binary(true);

    // The registration: the request first, the response back.
    beast::flat_buffer buffer;
    co_await ws->async_read(buffer, asio::use_awaitable);
    proto::Request request;
    if (!request.ParseFromString(bytesOf(buffer))) {
      problems_.push_back("a registration request that does not parse");
      co_return;
    }
    // A request without a type counts as a desktop connection.
    const bool files = request.has_type() && request.type() == proto::Request::FILES;
    Traffic& traffic = files ? files_traffic_ : desktop_traffic_;
    ++traffic.messages_in;
    traffic.bytes_in += buffer.size();

    // A file manager connection pairs with the desktop connection by the token that the
    // client sent there first.
    bool known = true;
    // The two connections are independent, so the file connection can register before the token
    // has been read from the desktop one. The wait gives it up to 5 seconds to turn up.
    if (files)
      known = co_await waitUntil([&] { return tokens_.count(request.id()) != 0; }, 5s);
    proto::Response response;
    response.set_id(request.id());
    response.set_result(known ? proto::Response::OK : proto::Response::ERR);
    if (!known) {
      response.mutable_error()->set_code(proto::Response::Error::UNKNOWN);
      problems_.push_back("a file manager connection with a token never announced");
    }
    // Written for a refusal too, so the client gets the ERR result before the connection is
    // dropped.
    co_await write(*ws, response.SerializeAsString(), traffic);
    if (!known)
      co_return;

    if (files) {
      files_paired_ = true;
      co_await serveFiles(ws);
      co_return;
    }
    if (!options_.stream_desktop) {
      // Publishing the connection lets send() write to it directly. Messages queued before that
      // have no writer yet, so one is started here, unless writing_ shows that one is running.
      desktop_ws_ = ws;
      if (!queued_.empty() && !writing_) {
        writing_ = true;
        asio::co_spawn(acceptor_.get_executor(), writeQueued(ws), asio::detached);
      }
      co_await readDesktop(ws);
      co_return;
    }
    // Reading has to run beside the streaming: streamDesktop() waits for client_config_, which is
    // set from readDesktop(). A WebSocket stream allows one read and one write to be pending at
    // the same time.
    asio::co_spawn(acceptor_.get_executor(), readDesktop(ws), asio::detached);
    co_await streamDesktop(ws);
  } catch (const std::exception& error) {
    noteFailure("a host connection", error);
  }
}

asio::awaitable<void> DemoHost::readDesktop(std::shared_ptr<WebSocket> ws) {
  try {
    beast::flat_buffer buffer;
    // The loop has no exit of its own. It ends when async_read throws, be it for a normal close or
    // a failure.
    for (;;) {
      // async_read appends to the buffer, so without this each message would be parsed with the
      // previous ones in front of it.
      buffer.clear();
      co_await ws->async_read(buffer, asio::use_awaitable);
      ++desktop_traffic_.messages_in;
      desktop_traffic_.bytes_in += buffer.size();
      onClientMessage(bytesOf(buffer));
    }
  } catch (const std::exception& error) {
    noteFailure("the desktop connection", error);
  }
}

// Records each message by kind. A file token can arrive in two forms, inside a "file_transfer"
// extension or as a file_manager_request. Both feed tokens_, which serve() checks, and token_form_
// remembers the latest form used.
void DemoHost::onClientMessage(const std::string& bytes) {
  proto::ClientToHost message;
  if (!message.ParseFromString(bytes)) {
    problems_.push_back("a desktop message from the client that does not parse");
    return;
  }
  switch (message.payload_case()) {
    case proto::ClientToHost::kConfig:
      client_config_ = message.config();
      break;
    case proto::ClientToHost::kMouseEvent:
      ++mouse_events_;
      last_mouse_event_ = message.mouse_event();
      break;
    case proto::ClientToHost::kClipboardEvent:
      clipboard_received_.push_back(message.clipboard_event().data());
      break;
    case proto::ClientToHost::kExtension: {
      // The name is recorded for every extension, including those whose data is not understood
      // below.
      extensions_received_.push_back(message.extension().name());
      proto::FileManagerRequest request;
      if (message.extension().name() == "file_transfer" &&
          request.ParseFromString(message.extension().data())) {
        tokens_.insert(request.token());
        token_form_ = "file_transfer";
      }
      break;
    }
    case proto::ClientToHost::kFileManagerRequest:
      tokens_.insert(message.file_manager_request().id());
      token_form_ = "file_manager_request";
      break;
    default:
      break;
  }
}

// Sends the capabilities, waits for the client's configuration, then sends the clipboard text and
// the pictures. This coroutine is the only writer on its connection, so its writes never overlap.
asio::awaitable<void> DemoHost::streamDesktop(std::shared_ptr<WebSocket> ws) {
  // The host offers the file manager but neither clipboard nor drag-and-drop connections, so the
  // clipboard travels as text on this connection.
  proto::HostToClient message;
  message.mutable_config_request()->set_capabilities(proto::DESKTOP_CAPABILITIES_DEFAULT |
                                                     proto::DESKTOP_CAPABILITIES_FILE_MANAGER);
  co_await write(*ws, message.SerializeAsString(), desktop_traffic_);

  // The client reads this connection only once the application has configured the desktop; it
  // then passes the configuration on.
  const bool configured = co_await waitUntil([this] { return client_config_.has_value(); }, 30s);
  if (!configured) {
    problems_.push_back("the client never sent its desktop configuration");
    co_return;
  }
  message.Clear();
  message.mutable_clipboard_event()->set_mime_type("text/plain; charset=UTF-8");
  message.mutable_clipboard_event()->set_data(options_.clipboard_text);
  co_await write(*ws, message.SerializeAsString(), desktop_traffic_);

  // Half of the pictures as zstd packets, the rest as VP8, paced at the frame rate.
  const int total = std::max<int>(
      2, static_cast<int>(options_.frames_per_second * options_.stream_time.count() / 1000));
  // The gap between pictures: 40 ms at 25 frames per second. With a stream time of 2000 ms that
  // makes 50 pictures, 25 for each encoding.
  const auto period = std::chrono::nanoseconds(1s) / options_.frames_per_second;
  const auto start = std::chrono::steady_clock::now();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::unique_ptr<VideoPacketEncoder> encoder;
  const std::vector<uint32_t>* picture = nullptr;
  for (int number = 0; number < total; ++number) {
    // The lower limit of 2 on total gives each encoding a turn even in the shortest stream:
    // picture 0 is zstd and picture 1 is VP8.
    const proto::VideoEncoding encoding =
        number < total / 2 ? proto::VIDEO_ENCODING_ZSTD : proto::VIDEO_ENCODING_VP8;
    // True for the first picture and again at the switch of encoding. In between the same encoder
    // is kept for successive pictures.
    if (!encoder || encoder->encoding() != encoding)
      encoder = VideoPacketEncoder::create(encoding, options_.width, options_.height);
    if (!encoder) {
      problems_.push_back("no video encoder for encoding " + std::to_string(encoding));
      break;
    }
    // When the callback is set, the stream is held back to the pace of the viewer: before picture
    // 10 is drawn, at least 8 must have been shown. Pictures 0 to 2 pass at once with a count of
    // zero.
    if (options_.pictures_shown) {
      const bool caught_up =
          co_await waitUntil([&] { return options_.pictures_shown() >= number - 2; }, 10s);
      if (!caught_up) {
        problems_.push_back("the application stopped showing pictures");
        break;
      }
    }
    picture = &desktop_.draw(number, encoding == proto::VIDEO_ENCODING_ZSTD ? "ZSTD" : "VP8");
    std::optional<proto::VideoPacket> packet = encoder->encode(*picture);
    if (!packet) {
      problems_.push_back("the video encoder failed");
      break;
    }
    message.Clear();
    *message.mutable_video_packet() = std::move(*packet);
    // Kept in a named string because its size is still needed for the packet statistics after the
    // write.
    const std::string bytes = message.SerializeAsString();
    co_await write(*ws, bytes, desktop_traffic_);
    Packets& packets = packets_[encoding];
    ++packets.count;
    packets.bytes += bytes.size();
    ++pictures_sent_;
    last_encoding_ = encoding;
    // Deadlines are counted from the start and not from the previous picture, so delays do not add
    // up. At 25 frames per second the wait after picture 2 ends 120 ms after the start, and a
    // deadline already past completes at once.
    timer.expires_at(start + (number + 1) * period);
    co_await timer.async_wait(asio::use_awaitable);
  }
  // picture stays null when the loop stopped before drawing anything, and last_picture_ is then
  // left as it was.
  if (picture)
    last_picture_ = *picture;
  // Also set when the loop broke off early, so it means that no more pictures will come, not that
  // all of them were sent. A missing configuration or a failed write leaves it unset.
  stream_finished_ = true;
}

// Strictly one reply for each request, in order. The loop ends when a read or write throws, which
// serve() catches.
asio::awaitable<void> DemoHost::serveFiles(std::shared_ptr<WebSocket> ws) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await ws->async_read(buffer, asio::use_awaitable);
    ++files_traffic_.messages_in;
    files_traffic_.bytes_in += buffer.size();
    proto::FileRequest request;
    proto::FileReply reply;
    // A request that does not parse still gets an answer, so the client is not left waiting and
    // the connection goes on.
    if (request.ParseFromString(bytesOf(buffer)))
      reply = answer(request);
    else
      reply.set_error(proto::FILE_ERROR_INVALID_REQUEST);
    co_await write(*ws, reply.SerializeAsString(), files_traffic_);
  }
}

// Offers one folder with one file. A download request opens the file, and packet requests then
// walk through it by means of file_offset_. This state belongs to the host and not to the
// connection, so it holds one download at a time.
proto::FileReply DemoHost::answer(const proto::FileRequest& request) {
  proto::FileReply reply;
  switch (request.payload_case()) {
    case proto::FileRequest::kFileListRequest: {
      if (request.file_list_request().path() != options_.folder) {
        reply.set_error(proto::FILE_ERROR_PATH_NOT_FOUND);
        break;
      }
      proto::FileList::Item* item = reply.mutable_file_list()->add_item();
      item->set_name(options_.file_name);
      item->set_size(options_.file_contents.size());
      item->set_modification_time(std::time(nullptr));
      reply.set_error(proto::FILE_ERROR_SUCCESS);
      break;
    }
    case proto::FileRequest::kDownloadRequest:
      if (request.download_request().path() != options_.folder + "/" + options_.file_name) {
        reply.set_error(proto::FILE_ERROR_FILE_OPEN_ERROR);
        break;
      }
      // A repeated download request starts again from the first byte, even in the middle of a
      // transfer.
      file_open_ = true;
      file_offset_ = 0;
      reply.set_error(proto::FILE_ERROR_SUCCESS);
      break;
    case proto::FileRequest::kPacketRequest: {
      if (!file_open_) {
        reply.set_error(proto::FILE_ERROR_UNKNOWN);
        break;
      }
      proto::FilePacket* packet = reply.mutable_packet();
      reply.set_error(proto::FILE_ERROR_SUCCESS);
      // A cancel is answered with a packet that carries no data and only the LAST_PACKET flag.
      // Further packet requests fail until the next download request.
      if (request.packet_request().flags() & proto::FilePacketRequest::CANCEL) {
        packet->set_flags(proto::FilePacket::LAST_PACKET);
        file_open_ = false;
        break;
      }
      const uint64_t size = options_.file_contents.size();
      // The offset never passes the size, so the subtraction cannot wrap. A file of 1,200,000
      // bytes goes out as 524,288, 524,288 and 151,424 bytes.
      const uint64_t length = std::min(size - file_offset_, kFilePacketSize);
      uint32_t flags = proto::FilePacket::NO_FLAGS;
      // Only the first packet tells the file size. An empty file is served as a single packet with
      // both the first and the last flag.
      if (file_offset_ == 0) {
        flags |= proto::FilePacket::FIRST_PACKET;
        packet->set_file_size(size);
      }
      packet->set_data(options_.file_contents.substr(file_offset_, length));
      file_offset_ += length;
      file_bytes_served_ += length;
      // Tested after the offset has moved, so the packet that reaches the end carries the flag
      // itself. A file of exactly 1 MiB takes two packets, with no empty one after them.
      if (file_offset_ == size) {
        flags |= proto::FilePacket::LAST_PACKET;
        file_open_ = false;
      }
      packet->set_flags(flags);
      break;
    }
    default:
      reply.set_error(proto::FILE_ERROR_INVALID_REQUEST);
      break;
  }
  return reply;
}

// Bytes wait in the queue until there is a desktop connection to carry them. desktop_ws_ is set
// only when the desktop is not streamed, so these writes cannot collide with those of
// streamDesktop().
void DemoHost::send(std::string bytes) {
  queued_.push_back(std::move(bytes));
  if (!desktop_ws_ || writing_)
    return;
  writing_ = true;
  asio::co_spawn(acceptor_.get_executor(), writeQueued(desktop_ws_), asio::detached);
}

asio::awaitable<void> DemoHost::writeQueued(std::shared_ptr<WebSocket> ws) {
  try {
    while (!queued_.empty()) {
      co_await write(*ws, queued_.front(), desktop_traffic_);
      // Removed only after the write, which reads from the string in the queue until it completes.
      queued_.pop_front();
    }
  } catch (const std::exception& error) {
    // What is still queued is dropped, as the connection can no longer carry it.
    queued_.clear();
    noteFailure("the desktop connection", error);
  }
  // Reached after success and failure alike, without a suspension after the queue was found empty,
  // so a later send() can start a new writer.
  writing_ = false;
}

asio::awaitable<void> DemoHost::write(WebSocket& ws, const std::string& bytes, Traffic& traffic) {
  // The buffer refers to bytes without copying, so the caller's string has to live until this
  // coroutine ends. A temporary inside the caller's co_await expression does. Traffic is counted
  // only once the write has succeeded.
  co_await ws.async_write(asio::buffer(bytes), asio::use_awaitable);
  ++traffic.messages_out;
  traffic.bytes_out += bytes.size();
}

// Sorts normal endings from real failures: a WebSocket close, an end of stream and a cancelled
// operation are dropped, and anything else is added to problems_.
void DemoHost::noteFailure(const std::string& what, const std::exception& error) {
  // The client closes its connections when the application finishes it.
  if (const auto* system = dynamic_cast<const boost::system::system_error*>(&error)) {
    if (system->code() == websocket::error::closed || system->code() == asio::error::eof ||
        system->code() == asio::error::operation_aborted) {
      return;
    }
  }
  problems_.push_back(what + " failed: " + error.what());
}

}  // namespace demo
