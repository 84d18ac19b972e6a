/*
 * Runs the client program as a child process and lets a test follow it through its exit status and
 * its log. The constructor assembles arguments and environment and sends standard error to a file
 * in logs_. log() reads that whole file anew at each call, and count() and waitForLog() rest on
 * it, so they cover everything since the start.
 */
#include "tests/e2e/client_process.h"

#include <sys/wait.h>

#include "tests/support/record_file.h"

namespace e2e {

std::string clientBundleDir() {
  return WVN_CLIENT_BUNDLE_DIR;
}

std::string clientProgram() {
  return clientBundleDir() + "/MacOS/wvn_client";
}

std::string clientLibrary() {
  return clientBundleDir() + "/Frameworks/libwvn_client_core.so";
}

size_t countOf(std::string_view text, std::string_view needle) {
  // An empty needle would match without moving the search position on, and the loop would never
  // end.
  if (needle.empty())
    return 0;
  size_t count = 0;
  // Continues after the whole match, so overlaps don't count: "aa" occurs once in "aaa".
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

ClientProcess::ClientProcess(Options options) {
  test_support::SpawnOptions spawn;
  spawn.argv.push_back(options.program.empty() ? clientProgram() : options.program);
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.setEnv = {"HOME=" + home_.path(), "TMPDIR=" + tmp_.path()};
  spawn.setEnv.insert(spawn.setEnv.end(), options.setEnv.begin(), options.setEnv.end());
  spawn.unsetEnv = {"LD_LIBRARY_PATH", "LD_PRELOAD"};
  if (options.logLevel) {
    spawn.setEnv.push_back("TREVALIN_WVN_LOGS=" + *options.logLevel);
  } else {
    spawn.unsetEnv.push_back("TREVALIN_WVN_LOGS");
    spawn.unsetEnv.push_back("trevalin_wvn_logs");
  }
  spawn.stdoutMode = test_support::StreamMode::kNull;
  spawn.stderrMode = test_support::StreamMode::kFile;
  spawn.stderrFile = logs_.file("stderr.txt");
  // The file exists from the start, so that reading it never fails.
  test_support::writeFile(spawn.stderrFile, "");
  process_ = test_support::ChildProcess::start(spawn);
}

ClientProcess::~ClientProcess() {
  // Runs before the members are destroyed, so the process is dealt with while its temporary
  // folders still exist.
  if (process_ && process_->running())
    process_->stop(5s);
}

std::optional<int> ClientProcess::wait(std::chrono::milliseconds timeout) {
  return process_->wait(timeout);
}

bool ClientProcess::exitsWithZero(std::chrono::milliseconds timeout) {
  const std::optional<int> status = wait(timeout);
  // A timeout or death by a signal gives false; the exit status has a meaning only once WIFEXITED
  // holds.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool ClientProcess::running() {
  return process_->running();
}

std::string ClientProcess::log() const {
  return test_support::readFileOrEmpty(logs_.file("stderr.txt"));
}

size_t ClientProcess::count(std::string_view needle) const {
  return countOf(log(), needle);
}

bool ClientProcess::waitForLog(std::string_view needle,
                               size_t times,
                               std::chrono::milliseconds timeout) const {
  // |times| is a total, not a number of new lines: a needle already logged often enough satisfies
  // the wait.
  return test_support::waitUntil([&] { return count(needle) >= times; }, timeout);
}

}  // namespace e2e
