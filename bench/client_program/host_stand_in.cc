/*
 * Acts as a WebSocket server on the loopback interface, with one thread running all network work.
 * serve() takes a connection through the handshake and its first request, answers OK, lists it in
 * connections_ and then reads until the stream fails. Messages on a FILES connection are answered
 * from files held in memory by answerFileRequest(); others go to the callback. Outgoing messages
 * pass through send() and a queue per connection. lock_ guards what callers on other threads
 * share, while the queues are touched only on the I/O thread and need no lock.
 */
#include "bench/client_program/host_stand_in.h"

#include <algorithm>
#include <deque>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "proto/file_list.h"
#include "proto/file_transfer.h"
#include "proto/session.h"

namespace client_bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Data bytes per download packet: a file of 1.25 MiB goes out as 512, 512 and 256 KiB.
constexpr size_t kPacketSize = 512 * 1024;
// Flag bits that can be combined; a file that fits into one packet carries both, which is 3.
constexpr uint32_t kFirstPacket = 1;
constexpr uint32_t kLastPacket = 2;

// The host's paths as the client joins them ("/" + "/" + name): runs of "/" count as one.
std::string normalPath(const std::string& path) {
  std::string normal;
  for (const char c : path) {
    if (c == '/' && !normal.empty() && normal.back() == '/')
      continue;
    normal += c;
  }
  return normal;
}

}  // namespace

struct HostStandIn::Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

  websocket::stream<beast::tcp_stream> stream;
  // Stays -1 until the first request has been answered, then holds the position in connections_.
  int index = -1;
  bool files = false;
  std::string id;
  // A deque keeps references to its elements valid when others are appended, which the writer in
  // send() relies on while a write is pending.
  std::deque<std::string> queue;
  bool writing = false;
  bool closed = false;
  // The open download and upload of a FILES connection.
  std::optional<std::string> download;
  size_t download_offset = 0;
  std::optional<std::string> upload_name;
  std::string upload;
};

HostStandIn::HostStandIn()
    : acceptor_(io_context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // The acceptor was bound to port 0, which lets the system choose a free port, so the real number
  // has to be read back.
  port_ = acceptor_.local_endpoint().port();
  // The first accept must be pending before the thread starts, since run() returns at once when
  // there is no work.
  acceptLoop();
  thread_ = std::thread([this] { io_context_.run(); });
}

HostStandIn::~HostStandIn() {
  // The connections' coroutines end with the I/O context.
  io_context_.stop();
  thread_.join();
}

// The callback runs on the I/O thread without lock_ held, so it may call methods that take the
// lock, but blocking in it stalls every connection. A replacement applies from the next message
// read.
void HostStandIn::setMessageCallback(MessageCallback callback) {
  std::lock_guard lock(lock_);
  callback_ = std::move(callback);
}

// The slash is added here, so |name| comes without one; the key then equals the path that
// normalPath() yields for a request.
void HostStandIn::addFile(const std::string& name, std::string content) {
  std::lock_guard lock(lock_);
  files_["/" + name] = std::move(content);
}

std::optional<std::string> HostStandIn::uploadedFile(const std::string& name) {
  std::lock_guard lock(lock_);
  const auto it = uploads_.find("/" + name);
  if (it == uploads_.end())
    return std::nullopt;
  return it->second;
}

// Counts a connection as present once it is registered, even if it has ended since.
bool HostStandIn::waitForConnection(int index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& connection) { return connection->index == index; });
  });
}

std::string HostStandIn::registrationId(int index) {
  std::lock_guard lock(lock_);
  for (const auto& connection : connections_) {
    if (connection->index == index)
      return connection->id;
  }
  return {};
}

bool HostStandIn::isFilesConnection(int index) {
  std::lock_guard lock(lock_);
  for (const auto& connection : connections_) {
    if (connection->index == index)
      return connection->files;
  }
  return false;
}

// Counts only what send() has written; the answer to the first request is not included.
uint64_t HostStandIn::bytesSent() const {
  std::lock_guard lock(lock_);
  return sent_;
}

uint64_t HostStandIn::bytesReceived() const {
  std::lock_guard lock(lock_);
  return received_;
}

void HostStandIn::acceptLoop() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error)
      return;
    // Turns off Nagle's algorithm, so small messages are not held back waiting for
    // acknowledgements.
    socket.set_option(tcp::no_delay(true));
    serve(std::make_shared<Connection>(std::move(socket)));
    // Each accept handles one socket, so the next one has to be started here; after an error no
    // more are taken.
    acceptLoop();
  });
}

// Returns at once and may be called from any thread, as the work is posted to the I/O thread. A
// message for an unknown or closed connection is dropped silently.
void HostStandIn::send(int index, std::string message) {
  asio::post(io_context_, [this, index, message = std::move(message)]() mutable {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(lock_);
      for (const auto& candidate : connections_) {
        if (candidate->index == index)
          connection = candidate;
      }
    }
    if (!connection || connection->closed)
      return;
    connection->queue.push_back(std::move(message));
    // A WebSocket stream allows one write at a time, so a running writer is left to pick up the
    // new message from the queue.
    if (connection->writing)
      return;
    connection->writing = true;
    asio::co_spawn(
        io_context_,
        [this, connection]() -> asio::awaitable<void> {
          while (!connection->queue.empty()) {
            // The message stays at the front of the queue during the write, because the buffer
            // refers to its bytes and does not copy them.
            const std::string& front = connection->queue.front();
            boost::system::error_code error;
            co_await connection->stream.async_write(
                asio::buffer(front), asio::redirect_error(asio::use_awaitable, error));
            if (error) {
              connection->queue.clear();
              connection->closed = true;
              break;
            }
            {
              // The size must be counted before pop_front(), which destroys the string that
              // |front| refers to.
              std::lock_guard lock(lock_);
              sent_ += front.size();
            }
            connection->queue.pop_front();
          }
          // There is no suspension between finding the queue empty and this line, so a message
          // posted meanwhile cannot be left without a writer.
          connection->writing = false;
        },
        asio::detached);
  });
}

void HostStandIn::serve(std::shared_ptr<Connection> connection) {
  asio::co_spawn(
      io_context_,
      [this, connection]() -> asio::awaitable<void> {
        websocket::stream<beast::tcp_stream>& stream = connection->stream;
        boost::system::error_code error;
        stream.read_message_max(32u << 20);
        co_await stream.async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error)
          co_return;
        // Serialized protobuf is not valid UTF-8 in general, which text frames would require.
        stream.binary(true);

        beast::flat_buffer buffer;
        co_await stream.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
        if (error)
          co_return;
        proto::Request request;
        request.ParseFromString(beast::buffers_to_string(buffer.data()));
        // Reads append to the buffer, so without this the next message would start with the bytes
        // of the last one.
        buffer.consume(buffer.size());
        proto::Response response;
        response.set_id(request.id());
        response.set_result(proto::Response::OK);
        const std::string answer = response.SerializeAsString();
        // Can bypass the queue: the connection is not listed yet, so send() cannot find it and
        // start a second write.
        co_await stream.async_write(asio::buffer(answer),
                                    asio::redirect_error(asio::use_awaitable, error));
        if (error)
          co_return;
        {
          std::lock_guard lock(lock_);
          // Numbers follow the order in which registrations finish, not the order of accepting:
          // the first is 0, the next 1.
          connection->index = static_cast<int>(connections_.size());
          connection->files = request.has_type() && request.type() == proto::Request::FILES;
          connection->id = request.id();
          connections_.push_back(connection);
        }
        changed_.notify_all();

        for (;;) {
          co_await stream.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
          if (error)
            break;
          std::string message = beast::buffers_to_string(buffer.data());
          buffer.consume(buffer.size());
          MessageCallback callback;
          {
            std::lock_guard lock(lock_);
            received_ += message.size();
            // Copied so that the call below happens outside the lock.
            callback = callback_;
          }
          if (connection->files) {
            send(connection->index, answerFileRequest(*connection, message));
            continue;
          }
          if (callback)
            callback(connection->index, message);
        }
        connection->closed = true;
      },
      asio::detached);
}

// Builds exactly one reply per message, with success as the default, so an upload request or
// packet is acknowledged by an otherwise empty reply. Takes lock_ itself, so the caller must not
// hold it.
std::string HostStandIn::answerFileRequest(Connection& connection, const std::string& message) {
  proto::FileRequest request;
  proto::FileReply reply;
  reply.set_error(proto::FILE_ERROR_SUCCESS);
  if (!request.ParseFromString(message)) {
    reply.set_error(proto::FILE_ERROR_INVALID_REQUEST);
    return reply.SerializeAsString();
  }
  std::lock_guard lock(lock_);
  if (request.has_drive_list_request()) {
    proto::DriveList::Item* item = reply.mutable_drive_list()->add_item();
    item->set_type(proto::DriveList::Item::TYPE_ROOT_DIRECTORY);
    item->set_path("/");
  } else if (request.has_file_list_request()) {
    proto::FileList* list = reply.mutable_file_list();
    for (const auto& [path, content] : files_) {
      proto::FileList::Item* item = list->add_item();
      item->set_name(path.substr(1));
      item->set_size(content.size());
    }
  } else if (request.has_download_request()) {
    const auto it = files_.find(normalPath(request.download_request().path()));
    if (it == files_.end()) {
      reply.set_error(proto::FILE_ERROR_FILE_OPEN_ERROR);
    } else {
      // A copy, so replacing the file with addFile() does not disturb a running download. A new
      // request on the same connection starts over from offset 0.
      connection.download = it->second;
      connection.download_offset = 0;
    }
  } else if (request.has_packet_request()) {
    if (!connection.download) {
      reply.set_error(proto::FILE_ERROR_UNKNOWN);
    } else {
      const std::string& data = *connection.download;
      // The offset stays within the size, so the subtraction cannot wrap. An empty file gives a
      // count of 0 and a single empty packet with both flags.
      const size_t count = std::min(kPacketSize, data.size() - connection.download_offset);
      proto::FilePacket* packet = reply.mutable_packet();
      uint32_t flags = 0;
      if (connection.download_offset == 0) {
        flags |= kFirstPacket;
        packet->set_file_size(data.size());
      }
      packet->set_data(data.substr(connection.download_offset, count));
      connection.download_offset += count;
      if (connection.download_offset == data.size()) {
        flags |= kLastPacket;
        // Ends the download, so a further packet request gets an error. |data| refers to the
        // string freed here and must not be used after this.
        connection.download.reset();
      }
      packet->set_flags(flags);
    }
  } else if (request.has_upload_request()) {
    connection.upload_name = normalPath(request.upload_request().path());
    connection.upload.clear();
  } else if (request.has_packet()) {
    connection.upload.append(request.packet().data());
    // The file appears in uploads_ only with its last packet, so uploadedFile() does not return a
    // partial one.
    if ((request.packet().flags() & kLastPacket) && connection.upload_name) {
      uploads_[*connection.upload_name] = std::move(connection.upload);
      connection.upload_name.reset();
      // A moved-from string has unspecified content, so it is cleared for the next upload.
      connection.upload.clear();
    }
  }
  return reply.SerializeAsString();
}

}  // namespace client_bench
