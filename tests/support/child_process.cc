/*
 * Starts programs with posix_spawn, gathers their output through pipes and reaps them within
 * deadlines. ChildProcess::start turns the options into descriptors, an environment and signal
 * settings; after that readLine, wait and stop work by looping over pump, which moves pipe data
 * into the text buffers, and wait and stop also use reap, which stores the wait status. That
 * stored status is the shared sign that the process has ended: once it is set, the pid is no
 * longer waited for or signalled. The free functions at the end build complete runs and listening
 * helpers on top of this.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the order in which names first appear, and lets a later value replace an earlier one. The
// map holds the current text for each name while the vector holds the order.
std::vector<std::string> buildEnvironment(const SpawnOptions& options) {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const size_t eq = text.find('=');
    // An entry without "=" counts as a name in full, because substr with npos takes the whole
    // text.
    const std::string name = text.substr(0, eq);
    if (!values.count(name)) {
      order.push_back(name);
    }
    values[name] = text;
  }
  // Erasing from the map is enough: the name stays in the order list, and the final loop skips
  // names that have no value.
  for (const std::string& name : options.unsetEnv) {
    values.erase(name);
  }
  for (const std::string& assignment : options.setEnv) {
    const std::string name = assignment.substr(0, assignment.find('='));
    if (!values.count(name)) {
      order.push_back(name);
    }
    values[name] = assignment;
  }
  std::vector<std::string> env;
  for (const std::string& name : order) {
    const auto it = values.find(name);
    if (it != values.end()) {
      env.push_back(it->second);
    }
  }
  return env;
}

// Reads errno, so it must be called before anything else can change it. Callers whose function
// returns its error code have to store that in errno first.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Pipe {
  int read = -1;
  int write = -1;
};

// Both ends are close-on-exec, so a child gets only the copy that dup2 places on its standard
// stream. A stray write end inherited by some child would keep the reader from ever seeing the end
// of the output.
Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    fail("pipe2");
  }
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless, and lets the rest of the class treat "not
// negative" as "still open".
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const SpawnOptions& options) {
  if (options.argv.empty()) {
    throw std::runtime_error("ChildProcess: no program");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child ends have to stay open until posix_spawn has returned, since the child duplicates
  // them from the descriptors it inherits.
  std::vector<int> parent_close;  // Child ends, closed in the parent after spawning.
  int out_read = -1;
  int err_read = -1;

  // Adds the actions for one standard stream. They are carried out in the child, in the order
  // added, before the program runs. For a pipe, keep receives the parent's end.
  const auto setup = [&](int target, StreamMode mode, bool isInput, int* keep,
                         const std::string& file) {
    switch (mode) {
      case StreamMode::kFile:
        // O_APPEND lets standard output and standard error name the same file without overwriting
        // each other, although each opens it separately.
        posix_spawn_file_actions_addopen(&actions, target, file.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        return;
      case StreamMode::kInherit:
        return;
      case StreamMode::kNull:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                         isInput ? O_RDONLY : O_WRONLY, 0);
        return;
      case StreamMode::kPipe: {
        const Pipe pipe = makePipe();
        const int child_end = isInput ? pipe.read : pipe.write;
        const int parent_end = isInput ? pipe.write : pipe.read;
        posix_spawn_file_actions_adddup2(&actions, child_end, target);
        parent_close.push_back(child_end);
        // Standard input passes no keep, so with kPipe its write end is closed after the spawn and
        // the child then reads end of file.
        if (keep) {
          *keep = parent_end;
        } else {
          parent_close.push_back(parent_end);
        }
        return;
      }
      case StreamMode::kClosedPipe: {
        // The far end is closed here rather than through parent_close, which would leave a moment
        // in which the child's first write still succeeds.
        const Pipe pipe = makePipe();
        ::close(isInput ? pipe.write : pipe.read);
        const int child_end = isInput ? pipe.read : pipe.write;
        posix_spawn_file_actions_adddup2(&actions, child_end, target);
        parent_close.push_back(child_end);
        return;
      }
    }
  };
  setup(STDIN_FILENO, options.stdinMode, true, nullptr, std::string());
  setup(STDOUT_FILENO, options.stdoutMode, false, &out_read, options.stdoutFile);
  setup(STDERR_FILENO, options.stderrMode, false, &err_read, options.stderrFile);
  // Added after the streams, so relative output file names are resolved in the test's own
  // directory and not in the child's.
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }

  // Children start with default signals, whatever the test process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the two signal sets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const std::string& arg : options.argv) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  // The pointer array refers into these strings, so env must live until posix_spawn has returned.
  // The same holds for options.argv.
  const std::vector<std::string> env = buildEnvironment(options);
  std::vector<char*> envp;
  for (const std::string& entry : env) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // If the parent kept a write end open, its own reads would never reach end of file, and wait
  // would drain until its time limit.
  for (int fd : parent_close) {
    ::close(fd);
  }
  if (result != 0) {
    if (out_read >= 0) {
      ::close(out_read);
    }
    if (err_read >= 0) {
      ::close(err_read);
    }
    // posix_spawn returns its error number and need not set errno, which fail reads.
    errno = result;
    fail("posix_spawn " + options.argv[0]);
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  // The child has not been reaped yet, so its pid still belongs to it even if it has already
  // ended. A result of -1 is accepted; wait then polls at short intervals.
  child->pidfd_ = openProcessFd(pid);
  child->out_fd_ = out_read;
  child->err_fd_ = err_read;
  return child;
}

// Stopping comes before closing, because stop may still read the remaining output through these
// descriptors.
ChildProcess::~ChildProcess() {
  if (!status_) {
    stop(5s);
  }
  closeFd(out_fd_);
  closeFd(err_fd_);
  closeFd(pidfd_);
}

bool ChildProcess::running() {
  reap(false);
  return !status_;
}

// Does one round: a single poll, then at most one read of 64 KiB from each ready stream. It may
// return early with nothing, for example after a signal, so callers loop and check their own
// condition and deadline.
void ChildProcess::pump(std::chrono::milliseconds timeout, bool watchExit) {
  pollfd fds[3];
  nfds_t count = 0;
  int* streams[2] = {&out_fd_, &err_fd_};
  std::string* buffers[2] = {&out_, &err_};
  // An entry left at -1 is the process descriptor. It only wakes the poll and is never read; the
  // caller finds the exit through reap.
  int stream_index[3] = {-1, -1, -1};
  for (int i = 0; i < 2; ++i) {
    if (*streams[i] >= 0) {
      fds[count] = {*streams[i], POLLIN, 0};
      stream_index[count] = i;
      ++count;
    }
  }
  if (watchExit && pidfd_ >= 0 && !status_) {
    fds[count] = {pidfd_, POLLIN, 0};
    ++count;
  }
  if (count == 0) {
    return;
  }
  const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    // A hang-up without new data sets revents too, and has to reach the read below so that the end
    // of the stream is noticed.
    if (stream_index[i] < 0 || fds[i].revents == 0) {
      continue;
    }
    const int s = stream_index[i];
    char buffer[65536];
    const ssize_t n = ::read(*streams[s], buffer, sizeof(buffer));
    if (n > 0) {
      buffers[s]->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file or a lasting error closes the stream. The -1 this leaves is what readLine and
      // wait take as the end of output; an interrupted read leaves it open for the next round.
      closeFd(*streams[s]);
    }
  }
}

// Must not call wait4 again after success, since the kernel may give the pid to another process.
// wait4 is used because it also returns the resource usage of this one child.
bool ChildProcess::reap(bool block) {
  if (status_) {
    return true;
  }
  int status = 0;
  struct rusage usage {};
  const pid_t result = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  if (result == pid_) {
    status_ = status;
    peak_resident_kib_ = usage.ru_maxrss;
    return true;
  }
  return false;
}

// Lines are found by moving line_start_ through out_, which stays whole for stdoutText(). With
// "PORT 80\nx" the first call returns "PORT 80" and sets line_start_ to 8; the "x" is held back
// until its newline comes. Buffered lines are returned even when the time is up or the pipe is
// closed.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const size_t newline = out_.find('\n', line_start_);
    if (newline != std::string::npos) {
      std::string line = out_.substr(line_start_, newline - line_start_);
      line_start_ = newline + 1;
      return line;
    }
    const auto now = Clock::now();
    if (out_fd_ < 0 || now >= deadline) {
      return std::nullopt;
    }
    // The cast rounds down, so 0.4 ms left would become a poll of 0 ms and a busy loop; the added
    // millisecond prevents that.
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms, false);
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Output is read while waiting, because a child blocked on a full pipe would never exit.
  while (!reap(false)) {
    const auto now = Clock::now();
    if (now >= deadline) {
      return std::nullopt;
    }
    // Without a pidfd the exit is not pollable; look again at least every 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms;
    pump(pidfd_ >= 0 ? left : std::min(left, std::chrono::milliseconds(50)), true);
  }
  // The rest of the output; a grandchild holding the pipe open must not hang the test.
  const auto drain_deadline = std::min(deadline, Clock::now() + 5s);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < drain_deadline) {
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(drain_deadline - Clock::now()) + 1ms,
         false);
  }
  // The status is returned even when the drain ran out of time, in which case the collected output
  // may be incomplete.
  return status_;
}

// Signals are sent only while the child is unreaped, so the pid cannot have passed to another
// process. The last reap may block because SIGKILL cannot be caught or ignored.
int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (reap(false)) {
    return *status_;
  }
  ::kill(pid_, SIGTERM);
  if (const std::optional<int> status = wait(grace)) {
    return *status;
  }
  ::kill(pid_, SIGKILL);
  reap(true);
  return *status_;
}

// A run that timed out counts as neither exited nor signaled, whatever status the stop produced,
// so a test cannot mistake the forced end for the program's own.
bool RunResult::exited() const {
  return !timedOut && WIFEXITED(status);
}

int RunResult::exitCode() const {
  return exited() ? WEXITSTATUS(status) : -1;
}

bool RunResult::signaled() const {
  return !timedOut && WIFSIGNALED(status);
}

int RunResult::signal() const {
  return signaled() ? WTERMSIG(status) : 0;
}

int openProcessFd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool reapChild(pid_t pid, std::chrono::milliseconds timeout) {
  const int fd = openProcessFd(pid);
  bool ended = false;
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ended = ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
    ::close(fd);
  }
  // The waitpid below runs on both paths, so no zombie is left; by then the process has ended or
  // has been sent SIGKILL.
  if (!ended) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ended;
}

RunResult runProgram(const SpawnOptions& options, std::chrono::milliseconds timeout) {
  std::unique_ptr<ChildProcess> child = ChildProcess::start(options);
  RunResult result;
  if (const std::optional<int> status = child->wait(timeout)) {
    result.status = *status;
  } else {
    // The output gathered up to the time-out is still copied below, which helps to explain why the
    // program hung.
    result.timedOut = true;
    result.status = child->stop(1s);
  }
  result.out = child->stdoutText();
  result.err = child->stderrText();
  result.peakResidentKiB = child->peakResidentKiB();
  return result;
}

ListeningPeer startListeningPeer(SpawnOptions spawn, const std::string& stderrFile,
                                 const std::string& what) {
  // A file needs no reader, so the peer cannot block on a full error pipe while the test is busy
  // elsewhere. Standard output must remain a pipe, because readLine takes the port from it.
  spawn.stderrMode = StreamMode::kFile;
  spawn.stderrFile = stderrFile;
  ListeningPeer peer;
  peer.process = ChildProcess::start(spawn);
  const std::optional<std::string> line = peer.process->readLine(30s);
  // The search is limited to position 0, so this tests for a prefix. The very first line has to be
  // the port; other output before it counts as a failed start.
  if (!line || line->rfind("PORT ", 0) != 0) {
    peer.process->stop(5s);
    throw std::runtime_error(what + " did not start: " + readFileOrEmpty(stderrFile));
  }
  // Skips the five characters of "PORT ", so "PORT 8123" gives 8123.
  peer.port = static_cast<uint16_t>(std::stoi(line->substr(5)));
  return peer;
}

std::string readFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace test_support
