#ifndef BENCH_CLIENT_PROGRAM_APP_STAND_IN_H_
#define BENCH_CLIENT_PROGRAM_APP_STAND_IN_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proto/client_ipc.h"

namespace client_bench {

// The desktop application's side for the client program benchmark: listens on the IPC socket of a
// channel id, accepts the client and reads its messages on a thread of its own. Frame signals are
// followed as the application follows them: a segment is mapped when it is created, the frame
// that names it becomes current, a frame update is counted (with the time it arrived) and the
// current picture can be copied out. Every other message is queued for the caller.
class AppStandIn {
 public:
  struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;  // 32-bit ARGB, stride bytes a row.
  };

  // Throws std::runtime_error when the socket cannot be made.
  explicit AppStandIn(std::string channel_id);
  ~AppStandIn();

  AppStandIn(const AppStandIn&) = delete;
  AppStandIn& operator=(const AppStandIn&) = delete;

  const std::string& channelId() const { return channel_id_; }
  bool accept(std::chrono::milliseconds timeout);
  bool send(const proto::client::AppIpcMessage& message);

  // The next message that is not a frame signal; none at the deadline or the end of stream.
  std::optional<proto::client::ClientAgentIpcMessage> next(std::chrono::milliseconds timeout);
  std::optional<proto::client::ClientAgentIpcMessage> nextMatching(
      const std::function<bool(const proto::client::ClientAgentIpcMessage&)>& match,
      std::chrono::milliseconds timeout);

  // Frame updates so far, and the arrival time of each.
  uint64_t frameUpdates() const;
  bool waitForFrameUpdates(uint64_t count, std::chrono::milliseconds timeout);
  std::vector<std::chrono::steady_clock::time_point> updateTimes() const;
  std::optional<Picture> currentPicture() const;
  uint64_t bytesReceived() const;
  uint64_t bytesSent() const;
  bool ended() const;

 private:
  struct Segment {
    const uint8_t* data = nullptr;
    size_t size = 0;
  };

  void readLoop();
  bool readExactly(void* data, size_t size);
  void onMessage(const proto::client::ClientAgentIpcMessage& message);

  const std::string channel_id_;
  const std::string path_;
  int listener_ = -1;
  int connection_ = -1;
  std::thread reader_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<proto::client::ClientAgentIpcMessage> queue_;
  std::map<int, Segment> segments_;
  int current_id_ = -1;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  uint64_t updates_ = 0;
  std::vector<std::chrono::steady_clock::time_point> update_times_;
  uint64_t received_ = 0;
  uint64_t sent_ = 0;
  bool ended_ = false;
  std::mutex write_lock_;
};

}  // namespace client_bench

#endif  // BENCH_CLIENT_PROGRAM_APP_STAND_IN_H_
