#include "base/net/base_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/net/net_util.h"

namespace base {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

std::atomic<BaseConnection::LookupFunction> g_lookup_for_testing{nullptr};

// A cancellation is the channel's time limit or its own close, which it reports itself.
[[noreturn]] void fail(std::string_view what, const error_code& error) {
  if (error != asio::error::operation_aborted)
    LOG(LS_ERROR) << what << errorDescription(error);
  throw boost::system::system_error(error);
}

error_code systemError(int code) {
  return error_code(code, asio::error::get_system_category());
}

// The resolver's errors for getaddrinfo's codes.
error_code lookupError(int code, int system_code) {
  switch (code) {
    case 0:
      return {};
    case EAI_AGAIN:
      return asio::error::host_not_found_try_again;
    case EAI_BADFLAGS:
      return asio::error::invalid_argument;
    case EAI_FAIL:
      return asio::error::no_recovery;
    case EAI_FAMILY:
      return asio::error::address_family_not_supported;
    case EAI_MEMORY:
      return asio::error::no_memory;
    case EAI_NONAME:
#if defined(EAI_ADDRFAMILY)
    case EAI_ADDRFAMILY:
#endif
#if defined(EAI_NODATA) && (EAI_NODATA != EAI_NONAME)
    case EAI_NODATA:
#endif
      return asio::error::host_not_found;
    case EAI_SERVICE:
      return asio::error::service_not_found;
    case EAI_SOCKTYPE:
      return asio::error::socket_type_not_supported;
    default:
      return systemError(system_code);
  }
}

// What one lookup thread shares with its awaiting step. The thread touches nothing else, since
// the channel and the I/O context may be gone when it finishes: it stores the result, then wakes
// the step through its own end of a socket pair. Each end has one owner, so the end that the
// reactor watches is the only descriptor of its socket, and closing it leaves nothing behind
// in the reactor; a wake-up after the step has gone meets a closed peer and is dropped.
class Lookup {
 public:
  void run(const std::string& host, const std::string& service, BaseConnection::LookupFunction f) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    errno = 0;
    const int code = f(host.empty() ? nullptr : host.c_str(),
                       service.empty() ? nullptr : service.c_str(), &hints, &list);
    const error_code error = lookupError(code, errno);

    Endpoints endpoints;
    if (!error) {
      for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
          continue;
        asio::ip::tcp::endpoint endpoint;
        if (!entry->ai_addr || entry->ai_addrlen > endpoint.capacity())
          continue;
        endpoint.resize(entry->ai_addrlen);
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoints.push_back(endpoint);
      }
    }
    if (list)
      ::freeaddrinfo(list);

    std::lock_guard lock(lock_);
    done_ = true;
    error_ = error;
    endpoints_ = std::move(endpoints);
  }

  // The awaiting step: whether the result has come, and then the result.
  bool take(Endpoints* endpoints, error_code* error) {
    std::lock_guard lock(lock_);
    if (!done_)
      return false;
    *endpoints = std::move(endpoints_);
    *error = error_;
    return true;
  }

 private:
  std::mutex lock_;
  bool done_ = false;
  error_code error_;
  Endpoints endpoints_;
};

// Wakes the awaiting step and closes the thread's end; a step that has gone is not signalled.
void wake(int descriptor) {
  const char done = 1;
  while (::send(descriptor, &done, 1, MSG_NOSIGNAL) == -1 && errno == EINTR) {
  }
  ::close(descriptor);
}

asio::awaitable<Endpoints> resolve(const TcpStream::executor_type& executor,
                                   const std::string& host,
                                   const std::string& service,
                                   error_code& error) {
  Endpoints endpoints;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = systemError(errno);
    co_return endpoints;
  }
  asio::posix::stream_descriptor woken(executor, ends[0]);
  const int waker = ends[1];

  auto lookup = std::make_shared<Lookup>();
  BaseConnection::LookupFunction function = g_lookup_for_testing.load();
  if (!function)
    function = &::getaddrinfo;
  try {
    std::thread([lookup, host, service, function, waker] {
      lookup->run(host, service, function);
      wake(waker);
    }).detach();
  } catch (const std::system_error& exception) {
    ::close(waker);
    error = systemError(exception.code().value());
    co_return endpoints;
  }

  // A wait may end without the byte: the reactor can report a descriptor ready spuriously (a
  // stale event of an earlier socket whose number this one reuses). Only the stored result ends
  // the wait.
  while (!lookup->take(&endpoints, &error)) {
    co_await woken.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::redirect_error(asio::use_awaitable, error));
    if (error)
      co_return endpoints;
  }
  co_return endpoints;
}

}  // namespace

// static
asio::awaitable<void> BaseConnection::connect(TcpStream& stream, std::string host, int port) {
  if (!isValidPort(port < 0 ? 0 : static_cast<uint64_t>(port))) {
    LOG(LS_ERROR) << "Invalid port: " << port;
    throw boost::system::system_error(asio::error::invalid_argument);
  }

  error_code error;
  const Endpoints endpoints =
      co_await resolve(stream.get_executor(), host, std::to_string(port), error);
  if (error)
    fail("Resolve failed: ", error);

  // Tries the addresses in the resolver's order; the error is the last address's.
  co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, error));
  if (error)
    fail("Connect failed: ", error);
}

// static
void BaseConnection::setLookupFunctionForTesting(LookupFunction lookup) {
  g_lookup_for_testing.store(lookup);
}

}  // namespace base
