/*
 * Runs the SOCKS connector end to end over local sockets. Real proxies, microsocks and danted,
 * show that it works with independent implementations, while a scripted proxy fixes each reply
 * byte and records what the client sent. Most tests follow one path: start the servers, build a
 * configuration, run connect, then compare the error and the exact log lines. Successful
 * connections are also proved by an echo through the tunnel, and several tests check that
 * credentials stay out of the log.
 */
#include "base/net/socks_proxy_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "base/net/connector_test_util.h"
#include "base/net/net_util.h"
#include "base/net/socks/socks_error.h"
#include "tests/support/dante_launcher.h"
#include "tests/support/free_port.h"
#include "tests/support/microsocks_launcher.h"
#include "tests/support/scripted_proxy.h"
#include "tests/support/tcp_echo_server.h"

namespace base {
namespace {

namespace asio = boost::asio;
using test::ConnectorRunner;
using test::errorOf;
using test::kLogin;
using test::kPassword;
using test::proxiedConfig;
using test::ScopedLogCapture;
using test_support::ScriptedProxy;
using namespace std::chrono_literals;

// Neither text may be empty: find gives 0 for an empty string, not npos, so the check would fail
// on any log.
void expectNoSecrets(const std::string& log,
                     const std::string& login = kLogin,
                     const std::string& password = kPassword) {
  EXPECT_EQ(log.find(login), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
}

std::string port(uint16_t value) {
  return std::to_string(value);
}

// High byte first, as ports travel in SOCKS: 443 becomes 0x01, 0xBB.
std::string bigEndian(uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// Puts one length byte before the text: "bob" becomes 0x03 and three letters, and an empty text a
// single zero byte. The text must not exceed 255 bytes, or the length would wrap.
std::string field(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

// Uses errorDescription, as the connector does, so the tests fix the line's prefix and the choice
// of error but not the wording of the description.
std::string failedLine(const boost::system::error_code& error) {
  return "Failed to connect: " + errorDescription(error);
}

// What the client sent, step by step, on the proxy's first connection.
std::vector<std::pair<std::string, std::string>> sentSteps(const ScriptedProxy& proxy) {
  std::vector<std::pair<std::string, std::string>> steps;
  for (const ScriptedProxy::Exchange& exchange : proxy.exchanges()) {
    // Skips what the proxy itself sent and later connections, which leaves the client's side of
    // one handshake in order.
    if (exchange.received && exchange.connection == 0)
      steps.emplace_back(exchange.step, exchange.bytes);
  }
  return steps;
}

TEST(SOCKSProxyConnectionTest, TunnelsThroughRealProxies) {
  struct Case {
    const char* name;
    // Starts the proxy and gives its port; the proxy lives as long as the pointer.
    std::function<std::shared_ptr<void>(uint16_t*)> start;
    std::string login;
    std::string password;
    std::string server_address;
  };
  // Returns a function that starts the proxy later, so that building the table launches nothing
  // and each process runs just for its own case.
  auto microsocks = [](test_support::MicrosocksLauncher::Options options) {
    // The options are captured by copy because the outer parameter is gone by the time the case
    // runs.
    return [options](uint16_t* proxy_port) {
      auto proxy = std::make_shared<test_support::MicrosocksLauncher>(options);
      *proxy_port = proxy->port();
      // shared_ptr<void> hides the launcher's type, so both proxies fit one field, yet it still
      // runs the right destructor when the last copy goes.
      return std::shared_ptr<void>(proxy);
    };
  };
  auto dante = [](uint16_t* proxy_port) {
    auto proxy = std::make_shared<test_support::DanteLauncher>();
    *proxy_port = proxy->port();
    return std::shared_ptr<void>(proxy);
  };
  const Case cases[] = {
      {"microsocks with user and password", microsocks({"bob", "pw-of-bob"}), "bob", "pw-of-bob",
       "localhost"},
      // Username/password is offered anyway; the proxy chooses no authentication.
      {"microsocks without authentication", microsocks({}), kLogin, kPassword, "localhost"},
      {"microsocks, no credentials configured", microsocks({}), "", "", "127.0.0.1"},
      {"danted", dante, kLogin, kPassword, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Locals are destroyed in reverse order, so the runner goes first, then the proxy, then the
    // echo server: the client ends before the servers it talks to.
    test_support::TcpEchoServer echo;
    uint16_t proxy_port = 0;
    const auto proxy = c.start(&proxy_port);
    ConnectorRunner runner;
    const proto::ConnectionConfig config = proxiedConfig(
        proto::ProxyInfo::SOCKS, proxy_port, c.server_address, echo.port(), c.login, c.password);
    // Capturing starts after the launches, so that the exact comparison below covers what connect
    // logs and not what starting a server might.
    ScopedLogCapture log;
    EXPECT_FALSE(runner.connect(&SOCKSProxyConnection::connect, config));
    // A finished handshake alone would not prove a working tunnel. The round trip also shows that
    // no reply bytes were left in the stream to come before the echoed text.
    EXPECT_EQ(runner.echo("through the proxy"), "through the proxy");
    // The whole list is compared, so an extra info line fails the test as well. The first line
    // names the proxy and the second the real target.
    EXPECT_EQ(log.lines('I'), (std::vector<std::string>{
                                  "Connecting to 127.0.0.1:" + port(proxy_port),
                                  "Target host " + c.server_address + ":" + port(echo.port())}));
    EXPECT_TRUE(log.lines('E').empty()) << log.text();
    // One row has no credentials, and an empty text cannot be searched for.
    if (!c.login.empty())
      expectNoSecrets(log.text(), c.login, c.password);
  }
}

// The refusal comes in the user/password reply, before any connect request is sent, so the error
// is access_denied (166) and not a reply code.
TEST(SOCKSProxyConnectionTest, MicrosocksRefusesAWrongPassword) {
  test_support::TcpEchoServer echo;
  test_support::MicrosocksLauncher proxy({"bob", "pw-of-bob"});
  ConnectorRunner runner;
  const proto::ConnectionConfig config = proxiedConfig(
      proto::ProxyInfo::SOCKS, proxy.port(), "localhost", echo.port(), "bob", "not-the-password");
  ScopedLogCapture log;
  const boost::system::error_code error =
      errorOf(runner.connect(&SOCKSProxyConnection::connect, config));
  EXPECT_EQ(error, socks::error::access_denied);
  // The description ends with category and number, here base.socks and 166, which tells this error
  // from a system error with similar words.
  EXPECT_EQ(log.lines('E'),
            std::vector<std::string>{"Failed to connect: Access denied [base.socks:166]"});
  expectNoSecrets(log.text(), "bob", "not-the-password");
  // No connection reached the target, so the proxy did not go on after the refusal.
  EXPECT_EQ(echo.connections(), 0);
}

// A target that refuses: the proxy's reply code 5 is the error.
TEST(SOCKSProxyConnectionTest, RealProxiesReportARefusedTarget) {
  // The port was free when probed and the test starts nothing on it, so a proxy's attempt to
  // connect there is refused.
  const uint16_t closed_port = test_support::probeFreePort();
  {
    test_support::MicrosocksLauncher proxy;
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::SOCKS, proxy.port(), "127.0.0.1", closed_port);
    ScopedLogCapture log;
    EXPECT_EQ(errorOf(runner.connect(&SOCKSProxyConnection::connect, config)),
              socks::error::connection_refused);
    EXPECT_EQ(log.lines('E'),
              std::vector<std::string>{"Failed to connect: Connection refused [base.socks:5]"});
  }
  {
    test_support::DanteLauncher proxy;
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::SOCKS, proxy.port(), "127.0.0.1", closed_port);
    ScopedLogCapture log;
    // Compares with the SOCKS error and not with asio's error of the same name: the TCP connection
    // to the proxy itself succeeded.
    EXPECT_EQ(errorOf(runner.connect(&SOCKSProxyConnection::connect, config)),
              socks::error::connection_refused)
        << proxy.log();
  }
}

// Checks the client's messages byte for byte and in order. The longest row fills all three length
// bytes: its user/password message is 513 bytes and its connect request 4 + 1 + 255 + 2 = 262.
TEST(SOCKSProxyConnectionTest, ExactBytes) {
  struct Case {
    const char* name;
    // The method the scripted proxy selects. It also decides whether an authentication step is
    // expected.
    int method;
    int address_type;  // Of the proxy's reply.
    std::string server_address;
    std::string login;
    std::string password;
  };
  const Case cases[] = {
      {"username/password", 0x02, 1, "localhost", kLogin, kPassword},
      // Credentials are configured, but the proxy wants none: no authentication step.
      {"no authentication chosen", 0x00, 1, "localhost", kLogin, kPassword},
      {"empty credentials", 0x02, 1, "localhost", "", ""},
      // Addresses go as names too; the proxy resolves them.
      {"IPv4 address as a name", 0x00, 1, "127.0.0.1", kLogin, kPassword},
      {"IPv6 address as a name, IPv6 reply", 0x02, 4, "::1", kLogin, kPassword},
      {"longest fields", 0x02, 4, std::string(255, 'h'), std::string(255, 'u'),
       std::string(255, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TcpEchoServer echo;
    ScriptedProxy::SocksScript script;
    script.method = c.method;
    script.addressType = c.address_type;
    script.targetPort = echo.port();
    ScriptedProxy proxy(script);
    ConnectorRunner runner;
    const proto::ConnectionConfig config = proxiedConfig(
        proto::ProxyInfo::SOCKS, proxy.port(), c.server_address, echo.port(), c.login, c.password);
    EXPECT_FALSE(runner.connect(&SOCKSProxyConnection::connect, config)) << proxy.errors();
    // The IPv4 reply is 10 bytes: had the read waited for 22, or taken tunnel bytes, the round
    // trip would not come back.
    EXPECT_EQ(runner.echo("tunnel bytes"), "tunnel bytes");

    // The explicit length is needed because the text contains a zero byte: without it the string
    // would end after "\x05\x02". The bytes are version 5, two methods, then 0x00 and 0x02.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"greeting", std::string("\x05\x02\x00\x02", 4)}};
    // Credentials go out only after the proxy has picked 0x02. With 0x00 the list passes straight
    // from greeting to connect, even though a login is configured.
    if (c.method == 0x02)
      expected.emplace_back("auth", "\x01" + field(c.login) + field(c.password));
    expected.emplace_back("connect", std::string("\x05\x01\x00\x03", 4) + field(c.server_address) +
                                         bigEndian(echo.port()));
    // Comparing the whole list also catches a step sent twice, out of order or without need.
    EXPECT_EQ(sentSteps(proxy), expected);
  }
}

// Goes through the handshake's failure points in turn: method selection, authentication, then the
// connect reply. Each must end in one SOCKS error, one matching log line and no credentials in the
// log.
TEST(SOCKSProxyConnectionTest, Failures) {
  using Script = ScriptedProxy::SocksScript;
  struct Case {
    const char* name;
    std::function<void(Script&)> setup;
    boost::system::error_code expected;
    const char* message;
  };
  // The reply is read in two stages: 10 bytes, then up to 22 unless the type is IPv4. A 16-byte
  // domain reply therefore ends early and counts as a bad size, before its type is judged. At 22
  // bytes the read completes and the type itself is rejected.
  const Case cases[] = {
      {"no acceptable methods (0xFF)", [](Script& s) { s.method = 0xFF; },
       socks::error::bad_auth_server_choice, "Bad authentication server choice"},
      {"GSSAPI chosen", [](Script& s) { s.method = 0x01; }, socks::error::bad_auth_server_choice,
       "Bad authentication server choice"},
      {"method selection of version 4", [](Script& s) { s.version = 4; },
       socks::error::bad_reply_version, "Bad reply version"},
      {"close after the greeting", [](Script& s) { s.closeAfterGreeting = true; },
       socks::error::bad_reply_size, "Bad reply size"},
      {"authentication refused",
       [](Script& s) {
         // Without 0x02 the proxy would not enter the authentication step, and the status set next
         // would not be used.
         s.method = 0x02;
         s.authStatus = 1;
       },
       socks::error::access_denied, "Access denied"},
      {"authentication reply of version 5",
       [](Script& s) {
         // The user/password exchange has its own version number, 1, so the SOCKS version 5 is
         // wrong here.
         s.method = 0x02;
         s.authVersion = 5;
       },
       socks::error::bad_reply_version, "Bad reply version"},
      {"general failure", [](Script& s) { s.replyCode = 1; }, socks::error::general_failure,
       "General SOCKS server failure"},
      {"connection refused", [](Script& s) { s.replyCode = 5; }, socks::error::connection_refused,
       "Connection refused"},
      {"address type not supported", [](Script& s) { s.replyCode = 8; },
       socks::error::address_type_not_supported, "Address type not supported"},
      {"reply code 9", [](Script& s) { s.replyCode = 9; }, socks::error::unassigned, "Unassigned"},
      {"reply code 0x80", [](Script& s) { s.replyCode = 0x80; }, socks::error::unassigned,
       "Unassigned"},
      {"reply of version 4",
       [](Script& s) { s.reply = std::string("\x04\x00\x00\x01\x7F\x00\x00\x01\x04\x38", 10); },
       socks::error::bad_reply_version, "Bad reply version"},
      {"10 bytes with the IPv6 type, then the end",
       [](Script& s) { s.reply = std::string("\x05\x00\x00\x04\x00\x00\x00\x00\x00\x00", 10); },
       socks::error::bad_reply_size, "Bad reply size"},
      {"short reply, then the end", [](Script& s) { s.reply = std::string("\x05\x00\x00", 3); },
       socks::error::bad_reply_size, "Bad reply size"},
      {"domain reply of 16 bytes", [](Script& s) { s.addressType = 3; },
       socks::error::bad_reply_size, "Bad reply size"},
      {"domain reply of 22 bytes",
       [](Script& s) {
         s.addressType = 3;
         // 15 letters make the reply 4 + 1 + 15 + 2 = 22 bytes, exactly the length the client
         // reads for a type other than IPv4.
         s.replyDomain = "abcdefghijklmno";
       },
       socks::error::bad_address_type, "Bad address type"},
      {"address type 5", [](Script& s) { s.addressType = 5; }, socks::error::bad_address_type,
       "Bad address type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    c.setup(script);
    ScriptedProxy proxy(script);
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::SOCKS, proxy.port(), "localhost", 443);
    ScopedLogCapture log;
    const boost::system::error_code error =
        errorOf(runner.connect(&SOCKSProxyConnection::connect, config));
    EXPECT_EQ(error, c.expected) << error.what();
    // This holds for the rows where the proxy hangs up too: a stream that ends inside a reply
    // surfaces as bad_reply_size, not as asio's end of file.
    EXPECT_EQ(&error.category(), &socks::socks_category());
    EXPECT_EQ(error.message(), c.message);
    // Reply codes 9 and 0x80 are logged as the same unassigned error, so the line does not show
    // which code the proxy sent.
    EXPECT_EQ(log.lines('E'), std::vector<std::string>{failedLine(c.expected)});
    expectNoSecrets(log.text());
  }
}

// A field longer than its one length byte fails the handshake before anything is written.
TEST(SOCKSProxyConnectionTest, FieldsOver255BytesFailBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string server_address;
    std::string login;
    std::string password;
  };
  // The target name is the last field to be sent, yet it must fail as early as the others. That
  // requires all lengths to be checked before the greeting goes out.
  const Case cases[] = {
      {"target name", std::string(256, 'h'), kLogin, kPassword},
      {"user name", "localhost", std::string(256, 'u'), kPassword},
      {"password", "localhost", kLogin, std::string(300, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy::SocksScript script;
    // Selecting 0x02 would lead the handshake into the user/password step, so an overlong login
    // that slipped through would show in the received bytes.
    script.method = 0x02;
    ScriptedProxy proxy(script);
    ScopedLogCapture log;
    {
      // The inner scope destroys the runner, and its connection with it, before the wait for the
      // close below; otherwise the client side could still be open then.
      ConnectorRunner runner;
      const proto::ConnectionConfig config = proxiedConfig(
          proto::ProxyInfo::SOCKS, proxy.port(), c.server_address, 443, c.login, c.password);
      // The request was wrong before the proxy had a say, so the error is asio's invalid_argument
      // and not one from the SOCKS category.
      EXPECT_EQ(errorOf(runner.connect(&SOCKSProxyConnection::connect, config)),
                asio::error::invalid_argument);
    }
    // Once the connection has closed no more bytes can arrive, so the empty result below is final
    // and not just early.
    ASSERT_TRUE(proxy.waitForClosed(1));
    EXPECT_EQ(proxy.received(), "");
    EXPECT_EQ(log.lines('E'), std::vector<std::string>{failedLine(asio::error::invalid_argument)});
    expectNoSecrets(log.text(), c.login, c.password);
  }
}

// The channel's time limit reaches whichever read is pending and ends it with operation
// aborted, the one error that the channel reports as a time-out; the user/password read too.
TEST(SOCKSProxyConnectionTest, CancellationEndsThePendingRead) {
  using Script = ScriptedProxy::SocksScript;
  struct Case {
    const char* name;
    std::function<void(Script&)> setup;
    size_t steps;  // Received by the proxy before the read under test.
  };
  // Each script withholds one reply. The user/password case has sent greeting and credentials by
  // then; the connect case has sent greeting and connect request, with no authentication between,
  // so both count 2.
  const Case cases[] = {
      {"method selection", [](Script& s) { s.methodReply = ""; }, 1},
      {"user/password reply",
       [](Script& s) {
         s.method = 0x02;
         s.authReply = "";
       },
       2},
      {"connect reply",
       [](Script& s) {
         s.reply = "";
         // The connection has to stay open: an end of stream would finish the read first, with
         // bad_reply_size instead of the cancellation.
         s.after = ScriptedProxy::After::kHold;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    c.setup(script);
    ScriptedProxy proxy(script);
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::SOCKS, proxy.port(), "localhost", 443);
    ScopedLogCapture log;
    // The last argument tells the runner when the client has got far enough to be cancelled. With
    // a wait of 0ms it answers at once and can be asked repeatedly without blocking. Cancelling
    // earlier would give the same error but from an earlier step, so the test would no longer
    // cover the intended read.
    const boost::system::error_code error =
        errorOf(runner.connect(&SOCKSProxyConnection::connect, config,
                               [&] { return proxy.waitForReceived(c.steps, 0ms); }));
    EXPECT_EQ(error, asio::error::operation_aborted);
    EXPECT_EQ(log.lines('E'), std::vector<std::string>{failedLine(asio::error::operation_aborted)});
  }
}

// Here the TCP connection to the proxy fails, so the handshake does not start. The error is asio's
// connection_refused, not the SOCKS one, and the single line begins "Connect failed", which tells
// it from the handshake's "Failed to connect".
TEST(SOCKSProxyConnectionTest, ProxyThatRefusesTheConnection) {
  ConnectorRunner runner;
  const proto::ConnectionConfig config =
      proxiedConfig(proto::ProxyInfo::SOCKS, test_support::probeFreePort(), "localhost", 443);
  ScopedLogCapture log;
  EXPECT_EQ(errorOf(runner.connect(&SOCKSProxyConnection::connect, config)),
            asio::error::connection_refused);
  EXPECT_EQ(log.lines('E'),
            std::vector<std::string>{"Connect failed: " +
                                     errorDescription(asio::error::connection_refused)});
}

}  // namespace
}  // namespace base
