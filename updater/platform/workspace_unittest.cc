#include "updater/platform/workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "updater/native/util/context_platform.h"
#include "updater/platform/process_probe.h"

namespace com::quorvex::native::platform {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

bool reapWithin(pid_t pid, std::chrono::milliseconds timeout) {
  return test_support::reapChild(pid, timeout);
}

std::string statusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      std::string word;
      value >> word;
      return word;
    }
  }
  return {};
}

// The descriptors of |pid| as "<number> -> <target>", sorted. Entries that vanish while being read
// are skipped.
std::vector<std::string> openDescriptors(pid_t pid) {
  std::vector<std::string> descriptors;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error)
      continue;
    descriptors.push_back(entry.path().filename().string() + " -> " + target.string());
  }
  std::sort(descriptors.begin(), descriptors.end());
  return descriptors;
}

// The application script reports its arguments, one per line after their count.
std::string writeReporter(const TempDir& dir) {
  const std::string script = dir.file("Trevalin");
  writeFile(
      script,
      "#!/bin/sh\n"
      "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$WVN_REPORT.tmp\"\n"
      "mv \"$WVN_REPORT.tmp\" \"$WVN_REPORT\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ::setenv("WVN_REPORT", dir.file("report").c_str(), 1);
  return script;
}

TEST(WorkspaceTest, ApplicationInheritsNothingOfTheUpdater) {
  // What the updater holds: SIGPIPE ignored, a blocked signal, an inheritable descriptor.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigset_t saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &blocked, &saved);
  const int inheritable = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(inheritable, 0);

  pid_t pid = -1;
  const bool launched = launchApplication("/bin/sleep", {"60"}, &pid);
  ::close(inheritable);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  ::signal(SIGPIPE, previous);
  ASSERT_TRUE(launched);
  ASSERT_GT(pid, 0);

  // posix_spawn returns once the program runs, but its loader may still hold a library or its
  // cache open for a moment: wait for the list to become the expected one, with a deadline.
  const std::vector<std::string> expected = {"0 -> /dev/null", "1 -> /dev/null",
                                             "2 -> /dev/null"};
  std::vector<std::string> descriptors;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    descriptors = openDescriptors(pid);
    if (descriptors == expected)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(descriptors, expected);
  // Signals 32 and 33 belong to glibc itself, whose posix_spawn leaves them ignored; the
  // application's own glibc takes them over. Every other signal has its default.
  const uint64_t ignored = std::stoull(statusField(pid, "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & ~uint64_t{0x180000000}, 0u) << std::hex << ignored;
  EXPECT_EQ(statusField(pid, "SigBlk"), "0000000000000000");
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), "/");
  EXPECT_EQ(::getsid(pid), pid) << "a session of its own";
  EXPECT_FALSE(reapWithin(pid, std::chrono::milliseconds(0)));
}

TEST(WorkspaceTest, PassesArgumentsUnchangedAndInOrder) {
  TempDir dir;
  const std::string app = writeReporter(dir);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{},
        std::vector<std::string>{"--channel", "with space", "\xc3\xa4 \xd0\x96", "", "$HOME"}}) {
    std::filesystem::remove(dir.file("report"));
    pid_t pid = -1;
    ASSERT_TRUE(launchApplication(app, args, &pid));
    ASSERT_TRUE(reapWithin(pid, std::chrono::seconds(30)));
    std::string expected = std::to_string(args.size()) + "\n";
    for (const std::string& arg : args) {
      expected += arg + "\n";
    }
    EXPECT_EQ(readFile(dir.file("report")), expected);
  }
}

TEST(WorkspaceTest, MissingApplicationIsReportedToTheCaller) {
  TempDir dir;
  pid_t pid = -1;
  EXPECT_FALSE(launchApplication(dir.file("Missing.app/Contents/MacOS/Trevalin"), {}, &pid));
  EXPECT_FALSE(launchApplication("", {}, &pid));
  EXPECT_EQ(pid, -1);
}

TEST(ContextPlatformTest, RunProcessStartsTheApplicationAndReturns) {
  using util::ContextPlatform;
  TempDir dir;
  const std::string app = writeReporter(dir);
  ContextPlatform::runProcess(std::nullopt, app, false, {"one", "two words"});
  // Our child: wait for it to end (it writes its report first) and reap it.
  int status = 0;
  ASSERT_GT(::waitpid(-1, &status, 0), 0);
  EXPECT_EQ(readFile(dir.file("report")), "2\none\ntwo words\n");

  // A missing application leaves no trace.
  ContextPlatform::runProcess(0, dir.file("missing"), true, {});
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "nothing was started";
  EXPECT_EQ(ContextPlatform::operatingSystem(), data::enums::OperatingSystem::MACOS);
  EXPECT_EQ(data::enums::lowerCaseName(ContextPlatform::operatingSystem()), "macos");
}

TEST(ProcessProbeTest, AliveOnlyWhileTheProcessExists) {
  EXPECT_TRUE(util::ContextPlatform::isProcessAlive(static_cast<int32_t>(::getpid())));
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(isProcessRunning(child)) << "ended and reaped";
  // Process-group ids: kill() would answer for the caller's own group.
  EXPECT_FALSE(isProcessRunning(0));
  EXPECT_FALSE(isProcessRunning(-1));
  EXPECT_FALSE(isProcessRunning(-static_cast<int32_t>(::getpgrp())));
}

}  // namespace
}  // namespace com::quorvex::native::platform
