/*
 * Exercises the file helpers on real files in a temporary folder, and on pipes where a descriptor
 * or stream without a length is needed. Written files are read back through a separate helper, so
 * a fault in the readers cannot hide one in the writers. Outputs often start as "stale" or
 * "untouched" to show whether a call replaced them or left them alone.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "base/test/scoped_temp_dir.h"

namespace base {
namespace {

// Uses a plain ifstream in binary mode instead of readFile, which is under test itself. A file
// that cannot be opened gives an empty string.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FileUtilTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
  void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
  std::filesystem::path file(const char* name) const { return temp_.path() / name; }

  test::ScopedTempDir temp_;
};

TEST_F(FileUtilTest, WriteFileCreatesAndTruncates) {
  const std::filesystem::path path = file("out.bin");
  // The explicit length keeps what follows the NUL: 9 characters, the NUL and 10 more make 20.
  const std::string long_text("long text\0with a NUL", 20);
  EXPECT_TRUE(writeFile(path, long_text));
  EXPECT_EQ(long_text, contentOf(path));
  EXPECT_TRUE(writeFile(path, ByteArray{1, 2}));
  EXPECT_EQ(std::string("\x01\x02"), contentOf(path));
  // A null pointer is accepted as long as the size is 0; with a size of 3 it is refused in the
  // next test.
  EXPECT_TRUE(writeFile(path, nullptr, 0));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(0u, std::filesystem::file_size(path));
  EXPECT_TRUE(writeFile(file("new_empty"), std::string_view()));
  EXPECT_TRUE(std::filesystem::exists(file("new_empty")));
}

TEST_F(FileUtilTest, WriteFileFailures) {
  EXPECT_FALSE(writeFile(file("missing") / "x", "data"));
  EXPECT_FALSE(writeFile(temp_.path(), "data"));  // a folder
  EXPECT_FALSE(writeFile(file("x"), nullptr, 3));
}

TEST_F(FileUtilTest, ReadFileWhole) {
  const std::filesystem::path path = file("in.bin");
  // The factor 7 is odd, so the pattern runs through all 256 byte values, NUL included, before it
  // repeats.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(writeFile(path, data));

  std::string text = "stale";
  EXPECT_TRUE(readFile(path, &text));
  EXPECT_EQ(data, text);
  ByteArray bytes;
  EXPECT_TRUE(readFile(path, &bytes));
  EXPECT_EQ(fromStdString(data), bytes);

  ASSERT_TRUE(writeFile(file("empty"), ""));
  text = "stale";
  EXPECT_TRUE(readFile(file("empty"), &text));
  EXPECT_EQ("", text);
}

TEST_F(FileUtilTest, ReadFileFailures) {
  std::string text = "untouched";
  EXPECT_FALSE(readFile(file("missing"), &text));
  EXPECT_EQ("untouched", text);
  EXPECT_FALSE(readFile(temp_.path(), &text));
  // The cast chooses an overload; a bare nullptr would fit both the ByteArray and the string
  // version.
  EXPECT_FALSE(readFile(file("missing"), static_cast<std::string*>(nullptr)));
}

TEST_F(FileUtilTest, ReadFileRange) {
  const std::filesystem::path path = file("ten");
  ASSERT_TRUE(writeFile(path, "0123456789"));
  struct Case {
    uint64_t offset;
    uint32_t size;
    bool result;
    std::string_view data;
  };
  const Case cases[] = {
      {0, 10, true, "0123456789"},
      {0, 4, true, "0123"},
      {3, 4, true, "3456"},
      {8, 100, true, "89"},
      {10, 1, true, ""},
      {20, 5, true, ""},
      {0, 0xFFFFFFFF, true, "0123456789"},  // a huge size allocates only what the file has
      {0xFFFFFFFFFFFFFFFF, 5, false, ""},
      {0, 0, false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(c.result, readFileRange(path.string(), &out, c.offset, c.size))
        << c.offset << " " << c.size;
    // The content is compared only after success, since a refused call may leave the old text in
    // place.
    if (c.result) {
      EXPECT_EQ(c.data, out) << c.offset << " " << c.size;
    }
  }
  std::string out;
  EXPECT_FALSE(readFileRange(path.string(), nullptr, 0, 5));
  EXPECT_FALSE(readFileRange("", &out, 0, 5));
  EXPECT_FALSE(readFileRange(file("missing").string(), &out, 0, 5));
  EXPECT_FALSE(readFileRange(temp_.path().string(), &out, 0, 5));
}

TEST_F(FileUtilTest, WriteFileDescriptor) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // The few bytes written here fit into the pipe's buffer, so writing before anyone reads does not
  // block.
  EXPECT_TRUE(writeFileDescriptor(fds[1], "hello"));
  const std::byte raw[] = {std::byte{0}, std::byte{0xFF}};
  EXPECT_TRUE(writeFileDescriptor(fds[1], std::span<const std::byte>(raw)));
  close(fds[1]);
  char buffer[16] = {};
  // 5 bytes of text and 2 raw bytes arrive as one run of 7, because a pipe keeps no message
  // borders.
  EXPECT_EQ(7, read(fds[0], buffer, sizeof(buffer)));
  EXPECT_EQ(std::string("hello\0\xFF", 7), std::string(buffer, 7));
  close(fds[0]);

  // A closed descriptor fails, unless there is nothing to write.
  EXPECT_FALSE(writeFileDescriptor(fds[1], "x"));
  EXPECT_TRUE(writeFileDescriptor(fds[1], ""));
  // The write loop is not entered for empty data, so even -1 passes.
  EXPECT_TRUE(writeFileDescriptor(-1, std::span<const std::byte>()));
}

TEST_F(FileUtilTest, WriteFileDescriptorWritesLargeBuffersWhole) {
  // Far more than one write call may take at once.
  const std::string data(1 << 20, 'q');
  const std::filesystem::path path = file("big");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(writeFileDescriptor(fd, data));
  close(fd);
  EXPECT_EQ(data, contentOf(path));
}

TEST_F(FileUtilTest, ReadStreamReadsFromTheStart) {
  const std::filesystem::path path = file("stream");
  // The length is above the 65536-byte read chunk, and the marks at both ends would show a lost
  // beginning or tail.
  std::string data(150000, 'x');
  data[0] = 'A';
  data.back() = 'Z';
  ASSERT_TRUE(writeFile(path, data));

  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  // Moves away from the start, so the test passes only if readStream seeks back.
  ASSERT_EQ(0, std::fseek(stream, 1000, SEEK_SET));
  std::string out = "stale";
  EXPECT_TRUE(readStream(stream, &out));
  EXPECT_EQ(data, out);
  // Again from the end, and without an output.
  EXPECT_TRUE(readStream(stream, nullptr));
  // The previous call left the stream at its end; this one needs the seek and the cleared
  // end-of-file flag to see the data again.
  EXPECT_TRUE(readStream(stream, &out));
  EXPECT_EQ(data, out);
  std::fclose(stream);

  EXPECT_FALSE(readStream(nullptr, &out));
}

TEST_F(FileUtilTest, ReadStreamFromAPipe) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_TRUE(writeFileDescriptor(fds[1], "through a pipe"));
  // The reader sees the end of the data only once the write end is closed; left open, the read
  // below would wait for more.
  close(fds[1]);
  FILE* stream = fdopen(fds[0], "rb");
  ASSERT_NE(nullptr, stream);
  std::string out;
  // With no seeking and no length to go by, this takes the path with the default first read.
  EXPECT_TRUE(readStream(stream, &out));
  EXPECT_EQ("through a pipe", out);
  // Closes fds[0] too, which the stream took over in fdopen.
  std::fclose(stream);
}

TEST_F(FileUtilTest, ReadStreamReportsAReadError) {
  // A stream opened for writing only cannot be read.
  FILE* stream = std::fopen(file("write_only").c_str(), "wb");
  ASSERT_NE(nullptr, stream);
  std::string out = "stale";
  EXPECT_FALSE(readStream(stream, &out));
  // The old text is cleared before reading starts, so an error does not leave it behind.
  EXPECT_EQ("", out);
  std::fclose(stream);
}

}  // namespace
}  // namespace base
