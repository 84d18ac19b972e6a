/*
 * Runs one squid process for a test. The constructor checks the credentials, lays out the folders
 * and lets startOnFreePort call prepare() with a port; prepare() writes the config for that port
 * and returns the command line. The process and port are then kept in members, which pid(), url()
 * and stop() use. The config, password file and standard error lie directly in dir_, while squid's
 * own pid file and logs lie in work_, the one folder its user must be able to write.
 */
#include "tests/support/squid_launcher.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "tests/support/free_port.h"

namespace test_support {

namespace {

// Started as root, squid drops to this user (Debian's cache_effective_user) and refuses to run
// as root at all.
constexpr const char* kSquidUser = "proxy";

// A colon separates the user from the hash in an htpasswd line and a line break ends the entry, so
// "a:b" as a user would be read back as user "a".
bool plainCredential(const std::string& text) {
  return text.find_first_of(":\r\n") == std::string::npos;
}

// An htpasswd line "user:<MD5-crypt hash>" for basic_ncsa_auth, hashed by the openssl command.
std::string htpasswdLine(const std::string& user, const std::string& password) {
  SpawnOptions options;
  options.argv = {"/usr/bin/openssl", "passwd", "-apr1", password};
  const RunResult result = runProgram(options, 30s);
  std::string hash = result.out;
  // The line end that the command prints is taken off, because the entry gets its own "\n" below;
  // "hash\r\n" loses both characters.
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) {
    hash.pop_back();
  }
  // Empty output counts as a failure even with exit code 0, since the entry would otherwise hold a
  // user without a hash.
  if (result.exitCode() != 0 || hash.empty()) {
    throw std::runtime_error("openssl passwd failed: " + result.err);
  }
  return user + ":" + hash + "\n";
}

}  // namespace

SquidLauncher::SquidLauncher(Options options) {
  // One non-empty field is enough to turn authentication on, so a user with an empty password
  // still gets it.
  const bool withAuth = !options.user.empty() || !options.password.empty();
  if (withAuth && (!plainCredential(options.user) || !plainCredential(options.password))) {
    throw std::invalid_argument("squid credentials may not hold ':' or line breaks");
  }

  // The pid tells apart test processes that run at the same time, the counter tells apart
  // launchers within one process: in process 812 the first two are "wvn812x0" and "wvn812x1".
  static std::atomic<int> counter{0};
  service_ = "wvn" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
  work_ = dir_.file("squid");
  std::filesystem::create_directory(work_);
  if (::geteuid() == 0) {
    // The effective user must reach and write its folder inside ours.
    const passwd* user = ::getpwnam(kSquidUser);
    // mkdtemp makes the outer folder with mode 0700, which would keep squid's user out of work_
    // below it. 0711 lets that user pass through without listing the folder.
    if (user == nullptr || ::chown(work_.c_str(), user->pw_uid, user->pw_gid) != 0 ||
        ::chmod(dir_.path().c_str(), 0711) != 0) {
      throw std::runtime_error("cannot prepare a folder for squid's user");
    }
  }
  if (withAuth) {
    // This must exist before squid starts, because the config names it for the authentication
    // helper. The mode set next lets squid's user read it whatever the umask is.
    writeFile(dir_.file("passwd"), htpasswdLine(options.user, options.password));
    ::chmod(dir_.file("passwd").c_str(), 0644);
  }

  StartedPeer started = startOnFreePort([&](uint16_t port) { return prepare(port, withAuth); });
  // The log text has to go into the message: throwing from here destroys dir_, and the log files
  // go with it.
  if (!started.process) {
    throw std::runtime_error("squid did not start: " + log());
  }
  process_ = std::move(started.process);
  port_ = started.port;
}

SpawnOptions SquidLauncher::prepare(uint16_t port, bool withAuth) {
  std::string config = "http_port 127.0.0.1:" + std::to_string(port) +
                       "\n"
                       "pid_filename " +
                       work_ +
                       "/squid.pid\n"
                       "cache_log " +
                       work_ +
                       "/cache.log\n"
                       "access_log stdio:" +
                       work_ +
                       "/access.log\n"
                       "coredump_dir " +
                       work_ +
                       "\n"
                       "cache_store_log none\n"
                       "netdb_filename none\n"
                       "cache deny all\n"
                       "cache_mem 8 MB\n"
                       "pinger_enable off\n"
                       "visible_hostname localhost\n"
                       "logfile_rotate 0\n"
                       // SIGTERM ends it at once instead of after 30 s of draining.
                       "shutdown_lifetime 0 seconds\n"
                       "acl clients src 127.0.0.1/32\n"
                       "acl loopback_target dst 127.0.0.0/8 ::1\n"
                       "http_access deny !clients\n"
                       "http_access deny !loopback_target\n";
  // squid applies the first http_access rule that matches. The two denials above therefore come
  // before any allow added here, and even a client with valid credentials cannot reach a target
  // outside loopback.
  if (withAuth) {
    config += std::string("auth_param basic program ") + kAuthHelper + " " + dir_.file("passwd") +
              "\n"
              "auth_param basic realm test\n"
              "auth_param basic children 5 startup=0 idle=1\n"
              "acl authenticated proxy_auth REQUIRED\n"
              "http_access allow authenticated\n"
              "http_access deny all\n";
  } else {
    config += "http_access allow all\n";
  }
  writeFile(dir_.file("squid.conf"), config);
  ::chmod(dir_.file("squid.conf").c_str(), 0644);

  SpawnOptions spawn;
  // With -N squid does not fork into the background, so the spawned pid is the one stop() has to
  // signal. The name given with -n is the prefix stop() looks for in /dev/shm.
  spawn.argv = {kProgram, "-N", "-n", service_, "-f", dir_.file("squid.conf")};
  spawn.stdoutMode = StreamMode::kNull;
  // This file catches what squid prints before it has opened cache.log, such as a complaint about
  // the config.
  spawn.stderrMode = StreamMode::kFile;
  spawn.stderrFile = dir_.file("stderr.txt");
  return spawn;
}

SquidLauncher::~SquidLauncher() {
  stop();
}

pid_t SquidLauncher::pid() const {
  return process_ ? process_->pid() : -1;
}

std::string SquidLauncher::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string SquidLauncher::log() const {
  std::string text;
  // A file that cannot be read adds nothing, so a start that failed before cache.log existed still
  // yields the standard error text.
  for (const std::string& name : {dir_.file("stderr.txt"), work_ + "/cache.log"}) {
    try {
      text += readFile(name);
    } catch (const std::exception&) {
    }
  }
  return text;
}

std::string SquidLauncher::accessLog() const {
  try {
    return readFile(work_ + "/access.log");
  } catch (const std::exception&) {
    return {};
  }
}

// A second call returns at once because process_ is empty by then, so the destructor may follow an
// explicit stop().
void SquidLauncher::stop() {
  if (!process_) {
    return;
  }
  process_->stop(15s);
  process_.reset();
  // A squid that had to be killed leaves its segments behind.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    // The "-" ends the name: without it, "wvn812x1" would also match the segments of a running
    // "wvn812x10".
    if (entry.path().filename().string().rfind(service_ + "-", 0) == 0) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace test_support
