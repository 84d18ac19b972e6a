/*
 * Checks the WebSocket host against a real Beast client over TCP or TLS. Each test starts a host
 * with some Options, runs a client coroutine through runClient(), and compares what the client saw
 * with what the host recorded. Client hides the choice between a plain and a TLS stream, and
 * registerOnce() is the shortest full exchange: connect, request, answer, close. Client and host
 * run in separate processes, so a test waits for a record unless something the client already saw
 * proves that it was written.
 */
#include "tests/support/websocket_host.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/record_file.h"
#include "tests/support/test_certificates.h"

namespace test_support {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Sixteen bytes starting with a NUL, so code that treated the id as a C string would lose all of
// it.
const std::string kId = fromHex("000102030405060708090a0b0c0d0e0f");
// Request{id, role VIEWER, type FILES}, written by hand.
const std::string kRequest = fromHex("0a10000102030405060708090a0b0c0d0e0f18012801");

// Runs `body` as a coroutine to its end, for at most 60 s; rethrows what it threw.
void runClient(const std::function<net::awaitable<void>(net::io_context&)>& body) {
  // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame. The
  // caller's `body` holds that object until this function returns, so captures by reference stay
  // valid across suspensions.
  net::io_context context;
  std::exception_ptr failure;
  bool done = false;
  // An exception that leaves the coroutine arrives here as a value and would be lost if it were
  // not kept for the rethrow below.
  net::co_spawn(context, body(context), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  // Returns early once no work is left. The limit cannot interrupt a blocking call made inside the
  // coroutine, such as one of the host's wait methods.
  context.run_for(std::chrono::seconds(60));
  if (failure) {
    std::rethrow_exception(failure);
  }
  // Reached when time ran out with the coroutine still suspended; a coroutine that threw has
  // already left through the rethrow.
  if (!done) {
    throw std::runtime_error("the client did not finish in time");
  }
}

// A Beast client of the host: TCP to 127.0.0.1, TLS (trusting `caFile`, checking the name
// "localhost") when the host has it, then the upgrade with Host "localhost".
class Client {
 public:
  // Creates one of the two streams, and every other method picks the one that is set. `caFile`
  // matters just for a TLS host, where a file that cannot be loaded throws. The host is kept by
  // reference and must outlive the client.
  Client(net::io_context& context, const WebSocketHost& host, const std::string& caFile = "")
      : host_(host), tls_context_(net::ssl::context::tls_client) {
    if (host.tls()) {
      tls_context_.load_verify_file(caFile);
      tls_context_.set_verify_mode(net::ssl::verify_peer);
      tls_ = std::make_unique<TlsStream>(context, tls_context_);
    } else {
      plain_ = std::make_unique<PlainStream>(context);
    }
  }

  // The TCP layer beneath either stream, which is where Beast keeps the timer for connecting and
  // for single reads.
  beast::tcp_stream& tcp() {
    return tls_ ? beast::get_lowest_layer(*tls_) : beast::get_lowest_layer(*plain_);
  }

  // `target` is a reference used across suspensions, so the call must be awaited in the same
  // expression that makes it: a temporary argument, the default included, is gone after that.
  net::awaitable<void> connect(const std::string& target = "/rm") {
    // One limit for the TCP connection and the TLS handshake together.
    tcp().expires_after(std::chrono::seconds(30));
    co_await tcp().async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), host_.port()),
                                 net::use_awaitable);
    if (tls_) {
      // The connection goes to an IP address, so the name has to be given separately, once for the
      // server to see and once for the certificate check.
      SSL_set_tlsext_host_name(tls_->next_layer().native_handle(), "localhost");
      tls_->next_layer().set_verify_callback(net::ssl::host_name_verification("localhost"));
      co_await tls_->next_layer().async_handshake(net::ssl::stream_base::client,
                                                  net::use_awaitable);
    }
    // The WebSocket stream has its own timeouts, set next; a TCP timer left running would end a
    // healthy connection after 30 s.
    tcp().expires_never();
    // In order: the handshake limit, the idle limit, and no keep-alive pings.
    websocket::stream_base::timeout timeouts{std::chrono::seconds(30), std::chrono::seconds(60),
                                             false};
    auto handshake = [&](auto& stream) -> net::awaitable<void> {
      stream.set_option(timeouts);
      // Beast's default limit is 16 MiB, which the message of 16 MiB and one byte in a later test
      // would exceed. This allows 32 MiB.
      stream.read_message_max(32 << 20);
      co_await stream.async_handshake("localhost", target, net::use_awaitable);
      // A Beast stream sends text unless told otherwise, and text must be UTF-8, which serialised
      // requests need not be.
      stream.binary(true);
    };
    if (tls_) {
      co_await handshake(*tls_);
    } else {
      co_await handshake(*plain_);
    }
  }

  net::awaitable<void> write(const std::string& bytes) {
    auto write = [&](auto& stream) -> net::awaitable<void> {
      co_await stream.async_write(net::buffer(bytes), net::use_awaitable);
    };
    if (tls_) {
      co_await write(*tls_);
    } else {
      co_await write(*plain_);
    }
  }

  // The next message, or the error that ended the read.
  net::awaitable<std::string> read(beast::error_code& error) {
    // The error is returned through the argument instead of thrown, since several tests expect the
    // read to fail. A successful read clears it, so one variable serves a whole series; callers
    // must test it before using the text.
    beast::flat_buffer buffer;
    auto read = [&](auto& stream) -> net::awaitable<void> {
      co_await stream.async_read(buffer, net::redirect_error(net::use_awaitable, error));
    };
    if (tls_) {
      co_await read(*tls_);
    } else {
      co_await read(*plain_);
    }
    co_return beast::buffers_to_string(buffer.data());
  }

  // Sends the close frame and waits for the host's, dropping messages that arrive in between.
  // Unlike read(), it throws on failure.
  net::awaitable<void> close(uint16_t code) {
    auto close = [&](auto& stream) -> net::awaitable<void> {
      co_await stream.async_close(websocket::close_reason(code), net::use_awaitable);
    };
    if (tls_) {
      co_await close(*tls_);
    } else {
      co_await close(*plain_);
    }
  }

  // Holds the host's code once a read has ended with websocket::error::closed; after a plain drop
  // there is no reason to read.
  websocket::close_reason closeReason() const { return tls_ ? tls_->reason() : plain_->reason(); }

 private:
  const WebSocketHost& host_;
  net::ssl::context tls_context_;
  std::unique_ptr<PlainStream> plain_;
  std::unique_ptr<TlsStream> tls_;
};

// The answer to kRequest, and the host's record of the exchange.
std::string registerOnce(const WebSocketHost& host, const std::string& caFile = "") {
  std::string answer;
  runClient([&](net::io_context& context) -> net::awaitable<void> {
    Client client(context, host, caFile);
    co_await client.connect();
    co_await client.write(kRequest);
    beast::error_code error;
    answer = co_await client.read(error);
    // Thrown so that runClient() passes it on and the test fails, rather than comparing an empty
    // answer.
    if (error) {
      throw beast::system_error(error);
    }
    // A normal close gives the host a "closed" record with code 1000, which the caller can wait
    // for.
    co_await client.close(websocket::close_code::normal);
  });
  return answer;
}

TEST(WebSocketHostTest, AnswersTheRegistrationAsItsModeSays) {
  struct Case {
    const char* name;
    WebSocketHost::Options options;
    std::string answer;
  };
  // The second byte is the length of the id, hex 10 for its sixteen bytes. Expected answers are
  // written out by hand, so they do not depend on the serialiser being tested.
  const std::string id = "0a10" + toHex(kId);
  std::vector<Case> cases;
  cases.push_back({"success", {}, fromHex(id)});
  WebSocketHost::Options refusal;
  refusal.mode = WebSocketHost::Mode::kRefusal;
  // Each case takes a copy of the options, so changing `refusal` afterwards leaves the earlier
  // cases alone. Code 2 here is the default from Options.
  cases.push_back({"refusal, unknown error", refusal, fromHex(id + "1001" + "1a020802")});
  refusal.errorCode = 1;
  cases.push_back({"refusal, incompatible", refusal, fromHex(id + "1001" + "1a020801")});
  // With no code the error holds the text alone: two bytes in front of the four of "late", hence
  // the length 06.
  refusal.errorCode.reset();
  refusal.errorMessage = "late";
  cases.push_back(
      {"refusal, message only", refusal, fromHex(id + "1001" + "1a06" + "12046c617465")});
  // Undoes the message, so that this case differs in its result and in having no error at all.
  refusal.errorMessage.clear();
  refusal.withError = false;
  refusal.result = 7;
  cases.push_back({"undeclared result, no error", refusal, fromHex(id + "1007")});
  WebSocketHost::Options otherId;
  // The length follows the replaced id: 03 for the three bytes of "abc".
  otherId.responseId = "abc";
  cases.push_back({"success, other id", otherId, fromHex("0a03616263")});
  WebSocketHost::Options garbage;
  garbage.mode = WebSocketHost::Mode::kGarbage;
  // The second byte announces 127 bytes and three follow, so parsing has to fail.
  cases.push_back({"garbage", garbage, fromHex("0a7f010203")});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that its records start empty and the counts below are exact.
    WebSocketHost host(c.options);
    // Compared as hex, so that a failure prints readable bytes.
    EXPECT_EQ(toHex(registerOnce(host)), toHex(c.answer));

    // The client can finish before the host has written its last record. Once the close is there,
    // the upgrade and the message before it are too.
    ASSERT_TRUE(host.waitForCloses(1));
    const std::vector<WebSocketHost::Upgrade> upgrades = host.upgrades();
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].path, "/rm");
    // The lower-case name also checks that the lookup ignores case.
    EXPECT_EQ(upgrades[0].header("host"), "localhost");
    EXPECT_EQ(upgrades[0].header("Upgrade"), "websocket");
    const std::vector<WebSocketHost::Message> messages = host.messages();
    ASSERT_EQ(messages.size(), 1u);
    // An unset optional is unequal to any string, so this fails as well when the bytes were not
    // recorded.
    EXPECT_EQ(messages[0].bytes, kRequest);
    ASSERT_TRUE(messages[0].request);
    EXPECT_TRUE(messages[0].request->parsed);
    EXPECT_EQ(messages[0].request->id, kId);
    EXPECT_EQ(messages[0].request->role, 1);
    EXPECT_EQ(messages[0].request->type, 1);
    EXPECT_EQ(host.closes().at(0).code, 1000);
  }
}

TEST(WebSocketHostTest, ServesTlsWithTheTestCertificate) {
  TestCertificates certificates;
  WebSocketHost::Options options;
  options.tlsCert = certificates.serverCert();
  options.tlsKey = certificates.serverKey();
  WebSocketHost host(options);
  EXPECT_EQ(host.url(), "wss://127.0.0.1:" + std::to_string(host.port()) + "/rm");
  // A failed certificate or name check throws from the client's handshake, so getting the answer
  // at all shows that both passed.
  EXPECT_EQ(toHex(registerOnce(host, certificates.caCert())), "0a10" + toHex(kId));
}

TEST(WebSocketHostTest, RecordsAnotherPathAndAnEmptyRequest) {
  WebSocketHost host;
  runClient([&](net::io_context& context) -> net::awaitable<void> {
    Client client(context, host);
    co_await client.connect("/x");
    // An empty WebSocket message is still a message: it counts as the registration and gets an
    // answer.
    co_await client.write("");
    beast::error_code error;
    const std::string answer = co_await client.read(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(answer, "");  // The response to an empty id serialises to nothing.
    co_await client.close(websocket::close_code::normal);
  });
  ASSERT_TRUE(host.waitForMessages(1));
  EXPECT_EQ(host.upgrades().at(0).path, "/x");
  const WebSocketHost::Message first = host.messages().at(0);
  EXPECT_EQ(first.size, 0u);
  // No bytes at all are a valid serialised request with every field at its default, so `parsed` is
  // true and the id is empty.
  EXPECT_TRUE(first.request && first.request->parsed && first.request->id.empty());
}

// Ends the connection before answering: the client sees a close frame, the end of the stream
// or a reset, never a message.
TEST(WebSocketHostTest, EndsTheConnectionBeforeAnswering) {
  // Both modes end the connection after the request; they differ in whether a close frame comes
  // first.
  struct Case {
    const char* name;
    WebSocketHost::Mode mode;
    int closeCode;
  };
  for (const Case& c : {Case{"close", WebSocketHost::Mode::kClose, 4001},
                        Case{"tcp-drop", WebSocketHost::Mode::kTcpDrop, 0}}) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options;
    options.mode = c.mode;
    options.closeCode = c.closeCode;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);
      if (c.mode == WebSocketHost::Mode::kClose) {
        EXPECT_EQ(error, websocket::error::closed);
        EXPECT_EQ(client.closeReason().code, 4001);
      } else {
        // Which of the two arrives depends on how the connection was torn down: an orderly end
        // reads as eof, a TCP reset as connection_reset.
        EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset)
            << error.message();
      }
    });
  }
}

TEST(WebSocketHostTest, StaysSilentWhereItsModeSays) {
  {
    WebSocketHost::Options options;
    options.mode = WebSocketHost::Mode::kSilence;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      // The host has read the request (it records before it acts) and sends nothing after it.
      EXPECT_TRUE(host.waitForMessages(1));
      // Started after the host is known to have the request, so the 300 ms measure its silence and
      // not a slow start. The timer was off since connect().
      client.tcp().expires_after(std::chrono::milliseconds(300));
      beast::error_code error;
      co_await client.read(error);
      EXPECT_EQ(error, beast::error::timeout);
    });
  }
  {
    WebSocketHost::Options options;
    options.mode = WebSocketHost::Mode::kUpgradeStall;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      // Uses a bare stream because Client::connect() would wait 30 s for the handshake and then
      // throw, while this test needs the error as a value after 300 ms.
      PlainStream stream(context);
      auto& tcp = beast::get_lowest_layer(stream);
      co_await tcp.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), host.port()),
                                 net::use_awaitable);
      tcp.expires_after(std::chrono::milliseconds(300));
      beast::error_code error;
      co_await stream.async_handshake("localhost", "/rm",
                                      net::redirect_error(net::use_awaitable, error));
      EXPECT_EQ(error, beast::error::timeout);
    });
    // Shows that the request reached the host and was held there, so the time-out was not a
    // connection problem.
    ASSERT_TRUE(host.waitForUpgrades(1));
    EXPECT_TRUE(host.messages().empty());
  }
}

TEST(WebSocketHostTest, SendsMessagesAfterTheRegistration) {
  struct Case {
    const char* name;
    int count;
    size_t size;
  };
  // The second size is 16,777,217 bytes, one more than 16 MiB and within the client's 32 MiB
  // limit.
  for (const Case& c : {Case{"three small", 3, 1000}, Case{"over 16 MiB", 1, (16u << 20) + 1}}) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options;
    options.sendCount = c.count;
    options.sendSize = c.size;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);  // The registration response.
      for (int i = 0; i < c.count; ++i) {
        const std::string message = co_await client.read(error);
        if (error || message.size() != c.size) {
          // The ASSERT macros use a plain return, which a coroutine does not allow, so the failure
          // is added by hand and followed by co_return.
          ADD_FAILURE() << "message " << i << ": " << error.message() << ", " << message.size();
          co_return;
        }
        // The last byte shows that the pattern runs to the end: index 999 gives 246, index
        // 16,777,216 gives 125. The cast is needed where char is signed, as 246 would read as -10.
        EXPECT_EQ(static_cast<unsigned char>(message[c.size - 1]), (c.size - 1) % 251);
      }
      co_await client.close(websocket::close_code::normal);
    });
  }
}

TEST(WebSocketHostTest, EchoesClosesOrDropsAfterTheRegistration) {
  {
    WebSocketHost::Options options;
    options.then = WebSocketHost::Then::kEcho;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);
      // 524,288 bytes, far above the default recordBytes of 4096, so the echo must be whole while
      // the record keeps just the size.
      const std::string payload(512 * 1024, 'e');
      co_await client.write(payload);
      EXPECT_EQ(co_await client.read(error), payload);
      co_await client.close(websocket::close_code::normal);
    });
    ASSERT_TRUE(host.waitForCloses(1));
    const std::vector<WebSocketHost::Message> messages = host.messages();
    // The registration request and the payload; the echo itself is not a received message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].size, 512u * 1024);
    EXPECT_FALSE(messages[1].bytes);  // Over recordBytes.
  }
  {
    WebSocketHost::Options options;
    options.then = WebSocketHost::Then::kClose;
    options.closeCode = 4002;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);
      // The first read took the registration's answer; this second one meets the close.
      co_await client.read(error);
      EXPECT_EQ(error, websocket::error::closed);
      EXPECT_EQ(client.closeReason().code, 4002);
    });
  }
  {
    WebSocketHost::Options options;
    options.then = WebSocketHost::Then::kDrop;
    // Counted after the registration, so "one" and "two" are the messages that use it up.
    options.dropAfter = 2;
    WebSocketHost host(options);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);
      co_await client.write("one");
      co_await client.write("two");
      co_await client.read(error);
      EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset)
          << error.message();
    });
    // Needs no wait: the host records a message before acting on it, and the client has already
    // seen the drop that "two" caused.
    const std::vector<WebSocketHost::Message> messages = host.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].bytes, "two");
  }
}

// The test drives each connection: messages in order, then a close with its code or a drop; a
// command for a connection that does not exist fails with the host's reason.
TEST(WebSocketHostTest, TakesCommandsOverItsControlSocket) {
  WebSocketHost host;
  // No client has connected yet. The refusal is an ordinary answer, so the control socket stays
  // open for the commands below.
  EXPECT_FALSE(host.sendTo(0, "early", 1s));
  EXPECT_EQ(host.controlError(), "no connection 0");

  struct Case {
    const char* name;
    std::function<bool()> end;
    std::function<void(const beast::error_code&, const websocket::close_reason&)> check;
  };
  // The numbers 0 and 1 are fixed in the cases, and connections count up over the host's life. The
  // cases must therefore keep this order and share the one host.
  const Case cases[] = {
      {"close", [&] { return host.closeConnection(0, 4003, "bye"); },
       [](const beast::error_code& error, const websocket::close_reason& reason) {
         EXPECT_EQ(error, websocket::error::closed);
         EXPECT_EQ(reason.code, 4003);
         EXPECT_EQ(reason.reason, "bye");
       }},
      {"drop", [&] { return host.dropConnection(1); },
       [](const beast::error_code& error, const websocket::close_reason&) {
         EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset)
             << error.message();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runClient([&](net::io_context& context) -> net::awaitable<void> {
      Client client(context, host);
      co_await client.connect();
      co_await client.write(kRequest);
      beast::error_code error;
      co_await client.read(error);  // The registration response.
      // The host's commands block; the client reads on a thread of its own meanwhile.
      std::vector<std::string> received;
      std::thread commands([&] {
        // The newest connection, 0 in the first case and 1 in the second. Its upgrade is already
        // recorded, because the client has its answer.
        const int connection = static_cast<int>(host.upgrades().size()) - 1;
        EXPECT_TRUE(
            host.sendTo(connection, std::vector<std::string>{"one", std::string(70000, 'x')}))
            << host.controlError();
        EXPECT_TRUE(host.sendTo(connection, "three")) << host.controlError();
        // Runs after both sends were confirmed, so the three messages come before the close or the
        // drop.
        EXPECT_TRUE(c.end()) << host.controlError();
      });
      for (;;) {
        const std::string message = co_await client.read(error);
        // The end of the connection is what ends the loop, and `error` keeps its cause for the
        // check below.
        if (error) {
          break;
        }
        received.push_back(message);
      }
      // Must come before the thread object is destroyed, which would terminate the program if it
      // were still joinable. The reads above report errors without throwing, so this line is
      // reached.
      commands.join();
      const std::vector<std::string> expected = {"one", std::string(70000, 'x'), "three"};
      // Compared as a condition, so that a failure prints the number of messages and not 70,000
      // characters.
      EXPECT_TRUE(received == expected) << received.size() << " messages";
      c.check(error, client.closeReason());
    });
  }
  // Connection 1 did exist, unlike 0 at the start, and was dropped by the second case; a command
  // for it has to fail with some reason.
  EXPECT_FALSE(host.sendTo(1, "after the drop"));
  EXPECT_FALSE(host.controlError().empty());
}

}  // namespace
}  // namespace test_support
