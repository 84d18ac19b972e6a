/*
 * Exercises FileDepacketizer on real files in temporary folders: when the written file is kept or
 * deleted, which packets are refused, and what happens to an existing target with and without
 * overwrite. Where a transfer is played, packets from packetOf() are fed in order and the object
 * is then destroyed, because unfinished output is deleted in the destructor. The results are read
 * back from disk, and entriesIn() shows whether a temporary was left beside the target.
 */
#include "common/file_depacketizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

// The file size is read only from a non-empty packet with FIRST_PACKET, so later packets can leave
// it at 0.
proto::FilePacket packetOf(uint32_t flags, const std::string& data, uint64_t file_size = 0) {
  proto::FilePacket packet;
  packet.set_flags(flags);
  packet.set_data(data);
  packet.set_file_size(file_size);
  return packet;
}

constexpr uint32_t kFirst = proto::FilePacket::FIRST_PACKET;
constexpr uint32_t kLast = proto::FilePacket::LAST_PACKET;

// The entries of |folder| itself.
size_t entriesIn(const std::string& folder) {
  return test_support::namesIn(folder).size();
}

TEST(FileDepacketizerTest, UnfinishedFileIsDeletedFinishedOneKept) {
  test_support::TempDir dir;
  {
    auto depacketizer = FileDepacketizer::create(dir.file("partial"), false);
    ASSERT_TRUE(depacketizer);
    // Nine bytes are announced but only six arrive and no LAST_PACKET follows, so the file is
    // still open when the scope ends and the destructor deletes it.
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "aaa", 9)));
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(0, "bbb")));
    // Without overwrite the packets go straight to the target name, so the partial file is visible
    // during the transfer.
    EXPECT_TRUE(std::filesystem::exists(dir.file("partial")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("partial")));

  // The empty LAST_PACKET that ends a cancelled file is taken, and the file goes with the object.
  {
    auto depacketizer = FileDepacketizer::create(dir.file("cancelled"), false);
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "aaa", 9)));
    EXPECT_TRUE(depacketizer->writeNextPacket(packetOf(kLast, "")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("cancelled")));

  {
    auto depacketizer = FileDepacketizer::create(dir.file("done"), false);
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "aaa", 6)));
    // With 3 of 6 bytes left, this packet lands at offset 6 - 3 = 3. It also closes the file,
    // which leaves the destructor nothing to delete.
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kLast, "bbb")));
  }
  EXPECT_EQ(test_support::readFile(dir.file("done")), "aaabbb");

  {
    auto depacketizer = FileDepacketizer::create(dir.file("empty"), false);
    // Both flags on an empty packet mean a complete file of zero length; with LAST_PACKET alone
    // the same packet would count as a cancel.
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst | kLast, "")));
  }
  EXPECT_EQ(test_support::readFile(dir.file("empty")), "");
}

TEST(FileDepacketizerTest, RefusesBadPackets) {
  test_support::TempDir dir;
  struct Case {
    proto::FilePacket packet;
    const char* log;
  };
  // Each packet is the first that a new depacketizer sees. In the last case no size has been
  // announced, so 0 bytes are left and 4 are too many.
  const Case cases[] = {
      {packetOf(0, ""), "Wrong packet size"},
      {packetOf(kFirst, ""), "Wrong packet size"},
      // More data than the first packet announced would be written outside the file.
      {packetOf(kFirst, "abcd", 3), "Unable to write file"},
      {packetOf(0, "abcd"), "Unable to write file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.log);
    auto depacketizer = FileDepacketizer::create(dir.file("out"), false);
    ASSERT_TRUE(depacketizer);
    test_support::StderrRecorder log;
    EXPECT_FALSE(depacketizer->writeNextPacket(test.packet));
    EXPECT_EQ(log.count(test.log), 1u);
    // Deletes the file that create() had already made. The next case needs this as well, since it
    // creates the same name without overwrite.
    depacketizer.reset();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  }
}

TEST(FileDepacketizerTest, WithoutOverwriteNothingExistingIsTouched) {
  test_support::TempDir dir;
  test_support::writeFile(dir.file("file"), "original");
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  // O_EXCL refuses a name that exists and does not follow a link there, so the dangling link fails
  // too and its target is not created. The third path fails because its parent folder does not
  // exist.
  EXPECT_FALSE(FileDepacketizer::create(dir.file("file"), false));
  EXPECT_FALSE(FileDepacketizer::create(dir.file("dangling"), false));
  EXPECT_FALSE(FileDepacketizer::create(dir.file("missing/file"), false));
  EXPECT_EQ(test_support::readFile(dir.file("file")), "original");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

TEST(FileDepacketizerTest, OverwriteReplacesTheTargetOnlyWhenComplete) {
  test_support::TempDir dir;
  test_support::writeFile(dir.file("file"), "original");

  // Abandoned part-way (cancel, write error, lost host): the original survives, no leftovers.
  {
    auto depacketizer = FileDepacketizer::create(dir.file("file"), true);
    ASSERT_TRUE(depacketizer);
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "new", 6)));
    // The bytes received so far are in the hidden temporary, so the target still has its old
    // content.
    EXPECT_EQ(test_support::readFile(dir.file("file")), "original");
    EXPECT_TRUE(depacketizer->writeNextPacket(packetOf(kLast, "")));
  }
  EXPECT_EQ(test_support::readFile(dir.file("file")), "original");
  // The one entry is the target itself; the temporary went with the object.
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  {
    auto depacketizer = FileDepacketizer::create(dir.file("file"), true);
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "new", 6)));
    // LAST_PACKET completes the file, not the byte count: 3 + 2 of the 6 announced bytes have
    // arrived and the rename still takes place.
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kLast, "er")));
  }
  // Fewer bytes than announced: the file ends where the data ends.
  EXPECT_EQ(test_support::readFile(dir.file("file")), "newer");
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileDepacketizerTest, OverwriteReplacesALinkAndRefusesSpecialFiles) {
  test_support::TempDir outside;
  test_support::writeFile(outside.file("victim"), "outside");
  test_support::TempDir dir;
  std::filesystem::create_symlink(outside.file("victim"), dir.file("link"));
  {
    auto depacketizer = FileDepacketizer::create(dir.file("link"), true);
    ASSERT_TRUE(depacketizer);
    // Completion renames the temporary over the link. rename() replaces the link itself and does
    // not follow it, so the file in the other folder keeps its content.
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst | kLast, "inside", 6)));
  }
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(test_support::readFile(dir.file("link")), "inside");
  EXPECT_EQ(test_support::readFile(outside.file("victim")), "outside");

  // Opening a FIFO for writing blocks until it has a reader, and this one has none. With overwrite
  // the type check refuses it before any open; without it, O_EXCL fails on the existing name. The
  // folder is refused by the same type check.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(FileDepacketizer::create(dir.file("fifo"), true));
  EXPECT_FALSE(FileDepacketizer::create(dir.file("fifo"), false));
  EXPECT_FALSE(FileDepacketizer::create(dir.file("folder"), true));
}

TEST(FileDepacketizerTest, ReplacementKeepsTheRightsOfTheFileItReplaces) {
  // The umask can be read only by setting it, so it is set to 0 here and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The rights open() gives a new file asked for with 0666: a mask of 022 leaves 0644.
  const mode_t fresh = 0666 & ~mask;
  test_support::TempDir outside;
  test_support::writeFile(outside.file("victim"), "outside");
  // The execute bits in 0750 cannot occur in fresh, so rights copied from the link's target would
  // be noticed.
  ASSERT_EQ(::chmod(outside.file("victim").c_str(), 0750), 0);

  // What stands at the path before the overwrite.
  enum class Target { kFile, kLink, kNothing };
  struct Case {
    const char* name;
    Target target;
    mode_t mode;  // Of the file replaced.
    mode_t expected;
  };
  // A read-only 0400 file can be replaced because rename() needs write access to the folder, not
  // to the file. The set-id case is masked: 04755 & 0777 = 0755.
  const Case cases[] = {
      {"0644", Target::kFile, 0644, 0644},
      {"0755", Target::kFile, 0755, 0755},
      {"0400", Target::kFile, 0400, 0400},
      {"set-id bits dropped", Target::kFile, 04755, 0755},
      // A link's own bits read 0777; neither they nor its target's count.
      {"link", Target::kLink, 0, fresh},
      {"nothing", Target::kNothing, 0, fresh},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test_support::TempDir dir;
    const std::string path = dir.file("file");
    if (test.target == Target::kFile) {
      test_support::writeFile(path, "original");
      ASSERT_EQ(::chmod(path.c_str(), test.mode), 0);
    }
    if (test.target == Target::kLink)
      std::filesystem::create_symlink(outside.file("victim"), path);
    {
      auto depacketizer = FileDepacketizer::create(path, true);
      ASSERT_TRUE(depacketizer);
      ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst | kLast, "new", 3)));
    }
    struct stat info;
    // lstat() does not follow links, so a link still standing at the path would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 07777 includes the set-id and sticky bits, so a set-id bit carried over from 04755
    // would show.
    EXPECT_EQ(info.st_mode & 07777, test.expected);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(test_support::readFile(path), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
  struct stat info;
  // The link case must leave both the rights and the content of the link's target alone.
  ASSERT_EQ(::stat(outside.file("victim").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(test_support::readFile(outside.file("victim")), "outside");
}

// The written file renamed away and another made under its name: abandoning the upload deletes
// neither the new entry nor, since it is no longer found by its name, the renamed file.
TEST(FileDepacketizerTest, AbandoningDeletesOnlyTheFileItWrote) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    test_support::TempDir dir;
    if (overwrite)
      test_support::writeFile(dir.file("file"), "original");
    auto depacketizer = FileDepacketizer::create(dir.file("file"), overwrite);
    ASSERT_TRUE(depacketizer);
    ASSERT_TRUE(depacketizer->writeNextPacket(packetOf(kFirst, "aaa", 9)));

    // The target itself, or the temporary beside it.
    std::string written = dir.file("file");
    // The temporary has a random name, so it is recognised as the one entry not called "file".
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (overwrite && entry.path().filename() != "file")
        written = entry.path().string();
    }
    // Guards the search: a temporary must have been found with overwrite, and none without it.
    ASSERT_TRUE(overwrite == (written != dir.file("file")));
    std::filesystem::rename(written, dir.file("moved"));
    // The renamed file still exists and keeps its inode, so the new one has a different inode. The
    // destructor compares device and inode before unlinking, and therefore leaves this entry in
    // place.
    test_support::writeFile(written, "someone else's");

    depacketizer.reset();
    EXPECT_EQ(test_support::readFile(written), "someone else's");
    EXPECT_EQ(test_support::readFile(dir.file("moved")), "aaa");
    if (overwrite) {
      EXPECT_EQ(test_support::readFile(dir.file("file")), "original");
    }
  }
}

}  // namespace
}  // namespace common
