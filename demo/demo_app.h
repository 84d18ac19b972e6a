#ifndef DEMO_DEMO_APP_H_
#define DEMO_DEMO_APP_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "demo/shared_segment.h"
#include "proto/client_ipc.h"

namespace demo {

// The desktop application's side of the client: it serves the IPC socket
// "/tmp/trevalin_wvn.<channel id>" (each message a 4-byte length in host byte order and the
// serialised message), sends the client its commands and keeps what the client reports. Frame
// buffers are mapped when announced and the picture is copied out of shared memory at every frame
// update, as the application reads it to paint its window. Runs on the demo's one loop.
class DemoApp {
 public:
  struct Video {
    int buffers_created = 0;
    int buffers_released = 0;
    int frames_announced = 0;
    // Updates whose picture was read out of shared memory.
    int pictures_read = 0;
    int width = 0;
    int height = 0;
    uint64_t bytes_read = 0;
    // The picture as read at the last update, 0xAARRGGBB words, |width| a row.
    std::vector<uint32_t> last_picture;
    // When each update arrived, before its picture was read.
    std::vector<std::chrono::steady_clock::time_point> update_times;

    int updates() const { return static_cast<int>(update_times.size()); }
  };

  // Listens on the socket of |channel_id|; throws when it cannot.
  DemoApp(boost::asio::io_context& io, std::string channel_id);
  // Removes the socket file.
  ~DemoApp();

  DemoApp(const DemoApp&) = delete;
  DemoApp& operator=(const DemoApp&) = delete;

  const std::string& channelId() const { return channel_id_; }
  const std::string& socketPath() const { return path_; }

  // Accepts the client's connection and starts reading it; false at the deadline.
  boost::asio::awaitable<bool> accept(std::chrono::milliseconds timeout);
  // Queues one message for the client.
  void send(const proto::client::AppIpcMessage& message);
  // False: frame updates are still followed and timed, but their pictures are not copied out.
  void setReadPictures(bool read) { read_pictures_ = read; }

  const std::vector<proto::client::ClientSessionStatusUpdate>& statuses() const {
    return statuses_;
  }
  const std::optional<proto::DesktopConfigRequest>& configRequest() const {
    return config_request_;
  }
  const std::vector<proto::client::FileManagerMessage>& fileManager() const {
    return file_manager_;
  }
  const std::optional<proto::client::SessionStatisticsResponse>& statistics() const {
    return statistics_;
  }
  bool stopped() const { return stop_response_; }
  const Video& video() const { return video_; }
  uint64_t bytesSent() const { return bytes_sent_; }
  uint64_t bytesReceived() const { return bytes_received_; }
  // The client closed its end of the socket.
  bool clientGone() const { return client_gone_; }
  // What went wrong on the application's side, in order.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  boost::asio::awaitable<void> readLoop();
  boost::asio::awaitable<void> writeLoop();
  void onMessage(const proto::client::ClientAgentIpcMessage& message);
  void onFrameSignal(const proto::client::FrameStreamSignal& signal);
  void readPicture();

  const std::string channel_id_;
  const std::string path_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  boost::asio::local::stream_protocol::socket socket_;
  std::deque<std::string> outgoing_;
  bool writing_ = false;

  std::vector<proto::client::ClientSessionStatusUpdate> statuses_;
  std::optional<proto::DesktopConfigRequest> config_request_;
  std::vector<proto::client::FileManagerMessage> file_manager_;
  std::optional<proto::client::SessionStatisticsResponse> statistics_;
  bool stop_response_ = false;

  std::map<int, std::unique_ptr<SharedSegment>> segments_;
  std::optional<proto::client::SharedFrame> frame_;
  bool read_pictures_ = true;
  Video video_;

  uint64_t bytes_sent_ = 0;
  uint64_t bytes_received_ = 0;
  bool client_gone_ = false;
  std::vector<std::string> problems_;
};

}  // namespace demo

#endif  // DEMO_DEMO_APP_H_
