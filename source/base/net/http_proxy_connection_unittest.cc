/*
 * Runs the HTTP proxy connector over local sockets, against real proxies and a scripted one, and
 * judges it by the error it ends with, the lines it logs and, where a tunnel should open, an echo
 * through it. The usual order is servers first, then the runner, then the log capture just before
 * the connect, so that the expected lines can be compared as a complete list. Ports differ from
 * run to run, which is why expected texts are put together from the servers' port() values.
 */
#include "base/net/http_proxy_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include "base/base64.h"
#include "base/net/connector_test_util.h"
#include "base/net/net_util.h"
#include "tests/support/free_port.h"
#include "tests/support/proxy_launcher.h"
#include "tests/support/scripted_proxy.h"
#include "tests/support/squid_launcher.h"
#include "tests/support/tcp_echo_server.h"

namespace base {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using test::ConnectorRunner;
using test::errorOf;
using test::kLogin;
using test::kPassword;
using test::proxiedConfig;
using test::ScopedLogCapture;
using test_support::ScriptedProxy;
using namespace std::chrono_literals;

// Neither credential, nor their Base64 form, nor the request that carries them is logged.
void expectNoSecrets(const std::string& log,
                     const std::string& login = kLogin,
                     const std::string& password = kPassword) {
  // An empty string is found at position 0 of every text, so empty credentials would fail here.
  // Callers that configure none must leave this check out.
  EXPECT_EQ(log.find(login), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  // The encoded form contains neither plain credential, so it needs a search of its own:
  // "alice:s3cr3t-pw" would show up as "YWghT6F1bwJvfwT7VFH8".
  EXPECT_EQ(log.find(Base64::encode(login + ":" + password)), std::string::npos) << log;
  EXPECT_EQ(log.find("Proxy-Authorization"), std::string::npos) << log;
  // The search is case-sensitive, so the legitimate "Connecting to" line does not match.
  EXPECT_EQ(log.find("CONNECT "), std::string::npos) << log;
}

std::string port(uint16_t value) {
  return std::to_string(value);
}

TEST(HTTPProxyConnectionTest, TunnelsThroughTinyproxyWithBasicCredentials) {
  test_support::TcpEchoServer echo;
  test_support::TinyproxyLauncher proxy({kLogin, kPassword});
  ConnectorRunner runner;
  const proto::ConnectionConfig config =
      proxiedConfig(proto::ProxyInfo::HTTP, proxy.port(), "127.0.0.1", echo.port());
  ScopedLogCapture log;
  EXPECT_FALSE(runner.connect(&HTTPProxyConnection::connect, config)) << proxy.log();
  // Uses the same stream right after the connect. A match shows that the proxy's reply was
  // consumed and that the next bytes read belong to the tunnel.
  EXPECT_EQ(runner.echo("through tinyproxy"), "through tinyproxy");
  // Compares the whole list, so an additional INFO line from the connector fails the test as much
  // as a missing one.
  EXPECT_EQ(log.lines('I'),
            (std::vector<std::string>{"Connecting to 127.0.0.1:" + port(proxy.port()),
                                      "Target host 127.0.0.1:" + port(echo.port())}));
  EXPECT_TRUE(log.lines('E').empty()) << log.text();
  expectNoSecrets(log.text());
}

TEST(HTTPProxyConnectionTest, TinyproxyRefusesAWrongPassword) {
  test_support::TcpEchoServer echo;
  test_support::TinyproxyLauncher proxy({kLogin, kPassword});
  ConnectorRunner runner;
  const proto::ConnectionConfig config = proxiedConfig(
      proto::ProxyInfo::HTTP, proxy.port(), "127.0.0.1", echo.port(), kLogin, "wrong-pw");
  ScopedLogCapture log;
  EXPECT_EQ(errorOf(runner.connect(&HTTPProxyConnection::connect, config)),
            asio::error::operation_aborted);
  EXPECT_EQ(log.lines('E'), std::vector<std::string>{"Proxy response status: Unauthorized"});
  // Looks for the password that was configured for this run, as that is the one the connector had
  // in hand and could have leaked.
  expectNoSecrets(log.text(), kLogin, "wrong-pw");
  // Shows that the refusal happened at the proxy, before the target was contacted.
  EXPECT_EQ(echo.connections(), 0);
}

TEST(HTTPProxyConnectionTest, SquidAnswers407WithoutCredentialsAndTunnelsWithThem) {
  test_support::TcpEchoServer echo;
  test_support::SquidLauncher squid({kLogin, kPassword});
  {
    // Each block has its own runner, hence a fresh stream, and its own capture. The error line of
    // the refusal therefore cannot reach the second block, which expects none.
    ConnectorRunner runner;
    // With an empty login and password the request still carries an authorization header, an
    // encoded lone colon, and Squid has to refuse that as well.
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::HTTP, squid.port(), "127.0.0.1", echo.port(), "", "");
    ScopedLogCapture log;
    // A refusal reads as operation aborted, so that the channel reports it as a time-out.
    EXPECT_EQ(errorOf(runner.connect(&HTTPProxyConnection::connect, config)),
              asio::error::operation_aborted)
        << squid.log();
    EXPECT_EQ(log.lines('E'),
              std::vector<std::string>{"Proxy response status: Proxy Authentication Required"});
  }
  {
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::HTTP, squid.port(), "127.0.0.1", echo.port());
    ScopedLogCapture log;
    EXPECT_FALSE(runner.connect(&HTTPProxyConnection::connect, config)) << squid.log();
    EXPECT_EQ(runner.echo("through squid"), "through squid");
    EXPECT_TRUE(log.lines('E').empty()) << log.text();
    expectNoSecrets(log.text());
  }
}

// Compares everything the proxy received with one literal text, so a changed header order, an
// added header or a different line ending fails. The echo comes first and the comparison still
// holds, so received() must stay limited to the request and exclude tunnel data.
TEST(HTTPProxyConnectionTest, ExactRequestBytes) {
  struct Case {
    const char* name;
    std::string server_address;
    std::string login;
    std::string password;
    std::string target;  // As the request line and the Host header carry it, without the port.
    // Written as a literal instead of being computed with Base64::encode, so that an error in the
    // encoder is caught too.
    std::string token;
  };
  // The colon case encodes "bob-login:pass:word" as it stands, without escaping the second colon.
  // The IPv6 case differs from the first one just in its target, where "::1" must appear as
  // "[::1]" in both the request line and the Host header.
  const Case cases[] = {
      {"name", "localhost", kLogin, kPassword, "localhost", "YWghT6F1bwJvfwT7VFH8"},
      {"empty credentials", "localhost", "", "", "localhost", "Og=="},
      {"IPv4 address, colon in the password", "127.0.0.1", "bob-login", "pass:word", "127.0.0.1",
       "Ym9iLWxvZ2luOnBhc3M6d29yZA=="},
      {"IPv6 address in brackets", "::1", kLogin, kPassword, "[::1]", "YWghT6F1bwJvfwT7VFH8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TcpEchoServer echo;
    ScriptedProxy::HttpScript script;
    script.targetPort = echo.port();
    ScriptedProxy proxy(script);
    ConnectorRunner runner;
    const proto::ConnectionConfig config = proxiedConfig(
        proto::ProxyInfo::HTTP, proxy.port(), c.server_address, echo.port(), c.login, c.password);
    ScopedLogCapture log;
    EXPECT_FALSE(runner.connect(&HTTPProxyConnection::connect, config)) << proxy.errors();
    EXPECT_EQ(runner.echo("tunnel"), "tunnel");
    const std::string target = c.target + ":" + port(echo.port());
    EXPECT_EQ(proxy.received(), "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                    "\r\nProxy-Authorization: Basic " + c.token + "\r\n\r\n");
    EXPECT_EQ(log.lines('I'),
              (std::vector<std::string>{"Connecting to 127.0.0.1:" + port(proxy.port()),
                                        "Target host " + target}));
    if (!c.login.empty())
      expectNoSecrets(log.text(), c.login, c.password);
  }
}

// The decision rests on the number alone: reason phrase, extra headers and HTTP version may vary
// as long as the status is 200. Other 2xx codes are refusals here.
TEST(HTTPProxyConnectionTest, OnlyStatus200OpensTheTunnel) {
  struct Case {
    std::string status_line;
    std::vector<std::string> headers;
    const char* reason;  // Null: the tunnel opens.
  };
  // The row with "Content-Length: 1000" must open on the header alone, without waiting for the
  // announced bytes. The logged reason comes from Beast's table and not from the proxy's wording,
  // so "299 Odd" is reported as "<unknown-status>". A "100 Continue" counts as the final answer
  // and is refused; no later response is awaited.
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established", {}, nullptr},
      {"HTTP/1.1 200 Whatever it likes", {"Proxy-Agent: scripted", "X-Extra: 1"}, nullptr},
      {"HTTP/1.0 200 OK", {"Content-Length: 1000"}, nullptr},
      {"HTTP/1.1 201 Created", {}, "Created"},
      {"HTTP/1.1 204 No Content", {}, "No Content"},
      {"HTTP/1.1 407 Proxy Authentication Required",
       {"Proxy-Authenticate: Basic realm=\"x\""},
       "Proxy Authentication Required"},
      {"HTTP/1.1 403 Forbidden", {}, "Forbidden"},
      {"HTTP/1.1 502 Bad Gateway", {}, "Bad Gateway"},
      {"HTTP/1.1 299 Odd", {}, "<unknown-status>"},
      {"HTTP/1.1 100 Continue", {}, "Continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    test_support::TcpEchoServer echo;
    ScriptedProxy::HttpScript script;
    script.statusLine = c.status_line;
    script.headers = c.headers;
    script.targetPort = echo.port();
    ScriptedProxy proxy(script);
    ConnectorRunner runner;
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::HTTP, proxy.port(), "localhost", echo.port());
    ScopedLogCapture log;
    const std::exception_ptr result = runner.connect(&HTTPProxyConnection::connect, config);
    if (!c.reason) {
      EXPECT_FALSE(result);
      EXPECT_EQ(runner.echo("open"), "open");
      EXPECT_TRUE(log.lines('E').empty()) << log.text();
      continue;
    }
    EXPECT_EQ(errorOf(result), asio::error::operation_aborted);
    EXPECT_EQ(log.lines('E'),
              std::vector<std::string>{std::string("Proxy response status: ") + c.reason});
    expectNoSecrets(log.text());
  }
}

// Each answer breaks off or breaks the rules before a full header is parsed. The connector must
// pass Beast's error code on unchanged and log it once.
TEST(HTTPProxyConnectionTest, UnreadableAnswers) {
  struct Case {
    const char* name;
    ScriptedProxy::HttpScript script;
    boost::system::error_code expected;
  };
  ScriptedProxy::HttpScript closes;
  closes.answer = ScriptedProxy::HttpScript::Answer::kClose;
  ScriptedProxy::HttpScript oversized;
  // Has to stay above the connector's header limit of 8192 bytes; if that limit is raised past
  // 9000, this case no longer tests it.
  oversized.bigHeaderBytes = 9000;
  ScriptedProxy::HttpScript garbage;
  garbage.answer = ScriptedProxy::HttpScript::Answer::kRaw;
  // Ends with an empty line like a complete header, so the error comes from the text itself: it
  // does not start with an HTTP version.
  garbage.raw = "SSH-2.0-OpenSSH_9.2\r\n\r\n";
  garbage.after = ScriptedProxy::After::kClose;
  ScriptedProxy::HttpScript truncated;
  truncated.answer = ScriptedProxy::HttpScript::Answer::kRaw;
  // The line break after "Via: x" ends that field, but the empty line that would end the header
  // never comes. The close then gives partial_message, whereas a close before the first byte gives
  // end_of_stream. The 200 already received must not open the tunnel.
  truncated.raw = "HTTP/1.1 200 Connection established\r\nVia: x\r\n";
  truncated.after = ScriptedProxy::After::kClose;
  const Case cases[] = {
      {"closes without answering", closes, http::error::end_of_stream},
      {"header over 8192 bytes", oversized, http::error::header_limit},
      {"not HTTP", garbage, http::error::bad_version},
      {"closes inside the header", truncated, http::error::partial_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.script);
    ConnectorRunner runner;
    // The target is just text in the request here. No run gets as far as a tunnel, so nothing has
    // to listen on port 443.
    const proto::ConnectionConfig config =
        proxiedConfig(proto::ProxyInfo::HTTP, proxy.port(), "localhost", 443);
    ScopedLogCapture log;
    const boost::system::error_code error =
        errorOf(runner.connect(&HTTPProxyConnection::connect, config));
    EXPECT_EQ(error, c.expected) << error.what();
    // The expected text goes through the same errorDescription as the connector's, so the test
    // does not depend on the wording of the message.
    EXPECT_EQ(log.lines('E'),
              std::vector<std::string>{"Read response failed: " + errorDescription(c.expected)});
    expectNoSecrets(log.text());
  }
}

TEST(HTTPProxyConnectionTest, ProxyThatRefusesTheConnection) {
  ConnectorRunner runner;
  // Needs a port without a listener, so that the TCP connect fails before a request is built.
  const proto::ConnectionConfig config =
      proxiedConfig(proto::ProxyInfo::HTTP, test_support::probeFreePort(), "localhost", 443);
  ScopedLogCapture log;
  EXPECT_EQ(errorOf(runner.connect(&HTTPProxyConnection::connect, config)),
            asio::error::connection_refused);
  // This line is written by the connect step below the connector, not by the connector itself.
  // Comparing the full list makes sure that the failure is not logged a second time on its way up.
  EXPECT_EQ(log.lines('E'),
            std::vector<std::string>{"Connect failed: " +
                                     errorDescription(asio::error::connection_refused)});
}

// The channel's time limit reaches the pending read: it ends with operation aborted, which the
// channel reports itself.
TEST(HTTPProxyConnectionTest, CancellationEndsTheWaitForTheAnswer) {
  ScriptedProxy::HttpScript script;
  // Without an answer the connector would stay in its header read until the runner's deadline, so
  // the cancellation is what ends it.
  script.answer = ScriptedProxy::HttpScript::Answer::kSilence;
  ScriptedProxy proxy(script);
  ConnectorRunner runner;
  const proto::ConnectionConfig config =
      proxiedConfig(proto::ProxyInfo::HTTP, proxy.port(), "localhost", 443);
  ScopedLogCapture log;
  // The condition is polled on the loop that also runs the connector, so it must not block, hence
  // the wait of 0 ms. Waiting for received data places the cancellation after the TCP connect.
  const boost::system::error_code error = errorOf(runner.connect(
      &HTTPProxyConnection::connect, config, [&] { return proxy.waitForReceived(1, 0ms); }));
  EXPECT_EQ(error, asio::error::operation_aborted);
  // A refusal by the proxy ends with the same error code, so the absence of an error line is what
  // tells a cancellation apart.
  EXPECT_TRUE(log.lines('E').empty()) << log.text();
}

}  // namespace
}  // namespace base
