#ifndef TESTS_E2E_CLIENT_PROCESS_H_
#define TESTS_E2E_CLIENT_PROCESS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using namespace std::chrono_literals;

// The folder that holds the real program as the build lays it out: <dir>/MacOS/wvn_client and
// <dir>/Frameworks/libwvn_client_core.so.
std::string clientBundleDir();
std::string clientProgram();
std::string clientLibrary();

// The real wvn_client, started with posix_spawn in an environment of its own: its own HOME and
// TMPDIR (removed afterwards), TREVALIN_WVN_LOGS as given (0 unless told otherwise), no
// LD_LIBRARY_PATH, standard error in a file that the test can read and wait on while the program
// runs.
class ClientProcess {
 public:
  struct Options {
    std::vector<std::string> args;              // After the program's path.
    std::optional<std::string> logLevel = "0";  // None: the variable is unset.
    std::string program;                        // Empty: clientProgram().
    std::vector<std::string> setEnv;
  };

  explicit ClientProcess(Options options);
  ~ClientProcess();

  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return process_->pid(); }
  const std::string& home() const { return home_.path(); }
  const std::string& tmp() const { return tmp_.path(); }

  // The wait status once the program has ended, none at the deadline.
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);
  // True when it ended with exit status 0 within |timeout|.
  bool exitsWithZero(std::chrono::milliseconds timeout = 10s);
  bool running();

  // Its standard error so far.
  std::string log() const;
  size_t count(std::string_view needle) const;
  bool waitForLog(std::string_view needle,
                  size_t times = 1,
                  std::chrono::milliseconds timeout = 10s) const;

 private:
  test_support::TempDir home_;
  test_support::TempDir tmp_;
  test_support::TempDir logs_;
  std::unique_ptr<test_support::ChildProcess> process_;
};

// How often |needle| occurs in |text|.
size_t countOf(std::string_view text, std::string_view needle);

}  // namespace e2e

#endif  // TESTS_E2E_CLIENT_PROCESS_H_
