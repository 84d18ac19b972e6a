// The real proxies from Debian, each driven by hand-written bytes to tunnel to a TCP echo server.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/dante_launcher.h"
#include "tests/support/microsocks_launcher.h"
#include "tests/support/proxy_launcher.h"
#include "tests/support/record_file.h"
#include "tests/support/squid_launcher.h"
#include "tests/support/tcp_client.h"
#include "tests/support/tcp_echo_server.h"

namespace test_support {
namespace {

constexpr const char* kAliceSecret = "YWxcN1T6w3LerkR7";  // Base64 of "alice:secret".
constexpr const char* kAliceWrong = "YWxpY2U6d3Jvbmc=";   // Base64 of "alice:wrong".

// `credentials` is already in Base64; an empty string leaves the header out altogether. The extra
// "\r\n" at the end is the empty line that closes the request head.
std::string connectRequest(const std::string& target, const std::string& credentials) {
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (!credentials.empty()) {
    request += "Proxy-Authorization: Basic " + credentials + "\r\n";
  }
  return request + "\r\n";
}

// The status code of the answer's status line, or 0.
int statusOf(const std::string& answer) {
  // rfind with position 0 can match only at the start, so it is a prefix test. atoi stops at the
  // first non-digit: "HTTP/1.1 407 Proxy" gives 407.
  const size_t space = answer.find(' ');
  return answer.rfind("HTTP/1.", 0) == 0 && space != std::string::npos
             ? std::atoi(answer.c_str() + space + 1)
             : 0;
}

// Sends `ping` through an open tunnel and expects it back from the echo server.
void expectEcho(TcpClient& client, const std::string& ping = "ping through the tunnel") {
  client.send(ping);
  EXPECT_EQ(client.read(ping.size()), ping);
}

// The SOCKS5 connect request for a domain-name target.
std::string socksConnect(const std::string& host, uint16_t port) {
  // The explicit length 4 keeps the zero byte, at which a plain literal would end. The host length
  // must fit in one byte, so names go up to 255 characters. The port goes high byte first: 1080
  // becomes 04 38.
  return std::string("\x05\x01\x00\x03", 4) + static_cast<char>(host.size()) + host +
         static_cast<char>(port >> 8) + static_cast<char>(port & 0xff);
}

TEST(HttpProxyLaunchersTest, TinyproxyAndSquidDemandCredentialsAndTunnel) {
  TcpEchoServer echo;
  TinyproxyLauncher tinyproxy({"alice", "secret"});
  SquidLauncher squid({"alice", "secret"});
  struct Proxy {
    const char* name;
    uint16_t port;
  };
  for (const Proxy& proxy : {Proxy{"tinyproxy", tinyproxy.port()}, Proxy{"squid", squid.port()}}) {
    // One target is a literal address, the other a name that the proxy has to resolve itself.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
      SCOPED_TRACE(std::string(proxy.name) + " to " + host);
      const std::string target = host + ":" + std::to_string(echo.port());
      {
        // Each attempt opens its own connection, so a refusal cannot influence the next one.
        TcpClient client(proxy.port);
        client.send(connectRequest(target, ""));
        const std::string answer = client.readUntil("\r\n\r\n");
        EXPECT_EQ(statusOf(answer), 407) << answer;
        EXPECT_NE(answer.find("Proxy-Authenticate: Basic"), std::string::npos) << answer;
      }
      {
        TcpClient client(proxy.port);
        client.send(connectRequest(target, kAliceWrong));
        const std::string answer = client.readUntil("\r\n\r\n");
        // Either refusal code is accepted for a wrong password; without credentials the test
        // insists on 407.
        EXPECT_TRUE(statusOf(answer) == 407 || statusOf(answer) == 401) << answer;
      }
      TcpClient client(proxy.port);
      client.send(connectRequest(target, kAliceSecret));
      const std::string answer = client.readUntil("\r\n\r\n");
      // Fatal, because without a tunnel the echo that follows would test nothing.
      ASSERT_EQ(statusOf(answer), 200) << answer << squid.log();
      expectEcho(client);
    }
  }
  // Two proxies times two host names make four successful tunnels.
  EXPECT_GE(echo.connections(), 4);
  EXPECT_NE(squid.accessLog().find("CONNECT"), std::string::npos);
}

TEST(HttpProxyLaunchersTest, SquidWithoutCredentialsTunnelsToLoopbackOnly) {
  TcpEchoServer echo;
  SquidLauncher squid;
  {
    TcpClient client(squid.port());
    client.send(connectRequest("127.0.0.1:" + std::to_string(echo.port()), ""));
    ASSERT_EQ(statusOf(client.readUntil("\r\n\r\n")), 200);
    expectEcho(client);
  }
  TcpClient client(squid.port());
  client.send(connectRequest("192.0.2.1:443", ""));
  EXPECT_EQ(statusOf(client.readUntil("\r\n\r\n")), 403);
}

TEST(SocksProxyLaunchersTest, MicrosocksAndDanteTunnelWithoutAuthentication) {
  TcpEchoServer echo;
  MicrosocksLauncher microsocks;
  DanteLauncher dante;
  struct Proxy {
    const char* name;
    uint16_t port;
  };
  for (const Proxy& proxy :
       {Proxy{"microsocks", microsocks.port()}, Proxy{"danted", dante.port()}}) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
      SCOPED_TRACE(std::string(proxy.name) + " to " + host);
      TcpClient client(proxy.port);
      // Greeting: version 5, two methods offered, 0 (no authentication) and 2 (username/password).
      // The answer "0500" picks method 0.
      client.send(std::string("\x05\x02\x00\x02", 4));
      EXPECT_EQ(toHex(client.read(2)), "0500");
      client.send(socksConnect(host, echo.port()));
      // The whole reply must be consumed, or its rest would come before the echoed ping: 4 header
      // bytes, 4 of IPv4 address and 2 of port. Only the header is compared: version 5, code 0,
      // reserved 0, address type 1.
      const std::string reply = client.read(10);
      ASSERT_EQ(reply.size(), 10u) << dante.log();
      EXPECT_EQ(toHex(reply.substr(0, 4)), "05000001");
      expectEcho(client);
    }
  }
}

TEST(SocksProxyLaunchersTest, MicrosocksChecksUserAndPassword) {
  TcpEchoServer echo;
  MicrosocksLauncher microsocks({"bob", "pw"});
  {
    TcpClient client(microsocks.port());
    client.send(std::string("\x05\x02\x00\x02", 4));
    EXPECT_EQ(toHex(client.read(2)), "0502");
    // Version 1, length 3, "bob", length 2, "pw": 1 + 1 + 3 + 1 + 2 = 8 bytes. The literal is
    // split after \x03 because 'b' is itself a hex digit and would be drawn into the escape.
    client.send(
        std::string("\x01\x03"
                    "bob"
                    "\x02"
                    "pw",
                    8));
    EXPECT_EQ(toHex(client.read(2)), "0100");
    client.send(socksConnect("localhost", echo.port()));
    // All 10 bytes are read to clear the way for the echo, but just version and success code are
    // compared.
    EXPECT_EQ(toHex(client.read(10).substr(0, 2)), "0500");
    expectEcho(client);
  }
  {
    TcpClient client(microsocks.port());
    client.send(std::string("\x05\x02\x00\x02", 4));
    EXPECT_EQ(toHex(client.read(2)), "0502");
    client.send(
        std::string("\x01\x03"
                    "bob"
                    "\x02"
                    "no",
                    8));
    const std::string status = client.read(2);
    ASSERT_EQ(status.size(), 2u);
    // Any status other than 0 means refusal, so no particular value is demanded.
    EXPECT_NE(status[1], 0);
  }
  {
    // Only "no authentication" offered: refused.
    TcpClient client(microsocks.port());
    client.send(std::string("\x05\x01\x00", 3));
    // Method ff says that none of the offered methods is acceptable.
    EXPECT_EQ(toHex(client.read(2)), "05ff");
  }
}

}  // namespace
}  // namespace test_support
