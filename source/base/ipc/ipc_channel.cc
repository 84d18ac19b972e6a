#include "base/ipc/ipc_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/platform/socket_peer.h"
#include "base/strings/string_util_icu.h"

namespace base {

namespace {

namespace asio = boost::asio;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr char16_t kChannelPrefix[] = u"/tmp/trevalin_wvn.";

MessageLoop* currentAsioLoop() {
  MessageLoop* loop = MessageLoop::current();
  CHECK(loop && loop->pumpAsio()) << "The IPC channel needs an asynchronous-I/O message loop";
  return loop;
}

[[noreturn]] void throwError(const boost::system::error_code& error) {
  throw boost::system::system_error(error);
}

[[noreturn]] void throwMessageSize() {
  throwError(boost::system::errc::make_error_code(boost::system::errc::message_size));
}

std::string exceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& exception) {
    // The system's text alone, without Boost's category and source location.
    return exception.code().message();
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown exception";
  }
}

bool setCloseOnExec(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFD);
  return flags != -1 && ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) != -1;
}

// Clears the channel's read-loop mark however the loop ends, unless the channel is gone by then.
class ReadLoopMark {
 public:
  ReadLoopMark(const std::weak_ptr<void>& alive, bool* running)
      : alive_(alive), running_(running) {}
  ~ReadLoopMark() {
    if (!alive_.expired())
      *running_ = false;
  }

  ReadLoopMark(const ReadLoopMark&) = delete;
  ReadLoopMark& operator=(const ReadLoopMark&) = delete;

 private:
  const std::weak_ptr<void>& alive_;
  bool* const running_;
};

}  // namespace

IpcChannel::IpcChannel() : IpcChannel(currentAsioLoop()) {}

IpcChannel::IpcChannel(MessageLoop* loop)
    : alive_(std::make_shared<int>(0)),
      io_context_(loop->pumpAsio()->ioContext()),
      socket_(io_context_),
      proxy_(std::make_shared<IpcChannelProxy>(loop->taskRunner(), this)) {
  LOG(LS_INFO) << "Ctor";
}

IpcChannel::IpcChannel(std::u16string_view channel_name, Socket&& socket)
    : IpcChannel(currentAsioLoop()) {
  CHECK(&asio::query(socket.get_executor(), asio::execution::context) == &io_context_)
      << "The socket belongs to another thread's loop";
  socket_ = std::move(socket);
  channel_name_ = channel_name;
  connected_ = true;

  // The application's connection must not leak into programs that this process might start.
  if (!setCloseOnExec(socket_.native_handle()))
    PLOG(LS_WARNING) << "fcntl failed";
}

IpcChannel::~IpcChannel() {
  LOG(LS_INFO) << "Dtor: " << channel_name_;
  proxy_->willDestroyCurrentChannel();
  disconnect(FROM_HERE);
}

// static
std::u16string IpcChannel::channelName(std::u16string_view channel_id) {
  std::u16string name(kChannelPrefix);
  name.append(channel_id);
  return name;
}

bool IpcChannel::connect(std::u16string_view channel_id) {
  if (channel_id.empty()) {
    LOG(LS_ERROR) << "Empty channel id";
    return false;
  }

  channel_name_ = channelName(channel_id);

  std::string path;
  if (!utf16ToUtf8(channel_name_, &path))
    path.clear();
  if (path.size() > kMaxPathLength) {
    throwError(boost::system::error_code(ENAMETOOLONG, boost::system::system_category()));
  }

  boost::system::error_code error;
  if (path.find('\0') != std::string::npos) {
    // The system would cut the path at the zero and reach another socket.
    error.assign(EINVAL, boost::system::system_category());
  }
  if (channel_id.find(u'/') != std::u16string_view::npos) {
    // The id names a socket in /tmp, never one in a folder below or beside it.
    error.assign(EINVAL, boost::system::system_category());
  }
  if (error) {
    LOG(LS_ERROR) << "Unable to connect: " << error.message();
    return false;
  }

  // Anyone may create the path in /tmp first. The connect below blocks, so another user's
  // socket that never accepts must not be reached at all, nor a link to whatever socket.
  struct stat status = {};
  if (::lstat(path.c_str(), &status) != 0) {
    const SystemError failure = SystemError::last();
    LOG(LS_ERROR) << "Unable to connect: " << failure.toString();
    return false;
  }
  if (!S_ISSOCK(status.st_mode)) {
    LOG(LS_ERROR) << "Unable to connect: the path is not a socket";
    return false;
  }
  if (status.st_uid != ::geteuid()) {
    LOG(LS_ERROR) << "Unable to connect: the socket belongs to another user (uid " << status.st_uid
                  << ", expected " << ::geteuid() << ")";
    return false;
  }

  if (!socket_.is_open()) {
    socket_.open(asio::local::stream_protocol(), error);
    // The application's connection must not leak into programs that this process might start.
    if (!error && !setCloseOnExec(socket_.native_handle()))
      PLOG(LS_WARNING) << "fcntl failed";
  }
  // A blocking connect; one that is in progress is waited for and its socket error taken.
  if (!error)
    socket_.connect(asio::local::stream_protocol::endpoint(path), error);
  if (error) {
    LOG(LS_ERROR) << "Unable to connect: " << error.message();
    return false;
  }

  // Anyone may create the socket in /tmp first: only a peer of this user is the application.
  uid_t peer_user = 0;
  if (!socketPeerUserId(socket_.native_handle(), &peer_user)) {
    const SystemError failure = SystemError::last();
    LOG(LS_ERROR) << "Unable to connect: " << failure.toString();
    socket_.close(error);
    return false;
  }
  if (peer_user != ::geteuid()) {
    LOG(LS_ERROR) << "Unable to connect: the peer runs as another user (uid " << peer_user
                  << ", expected " << ::geteuid() << ")";
    socket_.close(error);
    return false;
  }

  connected_ = true;
  return true;
}

void IpcChannel::disconnect(const Location& from) {
  if (!connected_)
    return;

  LOG(LS_INFO) << "Disconnect " << channel_name_ << "(from : " << from.toString() << ") ";
  connected_ = false;
  // Pending reads and writes complete with "operation aborted"; their loops end quietly.
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void IpcChannel::setListener(Listener* listener) {
  LOG(LS_INFO) << "Listener changed (channel=" << channel_name_ << ")(" << (listener ? "1" : "0")
               << ")";
  listener_ = listener;
}

void IpcChannel::pause() {
  paused_ = true;
}

void IpcChannel::resume() {
  if (!connected_ || !paused_)
    return;

  paused_ = false;
  if (hasHeldMessage()) {
    const std::weak_ptr<void> alive = alive_;
    onMessageReceived();
    // The listener may have paused, disconnected or even destroyed the channel.
    if (alive.expired())
      return;
  }

  if (paused_ || !connected_ || read_loop_running_)
    return;
  spawnReadLoop();
}

void IpcChannel::send(std::vector<uint8_t>&& message) {
  const bool was_empty = write_queue_.empty();
  write_queue_.push(std::move(message));
  if (was_empty)
    scheduleWrite();
}

std::filesystem::path IpcChannel::peerFilePath() const {
  LOG(LS_ERROR) << "NOT IMPLEMENTED";
  return {};
}

void IpcChannel::scheduleWrite() {
  asio::co_spawn(io_context_, doWrite(alive_),
                 [this, alive = std::weak_ptr<void>(alive_)](std::exception_ptr error) {
                   if (!alive.expired())
                     onErrorOccurred("doWrite", std::move(error));
                 });
}

void IpcChannel::spawnReadLoop() {
  read_loop_running_ = true;
  asio::co_spawn(io_context_, doRead(alive_),
                 [this, alive = std::weak_ptr<void>(alive_)](std::exception_ptr error) {
                   if (!alive.expired())
                     onErrorOccurred("doRead", std::move(error));
                 });
}

asio::awaitable<void> IpcChannel::doRead(std::weak_ptr<void> alive) {
  // Checked first: the loop may start after the channel has already gone.
  if (alive.expired())
    co_return;
  ReadLoopMark mark(alive, &read_loop_running_);

  for (;;) {
    auto [length_error, length_size] = co_await asio::async_read(
        socket_, asio::buffer(&incoming_length_, sizeof(incoming_length_)), kUseTuple);
    if (alive.expired())
      co_return;
    if (length_error) {
      incoming_length_ = 0;
      throwError(length_error);
    }
    if (incoming_length_ == 0 || incoming_length_ > kMaxMessageSize) {
      incoming_length_ = 0;
      throwMessageSize();
    }

    // The buffer keeps its capacity from message to message.
    read_buffer_.resize(incoming_length_);
    auto [payload_error, payload_size] =
        co_await asio::async_read(socket_, asio::buffer(read_buffer_), kUseTuple);
    if (alive.expired())
      co_return;
    if (payload_error) {
      incoming_length_ = 0;
      throwError(payload_error);
    }

    // Held until resume().
    if (paused_)
      co_return;

    onMessageReceived();
    if (alive.expired() || paused_)
      co_return;
  }
}

asio::awaitable<void> IpcChannel::doWrite(std::weak_ptr<void> alive) {
  if (alive.expired())
    co_return;

  // Runs exactly while the write queue is non-empty; an unwritten message stays at its head.
  while (!write_queue_.empty() || proxy_->reloadWriteQueue(&write_queue_)) {
    const std::vector<uint8_t>& message = write_queue_.front();
    if (message.empty() || message.size() > kMaxMessageSize)
      throwMessageSize();

    outgoing_length_ = static_cast<uint32_t>(message.size());
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(&outgoing_length_, sizeof(outgoing_length_)), asio::buffer(message)};
    auto [error, size] = co_await asio::async_write(socket_, buffers, kUseTuple);
    if (alive.expired())
      co_return;
    if (error)
      throwError(error);

    write_queue_.pop();
  }
}

void IpcChannel::onMessageReceived() {
  // Marked empty before the call, so that a resume() from inside it delivers nothing twice.
  incoming_length_ = 0;
  if (!listener_) {
    LOG(LS_WARNING) << "No listener";
    return;
  }
  listener_->onIpcMessageReceived(read_buffer_);
}

void IpcChannel::onErrorOccurred(std::string_view location, std::exception_ptr error) {
  // A loop that ended normally, or failed after a disconnect, is of no interest.
  if (!error || !connected_)
    return;

  LOG(LS_WARNING) << "Error in IPC channel " << channel_name_ << "': " << exceptionMessage(error)
                  << ", location: " << location << ")";
  disconnect(FROM_HERE);

  if (Listener* listener = std::exchange(listener_, nullptr))
    listener->onIpcDisconnected();
}

}  // namespace base
