/*
 * Runs microsocks as a child process for the lifetime of one object. The constructor passes
 * startOnFreePort a callback that builds the command line for a given port, then keeps the process
 * and port that come back. stop() ends the process and drops the handle, after which pid() gives
 * -1 while log() can still read the output file.
 */
#include "tests/support/microsocks_launcher.h"

#include <stdexcept>
#include <utility>

#include "tests/support/free_port.h"

namespace test_support {

namespace {

std::string readOrEmpty(const std::string& path) {
  try {
    return readFile(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

MicrosocksLauncher::MicrosocksLauncher(Options options) {
  StartedPeer started = startOnFreePort([&](uint16_t port) {
    SpawnOptions spawn;
    spawn.argv = {kProgram, "-i", "127.0.0.1", "-p", std::to_string(port)};
    if (!options.user.empty() || !options.password.empty()) {
      spawn.argv.insert(spawn.argv.end(), {"-u", options.user, "-P", options.password});
    }
    spawn.stdoutMode = StreamMode::kFile;
    spawn.stdoutFile = dir_.file("microsocks.log");
    spawn.stderrMode = StreamMode::kFile;
    spawn.stderrFile = dir_.file("microsocks.log");
    return spawn;
  });
  if (!started.process) {
    // process_ is still null here; log() needs only the file in dir_.
    throw std::runtime_error("microsocks did not start: " + log());
  }
  process_ = std::move(started.process);
  port_ = started.port;
}

MicrosocksLauncher::~MicrosocksLauncher() {
  stop();
}

pid_t MicrosocksLauncher::pid() const {
  return process_ ? process_->pid() : -1;
}

std::string MicrosocksLauncher::log() const {
  return readOrEmpty(dir_.file("microsocks.log"));
}

void MicrosocksLauncher::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (process_) {
    process_->stop(10s);
    process_.reset();
  }
}

}  // namespace test_support
