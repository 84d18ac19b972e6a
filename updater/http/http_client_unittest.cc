/*
 * Drives HttpClient against servers started on the loopback interface and checks both sides of an
 * exchange: what the client returns or throws, and what the server recorded. Failures are compared
 * by message text, which failureOf turns from an exception into a plain string, while fetch
 * collects a streamed body so that it can be compared whole. The TLS suite shares one set of
 * certificates between its tests and varies the server's certificate and the client's trust. The
 * proxy suite puts a tinyproxy process between the two and reads the Via header to learn which way
 * a request went.
 */
#include "updater/http/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/free_port.h"
#include "tests/support/http_test_server.h"
#include "tests/support/proxy_launcher.h"
#include "tests/support/test_certificates.h"
#include "updater/http/http_exceptions.h"

namespace com::quorvex::updater::http {
namespace {

using test_support::HttpTestServer;
using test_support::TestCertificates;
using test_support::TinyproxyLauncher;

// The tests talk to 127.0.0.1 only; a proxy from the environment must not get in between.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs before each test and, by inheritance, in the TLS and proxy suites. libcurl reads these
  // variables by itself when no proxy is set, so a client built without a proxy connects directly
  // only after they are gone.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"}) {
      ::unsetenv(name);
    }
  }

  // The three empty optionals stand for proxy address, user and password; the final true turns the
  // certificate check on.
  static HttpClient plainClient() {
    return HttpClient(std::nullopt, std::nullopt, std::nullopt, true);
  }

  // Turns the outcome of a call into text, so that one EXPECT covers both a wrong message and a
  // missing exception. Exceptions outside the HttpException family are not caught here and fail
  // the test through gtest.
  template <typename Call>
  static std::string failureOf(Call call) {
    try {
      call();
    } catch (const HttpException& failure) {
      return failure.what();
    }
    return "no failure";
  }
};

// A file request whose sink keeps every chunk, with the status it came with.
struct Fetched {
  // Filled in only once getFile has returned, whereas the other two fields grow while the transfer
  // runs.
  HttpFileResponse response;
  std::string body;
  std::vector<int32_t> statuses;  // One per chunk.
};

// When getFile throws, the exception passes through and the partly filled result is lost. A test
// that needs to know how much arrived before a failure must count in its own sink or listener.
Fetched fetch(HttpClient& client,
              const std::string& url,
              const HttpClient::ProgressListener& listener = {},
              uint64_t maxBodySize = HttpClient::kNoLimit) {
  Fetched fetched;
  fetched.response = client.getFile(
      url, listener,
      [&](int32_t status, std::span<const uint8_t> chunk) {
        fetched.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        fetched.statuses.push_back(status);
        // True means that the chunk was taken and the transfer goes on; false would end the
        // request with a write error.
        return true;
      },
      maxBodySize);
  return fetched;
}

// Must yield the same sequence as the server's /chunked body. Because 251 is prime, the pattern
// does not line up with power-of-two buffer sizes: if 4096 bytes were lost, every later byte would
// be off by 80 (4096 % 251), modulo 251, and the comparison would notice.
std::string patternBytes(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    bytes.push_back(static_cast<char>(i % 251));
  }
  return bytes;
}

TEST_F(HttpClientTest, SendsItsUserAgentAndReturnsTheResponse) {
  HttpTestServer server;
  HttpClient client = plainClient();
  const HttpTextResponse response = client.getText(server.url("/echo"));
  EXPECT_EQ(response.statusCode, 200);
  ASSERT_FALSE(response.headers.empty());
  // The status line is kept as the first entry of the header list, without its line end.
  EXPECT_EQ(response.headers.front(), "HTTP/1.1 200 OK");
  EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                      "Content-Type: text/plain; charset=utf-8"),
            response.headers.end());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(response.body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << response.body;

  const std::vector<HttpTestServer::Request> requests = server.requests();
  // An ASSERT and not an EXPECT, because the lines below index requests[0] and would read past the
  // end of an empty vector.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/echo");
  EXPECT_EQ(requests[0].header("User-Agent"), "Trevalin V (MacOS x64) 5.5.6.2489 ");
  EXPECT_TRUE(requests[0].header("Accept-Encoding")) << "every encoding libcurl decodes";
  // The search text ends in a blank followed by the line end, so a client that trimmed the header
  // value would not match.
  EXPECT_NE(response.body.find("User-Agent: Trevalin V (MacOS x64) 5.5.6.2489 \n"),
            std::string::npos)
      << "the final blank belongs to the user agent";
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures) {
  HttpTestServer server;
  HttpClient client = plainClient();
  const HttpTextResponse missing = client.getText(server.url("/status/404"));
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.body, "<html><body><h1>Status 404</h1></body></html>");
  const Fetched failed = fetch(client, server.url("/status/500"));
  EXPECT_EQ(failed.response.statusCode, 500);
  EXPECT_EQ(failed.body, "<html><body><h1>Status 500</h1></body></html>")
      << "the sink judges the status";
  // The number of chunks is up to libcurl, so the expected vector takes its length from the actual
  // one and the comparison checks the values alone. The body comparison above already proves that
  // at least one chunk came.
  EXPECT_EQ(failed.statuses, std::vector<int32_t>(failed.statuses.size(), 500));
}

TEST_F(HttpClientTest, FollowsRedirects) {
  HttpTestServer server;
  HttpClient client = plainClient();
  for (const char* code : {"301", "302", "307"}) {
    const HttpTextResponse response =
        client.getText(server.url(std::string("/redirect/") + code + "?to=/status/201"));
    EXPECT_EQ(response.statusCode, 201) << code;
    // "HTTP/1.1 " has 9 characters and the code 3, hence 12. The front entry belongs to the
    // redirect although statusCode is that of the last response, so headers must not be read as
    // those of the final answer.
    EXPECT_EQ(response.headers.front().substr(0, 12), std::string("HTTP/1.1 ") + code)
        << "the headers of every response on the way";
  }
}

TEST_F(HttpClientTest, BodiesAsTextAndAsBytes) {
  HttpTestServer server;
  HttpClient client = plainClient();
  EXPECT_EQ(client.getText(server.url("/nul")).body, "{\"a\": 1}") << "text ends at a zero byte";
  // The length is spelled out because a plain literal would stop at the zero byte: 8 characters of
  // JSON, the zero, 2 bytes that are not valid UTF-8 and 7 letters make 18.
  EXPECT_EQ(fetch(client, server.url("/nul")).body, std::string("{\"a\": 1}\0\xff\xfegarbage", 18));
  // The expected text is the decoded one, so the caller never handles the compressed bytes.
  EXPECT_EQ(client.getText(server.url("/gzip?text=decoded%20by%20libcurl")).body,
            "decoded by libcurl");
  EXPECT_EQ(fetch(client, server.url("/bytes/0")).body, "");
}

TEST_F(HttpClientTest, ReportsEveryBodyChunk) {
  HttpTestServer server;
  HttpClient client = plainClient();
  std::vector<size_t> chunks;
  const Fetched fetched = fetch(client, server.url("/chunked/300000?pieces=6"),
                                [&](size_t size) { chunks.push_back(size); });
  EXPECT_EQ(fetched.response.statusCode, 200);
  EXPECT_EQ(fetched.body, patternBytes(300000));
  // One status is stored per sink call and one size per listener call, so equal counts mean that
  // the two were called in step.
  EXPECT_EQ(fetched.statuses.size(), chunks.size()) << "each chunk went to the sink first";
  size_t total = 0;
  for (const size_t size : chunks) {
    EXPECT_GT(size, 0u);
    total += size;
  }
  EXPECT_EQ(total, 300000u);
  // Only a lower bound: libcurl may split a piece of the chunked body over several callbacks.
  EXPECT_GE(chunks.size(), 6u);
}

TEST_F(HttpClientTest, ListenerFailureAndBodyLimitEndTheRequest) {
  HttpTestServer server;
  HttpClient client = plainClient();
  EXPECT_EQ(failureOf([&] {
              // The exception starts inside a callback that libcurl runs, yet the caller gets it
              // with its own message and not as libcurl's write error.
              fetch(client, server.url("/bytes/100000"),
                    [](size_t) { throw HttpResponseException("disk full"); });
            }),
            "disk full");
  // The limit is one byte below the body's 100000. The next check sets it to exactly 100000 and
  // passes, so the limit is inclusive, and the same client stays usable after two failed requests.
  EXPECT_NE(failureOf([&] { fetch(client, server.url("/bytes/100000"), {}, 99999); }),
            "no failure");
  EXPECT_EQ(fetch(client, server.url("/bytes/100000"), {}, 100000).body.size(), 100000u);
}

TEST_F(HttpClientTest, SinkFailureAndBodyLimitEndTheRequest) {
  HttpTestServer server;
  HttpClient client = plainClient();
  // Refusing a chunk without throwing leaves no message of its own, so the failure carries
  // libcurl's text for a write error.
  const auto refusing = [](int32_t, std::span<const uint8_t>) { return false; };
  EXPECT_EQ(failureOf([&] { client.getFile(server.url("/bytes/100000"), {}, refusing); }),
            std::string("Unexpected curl verify: ") + curl_easy_strerror(CURLE_WRITE_ERROR));
  // The return type must be written out: a body that only throws would be deduced as void and
  // would not fit a sink that returns bool.
  const auto throwing = [](int32_t, std::span<const uint8_t>) -> bool {
    throw HttpResponseException("cannot write");
  };
  EXPECT_EQ(failureOf([&] { client.getFile(server.url("/bytes/100000"), {}, throwing); }),
            "cannot write");

  // The chunk that would pass the limit reaches neither the sink nor the listener.
  size_t reported = 0;
  size_t sunk = 0;
  // failureOf catches the exception, so the counters can still be examined afterwards.
  const std::string failure = failureOf([&] {
    client.getFile(
        server.url("/bytes/100000"), [&](size_t size) { reported += size; },
        [&](int32_t, std::span<const uint8_t> chunk) {
          sunk += chunk.size();
          return true;
        },
        40000);
  });
  EXPECT_EQ(failure, "Unexpected curl verify: response body is larger than allowed");
  // An upper bound, since chunk sizes vary. With chunks of 16384 bytes, two would be delivered
  // (32768) and the third refused, because it would bring the total to 49152.
  EXPECT_LE(sunk, 40000u);
  EXPECT_EQ(reported, sunk);
}

TEST_F(HttpClientTest, ConnectionFailuresCarryLibcurlsText) {
  // A port that was free a moment ago: nothing listens.
  const uint16_t port = test_support::probeFreePort();
  HttpClient client = plainClient();
  EXPECT_EQ(failureOf([&] { client.getText("http://127.0.0.1:" + std::to_string(port) + "/"); }),
            "Unexpected curl verify: Couldn't connect to server");
  // The scheme is refused before a connection is made, so no FTP server is needed. The file
  // address below is refused in the same way and no local file is read.
  EXPECT_EQ(failureOf([&] { client.getText("ftp://127.0.0.1/"); }),
            "Unexpected curl verify: Unsupported protocol");
  EXPECT_EQ(failureOf([&] { client.getText("file:///etc/passwd"); }),
            "Unexpected curl verify: Unsupported protocol");
}

TEST_F(HttpClientTest, ConnectTimesOutAfterFifteenSeconds) {
  // A listener whose accept queue is full drops further SYNs, so the connect never completes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and the kernel picks a free one at bind. getsockname writes
  // the chosen port back into this structure, which must happen before the connects below use it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  // On Linux a backlog of 0 still admits one waiting connection, so several fillers make sure that
  // the queue is full before the client tries.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a filler that finds the queue full would otherwise hang in connect
    // itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    fillers.push_back(fd);
  }
  HttpClient client = plainClient();
  EXPECT_EQ(failureOf([&] {
              client.getText("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
            }),
            "Unexpected curl verify: Timeout was reached");
  for (const int fd : fillers) {
    ::close(fd);
  }
  ::close(listener);
}

TEST_F(HttpClientTest, SlowTransferIsAbortedByTheLowSpeedRule) {
  HttpTestServer server;
  HttpClient client = plainClient();
  size_t received = 0;
  // libcurl has one error text for its connect, total and low-speed timeouts. The count of
  // received bytes below is what shows that this one struck in the middle of a body.
  EXPECT_EQ(failureOf([&] {
              fetch(client, server.url("/slow/100"), [&](size_t size) { received += size; });
            }),
            "Unexpected curl verify: Timeout was reached");
  EXPECT_GT(received, 0u) << "the body had started";
}

TEST_F(HttpClientTest, ServerThatNeverAnswersIsAbortedToo) {
  HttpTestServer server;
  HttpClient client = plainClient();
  // The connection succeeds here and no byte of a response follows, so neither the connect timeout
  // nor a started body is involved.
  EXPECT_EQ(failureOf([&] { client.getText(server.url("/stall")); }),
            "Unexpected curl verify: Timeout was reached");
}

// One set of certificates serves the whole suite. gtest calls the static set-up once before the
// first test and the tear-down after the last, so tests may read the set but must not replace it.
class HttpClientTlsTest : public HttpClientTest {
 protected:
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // The caller owns the server, which runs until the returned pointer goes out of scope; a client
  // must not be used against it after that.
  static std::unique_ptr<HttpTestServer> serve(const std::string& cert, const std::string& key) {
    HttpTestServer::Options options;
    options.tlsCert = cert;
    options.tlsKey = key;
    return std::make_unique<HttpTestServer>(options);
  }

  // check switches certificate verification; trustTestCa decides which authority it relies on.
  // Without the test CA the system store applies, and that does not know the certificates made
  // here.
  static HttpClient client(bool check, bool trustTestCa) {
    if (!trustTestCa) {
      return HttpClient(std::nullopt, std::nullopt, std::nullopt, check);
    }
    return HttpClient(std::nullopt, std::nullopt, std::nullopt, check,
                      HttpClient::TestSettings{certificates_->caCert()});
  }

  static TestCertificates* certificates_;
};

TestCertificates* HttpClientTlsTest::certificates_ = nullptr;

// libcurl reports an unknown issuer, a self-signed certificate and a wrong host name with this
// same text, so each test must vary just one of these to show what was refused.
constexpr const char* kCertificateRefused =
    "Unexpected curl verify: SSL peer certificate or SSH remote key was not OK";

TEST_F(HttpClientTlsTest, TrustedCertificateForTheHostIsAccepted) {
  const auto server = serve(certificates_->serverCert(), certificates_->serverKey());
  EXPECT_EQ(client(true, true).getText(server->url("/status/200")).statusCode, 200);
  // Same server under a second name: the certificate has to cover localhost as well as the host
  // that url() uses.
  const std::string localhost = "https://localhost:" + std::to_string(server->port()) + "/echo";
  EXPECT_EQ(client(true, true).getText(localhost).statusCode, 200);
}

TEST_F(HttpClientTlsTest, CheckOnRefusesWhatIsNotTrusted) {
  const auto untrusted_ca = serve(certificates_->serverCert(), certificates_->serverKey());
  EXPECT_EQ(failureOf([&] { client(true, false).getText(untrusted_ca->url("/echo")); }),
            kCertificateRefused)
      << "the system store does not know the test CA";

  // From here on the client trusts the test CA, so the refusal is due to the certificate itself
  // and not to a missing authority.
  const auto self_signed = serve(certificates_->selfSignedCert(), certificates_->selfSignedKey());
  EXPECT_EQ(failureOf([&] { client(true, true).getText(self_signed->url("/echo")); }),
            kCertificateRefused);

  const auto other_name = serve(certificates_->otherNameCert(), certificates_->otherNameKey());
  EXPECT_EQ(failureOf([&] { client(true, true).getText(other_name->url("/echo")); }),
            kCertificateRefused)
      << "a trusted certificate for another name";
  // Verification is part of the TLS handshake, which comes before the HTTP request, so the server
  // has no request to record.
  EXPECT_TRUE(self_signed->requests().empty()) << "nothing was sent to a refused server";
}

TEST_F(HttpClientTlsTest, CheckOffAcceptsAnyCertificate) {
  for (const auto& [cert, key] :
       {std::pair{certificates_->selfSignedCert(), certificates_->selfSignedKey()},
        std::pair{certificates_->otherNameCert(), certificates_->otherNameKey()}}) {
    // A new server for each certificate, which keeps the expected request count at one in both
    // rounds.
    const auto server = serve(cert, key);
    const HttpTextResponse response = client(false, false).getText(server->url("/echo"));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_EQ(server->requests().size(), 1u);
  }
}

TEST_F(HttpClientTlsTest, SecureRequestsAreNeverRedirectedToPlainHttp) {
  HttpTestServer plain;
  const auto secure = serve(certificates_->serverCert(), certificates_->serverKey());
  HttpClient https_client = client(true, true);
  // The first request is HTTPS and allowed; it is the redirect's target that libcurl rejects. The
  // empty request list of the plain server proves that the redirect was not followed.
  EXPECT_EQ(failureOf([&] {
              https_client.getText(secure->url("/redirect/302?to=" + plain.url("/echo")));
            }),
            "Unexpected curl verify: Unsupported protocol");
  EXPECT_TRUE(plain.requests().empty());

  EXPECT_EQ(https_client.getText(secure->url("/redirect/302?to=" + secure->url("/status/203")))
                .statusCode,
            203);
  // Plain to secure is an upgrade and allowed.
  EXPECT_EQ(
      https_client.getText(plain.url("/redirect/301?to=" + secure->url("/status/202"))).statusCode,
      202);
}

// Inherits the clearing of the proxy variables, so the proxy passed to a client's constructor is
// the only one that can be in play.
class HttpClientProxyTest : public HttpClientTest {};

TEST_F(HttpClientProxyTest, RequestsGoThroughTheProxy) {
  HttpTestServer server;
  TinyproxyLauncher proxy;
  HttpClient client(proxy.url(), std::nullopt, std::nullopt, true);
  const HttpTextResponse response = client.getText(server.url("/echo"));
  EXPECT_EQ(response.statusCode, 200) << proxy.log();
  const std::vector<HttpTestServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Must be an ASSERT, as the next line dereferences the header value.
  ASSERT_TRUE(requests[0].header("Via")) << "forwarded by tinyproxy";
  EXPECT_NE(requests[0].header("Via")->find("tinyproxy"), std::string::npos);
  EXPECT_EQ(requests[0].header("User-Agent"), "Trevalin V (MacOS x64) 5.5.6.2489 ");
}

TEST_F(HttpClientProxyTest, CredentialsReachTheProxyOnlyAsAPair) {
  HttpTestServer server;
  TinyproxyLauncher proxy(TinyproxyLauncher::Options{"updater", "s3cr3t"});

  HttpClient with_both(proxy.url(), "updater", "s3cr3t", true);
  EXPECT_EQ(with_both.getText(server.url("/status/200")).statusCode, 200) << proxy.log();

  // A user without a password sends no credentials: the proxy answers 407 itself.
  HttpClient user_only(proxy.url(), "updater", std::nullopt, true);
  // The proxy's refusal comes back as an ordinary response with its status and not as an
  // exception, just like an error status from a server.
  EXPECT_EQ(user_only.getText(server.url("/status/200")).statusCode, 407);
  // tinyproxy answers wrong credentials with 401.
  HttpClient wrong(proxy.url(), "updater", "wrong", true);
  EXPECT_EQ(wrong.getText(server.url("/status/200")).statusCode, 401);
  // Credentials without a proxy are ignored: the request goes straight to the server.
  HttpClient no_proxy(std::nullopt, "updater", "s3cr3t", true);
  EXPECT_EQ(no_proxy.getText(server.url("/status/204")).statusCode, 204);

  const std::vector<HttpTestServer::Request> requests = server.requests();
  // Four requests were made and two arrived: index 0 is the one with both credentials, index 1 the
  // one sent without a proxy.
  ASSERT_EQ(requests.size(), 2u) << "the refused requests never reached the server";
  EXPECT_TRUE(requests[0].header("Via"));
  EXPECT_FALSE(requests[0].header("Proxy-Authorization")) << "the proxy keeps them";
  EXPECT_FALSE(requests[1].header("Via"));
}

TEST_F(HttpClientProxyTest, SecureRequestsTunnelThroughTheProxy) {
  // This suite does not derive from the TLS suite and has no shared certificates, so the test
  // makes its own set.
  TestCertificates certificates;
  HttpTestServer::Options options;
  options.tlsCert = certificates.serverCert();
  options.tlsKey = certificates.serverKey();
  HttpTestServer server(options);
  TinyproxyLauncher proxy;
  HttpClient client(proxy.url(), std::nullopt, std::nullopt, true,
                    HttpClient::TestSettings{certificates.caCert()});
  // The client verifies the server's certificate through the tunnel, so it needs the test CA here
  // just as it does without a proxy.
  EXPECT_EQ(client.getText(server.url("/status/200")).statusCode, 200) << proxy.log();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("Via")) << "a tunnel: the proxy sees no request";
  EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos);
}

}  // namespace
}  // namespace com::quorvex::updater::http
