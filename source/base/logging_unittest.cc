/*
 * Runs the real logging library with chosen settings and compares what comes out, either captured
 * from standard error or read back from log files, with patterns that leave the time and thread
 * open. Logging settings, environment variables, errno and the file counter belong to the whole
 * process, so the fixtures reset settings and variables around each of their tests. The fixtures
 * build on one another: the first fixes the defaults, the next adds a temporary folder for log
 * files, the last makes that folder the system's temporary folder. A test that reads a log file
 * calls shutdownLogging first, so that the file is closed and complete. Checks that stop the
 * process run as death tests, in a child process.
 */
#include "base/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable.h"
#include "base/test/scoped_temp_dir.h"

namespace base {
namespace {

using test::ScopedEnvironmentVariable;
using test::ScopedTempDir;

constexpr char kVariable[] = "TREVALIN_WVN_LOGS";
constexpr char kLowerVariable[] = "trevalin_wvn_logs";

// The time of day, the thread handle, then what the test names.
const char kPrefix[] = R"(\d{2}:\d{2}:\d{2}\.\d{3,6} 0x[0-9a-f]+ )";

// Formats the handle as a pointer, which gives the same "0x..." form that |kPrefix| expects, so a
// test can look for its own thread in a line.
std::string threadHandle() {
  std::ostringstream text;
  text << reinterpret_cast<const void*>(pthread_self());
  return text.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and an empty text gives none, so
// the size is the number of records.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    result.push_back(line);
  return result;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Sorted because directory iteration has no defined order. Subfolders are listed but not entered,
// and a folder that does not exist throws.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Every test starts from the library's defaults with no level variable and puts the process
// environment and the logging state back at the end.
class LoggingTest : public testing::Test {
 protected:
  void SetUp() override { initLogging(settings(LOG_TO_STDERR, LOG_WARNING)); }
  // Closes any log file while members of derived fixtures, such as the temporary folder, still
  // exist, then goes back to standard error so that the next test does not inherit a file
  // destination.
  void TearDown() override {
    shutdownLogging();
    initLogging(settings(LOG_TO_STDERR, LOG_WARNING));
  }

  // The constructor may take a level from the environment, but |level| overwrites it. |log_dir|
  // stays empty, which means the default folder if a file is wanted.
  static LoggingSettings settings(LoggingDestination destination, LoggingSeverity level) {
    LoggingSettings result;
    result.destination = destination;
    result.min_log_level = level;
    return result;
  }

  // As members these take effect before SetUp builds its first settings and last until after
  // TearDown.
  ScopedEnvironmentVariable upper_{kVariable, std::nullopt};
  ScopedEnvironmentVariable lower_{kLowerVariable, std::nullopt};
};

// The local |settings| hides the fixture's helper of that name, so these are the constructor's own
// values.
TEST_F(LoggingTest, SettingsDefaults) {
  const LoggingSettings settings;
  EXPECT_EQ(LOG_TO_STDERR, settings.destination);
  EXPECT_EQ(LOG_WARNING, settings.min_log_level);
  EXPECT_TRUE(settings.log_dir.empty());
  EXPECT_EQ(2097152u, settings.max_log_file_size);
  EXPECT_EQ(14u, settings.max_log_age);
}

TEST_F(LoggingTest, LevelFromTheEnvironment) {
  struct Case {
    const char* value;
    LoggingSeverity level;
  };
  // Whole numbers outside 0..3 are clamped, so "9" gives 3 and "-4" gives 0. Text with anything
  // beside the number, even a space, leaves the default 1. So does "99999999999", which does not
  // fit a 32-bit int: it is ignored, not clamped to 3.
  const Case cases[] = {
      {"0", 0},  {"2", 2}, {"3", 3},  {"9", 3},  {"-4", 0},  {"+1", 1},
      {"2x", 1}, {"", 1},  {" 2", 1}, {"2 ", 1}, {"1.5", 1}, {"99999999999", 1},
  };
  for (const Case& c : cases) {
    ScopedEnvironmentVariable variable(kVariable, c.value);
    EXPECT_EQ(c.level, LoggingSettings().min_log_level) << "'" << c.value << "'";
  }
}

TEST_F(LoggingTest, LevelFromTheLowerCaseNameWhenTheUpperCaseOneIsUnset) {
  {
    ScopedEnvironmentVariable lower(kLowerVariable, "0");
    EXPECT_EQ(LOG_INFO, LoggingSettings().min_log_level);
    // Set while the lower-case variable still holds "0", so a result of 2 shows that the
    // upper-case name wins.
    ScopedEnvironmentVariable upper(kVariable, "2");
    EXPECT_EQ(LOG_ERROR, LoggingSettings().min_log_level);
  }
  EXPECT_EQ(LOG_WARNING, LoggingSettings().min_log_level);
}

TEST_F(LoggingTest, LineFormat) {
  testing::internal::CaptureStderr();
  // The temporary ends with this statement, and its destructor writes the line, so the output is
  // complete before the capture is read. Only "c.x" is left of the path.
  LogMessage("a\\b/c.x", 212, "onErrorOccurred", LOG_WARNING).stream() << "hello " << 42;
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      output, std::regex(std::string(kPrefix) + R"(W c\.x:212 onErrorOccurred\] hello 42\n)")))
      << output;
  // The pattern accepts any hexadecimal handle; this ties it to the calling thread.
  EXPECT_NE(std::string::npos, output.find(" " + threadHandle() + " W ")) << output;
}

TEST_F(LoggingTest, LevelLettersAndUnknownSeverities) {
  initLogging(settings(LOG_TO_STDERR, LOG_INFO));
  // Values outside 0..3 are written as "UNKNOWN". 7 lies above LOG_FATAL, yet the process must
  // survive it for the loop to reach -1. LOG_FATAL itself is left out because it would end the
  // test program.
  const std::pair<LoggingSeverity, const char*> cases[] = {
      {LOG_INFO, "I"}, {LOG_WARNING, "W"}, {LOG_ERROR, "E"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const auto& [severity, letter] : cases) {
    testing::internal::CaptureStderr();
    LogMessage("plainfile", 5, "fn", severity).stream() << "text";
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(
        output, std::regex(std::string(kPrefix) + letter + R"( plainfile:5 fn\] text\n)")))
        << output;
  }
}

TEST_F(LoggingTest, TheStreamPadsWithZeros) {
  testing::internal::CaptureStderr();
  // The record's stream has '0' as its fill character, so any caller that sets a width gets zeros:
  // width 4 turns 7 into "0007".
  LogMessage("f", 1, "g", LOG_WARNING).stream() << std::setw(4) << 7;
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(output.ends_with("g] 0007\n")) << output;
}

TEST_F(LoggingTest, ShouldCreateLogMessage) {
  struct Case {
    LoggingDestination destination;
    LoggingSeverity level;
    bool info, warning, error, fatal;
  };
  // A severity has to reach the minimum level and also have somewhere to go. LOG_NONE with level
  // INFO therefore drops warnings but keeps errors, which go to standard error anyway, while level
  // FATAL drops errors even with LOG_TO_STDERR.
  const Case cases[] = {
      {LOG_TO_STDERR, LOG_WARNING, false, true, true, true},
      {LOG_TO_STDERR, LOG_INFO, true, true, true, true},
      {LOG_TO_STDERR, LOG_FATAL, false, false, false, true},
      {LOG_NONE, LOG_INFO, false, false, true, true},
      {LOG_NONE, LOG_ERROR, false, false, true, true},
  };
  for (const Case& c : cases) {
    initLogging(settings(c.destination, c.level));
    EXPECT_EQ(c.info, shouldCreateLogMessage(LOG_INFO));
    EXPECT_EQ(c.warning, shouldCreateLogMessage(LOG_WARNING));
    EXPECT_EQ(c.error, shouldCreateLogMessage(LOG_ERROR));
    EXPECT_EQ(c.fatal, shouldCreateLogMessage(LOG_FATAL));
  }
}

TEST_F(LoggingTest, MacrosBuildNothingBelowTheMinimumLevel) {
  // Counts how often a streamed operand runs; it must still be 0 after the three skipped records,
  // which is why the first written one says "value 1".
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };

  initLogging(settings(LOG_TO_STDERR, LOG_ERROR));
  testing::internal::CaptureStderr();
  LOG(LS_INFO) << count();
  LOG(LS_WARNING) << count();
  PLOG(LS_WARNING) << count();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, evaluated);

  testing::internal::CaptureStderr();
  LOG(LS_ERROR) << "value " << count();
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, evaluated);
  // The function name is "TestBody" because googletest puts the body of a test in a method of that
  // name.
  EXPECT_TRUE(std::regex_match(
      output,
      std::regex(std::string(kPrefix) + R"(E logging_unittest\.cc:\d+ TestBody\] value 1\n)")))
      << output;
}

TEST_F(LoggingTest, RecordsCreatedDirectlyAreAlwaysWritten) {
  initLogging(settings(LOG_TO_STDERR, LOG_FATAL));
  testing::internal::CaptureStderr();
  // The minimum level is applied by the macros, not by LogMessage, so an INFO record made directly
  // appears even with the minimum at FATAL.
  LogMessage("f", 1, "g", LOG_INFO).stream() << "below the minimum";
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("I f:1 g] below the minimum\n"));
}

TEST_F(LoggingTest, DestinationNoneStillShowsErrors) {
  initLogging(settings(LOG_NONE, LOG_INFO));
  testing::internal::CaptureStderr();
  LogMessage("f", 1, "g", LOG_INFO).stream() << "info";
  LogMessage("f", 2, "g", LOG_WARNING).stream() << "warning";
  LogMessage("f", 3, "g", LOG_ERROR).stream() << "error";
  const std::vector<std::string> output = lines(testing::internal::GetCapturedStderr());
  // Only the ERROR record is forced to standard error; its line number, 3, tells it from the other
  // two.
  ASSERT_EQ(1u, output.size());
  EXPECT_TRUE(output[0].ends_with("E f:3 g] error"));
}

TEST_F(LoggingTest, ErrnoIsUnchangedByLogging) {
  initLogging(settings(LOG_TO_STDERR, LOG_INFO));
  testing::internal::CaptureStderr();
  // Set after the capture has started, since starting it makes system calls that may change errno.
  errno = EACCES;
  int errno_while_streaming = -1;
  // The assignment runs while the record exists, when errno has been cleared to 0; the record's
  // end puts EACCES back. The starting value -1 tells a cleared errno from an operand that never
  // ran.
  LOG(LS_INFO) << "x" << (errno_while_streaming = errno);
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(0, errno_while_streaming);
  PLOG(LS_WARNING) << "y";
  EXPECT_EQ(EACCES, errno);
  testing::internal::GetCapturedStderr();
}

TEST_F(LoggingTest, PlogAppendsTheSystemErrorText) {
  testing::internal::CaptureStderr();
  // PLOG reads errno when its statement runs, so nothing may come between this line and the macro.
  // The second record is handed EACCES explicitly and does not depend on errno.
  errno = ENOENT;
  PLOG(LS_WARNING) << "Unable to open";
  ErrorLogMessage("f", 9, "g", LOG_ERROR, SystemError(EACCES)).stream() << "direct";
  const std::vector<std::string> output = lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(2u, output.size());
  EXPECT_TRUE(output[0].ends_with("] Unable to open: No such file or directory")) << output[0];
  EXPECT_TRUE(output[1].ends_with("E f:9 g] direct: Permission denied")) << output[1];
}

TEST_F(LoggingTest, Utf16TextIsWrittenAsUtf8) {
  std::ostringstream text;
  // A typed variable, because a bare nullptr would select the standard library's own overload for
  // std::nullptr_t.
  const char16_t* null_text = nullptr;
  text << u"caf\u00E9 " << std::u16string(u"\U0001F600") << " " << std::u16string_view(u"x") << " "
       << null_text;
  // U+00E9 becomes the two bytes C3 A9. U+1F600, a surrogate pair in UTF-16, becomes the four
  // bytes F0 9F 98 80 and not two separate characters.
  EXPECT_EQ("caf\xC3\xA9 \xF0\x9F\x98\x80 x nullptr", text.str());
  // A lone surrogate cannot be converted and writes nothing.
  std::ostringstream invalid;
  // The "|" shows that the stream stays usable after the failed conversion.
  invalid << std::u16string(1, static_cast<char16_t>(0xD800)) << "|";
  EXPECT_EQ("|", invalid.str());
}

TEST_F(LoggingTest, ExecutablePathAndPrefix) {
  const std::filesystem::path path = execFilePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  // The test program has to carry this name: renaming it breaks this test and the file name
  // pattern in FileNameAndContents.
  EXPECT_EQ("wvn_base_unittests", path.filename());
  EXPECT_EQ("wvn_base_unittests", logFilePrefix());
}

TEST_F(LoggingTest, HeaderRecordsAtInfo) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(initLogging(settings(LOG_TO_STDERR, LOG_INFO)));
  shutdownLogging();
  const std::vector<std::string> output = lines(testing::internal::GetCapturedStderr());
  std::vector<std::string> messages;
  // Cuts each line after the first "] ", because the prefix holds a time and a thread that change
  // from run to run.
  for (const std::string& line : output)
    messages.push_back(line.substr(line.find("] ") + 2));
  // The order counts, as the vectors are compared element by element. The list describes a run
  // without a debugger, in a release build, on a little-endian machine.
  const std::vector<std::string> expected = {
      "Executable file: \"" + execFilePath().string() + "\"",
      "Logging level: 0",
      "Debugger present: No",
      "Debug build: No",
      "Little endian: Yes",
      "Logging started",
      "Logging finished",
  };
  EXPECT_EQ(expected, messages);
}

TEST_F(LoggingTest, DefaultsWriteNoHeader) {
  testing::internal::CaptureStderr();
  // The header and the closing record are INFO, below the default minimum of WARNING, so a program
  // with default settings prints nothing at start and end.
  EXPECT_TRUE(initLogging(LoggingSettings()));
  shutdownLogging();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

class LoggingFileTest : public LoggingTest {
 protected:
  // The base class goes first so that logging is in its default state. If the folder is not valid,
  // the assertion keeps the test body from running.
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_TRUE(temp_.isValid());
  }

  // Level INFO lets the header records into the file, which the line counts rely on. An empty
  // |folder| selects the default folder.
  LoggingSettings fileSettings(const std::filesystem::path& folder) {
    LoggingSettings result = settings(LOG_TO_FILE, LOG_INFO);
    result.log_dir = folder;
    return result;
  }

  ScopedTempDir temp_;
};

TEST_F(LoggingFileTest, FileNameAndContents) {
  // Neither "new" nor "logs" exists yet, so initLogging has to create both levels.
  const std::filesystem::path folder = temp_.path() / "new" / "logs";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(initLogging(fileSettings(folder)));
  LOG(LS_INFO) << "to the file";
  shutdownLogging();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  const std::vector<std::filesystem::path> files = filesIn(folder);
  ASSERT_EQ(1u, files.size());
  const std::string name = files[0].filename();
  // The last number before the extension is the process-wide counter. Expecting 0 holds only while
  // no earlier test in the same process has moved it on.
  EXPECT_TRUE(
      std::regex_match(name, std::regex(R"(wvn_base_unittests-\d{8}-\d{6}\.\d{3,6}\.0\.log)")))
      << name;

  const std::vector<std::string> content = lines(readWholeFile(files[0]));
  // Seven header records at indexes 0 to 6, those of HeaderRecordsAtInfo up to "Logging started"
  // plus the file's own path, then the test's record at 7 and the closing one at 8.
  ASSERT_EQ(9u, content.size());
  EXPECT_TRUE(content[1].ends_with("] Logging file: \"" + files[0].string() + "\"")) << content[1];
  EXPECT_TRUE(content[7].ends_with("] to the file")) << content[7];
  EXPECT_TRUE(content[8].ends_with("] Logging finished")) << content[8];
}

TEST_F(LoggingFileTest, BothDestinations) {
  LoggingSettings both = fileSettings(temp_.path());
  both.destination = LOG_TO_FILE | LOG_TO_STDERR;
  // Keeps the INFO header and closing records out of both outputs, so the file must equal the
  // captured text byte for byte.
  both.min_log_level = LOG_WARNING;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(initLogging(both));
  LOG(LS_WARNING) << "twice";
  const std::string err = testing::internal::GetCapturedStderr();
  shutdownLogging();
  EXPECT_TRUE(err.ends_with("] twice\n")) << err;
  const std::vector<std::filesystem::path> files = filesIn(temp_.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(err, readWholeFile(files[0]));
}

TEST_F(LoggingFileTest, RotatesAtTheSizeLimit) {
  LoggingSettings small = fileSettings(temp_.path());
  // Without this the header records would go into the file too and use up the 100 bytes before the
  // test writes anything.
  small.min_log_level = LOG_WARNING;
  small.max_log_file_size = 100;
  ASSERT_TRUE(initLogging(small));
  LOG(LS_WARNING) << std::string(60, 'a');  // one line already passes 100 bytes
  // The line that crosses the limit stays whole in its file; the size matters only when the next
  // record arrives, and that one opens the second file.
  EXPECT_EQ(1u, filesIn(temp_.path()).size());
  LOG(LS_WARNING) << "second";
  shutdownLogging();

  const std::vector<std::filesystem::path> files = filesIn(temp_.path());
  ASSERT_EQ(2u, files.size());
  std::string first = readWholeFile(files[0]);
  std::string second = readWholeFile(files[1]);
  // Name order need not be age order: with equal times, counter 10 sorts before 9 as text. The
  // content decides which file is which.
  if (first.find("second") != std::string::npos)
    std::swap(first, second);
  EXPECT_NE(std::string::npos, first.find(std::string(60, 'a')));
  EXPECT_TRUE(second.ends_with("] second\n")) << second;
  // The new file's counter is one higher. The counter is process-wide, so earlier tests in the
  // same process may have moved it on.
  std::vector<int> counters;
  for (const auto& file : files) {
    const std::string name = file.filename();
    // Drops the four characters of ".log"; what follows the last remaining dot is the counter, so
    // a name ending in ".789.5.log" gives 5.
    const std::string stem = name.substr(0, name.size() - 4);
    counters.push_back(std::stoi(stem.substr(stem.rfind('.') + 1)));
  }
  std::sort(counters.begin(), counters.end());
  EXPECT_EQ(counters[0] + 1, counters[1]);
}

TEST_F(LoggingFileTest, OldFilesAreDeletedWhenAFileIsOpened) {
  // Moves the access and modification times back by whole days of 86400 seconds. A failed
  // assertion leaves only the lambda, not the test.
  const auto setAge = [](const std::filesystem::path& path, int days) {
    const time_t when = time(nullptr) - days * 24 * 60 * 60;
    const utimbuf times = {when, when};
    ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
  };
  const std::filesystem::path old_file = temp_.path() / "old.txt";
  const std::filesystem::path recent_file = temp_.path() / "recent.log";
  const std::filesystem::path old_folder = temp_.path() / "old_folder";
  std::ofstream(old_file) << "x";
  std::ofstream(recent_file) << "x";
  std::filesystem::create_directory(old_folder);
  // Ages are set after the files are written, because writing would renew them. With the limit of
  // 14 days, 15 is too old and 13 is not; the folder is as old as the deleted file, which shows
  // that folders are spared. The name "old.txt" shows that the extension does not matter.
  setAge(old_file, 15);
  setAge(recent_file, 13);
  setAge(old_folder, 15);

  ASSERT_TRUE(initLogging(fileSettings(temp_.path())));
  shutdownLogging();
  EXPECT_FALSE(std::filesystem::exists(old_file));
  EXPECT_TRUE(std::filesystem::exists(recent_file));
  EXPECT_TRUE(std::filesystem::is_directory(old_folder));
}

TEST_F(LoggingFileTest, AFolderThatCannotBeMadeFailsButStderrStillWorks) {
  // A plain file used as a parent makes creating "logs" fail for every user, root included, which
  // removed permissions would not.
  const std::filesystem::path blocker = temp_.path() / "file";
  std::ofstream(blocker) << "x";
  LoggingSettings bad = fileSettings(blocker / "logs");
  bad.destination = LOG_TO_FILE | LOG_TO_STDERR;
  testing::internal::CaptureStderr();
  // The settings take effect although the result is false, so the record below still reaches
  // standard error.
  EXPECT_FALSE(initLogging(bad));
  LOG(LS_WARNING) << "still here";
  EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("] still here\n"));
}

TEST_F(LoggingFileTest, RecordsAfterShutdownOpenANewFile) {
  ASSERT_TRUE(initLogging(fileSettings(temp_.path())));
  shutdownLogging();
  // Shutdown closed the file but kept the settings, so this record passes the level check and
  // opens a second file. The next shutdown closes that one before it is read.
  LOG(LS_INFO) << "late";
  shutdownLogging();
  const std::vector<std::filesystem::path> files = filesIn(temp_.path());
  ASSERT_EQ(2u, files.size());
  bool found = false;
  for (const auto& file : files)
    found = found || readWholeFile(file).find("] late\n") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(LoggingFileTest, LinesFromManyThreadsStayWhole) {
  ASSERT_TRUE(initLogging(fileSettings(temp_.path())));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        LOG(LS_INFO) << "thread " << t << " line " << i << " " << std::string(40, 'x');
    });
  }
  // All threads must finish before the shutdown; a record arriving after it would open another
  // file and break the count of one.
  for (std::thread& thread : threads)
    thread.join();
  shutdownLogging();

  const std::vector<std::filesystem::path> files = filesIn(temp_.path());
  // 1600 lines of fewer than 200 bytes stay under 320000 bytes, far from the default limit of
  // 2097152, so no second file is started.
  ASSERT_EQ(1u, files.size());
  int count = 0;
  // Inside a lambda __func__ is "operator()". One digit is enough for the thread number, which
  // runs from 0 to 7. Text from two records mixed in one line would not match.
  const std::regex line(std::string(kPrefix) +
                        R"(I logging_unittest\.cc:\d+ operator\(\)\] thread \d line \d+ x{40})");
  for (const std::string& text : lines(readWholeFile(files[0]))) {
    // Skips the header and closing records, leaving 8 threads times 200 lines.
    if (text.find("] thread ") == std::string::npos)
      continue;
    ++count;
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
  EXPECT_EQ(1600, count);
}

// The default folder lies in the shared temporary folder; TMPDIR points it at a test folder.
class LoggingDefaultFolderTest : public LoggingFileTest {
 protected:
  void SetUp() override {
    LoggingFileTest::SetUp();
    tmpdir_.emplace("TMPDIR", temp_.path().string());
  }
  std::filesystem::path folder() const { return temp_.path() / "Ostrel-Trevalin"; }

  // Optional because its value needs |temp_|, which the base SetUp checks first. Members of a
  // derived class are destroyed before those of its base, so TMPDIR is put back before |temp_|
  // goes away.
  std::optional<ScopedEnvironmentVariable> tmpdir_;
};

TEST_F(LoggingDefaultFolderTest, IsCreatedPrivate) {
  ASSERT_TRUE(initLogging(fileSettings({})));
  LOG(LS_INFO) << "private";
  shutdownLogging();
  struct stat info = {};
  // lstat does not follow links, so a symbolic link to a folder would fail the check below.
  ASSERT_EQ(0, lstat(folder().c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  ASSERT_EQ(1u, filesIn(folder()).size());
}

TEST_F(LoggingDefaultFolderTest, AnExistingFolderOfOursIsMadePrivate) {
  ASSERT_EQ(0, mkdir(folder().c_str(), 0755));
  // mkdir reduces the mode by the process's umask, while chmod sets exactly 0755, so the folder
  // surely starts out readable by others.
  ASSERT_EQ(0, chmod(folder().c_str(), 0755));
  ASSERT_TRUE(initLogging(fileSettings({})));
  shutdownLogging();
  struct stat info = {};
  ASSERT_EQ(0, lstat(folder().c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
}

TEST_F(LoggingDefaultFolderTest, ASymbolicLinkIsRefused) {
  const std::filesystem::path elsewhere = temp_.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const std::filesystem::path victim = elsewhere / "precious";
  std::ofstream(victim) << "data";
  // Thirty days is past the default limit of 14, so the clean-up would delete this file if it
  // followed the link.
  const time_t old = time(nullptr) - 30 * 24 * 60 * 60;
  const utimbuf times = {old, old};
  ASSERT_EQ(0, utime(victim.c_str(), &times));
  std::filesystem::create_directory_symlink(elsewhere, folder());

  EXPECT_FALSE(initLogging(fileSettings({})));
  LOG(LS_INFO) << "nowhere";
  shutdownLogging();
  EXPECT_TRUE(std::filesystem::exists(victim));
  // The file is still the only entry, so neither initLogging nor the record after it wrote a log
  // through the link.
  EXPECT_EQ(std::vector<std::filesystem::path>{victim}, filesIn(elsewhere));
}

TEST_F(LoggingDefaultFolderTest, AFolderOfAnotherUserIsRefused) {
  // Only a privileged process can give a folder away, so other users skip the test. Root could
  // write into the folder, and its mode invites everyone, so the refusal rests on the owner.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  ASSERT_EQ(0, mkdir(folder().c_str(), 0777));
  ASSERT_EQ(0, chown(folder().c_str(), 65534, 65534));
  EXPECT_FALSE(initLogging(fileSettings({})));
  EXPECT_TRUE(filesIn(folder()).empty());
}

TEST_F(LoggingDefaultFolderTest, APlainFileInItsPlaceIsRefused) {
  std::ofstream(folder()) << "not a folder";
  EXPECT_FALSE(initLogging(fileSettings({})));
}

TEST(LoggingCheckTest, MakeCheckOpString) {
  // Takes over the heap string that makeCheckOpString returns, copies the text out and frees it.
  const auto text = [](std::string* result) {
    std::unique_ptr<std::string> owned(result);
    return *owned;
  };
  EXPECT_EQ("a == b (1 vs. 2)", text(makeCheckOpString(1, 2, "a == b")));
  // ~0ul is 18446744073709551615 where unsigned long has 64 bits; the mixed overload prints it
  // unchanged beside the smaller type.
  EXPECT_EQ("x < y (18446744073709551615 vs. 3)", text(makeCheckOpString(~0ul, 3u, "x < y")));
  EXPECT_EQ("s != t (abc vs. abc)",
            text(makeCheckOpString(std::string("abc"), std::string("abc"), "s != t")));
  EXPECT_EQ("p == q (nullptr vs. nullptr)", text(makeCheckOpString(nullptr, nullptr, "p == q")));
  // Both byte types are printed as numbers, 200 and -3, not as characters.
  EXPECT_EQ("c == d (200 vs. -3)", text(makeCheckOpString(static_cast<unsigned char>(200),
                                                          static_cast<signed char>(-3), "c == d")));
  // A scoped enumeration has no stream operator, so its underlying value 4 is printed.
  enum class Color { kRed = 4 };
  EXPECT_EQ("e == f (4 vs. 5)", text(makeCheckOpString(Color::kRed, 5, "e == f")));
}

TEST(LoggingCheckTest, PassingChecksEvaluateOperandsOnce) {
  int calls = 0;
  // Returns 1 to 7 in turn, one for each check below, and every comparison fits its number: 4 < 5,
  // 5 <= 5, 6 > 5. The call streamed after the first CHECK must not run, or all later numbers
  // would shift and the total would be 8.
  auto next = [&] { return ++calls; };
  CHECK(next() == 1) << "never evaluated: " << next();
  CHECK_EQ(next(), 2);
  CHECK_NE(next(), 0);
  CHECK_LT(next(), 5);
  CHECK_LE(next(), 5);
  CHECK_GT(next(), 5);
  CHECK_GE(next(), 7);
  EXPECT_EQ(7, calls);
  // Mixed signedness compares values, not converted bit patterns.
  CHECK_LT(-1, 1u);
  // The built-in != would convert -1 to the same bits as ~0u and find them equal, so this passes
  // only because values are compared.
  CHECK_NE(-1, ~0u);
  DCHECK(true);
  DCHECK_EQ(1, 1);
}

TEST(LoggingCheckDeathTest, FailedChecksStopWithTheirText) {
  const int one = 1;
  const std::string name = "abc";
  const int* null_ptr = nullptr;
  EXPECT_DEATH(CHECK(one == 2) << "boom",
               "F logging_unittest\\.cc:[0-9]+ TestBody\\] Check failed: one == 2\\. boom");
  // The newline right after ". " shows that nothing is added when the caller streams no text.
  EXPECT_DEATH(CHECK(null_ptr), "Check failed: null_ptr\\. \n");
  // The comparison checks put no separator after the closing bracket, so the caller's text brings
  // its own space.
  EXPECT_DEATH(CHECK_EQ(one, 2) << " why", "Check failed: one == 2 \\(1 vs\\. 2\\) why");
  EXPECT_DEATH(CHECK_NE(one, 1), "Check failed: one != 1 \\(1 vs\\. 1\\)");
  EXPECT_DEATH(CHECK_LT(2u, 1u), "Check failed: 2u < 1u \\(2 vs\\. 1\\)");
  // Converted to unsigned, -1 would be the largest value and the check would pass; stopping here
  // shows the comparison by value, and the message keeps the sign.
  EXPECT_DEATH(CHECK_GE(-1, 0u), "Check failed: -1 >= 0u \\(-1 vs\\. 0\\)");
  EXPECT_DEATH(CHECK_EQ(name, std::string("abd")),
               "Check failed: name == std::string\\(\"abd\"\\) \\(abc vs\\. abd\\)");
  EXPECT_DEATH(NOTREACHED() << "here", "NOTREACHED hit\\. here");
  EXPECT_DEATH(LogMessage("f", 1, "g", LOG_FATAL).stream() << "fatal", "F f:1 g\\] fatal");
}

#if WVN_DCHECK_IS_ON
// Built only without NDEBUG: with it the DCHECK statements evaluate nothing and the child process
// would not die.
TEST(LoggingCheckDeathTest, DchecksAreChecksInThisBuild) {
  EXPECT_DEATH(DCHECK(1 + 1 == 3), "Check failed: 1 \\+ 1 == 3\\. ");
  EXPECT_DEATH(DCHECK_GT(1, 2), "Check failed: 1 > 2 \\(1 vs\\. 2\\)");
}
#endif

TEST(LoggingCheckDeathTest, FatalReachesStderrWhateverTheDestination) {
  LoggingSettings none;
  none.destination = LOG_NONE;
  EXPECT_DEATH(
      {
        initLogging(none);
        CHECK(false) << "silent destination";
      },
      "Check failed: false\\. silent destination");
}

}  // namespace
}  // namespace base
