/*
 * Exercises File on real files in a TempDir and compares what it returns with what lands on the
 * disk. Content goes through platform(): a test opens the file with a mode, reads or writes, and
 * closes it before reading the file back by path, since stdio may hold written bytes until then.
 * Creating, renaming and removing are called on objects that hold no stream. The later tests cover
 * which kinds of entry open for reading and how the digest is taken.
 */
#include "updater/native/util/files/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace com::quorvex::native::util::files {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(FileTest, CreateReportsTrueWhenTheFileWasCreated) {
  TempDir dir;
  File fresh(dir.file("new.txt"));
  EXPECT_TRUE(fresh.create());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("new.txt")));

  writeFile(dir.file("full.txt"), "old content");
  EXPECT_TRUE(File(dir.file("full.txt")).create());
  EXPECT_EQ(readFile(dir.file("full.txt")), "") << "create truncates an existing file";

  // create() makes no folders, so a missing parent is a failure and must stay missing.
  EXPECT_FALSE(File(dir.file("missing/x.txt")).create());
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(FileTest, CreateRecursiveMakesPrivateParentFolders) {
  TempDir dir;
  // With the umask cleared, the 0700 checked below comes from the code; a umask of 077 would hide
  // a wider mode.
  const mode_t saved = ::umask(0);
  EXPECT_TRUE(File(dir.file("a/b/c.txt")).createRecursive());
  ::umask(saved);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("a/b/c.txt")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  writeFile(dir.file("plain"), "");
  EXPECT_FALSE(File(dir.file("plain/under/x.txt")).createRecursive())
      << "a file where a folder should be";
}

TEST(FileTest, CreateIfMissingKeepsContent) {
  TempDir dir;
  writeFile(dir.file("log.txt"), "kept");
  EXPECT_TRUE(File(dir.file("log.txt")).createIfMissing());
  EXPECT_EQ(readFile(dir.file("log.txt")), "kept");
  EXPECT_TRUE(File(dir.file("other.txt")).createIfMissing());
  EXPECT_TRUE(std::filesystem::exists(dir.file("other.txt")));
}

TEST(FileTest, WritesAndReadsThroughItsPlatformHalf) {
  TempDir dir;
  std::string content;
  // The length is no multiple of the 1000 bytes read at a time below, and 1000 is no multiple of
  // 26. The blocks therefore start with "a", "m" and "y", so a lost or swapped block changes the
  // text.
  for (int i = 0; i < 2500; ++i) {
    content.push_back(static_cast<char>('a' + i % 26));
  }
  File out(dir.file("data.bin"));
  ASSERT_TRUE(out.open("wb"));
  EXPECT_TRUE(out.opened());
  EXPECT_TRUE(out.platform().write(bytesOf(content)));
  // Writing nothing is a success and adds nothing to the file.
  EXPECT_TRUE(out.platform().write(std::vector<uint8_t>()));
  EXPECT_TRUE(out.close());
  EXPECT_FALSE(out.opened());
  EXPECT_EQ(readFile(dir.file("data.bin")), content);

  File in(dir.file("data.bin"));
  ASSERT_TRUE(in.open("rb"));
  std::vector<uint8_t> buffer(1000);
  std::string read;
  std::vector<uint32_t> counts;
  // A count of 0 ends the loop. The last read fills only 500 of the 1000 bytes, so just the first
  // n may be appended.
  while (const uint32_t n = in.platform().read(buffer)) {
    counts.push_back(n);
    read.append(buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{1000, 1000, 500}));
  EXPECT_EQ(read, content);
  in.close();
}

TEST(FileTest, WriteModesReplaceOrAppend) {
  TempDir dir;
  writeFile(dir.file("f"), "a much longer old content");
  File file(dir.file("f"));
  // "w" empties the file on opening: without that, "new" would replace only the first 3 of the 25
  // old characters.
  ASSERT_TRUE(file.open("wt+"));
  ASSERT_TRUE(file.platform().write(std::string_view("new")));
  file.close();
  EXPECT_EQ(readFile(dir.file("f")), "new");
  // The same object can be opened again after close(), here to write behind the 3 bytes already
  // there.
  ASSERT_TRUE(file.open("a"));
  ASSERT_TRUE(file.platform().write(std::string_view("+more")));
  file.close();
  EXPECT_EQ(readFile(dir.file("f")), "new+more");
}

TEST(FileTest, UnopenedFileFailsHarmlessly) {
  TempDir dir;
  // The folder is missing, so open() fails and the calls below meet an object without a stream.
  File file(dir.file("missing/none.txt"));
  EXPECT_FALSE(file.open("rb"));
  EXPECT_FALSE(file.opened());
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(file.platform().read(buffer), 0u);
  EXPECT_FALSE(file.platform().write(bytesOf("lost")));
  EXPECT_FALSE(file.platform().sync());
  EXPECT_EQ(file.md5(), "");
  EXPECT_TRUE(file.close()) << "closing nothing is not an error";
  EXPECT_FALSE(file.open()) << "a file opens only with a mode";
}

// What is read lies where anyone may have put a FIFO or a device; opening a FIFO for reading
// would wait for a writer for ever.
TEST(FileTest, ReadingOpensOnlyRegularFiles) {
  TempDir dir;
  writeFile(dir.file("real.txt"), "real");
  std::filesystem::create_symlink(dir.file("real.txt"), dir.file("link.txt"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.file("fifo"), dir.file("fifo-link"));
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    std::string path;
    bool opens;
  };
  // A link counts as what it leads to, so the link to a text file opens and the link to a FIFO
  // does not. "/dev/zero" stands for a device, which could be read without end.
  const Case cases[] = {{dir.file("real.txt"), true}, {dir.file("link.txt"), true},
                        {dir.file("fifo"), false},    {dir.file("fifo-link"), false},
                        {dir.file("folder"), false},  {"/dev/zero", false}};
  for (const Case& c : cases) {
    // Three spellings of reading, which must all apply the same check.
    for (const char* mode : {"rb", "rt", "r"}) {
      SCOPED_TRACE(c.path + " " + mode);
      File file(c.path);
      EXPECT_EQ(file.open(mode), c.opens);
      EXPECT_EQ(file.opened(), c.opens);
      if (c.opens) {
        std::vector<uint8_t> buffer(16);
        // The file ends after 4 bytes, so the 16-byte buffer is filled only in part.
        ASSERT_EQ(file.platform().read(buffer), 4u) << "reads block again once opened";
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "real");
      }
      // Also true where opening was refused, as there is then nothing to close.
      EXPECT_TRUE(file.close());
    }
  }
}

TEST(FileTest, RenameReplacesTargetAndRemoveUnlinks) {
  TempDir dir;
  writeFile(dir.file("from"), "new");
  writeFile(dir.file("to"), "old");
  File from(dir.file("from"));
  EXPECT_TRUE(from.rename(Path(dir.file("to"))));
  EXPECT_EQ(readFile(dir.file("to")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.file("from")));
  // The object keeps its old path after a rename, so a second call looks for "from" again.
  EXPECT_FALSE(from.rename(Path(dir.file("to")))) << "the source is gone";

  File to(dir.file("to"));
  EXPECT_TRUE(to.remove());
  // The first call took the entry away, so unlink now finds nothing.
  EXPECT_FALSE(to.remove());
}

TEST(FileTest, Md5ReadsTheWholeFileFromTheStart) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string digest;
  };
  // The sizes lie around the block of 65536 bytes: nothing, part of a block, exactly one, and one
  // block plus a single byte, which needs a second read with data.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(65536, 'a'), "2d61aa54b58c2e94403fb092c3dbc027"},  // Exactly one block.
      {std::string(65537, 'a'), "b3c6fc238e908636e53aabd5ad830cf7"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("f"), c.content);
    File file(dir.file("f"));
    ASSERT_TRUE(file.open("rb"));
    std::vector<uint8_t> skip(10);
    // Moves the position to 10, or to the end of shorter content, so a digest taken from there
    // would be wrong for each non-empty case.
    file.platform().read(skip);  // The digest rewinds first.
    const std::string digest = file.md5();
    EXPECT_EQ(file.platform().read(skip), 0u) << "left at the end of the file";
    file.close();
    EXPECT_EQ(digest, c.digest) << c.content.size() << " bytes";
  }
}

}  // namespace
}  // namespace com::quorvex::native::util::files
