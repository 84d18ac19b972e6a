#ifndef TESTS_SUPPORT_FILE_HOST_H_
#define TESTS_SUPPORT_FILE_HOST_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace test_support {

using namespace std::chrono_literals;

// file_host.py: the WebSocket host (registration as WebSocketHost::Options say) that then
// answers every file request of a file manager session over a temporary remote root, with the
// packet contract, delays, injected errors and injected listings of setScript().
class FileHost {
 public:
  struct Request {
    int connection = 0;
    std::string kind;  // The FileRequest's payload member, "" when it did not parse.
    std::string path;  // The request's path (the old name of a rename).
    uint32_t flags = 0;
    size_t size = 0;  // A packet's data size.
  };
  struct Reply {
    int connection = 0;
    std::string kind;  // The request's kind; "" for an extra reply, "garbage".
    int error = 0;
  };
  // One request or reply, in the host's order.
  struct Event {
    bool is_request = false;
    std::string kind;
  };

  explicit FileHost(WebSocketHost::Options options = {});

  uint16_t port() const { return host_.port(); }
  WebSocketHost& host() { return host_; }
  // The host's "/".
  const std::string& root() const { return root_.path(); }
  // root() + "/" + relative.
  std::string file(const std::string& relative) const { return root_.file(relative); }

  // The JSON script of file_host.py ("delays", "errors", "listings", "extra_reply",
  // "garbage_after"); read again for every request.
  void setScript(const nlohmann::json& script);

  std::vector<Request> requests() const;
  std::vector<Reply> replies() const;
  std::vector<Event> events() const;
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = 30s) const;
  bool waitForReplies(size_t count, std::chrono::milliseconds timeout = 30s) const;

 private:
  static WebSocketHost::Options withFiles(WebSocketHost::Options options,
                                          const std::string& root,
                                          const std::string& script);

  TempDir state_;
  TempDir root_;
  WebSocketHost host_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_FILE_HOST_H_
