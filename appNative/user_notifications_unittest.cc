/*
 * Checks the two pure helpers, isBlank and chatMessageIds, with fixed inputs. Neither touches the
 * notification centre, so no permission, delegate or main thread is needed.
 */
#include "appNative/user_notifications.h"

#include <gtest/gtest.h>

namespace uibridge {
namespace {

// The non-ASCII cases are written as UTF-8 bytes, so they also exercise the conversion to UTF-16
// inside isBlank.
TEST(UserNotificationsTest, BlankMeansEmptyOrWhiteSpaceOnly) {
  const struct {
    const char* text;
    bool blank;
  } kCases[] = {
      {"", true},
      {" ", true},
      {"\t\n\r\v\f ", true},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\x89", true},  // no-break, ideographic and thin spaces
      {"a", false},
      {"  a  ", false},
      {"\xE4\xB8\xAD", false},
      {"\xE2\x80\x8B", false},  // a zero-width space is not white space
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.blank, isBlank(c.text)) << '"' << c.text << '"';
}

// The identifier differs from the message id in userInfo, such as "1" against "m1", so a helper
// that returned identifiers would fail.
platform::Notification notification(const std::string& id, platform::UserInfo info) {
  platform::Notification n;
  n.request.identifier = id;
  n.request.content.userInfo = std::move(info);
  return n;
}

TEST(UserNotificationsTest, ChatMessageIdsMatchExactlyAndSkipWhatIsNotText) {
  const std::vector<platform::Notification> delivered = {
      notification("1", {{"chatID", "chat"}, {"messageID", "m1"}}),
      notification("2", {{"chatID", "Chat"}, {"messageID", "m2"}}),
      notification("3", {{"chatID", "chat"}, {"messageID", int64_t{3}}}),
      notification("4", {{"chatID", int64_t{4}}, {"messageID", "m4"}}),
      notification("5", {{"messageID", "m5"}}),
      notification("6", {{"chatID", "chat"}}),
      notification("7", {{"chatID", ""}, {"messageID", "m7"}}),
      notification("8", {{"chatID", "chat"}, {"messageID", "m8"}, {"chatType", int64_t{1}}}),
      notification("9", {{"chatID", "chat "}, {"messageID", "m9"}}),
  };
  // Entry 8 still matches although its chatType is a number, because that key is not read. Entry 9
  // fails on its trailing space.
  EXPECT_EQ((std::vector<std::string>{"m1", "m8"}), chatMessageIds(delivered, "chat"));
  // An empty chat id is an ordinary value: it matches entry 7, which stores one, but not entry 5,
  // which has no chat id.
  EXPECT_EQ((std::vector<std::string>{"m7"}), chatMessageIds(delivered, ""));
  EXPECT_EQ((std::vector<std::string>{"m2"}), chatMessageIds(delivered, "Chat"));
  EXPECT_TRUE(chatMessageIds(delivered, "CHAT").empty());
}

}  // namespace
}  // namespace uibridge
