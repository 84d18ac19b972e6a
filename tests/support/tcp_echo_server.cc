/*
 * Echoes bytes for all its connections from a single thread that waits in poll(). The constructor
 * has the socket listening, the port known and the wake pipe open before it starts the thread, so
 * a client may connect as soon as it returns. run() alone handles the client descriptors. The
 * destructor wakes the thread through the pipe and joins it before closing the descriptors that
 * poll() was using.
 */
#include "tests/support/tcp_echo_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace test_support {

TcpEchoServer::TcpEchoServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which makes the kernel choose a free one at bind; getsockname then writes
  // the chosen port into this same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
    }
    throw std::runtime_error("TCP echo server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

TcpEchoServer::~TcpEchoServer() {
  // The value does not matter: run() ends because the pipe has become readable.
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TcpEchoServer::run() {
  std::vector<int> clients;
  while (true) {
    // Rebuilt each round with fixed places: 0 is the wake pipe, 1 the listening socket, and
    // clients start at 2.
    std::vector<pollfd> entries = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const int client : clients) {
      entries.push_back({client, POLLIN, 0});
    }
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (entries[0].revents != 0) {
      break;
    }
    if (entries[1].revents & POLLIN) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        clients.push_back(client);
        ++connections_;
      }
    }
    // entries is a snapshot from before poll(), so a client accepted above waits for the next
    // round, and erasing from clients does not disturb this loop.
    for (size_t i = 2; i < entries.size(); ++i) {
      // Any event is followed up, not just POLLIN, so that a hang-up or error also reaches recv
      // and closes the connection.
      if (entries[i].revents == 0) {
        continue;
      }
      char chunk[65536];
      const ssize_t count = ::recv(entries[i].fd, chunk, sizeof(chunk), 0);
      bool open = count > 0;
      // send may take less than asked: if 400 of 1000 bytes go out, the next turn sends 600 from
      // offset 400.
      for (ssize_t sent = 0; open && sent < count;) {
        const ssize_t written =
            ::send(entries[i].fd, chunk + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        open = written > 0;
        sent += written > 0 ? written : 0;
      }
      // An interrupted recv says nothing about the connection, so the client is kept.
      if (!open && !(count < 0 && errno == EINTR)) {
        ::close(entries[i].fd);
        std::erase(clients, entries[i].fd);
      }
    }
  }
  for (const int client : clients) {
    ::close(client);
  }
}

}  // namespace test_support
