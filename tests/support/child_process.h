#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

// Debian's own interpreter: the pyenv one first on PATH lacks Debian's packages.
inline constexpr const char* kPython = "/usr/bin/python3";

enum class StreamMode {
  kPipe,        // Captured by the ChildProcess.
  kNull,        // /dev/null.
  kInherit,     // The test's own stream.
  kClosedPipe,  // A pipe whose other end is closed before the child runs (EPIPE on write).
  kFile,        // Appended to the file named in SpawnOptions (output streams only).
};

struct SpawnOptions {
  std::vector<std::string> argv;      // argv[0] is the program's path.
  std::vector<std::string> setEnv;    // "NAME=value", added to or replacing the test's own.
  std::vector<std::string> unsetEnv;  // Names removed from the environment.
  StreamMode stdinMode = StreamMode::kNull;
  StreamMode stdoutMode = StreamMode::kPipe;
  StreamMode stderrMode = StreamMode::kPipe;
  std::string workingDirectory;  // Empty: the test's own.
  std::string stdoutFile;        // For StreamMode::kFile.
  std::string stderrFile;
};

// A process that a test starts. Its output is collected while the test waits on it, every wait
// has a deadline, and the destructor stops and reaps a process that still runs, so no test
// leaves a process behind.
class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  static std::unique_ptr<ChildProcess> start(const SpawnOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // The next line of standard output (without its "\n"), waiting up to `timeout`; none on
  // time-out or at the end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the process to end and collects its remaining output; the wait
  // status, or none on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it has not ended after `grace`; reaps it. The wait status.
  int stop(std::chrono::milliseconds grace = 10s);

  const std::string& stdoutText() const { return out_; }
  const std::string& stderrText() const { return err_; }
  // The largest resident set the process (and what it reaped) had, in KiB, once it is reaped;
  // 0 before. Its own figure: earlier children of the test do not count.
  long peakResidentKiB() const { return peak_resident_kib_; }

 private:
  ChildProcess() = default;
  // Reads what is available, waiting up to `timeout` for output (or, with `watchExit`, for the
  // process to end).
  void pump(std::chrono::milliseconds timeout, bool watchExit);
  bool reap(bool block);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  size_t line_start_ = 0;
  std::optional<int> status_;
  long peak_resident_kib_ = 0;
};

struct RunResult {
  int status = 0;  // The wait status.
  bool timedOut = false;
  std::string out;
  std::string err;
  long peakResidentKiB = 0;  // See ChildProcess::peakResidentKiB.

  bool exited() const;
  int exitCode() const;  // -1 unless exited().
  bool signaled() const;
  int signal() const;  // 0 unless signaled().
};

// A descriptor that becomes readable when the process `pid` ends (pidfd_open), or -1.
int openProcessFd(pid_t pid);

// Reaps the child `pid`, waiting at most `timeout` for it to end and killing it after that.
// True when it ended by itself.
bool reapChild(pid_t pid, std::chrono::milliseconds timeout);

// Runs a program to its end (killing it after `timeout`) and returns what it wrote.
RunResult runProgram(const SpawnOptions& options, std::chrono::milliseconds timeout = 60s);

// A peer that prints "PORT <n>" on its standard output once it listens.
struct ListeningPeer {
  std::unique_ptr<ChildProcess> process;
  uint16_t port = 0;
};

// Starts such a peer with its standard error in `stderrFile` and waits up to 30 s for its port.
// Throws std::runtime_error, "<what> did not start: " and what the peer wrote to its standard
// error, when it does not come up.
ListeningPeer startListeningPeer(SpawnOptions spawn, const std::string& stderrFile,
                                 const std::string& what);

// The text of the file, or an empty text when it cannot be read: for diagnostics.
std::string readFileOrEmpty(const std::string& path);

// The value of the first header named `name`, compared without regard to ASCII case.
std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name);

}  // namespace test_support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
