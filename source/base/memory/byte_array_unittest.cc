/*
 * Pins down the byte buffer helpers: copies that keep zero and high bytes, lenient hex parsing,
 * length-first ordering and exact protobuf output. Each test builds its own values, so their order
 * does not matter.
 */
#include "base/memory/byte_array.h"

#include <sstream>

#include <gtest/gtest.h>

#include "test_message.pb.h"

namespace base {
namespace {

TEST(ByteArrayTest, CopiesBetweenBuffersAndStrings) {
  // The explicit length keeps the embedded zero; without it the string would end after the a.
  const std::string text("a\0b\xFF", 4);
  const ByteArray bytes = fromStdString(text);
  EXPECT_EQ((ByteArray{'a', 0, 'b', 0xFF}), bytes);
  EXPECT_EQ(text, toStdString(bytes));
  EXPECT_EQ(bytes, fromData(text.data(), text.size()));
  EXPECT_TRUE(fromData(nullptr, 5).empty());
  EXPECT_TRUE(fromStdString("").empty());
}

TEST(ByteArrayTest, Hex) {
  EXPECT_EQ("00AB", toHex({0x00, 0xAB}));
  EXPECT_EQ("", toHex({}));
  std::ostringstream stream;
  stream << ByteArray{0x01, 0xFE};
  EXPECT_EQ("01FE", stream.str());

  const std::pair<std::string_view, ByteArray> cases[] = {
      {"00AB", {0x00, 0xAB}},
      {"00ab", {0x00, 0xAB}},
      {"abc", {0x0A, 0xBC}},
      {"0x12", {0x00, 0x12}},  // the x is skipped
      {"a-b c", {0x0A, 0xBC}},
      {"f", {0x0F}},
      {"", {}},
      {"xyz", {}},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(bytes, fromHex(text)) << text;

  // Takes all 256 byte values through both directions, so each nibble value occurs in the high and
  // the low position.
  ByteArray all(256);
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(all, fromHex(toHex(all)));
}

TEST(ByteArrayTest, CompareByLengthThenBytes) {
  EXPECT_EQ(0, compare({}, {}));
  EXPECT_LT(compare({1, 2}, {1, 3}), 0);
  EXPECT_GT(compare({1, 0x80}, {1, 0x7F}), 0);  // bytes are unsigned
  // The larger first byte does not count once the lengths differ.
  EXPECT_EQ(-1, compare({9}, {1, 2}));
  EXPECT_EQ(1, compare({1, 2}, {9}));
  EXPECT_EQ(-1, compare({}, {0}));
  EXPECT_EQ(0, compare({4, 5}, {4, 5}));
}

TEST(ByteArrayTest, SerializeUsesTheWireFormat) {
  test::TestMessage message;
  EXPECT_TRUE(serialize(message).empty());

  message.set_number(150);
  message.set_text("hi");
  const ByteArray bytes = serialize(message);
  // Key 08 is field 1 as a varint, and 150 = 22 + 1 * 128 becomes 96 01, low seven bits first with
  // the continuation bit set. Key 12 is field 2, followed by length 2 and the text.
  EXPECT_EQ((ByteArray{0x08, 0x96, 0x01, 0x12, 0x02, 'h', 'i'}), bytes);

  test::TestMessage parsed;
  ASSERT_TRUE(parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_EQ(150u, parsed.number());
  EXPECT_EQ("hi", parsed.text());
}

}  // namespace
}  // namespace base
