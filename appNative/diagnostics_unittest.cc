/*
 * Replaces standard output by a pipe and lets eight threads print long lines at once, then checks
 * that the received bytes split into whole lines.
 */
#include "appNative/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace uibridge {
namespace {

TEST(DiagnosticsTest, LinesFromManyThreadsArriveWholeThroughAPipe) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
  // Standard output is now the sole write end, so restoring it later gives the reader its end of
  // file.
  close(fds[1]);

  std::string received;
  // The reader must run alongside the writers: 1600 lines of 1014 bytes would fill the pipe and
  // block them.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
      received.append(buffer, static_cast<size_t>(n));
  });
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // Long lines, so that a line written in parts would be cut by the others.
      const std::string text = "Native: " + std::string(1000, static_cast<char>('a' + t)) + " %s%n";
      for (int i = 0; i < kLines; ++i)
        printLine(text);
    });
  }
  for (auto& writer : writers)
    writer.join();
  // This must come before joining the reader, whose loop ends when the write end closes.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  reader.join();
  close(fds[0]);

  size_t lines = 0;
  size_t start = 0;
  for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = received.substr(start, end - start);
    // 8 bytes of prefix, 1000 letters and 5 bytes of " %s%n" make 1013.
    ASSERT_EQ(1013u, line.size());
    const char c = line[8];
    EXPECT_EQ("Native: " + std::string(1000, c) + " %s%n", line);
    ++lines;
  }
  EXPECT_EQ(start, received.size());
  EXPECT_EQ(static_cast<size_t>(kThreads * kLines), lines);
}

}  // namespace
}  // namespace uibridge
