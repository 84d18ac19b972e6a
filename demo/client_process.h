#ifndef DEMO_CLIENT_PROCESS_H_
#define DEMO_CLIENT_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// The real wvn_client as a child process. It inherits this process's environment except for
// the variables named in |environment| (NAME=value replaces, NAME alone removes) and the dynamic
// loader's overrides, which are removed so that the program finds its library by its own run
// path. Its standard output and standard error go to |log_path|.
class ClientProcess {
 public:
  ClientProcess(std::string program,
                std::vector<std::string> arguments,
                const std::vector<std::string>& environment,
                const std::string& log_path);
  // Kills and reaps a client that still runs.
  ~ClientProcess();

  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // False with |error()| when the program could not be started.
  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Reaps the program if it has ended, without waiting: its wait status, also on later calls.
  std::optional<int> poll();
  // Waits up to |timeout| for the program to end: its wait status, or none when it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::string error_;
  std::optional<int> status_;
};

// "exit status N", "killed by signal N" or "still running".
std::string describeWaitStatus(const std::optional<int>& status);

}  // namespace demo

#endif  // DEMO_CLIENT_PROCESS_H_
