/*
 * Runs the direct, HTTP and SOCKS connectors and checks both the error that an attempt ends with
 * and the lines it logs. A runner drives each attempt and holds the stream, while a log capture
 * opened beforehand collects the messages. The first tests make real connects, or fail in the
 * lookup or at the peer; the later ones pass values that must be refused up front. In the
 * rejection table, a listener's connection count shows that the connector never reached the
 * network.
 */
#include "base/net/base_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/net/connector_test_util.h"
#include "base/net/direct_connection.h"
#include "base/net/http_proxy_connection.h"
#include "base/net/net_util.h"
#include "base/net/socks_proxy_connection.h"
#include "tests/support/free_port.h"
#include "tests/support/hosts_override.h"
#include "tests/support/scripted_proxy.h"
#include "tests/support/tcp_client.h"
#include "tests/support/tcp_echo_server.h"

namespace base {
namespace {

namespace asio = boost::asio;
using test::ConnectorRunner;
using test::errorOf;
using test::ScopedLogCapture;

// The three connectors share one signature, so that the channel holds any of them.
static_assert(std::is_same_v<decltype(&DirectConnection::connect), ConnectFunction>);
static_assert(std::is_same_v<decltype(&HTTPProxyConnection::connect), ConnectFunction>);
static_assert(std::is_same_v<decltype(&SOCKSProxyConnection::connect), ConnectFunction>);

// Sets only the server's address and port; the proxy information stays unset.
proto::ConnectionConfig directConfig(const std::string& address, uint32_t port) {
  proto::ConnectionConfig config;
  config.set_server_address(address);
  config.set_server_port(port);
  return config;
}

TEST(DirectConnectionTest, ConnectsToTheServer) {
  test_support::TcpEchoServer echo;
  ConnectorRunner runner;
  const proto::ConnectionConfig config = directConfig("127.0.0.1", echo.port());
  ScopedLogCapture log;
  // The result is false on success; the failure tests hand it to errorOf() to get the code.
  EXPECT_FALSE(runner.connect(&DirectConnection::connect, config));
  // A round trip through the echo server shows that the stream carries data both ways, not merely
  // that the connect was reported as done.
  EXPECT_EQ(runner.echo("ping"), "ping");
  EXPECT_EQ(log.lines('I'),
            std::vector<std::string>{"Connecting to 127.0.0.1:" + std::to_string(echo.port())});
  // Unlike lines(), text() keeps the prefix before the message, which has to end with the logging
  // function's name and a bracket.
  EXPECT_NE(log.text().find(" connect] Connecting to "), std::string::npos);
  EXPECT_TRUE(log.lines('E').empty());
}

TEST(DirectConnectionTest, ResolveFailure) {
  ConnectorRunner runner;
  // The .invalid domain is reserved, so DNS has no address to give for this name.
  const proto::ConnectionConfig config = directConfig("no-such-host.invalid", 443);
  ScopedLogCapture log;
  const boost::system::error_code error =
      errorOf(runner.connect(&DirectConnection::connect, config));
  EXPECT_TRUE(error.failed());
  // The exact code depends on the machine: an unknown name gives host_not_found, an unreachable
  // name server host_not_found_try_again. Both belong to asio's own categories, so only the prefix
  // of the category name is fixed.
  EXPECT_EQ(std::string(error.category().name()).rfind("asio.", 0), 0u) << error.what();
  const std::vector<std::string> errors = log.lines('E');
  ASSERT_EQ(errors.size(), 1u) << log.text();
  EXPECT_EQ(errors[0], "Resolve failed: " + errorDescription(error));
}

TEST(DirectConnectionTest, RefusedConnect) {
  ConnectorRunner runner;
  // Nothing may listen on this port: loopback then answers with a refusal at once instead of
  // leaving the connect to time out.
  const proto::ConnectionConfig config = directConfig("127.0.0.1", test_support::probeFreePort());
  ScopedLogCapture log;
  const boost::system::error_code error =
      errorOf(runner.connect(&DirectConnection::connect, config));
  EXPECT_EQ(error, asio::error::connection_refused);
  const std::vector<std::string> errors = log.lines('E');
  ASSERT_EQ(errors.size(), 1u) << log.text();
  // The number comes from the system header because it differs between platforms; on Linux it is
  // 111.
  EXPECT_EQ(errors[0],
            "Connect failed: Connection refused [system:" + std::to_string(ECONNREFUSED) + "]");
}

// A name with several addresses, of which the first refuses: the next one is tried, and nothing
// is logged at ERROR.
TEST(DirectConnectionTest, SeveralAddressesFirstRefuses) {
  test_support::HostsOverride hosts(
      {"127.0.0.1 several.wvn.test", "127.0.0.2 several.wvn.test", "::1 several.wvn.test"});
  if (!hosts.ok())
    GTEST_SKIP() << "cannot give a name several addresses here: " << hosts.error();

  // The order of the addresses is the system's choice, so the test resolves the name itself to
  // learn which one comes first and which last.
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  const auto resolved = resolver.resolve("several.wvn.test", "1");
  std::vector<asio::ip::address> addresses;
  for (const auto& entry : resolved)
    addresses.push_back(entry.endpoint().address());
  // Two are enough; a machine without IPv6 may leave out the third.
  ASSERT_GE(addresses.size(), 2u);

  // Listen on the last address only, on a port that the first one refuses.
  asio::ip::tcp::acceptor acceptor(io);
  // Port 0 lets the system pick a port that is free on the last address, but something may already
  // listen on it at the first. The candidate is kept only if the first address refuses that port;
  // otherwise it closes at the end of the iteration and another port is tried.
  for (int attempt = 0; attempt < 20 && !acceptor.is_open(); ++attempt) {
    asio::ip::tcp::acceptor candidate(io, asio::ip::tcp::endpoint(addresses.back(), 0));
    const uint16_t port = candidate.local_endpoint().port();
    asio::ip::tcp::socket probe(io);
    boost::system::error_code refused;
    probe.connect(asio::ip::tcp::endpoint(addresses.front(), port), refused);
    if (refused == asio::error::connection_refused)
      acceptor = std::move(candidate);
  }
  ASSERT_TRUE(acceptor.is_open());
  const uint16_t port = acceptor.local_endpoint().port();

  ConnectorRunner runner;
  const proto::ConnectionConfig config = directConfig("several.wvn.test", port);
  ScopedLogCapture log;
  EXPECT_FALSE(runner.connect(&DirectConnection::connect, config));
  // The first address was seen to refuse this port, so a peer at the last one shows that the
  // connector moved on through the list.
  EXPECT_EQ(runner.stream().socket().remote_endpoint().address(), addresses.back());
  EXPECT_TRUE(log.lines('E').empty()) << log.text();
}

// The text is fixed and does not quote the address, so the control characters in the cases do not
// appear in the expected line.
constexpr char kBadAddress[] =
    "Invalid server address: spaces and control characters are not allowed";

// One row of the rejection table: a connector, the values it is given and the single ERROR line it
// must log. The address is a std::string, not a C string, so that it can hold a NUL.
struct RejectCase {
  const char* name;
  ConnectFunction connect;
  std::string server_address;
  std::optional<uint32_t> server_port;  // None: the test's listening port.
  // When false, the proxy information stays unset and its port reads as 0, which the rows without
  // proxy information expect to see in the error.
  bool with_proxy;
  std::optional<uint32_t> proxy_port;  // None: the test's listening port.
  std::string error_line;
};

// Values that cannot be sent as they are fail before any I/O: no connection reaches the proxy
// (or, directly, the server).
TEST(ConnectorRejectionTest, InvalidPortsAndAddressesFailBeforeAnyIo) {
  const auto direct = &DirectConnection::connect;
  const auto http = &HTTPProxyConnection::connect;
  const auto socks = &SOCKSProxyConnection::connect;
  // The ports above 65535 would be hidden by narrowing to 16 bits: 65536 would become 0, and 70000
  // would become 4464, a valid port. The NUL row gives its length, 10, because a plain literal
  // would end at "local" and pass as a good address.
  const RejectCase cases[] = {
      {"direct, port 0", direct, "127.0.0.1", 0, false, {}, "Invalid server port: 0"},
      {"direct, port 70000", direct, "127.0.0.1", 70000, false, {}, "Invalid server port: 70000"},
      {"direct, port 65536", direct, "127.0.0.1", 65536, false, {}, "Invalid server port: 65536"},
      {"direct, CR LF in the address", direct, "127.0.0.1\r\nX: 1", {}, false, {}, kBadAddress},
      {"HTTP, server port 70000", http, "localhost", 70000, true, {}, "Invalid server port: 70000"},
      {"HTTP, server port 0", http, "localhost", 0, true, {}, "Invalid server port: 0"},
      {"HTTP, proxy port 70000", http, "localhost", 443, true, 70000, "Invalid proxy port: 70000"},
      {"HTTP, no proxy information", http, "localhost", 443, false, {}, "Invalid proxy port: 0"},
      {"HTTP, CR LF in the address",
       http,
       "localhost\r\nX-Injected: 1",
       443,
       true,
       {},
       kBadAddress},
      {"HTTP, LF in the address", http, "localhost\nHost: evil", 443, true, {}, kBadAddress},
      {"HTTP, space in the address", http, "localhost:1 HTTP/1.0", 443, true, {}, kBadAddress},
      {"HTTP, NUL in the address",
       http,
       std::string("local\0host", 10),
       443,
       true,
       {},
       kBadAddress},
      {"HTTP, tab in the address", http, "local\thost", 443, true, {}, kBadAddress},
      {"HTTP, DEL in the address", http, "local\x7Fhost", 443, true, {}, kBadAddress},
      {"SOCKS, server port 70000",
       socks,
       "localhost",
       70000,
       true,
       {},
       "Invalid server port: 70000"},
      {"SOCKS, server port 0", socks, "localhost", 0, true, {}, "Invalid server port: 0"},
      {"SOCKS, proxy port 65536", socks, "localhost", 443, true, 65536,
       "Invalid proxy port: 65536"},
      {"SOCKS, no proxy information", socks, "localhost", 443, false, {}, "Invalid proxy port: 0"},
      {"SOCKS, CR LF in the address", socks, "localhost\r\n", 443, true, {}, kBadAddress},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new listener for each row keeps the connection count independent of the rows before it.
    test_support::TcpEchoServer listener;
    proto::ConnectionConfig config;
    config.set_server_address(c.server_address);
    // A row without its own port gets the listener's, so a direct connector that missed the bad
    // address would try a port where connections are counted.
    config.set_server_port(c.server_port.value_or(listener.port()));
    if (c.with_proxy) {
      proto::ProxyInfo* proxy = config.mutable_proxy_info();
      proxy->set_proxy_address("127.0.0.1");
      proxy->set_proxy_port(c.proxy_port.value_or(listener.port()));
      proxy->set_proxy_login("alice");
      proxy->set_proxy_password("secret");
    }

    ConnectorRunner runner;
    ScopedLogCapture log;
    const boost::system::error_code error = errorOf(runner.connect(c.connect, config));
    // Bad ports and bad addresses share one code; only the log line tells which value was refused.
    EXPECT_EQ(error, asio::error::invalid_argument);
    EXPECT_EQ(log.lines('E'), std::vector<std::string>{c.error_line}) << log.text();
    // An INFO line such as "Connecting to" would mean that the connector had gone past its checks.
    EXPECT_TRUE(log.lines('I').empty()) << log.text();

    // A connection of our own, answered, comes after any that the connector made.
    test_support::TcpClient probe(listener.port());
    probe.send("x");
    EXPECT_EQ(probe.read(1), "x");
    // The one connection is the probe; an earlier one from the connector would make it 2. Reading
    // the echo first ensures that the server has accepted the probe before the count is taken.
    EXPECT_EQ(listener.connections(), 1);
  }
}

// Calls the shared connect step directly, so the check under test is its own, with its own
// message, and not one made by a connector.
TEST(BaseConnectionTest, RejectsPortsOutsideTheRange) {
  // 0 and 65536 lie just outside the valid range of 1 to 65535. A negative port is checked as 0
  // but logged as given, so -1 appears in the message.
  for (int port : {0, -1, 65536, 70000}) {
    SCOPED_TRACE(port);
    ConnectorRunner runner;
    ScopedLogCapture log;
    // The coroutine starts only when awaited, after the lambda has returned. The host is a
    // by-value parameter kept in the coroutine's frame, so the temporary string made here does not
    // dangle.
    const boost::system::error_code error = errorOf(
        runner.run([&]() { return BaseConnection::connect(runner.stream(), "127.0.0.1", port); }));
    EXPECT_EQ(error, asio::error::invalid_argument);
    EXPECT_EQ(log.lines('E'), std::vector<std::string>{"Invalid port: " + std::to_string(port)});
  }
}

}  // namespace
}  // namespace base
