/*
 * Spawns the client as a child process with a rebuilt environment, and later collects its exit
 * status. The process id from startClient() goes to waitForExit(), which polls until the child
 * ends or the deadline passes. Both outcomes reap the child, so a process id is good for one call.
 */
#include "bench/client_program/client_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern "C" char** environ;

namespace client_bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t startClient(const std::string& client_program,
                  const std::string& channel_id,
                  const std::filesystem::path& out) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Inherited values are left out rather than appended to, since a second entry with the same
    // name could be shadowed by the first.
    if (name == "HOME" || name == "TMPDIR" || name == "LD_LIBRARY_PATH" ||
        name == "WVN_PASTEBOARD_DIR" || name == "TREVALIN_WVN_LOGS") {
      continue;
    }
    environment.push_back(text);
  }
  environment.push_back("HOME=" + (out / "home").string());
  environment.push_back("TMPDIR=" + (out / "tmp").string());
  environment.push_back("WVN_PASTEBOARD_DIR=" + (out / "pasteboard").string());
  environment.push_back("TREVALIN_WVN_LOGS=1");
  std::vector<char*> envp;
  // These pointers refer into the strings of |environment|, which must not change until the spawn
  // is done.
  for (std::string& text : environment)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string program = client_program;
  std::string argument = "--channel_id=" + channel_id;
  char* argv[] = {program.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (out / "client.log").string();
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn() returns an error number, and the process id is unspecified on failure, so it is
  // reset.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A normal exit gives its code and a signal gives 128 plus its number, so SIGSEGV (11) gives 139.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Tested after waitpid(), so even a zero timeout reports a child that has already ended. The
    // blocking wait after SIGKILL leaves no zombie.
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace client_bench
