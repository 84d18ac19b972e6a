/*
 * Checks the SOCKS error categories and the functions that build and parse handshake messages,
 * with no socket involved. The tests are mostly tables of cases: builders run against a guarded
 * buffer and are compared byte for byte, while validators and parsers get raw bytes and are
 * compared by error number. A builder signals refusal by returning 0 and leaving the buffer
 * untouched. The last test covers the read condition that decides how many reply bytes to ask for,
 * which keeps a reader from running past the reply into tunnel data.
 */
#include "base/net/socks/socks_protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/net/socks/socks_error.h"

namespace base::socks {
namespace {

namespace asio = boost::asio;
using Bytes = std::vector<uint8_t>;

// Takes the characters alone, without a terminating zero, so "bob" gives three bytes, as the wire
// format needs.
Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Joins the pieces in order, which lets a case set length bytes beside text: {0x01, 0x03}, "bob",
// {0x02}, "pw" become 8 bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A buffer with a guard byte pattern, so that a builder writing past what it reports shows.
struct Buffer {
  // The 16 extra bytes give an overrun past kBufferSize somewhere to land inside the array, where
  // untouchedFrom can still see it.
  std::array<uint8_t, detail::kBufferSize + 16> bytes;
  Buffer() { bytes.fill(0xEE); }
  uint8_t* data() { return bytes.data(); }
  // Copies the first n bytes, n being what a builder returned. It must not exceed the array's
  // size, since plain iterator arithmetic does no check.
  Bytes written(size_t n) const { return Bytes(bytes.begin(), bytes.begin() + n); }
  // Scans to the very end, the extra bytes included. With n = 0 the whole array must still hold
  // the pattern, which is how a refused build is shown to have left no partial message.
  bool untouchedFrom(size_t n) const {
    for (size_t i = n; i < bytes.size(); ++i) {
      if (bytes[i] != 0xEE)
        return false;
    }
    return true;
  }
};

// The table samples both sides of each range edge, such as 8 and 9, 89 and 90, 93 and 94, 159 and
// 160, 166 and 167, plus values that fit no byte (256 and -1). A new error value needs a row here
// with its message, its failed flag and its condition.
TEST(SocksErrorTest, ValuesMessagesFailuresAndConditions) {
  struct Case {
    int value;
    const char* message;
    bool failed;
    int condition;  // -1: the value itself in socks_category.
  };
  const Case cases[] = {
      {0, "Succeeded", false, 0},
      {1, "General SOCKS server failure", true, 1},
      {2, "Connection not allowed by ruleset", true, 1},
      {3, "Network unreachable", true, 1},
      {4, "Host unreachable", true, 1},
      {5, "Connection refused", true, 1},
      {6, "TTL expired", true, 1},
      {7, "Command not supported", true, 1},
      {8, "Address type not supported", true, 1},
      {9, "Unassigned", true, -1},
      {89, "Unassigned", true, -1},
      {90, "Request granted", false, 0},
      {91, "General SOCKS server failure", true, 1},
      {92, "Connection not allowed by ruleset", true, 1},
      {93, "Network unreachable", true, 1},
      {94, "Unassigned", true, -1},
      {159, "Unassigned", true, -1},
      {160, "Bad reply size", true, 2},
      {161, "Bad reply version", true, 2},
      {162, "Bad authentication server choice", true, 2},
      {163, "Bad reply command", true, 2},
      {164, "Bad reserved component", true, 2},
      {165, "Bad address type", true, 2},
      {166, "Access denied", true, 2},
      {167, "Unassigned", true, -1},
      {255, "Unassigned", true, 1},
      {256, "Unassigned", true, -1},
      {-1, "Unassigned", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const boost::system::error_code code = make_error_code(static_cast<error>(c.value));
    EXPECT_EQ(code.value(), c.value);
    // Comparing addresses proves that the code refers to the one shared category object, not to
    // another with the same name.
    EXPECT_EQ(&code.category(), &socks_category());
    EXPECT_EQ(code.message(), c.message);
    // Boost's default rule calls any nonzero value a failure. Value 90 is nonzero and yet a
    // success, so the category must apply its own rule, and callers must test the code itself
    // rather than compare value() with 0.
    EXPECT_EQ(code.failed(), c.failed);
    EXPECT_EQ(static_cast<bool>(code), c.failed);

    const boost::system::error_condition condition = code.default_error_condition();
    // Values without a mapping fall back to the same number in the same category, so 94 stays 94
    // there. 255 is the exception among the "Unassigned" rows: it maps to condition 1, like the
    // refusals a proxy reports.
    if (c.condition < 0) {
      EXPECT_EQ(&condition.category(), &socks_category());
      EXPECT_EQ(condition.value(), c.value);
    } else {
      EXPECT_EQ(&condition.category(), &condition_category());
      EXPECT_EQ(condition.value(), c.condition);
      // Comparing a code with a condition goes through the categories' equivalence rules, a
      // different path from comparing the two fields above.
      EXPECT_TRUE(code == make_error_condition(static_cast<socks::condition>(c.condition)));
    }
  }
}

TEST(SocksErrorTest, Categories) {
  EXPECT_STREQ(socks_category().name(), "base.socks");
  EXPECT_STREQ(condition_category().name(), "base.socks");
  EXPECT_EQ(&socks_category(), &socks_category());
  EXPECT_EQ(&condition_category(), &condition_category());
  // Both categories carry the same name, so they can be told apart by identity and not by name. A
  // code and a condition printed by category name look alike.
  EXPECT_NE(socks_category(), condition_category());

  EXPECT_EQ(make_error_condition(condition::succeeded).message(), "SOCKS reply successful");
  EXPECT_EQ(make_error_condition(condition::reply_error).message(), "SOCKS reply with error");
  EXPECT_EQ(make_error_condition(condition::io_error).message(), "I/O error");
  // 3 is the first value past the named conditions and must still yield a text.
  EXPECT_EQ(make_error_condition(static_cast<condition>(3)).message(), "Unassigned");

  // The enums convert implicitly, as error code and condition enums do.
  boost::system::error_code code = error::access_denied;
  // access_denied is 166, which maps to condition 2, so it counts as an I/O error and not as a
  // reply error, although a proxy's answer causes it.
  EXPECT_TRUE(code == condition::io_error);
  EXPECT_FALSE(code == condition::reply_error);
  EXPECT_TRUE(code == error::access_denied);
  // The same number in another category is a different error, so comparing value() alone would mix
  // them up.
  EXPECT_NE(code, boost::system::error_code(166, boost::system::system_category()));
}

TEST(SocksProtocolTest, Greetings) {
  const uint8_t three[] = {0x00, 0x01, 0x02};
  struct Case {
    const char* name;
    size_t size;
    std::function<size_t(uint8_t*, size_t)> build;
    Bytes expected;  // Empty: nothing written, 0 returned.
  };
  // One more method than the greeting's single count byte can state; the highest count is 255.
  const std::vector<uint8_t> many(256, 0x00);
  // A greeting takes two bytes plus one per method. Three methods need 5, so a size of 4 is
  // refused; 256 methods would need 258 and fit in 1024, so there the count rule alone causes the
  // refusal.
  const Case cases[] = {
      {"methods",
       16,
       [&](uint8_t* b, size_t s) { return detail::prepare_greeting(b, s, three); },
       {0x05, 0x03, 0x00, 0x01, 0x02}},
      {"no methods",
       16,
       [](uint8_t* b, size_t s) {
         // An empty list is not an error: the result is the version and a count of 0.
         return detail::prepare_greeting(b, s, std::span<const uint8_t>());
       },
       {0x05, 0x00}},
      {"too small",
       4,
       [&](uint8_t* b, size_t s) { return detail::prepare_greeting(b, s, three); },
       {}},
      {"256 methods",
       1024,
       [&](uint8_t* b, size_t s) { return detail::prepare_greeting(b, s, many); },
       {}},
      {"with the flag",
       16,
       [](uint8_t* b, size_t s) {
         // With the flag set both 0x00 and 0x02 are offered, in that order, which leaves the proxy
         // free to skip authentication.
         return detail::prepare_greeting(b, s, auth_options{true, {}, {}});
       },
       {0x05, 0x02, 0x00, 0x02}},
      {"without the flag",
       16,
       [](uint8_t* b, size_t s) {
         return detail::prepare_greeting(b, s, auth_options{false, {}, {}});
       },
       {0x05, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer;
    // The size passed is the one the case claims, not the array's real one. That lets a tight
    // limit be tried while any byte written past it is still caught.
    const size_t n = c.build(buffer.data(), c.size);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buffer.written(n), c.expected);
    EXPECT_TRUE(buffer.untouchedFrom(n));
  }
}

// The checks run in a fixed order: size (160), then version (161), then method (162). {0x04, 0x00}
// shows it, since its method would be accepted and only the version is wrong.
TEST(SocksProtocolTest, ServerChoice) {
  struct Case {
    Bytes bytes;
    uint8_t method;
    int expected;  // 0: accepted.
  };
  // A choice of 0x00 passes even when 0x02 was asked for, but not the other way round: 0x02 with
  // 0x00 asked gives 162, as no credentials would be on offer. 0xFF gives 162 too.
  const Case cases[] = {
      {{}, 0x02, 160},           {{0x05}, 0x02, 160},       {{0x04, 0x00}, 0x02, 161},
      {{0x05, 0x00}, 0x02, 0},   {{0x05, 0x02}, 0x02, 0},   {{0x05, 0x01}, 0x02, 162},
      {{0x05, 0xFF}, 0x02, 162}, {{0x05, 0x02}, 0x00, 162}, {{0x05, 0x00}, 0x00, 0},
      {{0x05, 0x80}, 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "method " << int{c.method} << ", " << testing::PrintToString(c.bytes));
    boost::system::error_code code;
    detail::validate_server_choice(c.bytes.data(), c.bytes.size(), c.method, code);
    EXPECT_EQ(code.value(), c.expected);
    if (c.expected) {
      EXPECT_EQ(&code.category(), &socks_category());
    }

    // The overload taking auth_options can express just these two methods through its flag, so the
    // 0x80 row has no counterpart. Where both overloads apply they must give the same result.
    if (c.method == 0x00 || c.method == 0x02) {
      boost::system::error_code by_options;
      detail::validate_server_choice(c.bytes.data(), c.bytes.size(),
                                     auth_options{c.method == 0x02, {}, {}}, by_options);
      EXPECT_EQ(by_options, code);
    }
  }
}

TEST(SocksProtocolTest, UserPassRequests) {
  // 255 is the most that one length byte can state. With two such fields the request is 1 + 1 +
  // 255 + 1 + 255 = 513 bytes, the size most rows pass.
  const std::string max(255, 'u');
  const std::string over(256, 'p');
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    size_t size;
    Bytes expected;
  };
  // "bob" and "pw" need 1 + 1 + 3 + 1 + 2 = 8 bytes, so 7 is refused and 8 is accepted. The rows
  // over 255 pass a size of 1024, so that the field length and not the space is what gets refused.
  const Case cases[] = {
      {"both", "bob", "pw", 513, cat({{0x01, 0x03}, bytesOf("bob"), {0x02}, bytesOf("pw")})},
      {"empty", "", "", 513, {0x01, 0x00, 0x00}},
      {"longest", max, max, 513, cat({{0x01, 0xFF}, bytesOf(max), {0xFF}, bytesOf(max)})},
      {"user over 255", over, "pw", 1024, {}},
      {"password over 255", "bob", over, 1024, {}},
      {"buffer too small", "bob", "pw", 7, {}},
      {"buffer just right", "bob", "pw", 8,
       cat({{0x01, 0x03}, bytesOf("bob"), {0x02}, bytesOf("pw")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer;
    const size_t n = detail::prepare_userpass_request(buffer.data(), c.size,
                                                      auth_options{true, c.user, c.password});
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buffer.written(n), c.expected);
    // For a valid user name with a password over 255, this shows that both lengths are checked
    // before the first byte is written.
    EXPECT_TRUE(buffer.untouchedFrom(n));
  }
}

// The reply must be exactly two bytes, so a third byte is as wrong as a missing one. Its version
// is 1, that of the user/password exchange, and 5 gives 161. Both nonzero statuses tried, 1 and
// 0xFF, mean access denied.
TEST(SocksProtocolTest, UserPassReplies) {
  struct Case {
    Bytes bytes;
    int expected;
  };
  const Case cases[] = {
      {{0x01, 0x00}, 0},   {{}, 160},           {{0x01}, 160},       {{0x01, 0x00, 0x00}, 160},
      {{0x05, 0x00}, 161}, {{0x01, 0x01}, 166}, {{0x01, 0xFF}, 166},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    boost::system::error_code code;
    detail::validate_userpass_reply(c.bytes.data(), c.bytes.size(), code);
    EXPECT_EQ(code.value(), c.expected);
  }
}

TEST(SocksProtocolTest, Requests) {
  const std::string longest(255, 'h');
  const std::string over(256, 'h');
  // 0x1F90 is port 8080. Its two bytes differ, so a swapped byte order would show.
  const asio::ip::tcp::endpoint v4(asio::ip::make_address("192.0.2.7"), 0x1F90);
  const asio::ip::tcp::endpoint v6(asio::ip::make_address("2001:db8::1"), 443);
  const Bytes v6_address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    std::function<size_t(uint8_t*)> build;
    Bytes expected;
  };
  // A request is 4 header bytes, the address and 2 port bytes. IPv4 takes 10 and IPv6 takes 22, so
  // 21 is too small. A name adds its length byte: 255 characters need 4 + 1 + 255 + 2 = 262, so
  // 262 works and 261 does not.
  const Case cases[] = {
      {"ver cmd rsv", [](uint8_t* b) { return detail::write_ver_cmd_rsv(b); }, {0x05, 0x01, 0x00}},
      {"IPv4 target",
       [&](uint8_t* b) { return detail::write_target_host(b, v4); },
       {0x01, 192, 0, 2, 7, 0x1F, 0x90}},
      {"IPv6 target", [&](uint8_t* b) { return detail::write_target_host(b, v6); },
       cat({{0x04}, v6_address, {0x01, 0xBB}})},
      {"name target",
       [](uint8_t* b) {
         // write_target_host gets no buffer size, so making sure there is room is up to its
         // caller. It returns the bytes it wrote, here 1 + 1 + 4 + 2 = 8.
         return detail::write_target_host(b, detail::domain_endpoint_view{"host", 443});
       },
       cat({{0x03, 0x04}, bytesOf("host"), {0x01, 0xBB}})},
      {"name over 255",
       [&](uint8_t* b) {
         // The length is checked before the type byte is written, so a refusal leaves nothing
         // behind.
         return detail::write_target_host(b, detail::domain_endpoint_view{over, 1});
       },
       {}},
      {"IPv4 request",
       [&](uint8_t* b) { return detail::prepare_request(b, 513, v4); },
       {0x05, 0x01, 0x00, 0x01, 192, 0, 2, 7, 0x1F, 0x90}},
      {"IPv6 request", [&](uint8_t* b) { return detail::prepare_request(b, 513, v6); },
       cat({{0x05, 0x01, 0x00, 0x04}, v6_address, {0x01, 0xBB}})},
      {"IPv6 request, small buffer",
       [&](uint8_t* b) { return detail::prepare_request(b, 21, v6); },
       {}},
      {"name request",
       [](uint8_t* b) {
         return detail::prepare_request(b, 513, detail::domain_endpoint_view{"example.org", 8080});
       },
       cat({{0x05, 0x01, 0x00, 0x03, 11}, bytesOf("example.org"), {0x1F, 0x90}})},
      {"address written as a name",
       [](uint8_t* b) {
         // Text that looks like an address is not parsed: it still goes out as type 3 with its
         // length, 9, for the proxy to interpret.
         return detail::prepare_request(b, 513, detail::domain_endpoint_view{"127.0.0.1", 1});
       },
       cat({{0x05, 0x01, 0x00, 0x03, 9}, bytesOf("127.0.0.1"), {0x00, 0x01}})},
      {"empty name",
       [](uint8_t* b) {
         // An empty name is encoded with length 0 rather than refused. Port 65535 fills both port
         // bytes.
         return detail::prepare_request(b, 513, detail::domain_endpoint_view{"", 65535});
       },
       {0x05, 0x01, 0x00, 0x03, 0x00, 0xFF, 0xFF}},
      {"longest name",
       [&](uint8_t* b) {
         return detail::prepare_request(b, 262, detail::domain_endpoint_view{longest, 80});
       },
       cat({{0x05, 0x01, 0x00, 0x03, 0xFF}, bytesOf(longest), {0x00, 0x50}})},
      {"longest name, small buffer",
       [&](uint8_t* b) {
         return detail::prepare_request(b, 261, detail::domain_endpoint_view{longest, 80});
       },
       {}},
      {"name over 255",
       [&](uint8_t* b) {
         // 256 characters would need 263 bytes and fit in 513, so the refusal comes from the
         // length byte's limit.
         return detail::prepare_request(b, 513, detail::domain_endpoint_view{over, 80});
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer;
    const size_t n = c.build(buffer.data());
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buffer.written(n), c.expected);
    EXPECT_TRUE(buffer.untouchedFrom(n));
  }
}

TEST(SocksProtocolTest, Replies) {
  const Bytes v6_address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const asio::ip::tcp::endpoint none(asio::ip::address_v4::any(), 0);
  struct Case {
    const char* name;
    Bytes bytes;
    int expected;
    asio::ip::tcp::endpoint bound;
  };
  // Replies are 10 bytes for IPv4 or 22 for IPv6, and the type must agree with the size: type 4 in
  // 10 bytes and type 1 in 22 both give 160. Types other than these two give 165, even when the
  // size is valid. Ports are big-endian, so 0x04, 0xD2 is 4 * 256 + 210 = 1234.
  const Case cases[] = {
      {"IPv4",
       {0x05, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x04, 0xD2},
       0,
       {asio::ip::make_address("10.1.2.3"), 1234}},
      {"reserved byte ignored",
       {0x05, 0x00, 0x7F, 0x01, 10, 1, 2, 3, 0x04, 0xD2},
       0,
       {asio::ip::make_address("10.1.2.3"), 1234}},
      {"IPv6",
       cat({{0x05, 0x00, 0x00, 0x04}, v6_address, {0x00, 0x50}}),
       0,
       {asio::ip::make_address("2001:db8::1"), 80}},
      {"empty", {}, 160, none},
      {"short", {0x05, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x04}, 160, none},
      {"11 bytes", {0x05, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x04, 0xD2, 0}, 160, none},
      {"version 4", {0x04, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x04, 0xD2}, 161, none},
      {"general failure", {0x05, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 1, none},
      {"connection refused", {0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 5, none},
      {"address type not supported", {0x05, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 8, none},
      {"code 9", {0x05, 0x09, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 255, none},
      {"code 0xFF", {0x05, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 255, none},
      {"IPv6 type in 10 bytes", {0x05, 0x00, 0x00, 0x04, 10, 1, 2, 3, 0x04, 0xD2}, 160, none},
      {"IPv4 type in 22 bytes", cat({{0x05, 0x00, 0x00, 0x01}, v6_address, {0x00, 0x50}}), 160,
       none},
      {"domain type", {0x05, 0x00, 0x00, 0x03, 4, 'h', 'o', 's', 't', 0}, 165, none},
      {"type 0", {0x05, 0x00, 0x00, 0x00, 10, 1, 2, 3, 0x04, 0xD2}, 165, none},
      {"type 2", {0x05, 0x00, 0x00, 0x02, 10, 1, 2, 3, 0x04, 0xD2}, 165, none},
      {"type 5", cat({{0x05, 0x00, 0x00, 0x05}, v6_address, {0x00, 0x50}}), 165, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boost::system::error_code code;
    const asio::ip::tcp::endpoint bound =
        detail::parse_reply_v5(c.bytes.data(), c.bytes.size(), code);
    // A refusal by the proxy passes its own code through: 5 stays 5. Codes from 9 up become 255,
    // so the original number is lost.
    EXPECT_EQ(code.value(), c.expected);
    if (c.expected) {
      EXPECT_EQ(&code.category(), &socks_category());
    }
    // Compared for failures too, so a failed parse must not hand back an address it had partly
    // read.
    EXPECT_EQ(bound, c.bound);
  }
}

TEST(SocksProtocolTest, ReplyCodesAndAddressTypes) {
  // Going past 255 shows that only the low byte counts: 261 is 0x105 and reads as reply code 5.
  for (unsigned v = 0; v < 600; ++v) {
    SCOPED_TRACE(v);
    const unsigned low = v & 0xFF;
    EXPECT_EQ(static_cast<int>(detail::to_reply_code(v)), low < 9 ? static_cast<int>(low) : 255);
    // Type 3, a domain name, survives the conversion although parse_reply_v5 rejects it: a request
    // may carry it, a reply may not.
    const bool kept = low == 1 || low == 3 || low == 4;
    EXPECT_EQ(static_cast<unsigned>(detail::to_address_type(v)), kept ? low : 255u);
  }
}

// The condition returns how many more bytes to read at most, and 0 ends the read. It first aims at
// 10 bytes whatever the type says: 9 bytes with type 4 ask for 1. At 10 an IPv4 reply is complete,
// while other types go on to 22, so 15 bytes with type 4 ask for 7. Asking for 22 at once would
// swallow tunnel bytes that follow an IPv4 reply.
TEST(SocksProtocolTest, ReplyReadCondition) {
  struct Case {
    bool failed;
    size_t count;
    uint8_t type;
    size_t expected;
  };
  const Case cases[] = {
      {false, 0, 0x00, 10}, {false, 3, 0x00, 7},   {false, 4, 0x01, 6},   {false, 9, 0x04, 1},
      {false, 10, 0x01, 0}, {false, 10, 0x04, 12}, {false, 10, 0x03, 12}, {false, 10, 0x00, 12},
      {false, 15, 0x04, 7}, {false, 21, 0x04, 1},  {false, 22, 0x04, 0},  {false, 22, 0x01, 0},
      {true, 0, 0x00, 0},   {true, 5, 0x01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " bytes, type " << int{c.type});
    std::array<uint8_t, detail::kReplySizeV6> buffer{};
    // Index 3 holds the address type, after version, reply code and reserved byte.
    buffer[3] = c.type;
    const detail::read_reply_cond condition{buffer.data()};
    // After an error the answer is 0 at any count, so a broken stream is not read again.
    const boost::system::error_code code =
        c.failed ? boost::system::error_code(asio::error::connection_reset)
                 : boost::system::error_code();
    EXPECT_EQ(condition(code, c.count), c.expected);
  }
}

}  // namespace
}  // namespace base::socks
