#ifndef DEMO_DEMO_HOST_H_
#define DEMO_DEMO_HOST_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "demo/synthetic_desktop.h"
#include "proto/desktop_stream.h"
#include "proto/file_transfer.h"

namespace demo {

// The remote host's side of the client: a plain WebSocket server on 127.0.0.1 (Boost.Beast) that
// answers every registration, streams a moving synthetic desktop over the desktop connection
// (first zstd packets, then VP8), sends a clipboard text, and serves one folder of files over a
// file manager connection whose registration carries a token that the desktop connection
// announced. Runs on the demo's one loop.
class DemoHost {
 public:
  struct Options {
    int width = 640;
    int height = 400;
    int frames_per_second = 30;
    std::chrono::milliseconds stream_time{4000};
    // How many pictures the application has shown. The host keeps at most two pictures ahead of
    // it, as a flow-controlled host would, so that a slow machine (or a sanitizer build) slows
    // the stream down instead of losing frames to it.
    std::function<int()> pictures_shown;
    std::string clipboard_text;
    // The one remote folder and the one file in it.
    std::string folder;
    std::string file_name;
    std::string file_contents;
    // False: the host sends nothing of its own on the desktop connection, only what send()
    // queues, so that a caller streams its own packets at its own times.
    bool stream_desktop = true;
  };

  struct Traffic {
    uint64_t messages_in = 0;
    uint64_t bytes_in = 0;
    uint64_t messages_out = 0;
    uint64_t bytes_out = 0;
  };

  struct Packets {
    int count = 0;
    uint64_t bytes = 0;
  };

  DemoHost(boost::asio::io_context& io, Options options);

  uint16_t port() const { return port_; }
  // Starts accepting connections.
  void start();

  // Desktop connection.
  bool desktopConnected() const { return desktop_ws_ != nullptr; }
  // Queues one serialised host message for the desktop connection; it goes out after the
  // messages queued before it, once the connection is registered. Only without the host's own
  // stream.
  void send(std::string bytes);
  const Traffic& desktopTraffic() const { return desktop_traffic_; }
  const std::optional<proto::DesktopConfig>& clientConfig() const { return client_config_; }
  bool streamFinished() const { return stream_finished_; }
  int picturesSent() const { return pictures_sent_; }
  const std::map<proto::VideoEncoding, Packets>& packets() const { return packets_; }
  // The last picture sent and its encoding.
  const std::vector<uint32_t>& lastPicture() const { return last_picture_; }
  proto::VideoEncoding lastEncoding() const { return last_encoding_; }
  const std::vector<std::string>& clipboardReceived() const { return clipboard_received_; }
  int mouseEvents() const { return mouse_events_; }
  const std::optional<proto::MouseEvent>& lastMouseEvent() const { return last_mouse_event_; }
  const std::vector<std::string>& extensionsReceived() const { return extensions_received_; }
  // How the client announced the file manager's token: "file_transfer" or
  // "file_manager_request".
  const std::string& tokenForm() const { return token_form_; }

  // File manager connection.
  const Traffic& filesTraffic() const { return files_traffic_; }
  bool filesPaired() const { return files_paired_; }
  uint64_t fileBytesServed() const { return file_bytes_served_; }

  // Failures of the host's connections other than the client's normal closing, in order.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
  boost::asio::awaitable<void> readDesktop(std::shared_ptr<WebSocket> ws);
  boost::asio::awaitable<void> streamDesktop(std::shared_ptr<WebSocket> ws);
  boost::asio::awaitable<void> serveFiles(std::shared_ptr<WebSocket> ws);
  boost::asio::awaitable<void> writeQueued(std::shared_ptr<WebSocket> ws);
  boost::asio::awaitable<void> write(WebSocket& ws, const std::string& bytes, Traffic& traffic);
  void onClientMessage(const std::string& bytes);
  proto::FileReply answer(const proto::FileRequest& request);
  void noteFailure(const std::string& what, const std::exception& error);

  const Options options_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  SyntheticDesktop desktop_;

  std::shared_ptr<WebSocket> desktop_ws_;
  std::deque<std::string> queued_;
  bool writing_ = false;
  Traffic desktop_traffic_;
  std::optional<proto::DesktopConfig> client_config_;
  bool stream_finished_ = false;
  int pictures_sent_ = 0;
  std::map<proto::VideoEncoding, Packets> packets_;
  std::vector<uint32_t> last_picture_;
  proto::VideoEncoding last_encoding_ = proto::VIDEO_ENCODING_UNKNOWN;
  std::vector<std::string> clipboard_received_;
  int mouse_events_ = 0;
  std::optional<proto::MouseEvent> last_mouse_event_;
  std::vector<std::string> extensions_received_;
  std::set<std::string> tokens_;
  std::string token_form_;

  Traffic files_traffic_;
  bool files_paired_ = false;
  uint64_t file_offset_ = 0;
  bool file_open_ = false;
  uint64_t file_bytes_served_ = 0;

  std::vector<std::string> problems_;
};

}  // namespace demo

#endif  // DEMO_DEMO_HOST_H_
