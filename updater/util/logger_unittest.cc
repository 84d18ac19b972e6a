#include "updater/util/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/util/console.h"

namespace com::quorvex::updater::util {
namespace {

using test_support::namesIn;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// A clock that ticks one second per reading, from a fixed local time.
class FakeClock {
 public:
  LogDateTime operator()() {
    LogDateTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    t.minute = 4;
    t.second = 9 + ticks_ % 50;
    t.nanosecond = 120456789;
    ++ticks_;
    return t;
  }

 private:
  int ticks_ = 0;
};

// Captures what the logger reports on its output stream.
class Captured {
 public:
  Captured() : stream_(::open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(stream_);
    std::free(data_);
  }
  FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

void setModified(const std::string& path, int secondsAgo) {
  const auto when =
      std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo);
  std::filesystem::last_write_time(path, when);
}

TEST(LogDateTimeTest, FormatsStampsAndRollOverNames) {
  LogDateTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 5;
  t.hour = 7;
  t.minute = 4;
  t.second = 9;
  t.nanosecond = 120999999;
  EXPECT_EQ(t.logStamp(), "2024-03-05 07:04:09,120");
  EXPECT_EQ(t.rollOverFileName(), "log_2024-03-05 07-04-09.log");
  t.nanosecond = 5000000;
  EXPECT_EQ(t.logStamp(), "2024-03-05 07:04:09,005");

  const LogDateTime now = LogDateTime::localNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

TEST(LoggerTest, WithoutPathNothingIsWritten) {
  TempDir dir;
  Captured out;
  Logger logger(out.stream(), FakeClock());
  logger.log("STATE | CHECK | Checking update...");
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(LoggerTest, CreatesFoldersAndAppendsStampedLines) {
  TempDir dir;
  Captured out;
  Logger logger(out.stream(), FakeClock());
  const std::string path = dir.file("logs/deeper/updater.log");
  logger.setLogPath(path);
  logger.log("STATE | CLEAN | Cleaning..");
  logger.log("END | OK | Update installed");
  EXPECT_EQ(readFile(path),
            "2024-03-05 07:04:09,120: STATE | CLEAN | Cleaning..\n"
            "2024-03-05 07:04:10,120: END | OK | Update installed\n");
  EXPECT_EQ(out.text(), "");
}

TEST(LoggerTest, RelativePathIsTakenAgainstTheWorkingDirectory) {
  TempDir dir;
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Logger logger(stdout, FakeClock());
  logger.setLogPath("rel/u.log");
  logger.log("line");
  std::filesystem::current_path(saved);
  EXPECT_EQ(readFile(dir.file("rel/u.log")), "2024-03-05 07:04:09,120: line\n");
}

TEST(LoggerTest, FolderAsLogPathReportsEveryLine) {
  TempDir dir;
  Captured out;
  Logger logger(out.stream(), FakeClock());
  logger.setLogPath(dir.path());
  logger.log("one");
  logger.log("two");
  EXPECT_EQ(out.text(), "Failed to open log file " + dir.path() + "\n" +
                            "Failed to open log file " + dir.path() + "\n");
}

TEST(LoggerTest, WriteFailureIsReportedAndTheCallerGoesOn) {
  Captured out;
  Logger logger(out.stream(), FakeClock());
  logger.setLogPath("/dev/full");
  logger.log("lost");
  EXPECT_EQ(out.text(), "Failed to write log: No space left on device\n");
}

TEST(LoggerTest, RollsOverAtTenMebibytes) {
  TempDir dir;
  Captured out;
  FakeClock clock;
  Logger logger(out.stream(), clock);
  const std::string path = dir.file("updater.log");
  logger.setLogPath(path);
  const std::string line_prefix = "2024-03-05 07:04:09,120: ";
  const std::string message = "x";
  const size_t line_size = line_prefix.size() + message.size() + 1;

  // One byte short of the limit after the write: no roll-over.
  writeFile(path, std::string(Logger::kMaxLogFileSize - line_size - 1, '.'));
  logger.log(message);
  EXPECT_EQ(logger.logPath()->fullPath(), path);
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(Logger::kMaxLogFileSize - 1));

  // Exactly at the limit after the write: the next line goes to a new file beside it.
  writeFile(path, std::string(Logger::kMaxLogFileSize - line_size, '.'));
  logger.log(message);
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(Logger::kMaxLogFileSize));
  const std::string rolled = dir.file("log_2024-03-05 07-04-11.log");
  EXPECT_EQ(logger.logPath()->fullPath(), rolled);
  EXPECT_TRUE(std::filesystem::exists(rolled)) << "created at once";
  EXPECT_EQ(std::filesystem::file_size(rolled), 0u);
  logger.log("next");
  EXPECT_EQ(readFile(rolled), "2024-03-05 07:04:12,120: next\n");
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(Logger::kMaxLogFileSize));
  EXPECT_EQ(out.text(), "");
}

TEST(LoggerTest, KeepsTheFifteenNewestLogFiles) {
  TempDir dir;
  const std::string path = dir.file("updater.log");
  writeFile(path, "");
  setModified(path, 1000);  // The oldest of all.
  for (int i = 0; i < 15; ++i) {
    const std::string name = dir.file("log_old_" + std::to_string(100 + i) + ".log");
    writeFile(name, "");
    setModified(name, 500 - i);
  }
  // Neither counted nor touched: other names, a folder with a log name.
  writeFile(dir.file("notes.txt"), "");
  writeFile(dir.file("log_.txt"), "");
  writeFile(dir.file("xlog_1.log"), "");
  std::filesystem::create_directory(dir.file("log_folder.log"));
  for (const char* other : {"notes.txt", "log_.txt", "xlog_1.log", "log_folder.log"}) {
    setModified(dir.file(other), 5000);
  }

  Logger logger(stdout, FakeClock());
  logger.setLogPath(path);
  // 16 log files after the write, but the written one is now the newest: the oldest goes.
  logger.log("line");
  std::vector<std::string> names = namesIn(dir.path());
  EXPECT_EQ(names.size(), 4u + 15u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log_old_100.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "updater.log"), 1);

  // 15 log files: none goes.
  logger.log("again");
  EXPECT_EQ(namesIn(dir.path()), names);
}

TEST(ConsoleTest, EveryLineReachesTheReaderAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FILE* writer = ::fdopen(fds[1], "w");
  ASSERT_NE(writer, nullptr);
  ::setvbuf(writer, nullptr, _IOFBF, 1 << 16);  // Fully buffered, as stdout on a pipe.
  Console::printLine(writer, "STATE | DOWNLOADING | PROGRESS | 1024");
  char buffer[128] = {};
  const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));  // Blocks unless flushed.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "STATE | DOWNLOADING | PROGRESS | 1024\n");
  std::fclose(writer);
  ::close(fds[0]);
}

TEST(ConsoleTest, AVanishedReaderIsNoError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FILE* writer = ::fdopen(fds[1], "w");
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  Console::printLine(writer, "BEGIN | Updater start work");
  Console::printLine(writer, "END | OK | Update checked");
  EXPECT_FALSE(std::ferror(writer)) << "the error is cleared for the next line";
  ::signal(SIGPIPE, previous);
  std::fclose(writer);
}

}  // namespace
}  // namespace com::quorvex::updater::util
