/*
 * Checks the scripted proxy from both sides: the bytes a client gets back, and the steps the proxy
 * records. Two tests run tables of cases, with a new proxy and client for each case so that
 * records never mix; the others follow a single connection. Where a tunnel is expected, a TCP echo
 * server is the target and a returned "ping" proves that it carries data.
 */
#include "tests/support/scripted_proxy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/record_file.h"
#include "tests/support/tcp_client.h"
#include "tests/support/tcp_echo_server.h"

namespace test_support {
namespace {

using Script = ScriptedProxy::HttpScript;
using Socks = ScriptedProxy::SocksScript;

std::string connectRequest(uint16_t port) {
  const std::string target = "127.0.0.1:" + std::to_string(port);
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
         "\r\nProxy-Authorization: Basic Og==\r\n\r\n";
}

// Builds binary strings from numbers, so zero bytes need no explicit length: bytes({5, 2, 0, 2})
// has four bytes.
std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (const int value : values) {
    result.push_back(static_cast<char>(value));
  }
  return result;
}

TEST(ScriptedHttpProxyTest, AnswersAsScriptedAndRecordsTheRequest) {
  TcpEchoServer echo;
  struct Case {
    const char* name;
    Script script;
    std::string answer;  // Empty: the proxy closes without answering.
    bool tunnels;
  };
  std::vector<Case> cases;
  Script extra;
  extra.statusLine = "HTTP/1.1 200 OK, go ahead";
  extra.headers = {"X-One: 1", "Proxy-Agent: test"};
  cases.push_back({"200 with headers", extra,
                   "HTTP/1.1 200 OK, go ahead\r\nX-One: 1\r\nProxy-Agent: test\r\n\r\n", true});
  // Under kAuto only code 200 opens a tunnel, so 201 and 204 belong here with 407 although they
  // are success codes.
  for (const char* line : {"HTTP/1.1 201 Created", "HTTP/1.1 204 No Content",
                           "HTTP/1.1 407 Proxy Authentication Required"}) {
    Script status;
    status.statusLine = line;
    cases.push_back({line, status, std::string(line) + "\r\n\r\n", false});
  }
  Script garbage;
  garbage.answer = Script::Answer::kRaw;
  garbage.raw = "\x01\x02 not http\r\n\r\n";
  cases.push_back({"garbage", garbage, garbage.raw, false});
  Script closing;
  closing.answer = Script::Answer::kClose;
  cases.push_back({"close", closing, "", false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.script);
    TcpClient client(proxy.port());
    client.send(connectRequest(echo.port()));
    // An empty expected answer marks the close case: no bytes at all, then the end of the
    // connection.
    if (c.answer.empty()) {
      EXPECT_EQ(client.readToEnd(), "");
      EXPECT_TRUE(client.peerClosed());
    } else {
      EXPECT_EQ(client.read(c.answer.size()), c.answer);
    }
    if (c.tunnels) {
      client.send("ping");
      EXPECT_EQ(client.read(4), "ping");
      // The echoed ping has shown the tunnel to be open before its record is looked up.
      ASSERT_EQ(proxy.tunnels().size(), 1u);
      EXPECT_TRUE(proxy.tunnels()[0].ok);
    }
    // The record is written by another process, so the test waits for it before comparing.
    ASSERT_TRUE(proxy.waitForReceived(1));
    EXPECT_EQ(proxy.received(), connectRequest(echo.port()));  // The tunnelled ping not counted.
  }
}

TEST(ScriptedHttpProxyTest, SendsAHeaderOverEightKibibytes) {
  Script script;
  script.bigHeaderBytes = 9000;
  ScriptedProxy proxy(script);
  TcpClient client(proxy.port());
  // Port 1 needs no server, since the test reads just the answer's head and sends nothing through
  // a tunnel.
  client.send(connectRequest(1));
  const std::string answer = client.readUntil("\r\n\r\n");
  // 9000 bytes of padding alone exceed 8 KiB, which is 8192.
  EXPECT_GT(answer.size(), 9000u);
  EXPECT_NE(answer.find("\r\nX-Padding: aaaa"), std::string::npos);
}

TEST(ScriptedSocksProxyTest, RecordsTheExactBytesOfEachStep) {
  TcpEchoServer echo;
  Socks script;
  // Choosing method 2 makes the exchange include the username/password step.
  script.method = 0x02;
  ScriptedProxy proxy(script);
  TcpClient client(proxy.port());
  const std::string greeting = bytes({5, 2, 0, 2});
  const std::string auth = bytes({1, 3, 'b', 'o', 'b', 2, 'p', 'w'});
  // 9 is the length of "localhost"; the port follows with its high byte first.
  const std::string request =
      bytes({5, 1, 0, 3, 9}) + "localhost" + bytes({echo.port() >> 8, echo.port() & 0xff});
  client.send(greeting);
  EXPECT_EQ(toHex(client.read(2)), "0502");
  client.send(auth);
  EXPECT_EQ(toHex(client.read(2)), "0100");
  client.send(request);
  EXPECT_EQ(toHex(client.read(10)),
            "05000001"
            "7f000001"
            "0438");
  client.send("ping");
  EXPECT_EQ(client.read(4), "ping");

  // Covers the three steps before the tunnel and not the ping. Comparing hex text keeps a failure
  // message readable.
  EXPECT_EQ(toHex(proxy.received()), toHex(greeting + auth + request));
  const std::vector<ScriptedProxy::Exchange> exchanges = proxy.exchanges();
  // Three client steps and three answers alternate, so index 0 is the greeting, 1 its answer and 2
  // the auth step.
  ASSERT_EQ(exchanges.size(), 6u);
  EXPECT_EQ(exchanges[2].step, "auth");
  EXPECT_EQ(exchanges[2].bytes, auth);
  ASSERT_EQ(proxy.tunnels().size(), 1u);
  // The target keeps the name the client asked for, not the address it resolves to.
  EXPECT_EQ(proxy.tunnels()[0].target, "localhost:" + std::to_string(echo.port()));
}

TEST(ScriptedSocksProxyTest, GivesOddChoicesStatusesAndReplies) {
  struct Case {
    const char* name;
    Socks script;
    std::string choice;  // Expected after the greeting; empty: the proxy closes.
    std::string reply;   // Expected after the connect request (or the auth request).
  };
  std::vector<Case> cases;
  Socks none;
  cases.push_back({"no acceptable method", none, "05ff", ""});
  // Each case starts from a copy of the default script, and cases.back() then changes that copy.
  // These lines must directly follow their push_back, or they would alter another case.
  cases.back().script.method = 0xff;
  cases.push_back({"wrong version", none, "0400", ""});
  cases.back().script.version = 4;
  cases.back().script.method = 0;
  cases.push_back({"one byte", none, "05", ""});
  // methodReply replaces the built two-byte choice, so the client gets a single byte.
  cases.back().script.methodReply = std::string("\x05", 1);
  cases.push_back({"close after greeting", none, "", ""});
  cases.back().script.closeAfterGreeting = true;
  cases.push_back({"auth refused", none, "0502", "0101"});
  cases.back().script.method = 2;
  cases.back().script.authStatus = 1;
  cases.push_back({"refused", none, "0500",
                   "05050001"
                   "7f000001"
                   "0438"});
  cases.back().script.replyCode = 5;
  // The address is ::1: 30 zeros and "01" are 32 hex digits, or 16 bytes. With 4 header and 2 port
  // bytes the reply has 22.
  cases.push_back({"IPv6", none, "0500",
                   "05000004" + std::string(30, '0') +
                       "01"
                       "0438"});
  cases.back().script.addressType = 4;
  // A domain address starts with its length: 09, then the nine bytes of "localhost", then the
  // port.
  cases.push_back({"domain", none, "0500",
                   "05000003"
                   "096c6f63616c686f7374"
                   "0438"});
  cases.back().script.addressType = 3;
  cases.push_back({"short", none, "0500", "050000"});
  cases.back().script.reply = std::string("\x05\x00\x00", 3);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.script);
    TcpClient client(proxy.port());
    client.send(bytes({5, 2, 0, 2}));
    if (c.choice.empty()) {
      EXPECT_EQ(client.readToEnd(), "");
      continue;
    }
    // Two hex digits stand for one byte, so "05ff" reads 2 bytes and "05" reads 1.
    EXPECT_EQ(toHex(client.read(c.choice.size() / 2)), c.choice);
    if (c.reply.empty()) {
      continue;
    }
    // After method 2 the proxy expects credentials: version 1 with an empty user and an empty
    // password. Otherwise the client asks for the one-letter host "h", port 80.
    client.send(c.script.method == 2 ? bytes({1, 0, 0}) : bytes({5, 1, 0, 3, 1, 'h', 0, 80}));
    // Every odd reply ends the exchange: the proxy closes or waits for the client to.
    EXPECT_EQ(toHex(client.read(c.reply.size() / 2)), c.reply);
  }
}

}  // namespace
}  // namespace test_support
