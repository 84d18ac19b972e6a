/*
 * Keeps one danted process running for a test. The constructor passes prepare() to
 * startOnFreePort(), which calls it with a new port for each attempt, and keeps the process and
 * port that came up. Configuration, pid file and logs share one temporary directory that lives as
 * long as the object, so log() can still be called after stop().
 */
#include "tests/support/dante_launcher.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tests/support/free_port.h"

namespace test_support {

namespace {

// Turns a failed read into empty text, so that log() still returns the other file when one of them
// cannot be read.
std::string readOrEmpty(const std::string& path) {
  try {
    return readFile(path);
  } catch (const std::exception&) {
    return {};
  }
}

// Whether this machine has an IPv6 loopback: where /etc/hosts maps "localhost" to ::1 too,
// danted may resolve a target to it and then needs an external address of that family.
bool hasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // The socket alone proves little: a kernel with IPv6 support may have no ::1 configured, and
  // then bind() fails.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

DanteLauncher::DanteLauncher() {
  StartedPeer started = startOnFreePort([&](uint16_t port) { return prepare(port); });
  // A null process means that every attempt failed; the log text goes into the exception because
  // the directory goes away with this object.
  if (!started.process) {
    throw std::runtime_error("danted did not start: " + log());
  }
  process_ = std::move(started.process);
  port_ = started.port;
}

SpawnOptions DanteLauncher::prepare(uint16_t port) {
  std::string config = "logoutput: " + dir_.file("danted.log") +
                       "\n"
                       "internal: 127.0.0.1 port = " +
                       std::to_string(port) +
                       "\n"
                       "external: 127.0.0.1\n" +
                       (hasIpv6Loopback() ? "external: ::1\n" : "") +
                       "socksmethod: none\n"
                       "clientmethod: none\n";
  if (::geteuid() == 0) {
    // Only root may name the users; danted then does its work as nobody.
    config +=
        "user.privileged: root\n"
        "user.unprivileged: nobody\n";
  }
  config +=
      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
      "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
  writeFile(dir_.file("danted.conf"), config);

  SpawnOptions spawn;
  spawn.argv = {kProgram, "-f", dir_.file("danted.conf"), "-p", dir_.file("danted.pid"), "-N", "1"};
  spawn.stdoutMode = StreamMode::kNull;
  spawn.stderrMode = StreamMode::kFile;
  spawn.stderrFile = dir_.file("stderr.txt");
  return spawn;
}

DanteLauncher::~DanteLauncher() {
  stop();
}

pid_t DanteLauncher::pid() const {
  // The result is -1 after stop(); kill() takes -1 as every process it may signal, so check before
  // signalling.
  return process_ ? process_->pid() : -1;
}

std::string DanteLauncher::log() const {
  return readOrEmpty(dir_.file("stderr.txt")) + readOrEmpty(dir_.file("danted.log"));
}

void DanteLauncher::stop() {
  if (process_) {
    process_->stop(10s);
    // Clearing the pointer makes a second call, such as the destructor's after an explicit stop(),
    // do nothing.
    process_.reset();
  }
}

}  // namespace test_support
