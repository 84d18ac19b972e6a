/*
 * Runs tinyproxy as a child process with a config file generated for it. The constructor lets
 * startOnFreePort call prepare() with a port, and prepare() writes the config before returning the
 * command that reads it. Config, log and stderr all live in dir_, so log() works even when the
 * start failed or the process has been stopped.
 */
#include "tests/support/proxy_launcher.h"

#include <stdexcept>
#include <utility>

#include "tests/support/free_port.h"

namespace test_support {

TinyproxyLauncher::TinyproxyLauncher(Options options) {
  // tinyproxy cannot report the port it got for port 0; startOnFreePort retries a probed port
  // that another process took first.
  StartedPeer started = startOnFreePort([&](uint16_t port) { return prepare(port, options); });
  if (!started.process) {
    throw std::runtime_error("tinyproxy did not start: " + log());
  }
  process_ = std::move(started.process);
  port_ = started.port;
}

// The port is part of the config file, so the file has to be written anew for each port tried.
SpawnOptions TinyproxyLauncher::prepare(uint16_t port, const Options& options) {
  std::string config = "Port " + std::to_string(port) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 60\n"
                       "MaxClients 50\n"
                       "Allow 127.0.0.1\n"
                       "LogLevel Info\n"
                       "LogFile \"" +
                       dir_.file("tinyproxy.log") + "\"\n";
  // Without a user the config has no BasicAuth line, and the proxy asks for no credentials.
  if (!options.user.empty()) {
    config += "BasicAuth " + options.user + " " + options.password + "\n";
  }
  writeFile(dir_.file("tinyproxy.conf"), config);

  SpawnOptions spawn;
  // -d keeps tinyproxy in the foreground, so the spawned pid stays that of the proxy and stop()
  // reaches it.
  spawn.argv = {kProgram, "-d", "-c", dir_.file("tinyproxy.conf")};
  spawn.stdoutMode = StreamMode::kNull;
  spawn.stderrMode = StreamMode::kFile;
  spawn.stderrFile = dir_.file("stderr.txt");
  return spawn;
}

TinyproxyLauncher::~TinyproxyLauncher() {
  stop();
}

pid_t TinyproxyLauncher::pid() const {
  return process_ ? process_->pid() : -1;
}

std::string TinyproxyLauncher::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string TinyproxyLauncher::log() const {
  // A log that cannot be read gives an empty string, so building the constructor's error message
  // does not itself throw here.
  try {
    return readFile(dir_.file("tinyproxy.log"));
  } catch (const std::exception&) {
    return {};
  }
}

void TinyproxyLauncher::stop() {
  if (process_) {
    process_->stop(10s);
    process_.reset();
  }
}

}  // namespace test_support
