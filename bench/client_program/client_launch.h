#ifndef BENCH_CLIENT_PROGRAM_CLIENT_LAUNCH_H_
#define BENCH_CLIENT_PROGRAM_CLIENT_LAUNCH_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace client_bench {

// Starts |program| (the real wvn_client) with --channel_id=<channel_id> and an environment of
// its own under |out|: HOME out/home, TMPDIR out/tmp, the pasteboard in out/pasteboard, warnings
// and errors logged to out/client.log, no LD_LIBRARY_PATH. The process id, or -1.
pid_t startClient(const std::string& program,
                  const std::string& channel_id,
                  const std::filesystem::path& out);

// Its exit status, or -1 when it did not end within |timeout| (it is then killed).
int waitForExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace client_bench

#endif  // BENCH_CLIENT_PROGRAM_CLIENT_LAUNCH_H_
