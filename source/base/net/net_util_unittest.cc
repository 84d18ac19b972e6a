/*
 * Checks the text helpers against fixed strings: error descriptions from three categories, the
 * port limits, host text with and without control characters, and the brackets around IPv6
 * literals.
 */
#include "base/net/net_util.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

namespace base {
namespace {

TEST(NetUtilTest, ErrorDescriptionHasNoSourceLocation) {
  static constexpr boost::source_location kHere = BOOST_CURRENT_LOCATION;
  const boost::system::error_code located(ECONNREFUSED, boost::system::system_category(), &kHere);
  // Shows that the location really is in what(); otherwise the next check could pass with nothing
  // to leave out.
  EXPECT_NE(located.what().find(" at "), std::string::npos);
  EXPECT_EQ(errorDescription(located),
            "Connection refused [system:" + std::to_string(ECONNREFUSED) + "]");
  EXPECT_EQ(errorDescription(boost::beast::http::error::end_of_stream),
            "end of stream [beast.http:1]");
  EXPECT_EQ(errorDescription(boost::asio::error::host_not_found),
            "Host not found (authoritative) [asio.netdb:1]");
}

TEST(NetUtilTest, Ports) {
  EXPECT_FALSE(isValidPort(0));
  EXPECT_TRUE(isValidPort(1));
  EXPECT_TRUE(isValidPort(65535));
  // The uint64_t parameter keeps such values whole: cut to 16 bits, 70000 would turn into 4464 and
  // pass.
  EXPECT_FALSE(isValidPort(65536));
  EXPECT_FALSE(isValidPort(70000));
  EXPECT_FALSE(isValidPort(0xFFFFFFFFull));
}

TEST(NetUtilTest, HostText) {
  EXPECT_TRUE(isValidHostText("example.org"));
  EXPECT_TRUE(isValidHostText("::1"));
  EXPECT_TRUE(isValidHostText(""));
  // Split in two because a hex escape takes every hex digit that follows, and the "c" of "cher" is
  // one.
  EXPECT_TRUE(
      isValidHostText("b\xC3\xBC"
                      "cher.example"));
  for (const char* bad : {"a b", "a\rb", "a\nb", "a\tb", "a\x7F", "\x1B", "host\r\nX-Evil: 1"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    EXPECT_FALSE(isValidHostText(bad));
  }
  // The explicit length keeps the NUL inside the view; built from the bare literal, the view would
  // end after "a" and pass.
  EXPECT_FALSE(isValidHostText(std::string_view("a\0b", 3)));
}

TEST(NetUtilTest, HostPortText) {
  EXPECT_EQ(hostPortText("example.org", 443), "example.org:443");
  EXPECT_EQ(hostPortText("127.0.0.1", 80), "127.0.0.1:80");
  EXPECT_EQ(hostPortText("::1", 443), "[::1]:443");
  EXPECT_EQ(hostPortText("2001:db8::2:1", 8443), "[2001:db8::2:1]:8443");
  EXPECT_EQ(hostPortText("::ffff:192.0.2.1", 1), "[::ffff:192.0.2.1]:1");
  // Already in brackets: left as written.
  EXPECT_EQ(hostPortText("[::1]", 443), "[::1]:443");
}

}  // namespace
}  // namespace base
