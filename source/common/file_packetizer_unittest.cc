/*
 * Checks FilePacketizer on real files: how sizes map to packets and flags, how the two kinds of
 * empty packet are encoded, which inputs are refused, and what happens when a file shrinks between
 * reads. The first test passes each packet straight to a FileDepacketizer and compares the rebuilt
 * file with the input, so it covers both classes together.
 */
#include "common/file_packetizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_depacketizer.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

// The size at which files are cut, 512 KiB; it must match the limit the packetizer uses.
constexpr uint64_t kPacket = 524288;

// The pattern repeats every 251 bytes, which does not divide a packet (524288 = 2088 * 251 + 200),
// so a packet written in another's place would change the content.
std::string patternOf(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

proto::FilePacketRequest request(uint32_t flags = proto::FilePacketRequest::NO_FLAGS) {
  proto::FilePacketRequest request;
  request.set_flags(flags);
  return request;
}

TEST(FilePacketizerTest, CutsFilesIntoPacketsAndTheDepacketizerRebuildsThem) {
  struct Case {
    uint64_t size;
    std::vector<uint32_t> flags;
    std::vector<uint64_t> sizes;
  };
  // The flags are 1 for first, 2 for last and 3 for both. A file of exactly 2 * kPacket ends with
  // a full packet, with no empty one after it.
  const Case cases[] = {
      {0, {3}, {0}},
      {1, {3}, {1}},
      {kPacket, {3}, {kPacket}},
      {kPacket + 1, {1, 2}, {kPacket, 1}},
      {2 * kPacket, {1, 2}, {kPacket, kPacket}},
      {1500000, {1, 0, 2}, {kPacket, kPacket, 1500000 - 2 * kPacket}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.size);
    test_support::TempDir dir;
    const std::string content = patternOf(test.size);
    test_support::writeFile(dir.file("in"), content);

    auto packetizer = FilePacketizer::create(dir.file("in"));
    ASSERT_TRUE(packetizer);
    auto depacketizer = FileDepacketizer::create(dir.file("out"), false);
    ASSERT_TRUE(depacketizer);

    std::vector<uint32_t> flags;
    std::vector<uint64_t> sizes;
    while (flags.empty() || !(flags.back() & proto::FilePacket::LAST_PACKET)) {
      // Ends the loop if LAST_PACKET never comes; the longest case takes 3 packets.
      ASSERT_LT(flags.size(), 10u);
      auto packet = packetizer->readNextPacket(request());
      ASSERT_TRUE(packet);
      flags.push_back(packet->flags());
      sizes.push_back(packet->data().size());
      // The flags were pushed just above, so a count of 1 means this is the first packet, the only
      // one to announce the size.
      EXPECT_EQ(packet->file_size(), flags.size() == 1 ? test.size : 0u);
      ASSERT_TRUE(depacketizer->writeNextPacket(*packet));
    }
    EXPECT_EQ(flags, test.flags);
    EXPECT_EQ(sizes, test.sizes);

    depacketizer.reset();  // Complete: kept.
    EXPECT_EQ(test_support::readFile(dir.file("out")), content);
  }
}

TEST(FilePacketizerTest, EmptyFileAndCancelEncodings) {
  test_support::TempDir dir;
  test_support::writeFile(dir.file("empty"), "");
  auto empty = FilePacketizer::create(dir.file("empty"));
  ASSERT_TRUE(empty);
  // The whole message is two bytes ending in the flags, 3 for first and last; the empty data and
  // zero size take no room.
  EXPECT_EQ(empty->readNextPacket(request())->SerializeAsString(), std::string("\x08\x03", 2));

  test_support::writeFile(dir.file("big"), patternOf(3 * kPacket));
  auto big = FilePacketizer::create(dir.file("big"));
  ASSERT_TRUE(big);
  ASSERT_TRUE(big->readNextPacket(request()));
  auto cancel = big->readNextPacket(request(proto::FilePacketRequest::CANCEL));
  ASSERT_TRUE(cancel);
  // The flags are 2, last alone, which tells a cancel from the 3 of an empty file.
  EXPECT_EQ(cancel->SerializeAsString(), std::string("\x08\x02", 2));
}

TEST(FilePacketizerTest, RefusesWhatCannotBeRead) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(FilePacketizer::create(dir.file("fifo")));
  EXPECT_FALSE(FilePacketizer::create(dir.file("missing")));
}

TEST(FilePacketizerTest, ShrunkFileIsAReadError) {
  test_support::TempDir dir;
  test_support::writeFile(dir.file("in"), patternOf(2 * kPacket));
  auto packetizer = FilePacketizer::create(dir.file("in"));
  ASSERT_TRUE(packetizer);
  ASSERT_TRUE(packetizer->readNextPacket(request()));
  // The size was fixed at two packets by create(). Only 10 bytes remain after the first, so the
  // second read meets the end of the file early.
  ASSERT_EQ(::truncate(dir.file("in").c_str(), kPacket + 10), 0);

  test_support::StderrRecorder log;
  EXPECT_FALSE(packetizer->readNextPacket(request()));
  EXPECT_EQ(log.count("Unable to read file"), 1u);
}

}  // namespace
}  // namespace common
