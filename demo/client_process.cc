/*
 * Starts one program with posix_spawn and follows it through waitpid. The constructor builds the
 * environment, argument list and redirections, and leaves either a positive pid_ or an error text.
 * poll() is where a normal end is noticed: it stores the wait status in status_, and both wait()
 * and the destructor go through it. describeWaitStatus() turns such a status into text.
 */
#include "demo/client_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace demo {

namespace {

std::string nameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

ClientProcess::ClientProcess(std::string program,
                             std::vector<std::string> arguments,
                             const std::vector<std::string>& environment,
                             const std::string& log_path) {
  // Keyed by name but holding the whole NAME=value entry, so a later entry for the same name
  // replaces the earlier one.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry)
    variables[nameOf(*entry)] = *entry;
  variables.erase("LD_LIBRARY_PATH");
  variables.erase("LD_PRELOAD");
  // Applied after the loader variables are erased, so a caller can still set one of them on
  // purpose. "A=1" replaces A, while a bare "A" removes it.
  for (const std::string& entry : environment) {
    if (entry.find('=') == std::string::npos)
      variables.erase(entry);
    else
      variables[nameOf(entry)] = entry;
  }
  std::vector<std::string> env_strings;
  for (auto& [name, entry] : variables)
    env_strings.push_back(std::move(entry));

  arguments.insert(arguments.begin(), program);
  // argv and envp hold pointers into the strings of arguments and env_strings, so neither vector
  // may change until posix_spawn has returned.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env_strings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so standard error becomes a duplicate of the
  // log already opened. Both then share one file offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // This process ignores SIGPIPE; the client starts with the default dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const int result =
      posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno. pid_ is unspecified
  // after a failure, so it is reset for started() to be false.
  if (result != 0) {
    pid_ = -1;
    error_ = program + ": " + std::strerror(result);
  }
}

ClientProcess::~ClientProcess() {
  // A pid that has been reaped may be reused by another process, so poll() has to come before the
  // kill.
  if (!started() || poll())
    return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::optional<int> ClientProcess::poll() {
  if (status_ || !started())
    return status_;
  // With WNOHANG the call returns 0 while the child runs, which leaves status_ empty.
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_)
    status_ = status;
  return status_;
}

std::optional<int> ClientProcess::wait(std::chrono::milliseconds timeout) {
  // waitpid has no deadline of its own.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!poll() && started() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Catches an end that fell within the last sleep, after the loop's final check.
  return poll();
}

std::string describeWaitStatus(const std::optional<int>& status) {
  if (!status)
    return "still running";
  if (WIFEXITED(*status))
    return "exit status " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status))
    return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "wait status " + std::to_string(*status);
}

}  // namespace demo
