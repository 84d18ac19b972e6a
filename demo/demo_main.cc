// The client at work on one machine: a stand-in of the desktop application and a stand-in of
// the remote host, with the real wvn_client between them. The host shows a few seconds of a
// moving synthetic desktop, puts text on the clipboard and offers a file; the application reads
// the frames from shared memory, saves the last one as a PNG, fetches the file and then finishes
// the client. Everything the client writes stays under the output folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/pasteboard.h"
#include "demo/client_launch.h"
#include "demo/demo_app.h"
#include "demo/demo_host.h"
#include "demo/desktop_picture.h"
#include "proto/desktop_stream.h"
#include "proto/file_manager_ipc.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800;
constexpr int kHeight = 450;
constexpr int kFrames = 90;
constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 30);
constexpr char kClipboardText[] = "Hello from the stand-in host";
constexpr size_t kFileSize = 3 * 1024 * 1024 + 12345;

struct Step {
  std::string name;
  bool ok;
};

std::vector<Step> g_steps;

bool check(const std::string& name, bool ok) {
  std::printf("  %-58s %s\n", name.c_str(), ok ? "ok" : "FAILED");
  std::fflush(stdout);
  g_steps.push_back({name, ok});
  return ok;
}

std::string randomBytes(size_t size) {
  std::mt19937_64 random(std::random_device{}());
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xff);
  return bytes;
}

bool isHandshake(const proto::client::ClientAgentIpcMessage& message, proto::SessionType type) {
  return message.has_status_update() && message.status_update().session_type() == type &&
         message.status_update().status().has_hadshake_status();
}

bool handshakeSucceeded(const std::optional<proto::client::ClientAgentIpcMessage>& message) {
  return message && message->status_update().status().hadshake_status().state() ==
                        proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS;
}

std::string formatBytes(uint64_t bytes) {
  char text[64];
  if (bytes >= 1024 * 1024)
    std::snprintf(text, sizeof(text), "%.1f MiB", bytes / (1024.0 * 1024.0));
  else if (bytes >= 1024)
    std::snprintf(text, sizeof(text), "%.1f KiB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof(text), "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path(WVN_DEMO_OUTPUT_DIR);
  std::error_code ignored;
  fs::remove_all(out, ignored);
  for (const char* folder : {"home", "tmp", "pasteboard", "recordings", "home/Downloads"})
    fs::create_directories(out / folder);
  std::printf("wvn_client demo: output in %s\n", out.c_str());

  demo::DemoHost host;
  const std::string file_content = randomBytes(kFileSize);
  host.addFile("report.bin", file_content);

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> desktop_messages;
  host.setMessageCallback([&](int connection, const std::string& message) {
    if (connection != 0)
      return;
    std::lock_guard guard(lock);
    desktop_messages.push_back(message);
    changed.notify_all();
  });
  auto waitForHostMessages = [&](size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return desktop_messages.size() >= count; });
  };

  demo::DemoApp app("demo_" + std::to_string(::getpid()));
  const pid_t client = demo::startClient(WVN_CLIENT_PROGRAM, app.channelId(), out);
  if (!check("the client starts and connects to the application", client > 0 && app.accept(10s)))
    return 1;

  // The desktop session against the host.
  proto::client::AppIpcMessage start;
  proto::client::ClientSessionControl* control = start.mutable_session_control();
  control->set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  control->set_request(proto::client::ClientSessionControl::START);
  proto::ConnectionConfig* config = control->mutable_connection_config();
  config->set_server_address("127.0.0.1");
  config->set_server_port(host.port());
  config->set_secure(false);
  config->mutable_request()->set_id(randomBytes(16));
  app.send(start);
  check(
      "the desktop session registers with the host",
      handshakeSucceeded(app.nextMatching(
          [](const auto& m) { return isHandshake(m, proto::SESSION_TYPE_DESKTOP_MANAGER); }, 10s)));

  proto::client::AppIpcMessage desktop_config;
  desktop_config.mutable_desktop_manager()->mutable_config()->set_flags(proto::ENABLE_CLIPBOARD |
                                                                        proto::ENABLE_CURSOR_SHAPE);
  app.send(desktop_config);
  check("the host receives the client's configuration", waitForHostMessages(1));

  proto::HostToClient host_message;
  host_message.mutable_config_request()->set_capabilities(proto::DESKTOP_CAPABILITIES_DEFAULT |
                                                          proto::DESKTOP_CAPABILITIES_FILE_MANAGER);
  host.send(0, host_message.SerializeAsString());
  check(
      "the application receives the host's configuration request",
      app.nextMatching([](const auto& m) { return m.desktop_manager().has_config_request(); }, 10s)
          .has_value());

  // The session is recorded while the desktop moves.
  proto::client::AppIpcMessage recording;
  recording.mutable_desktop_manager()->mutable_video_recording()->set_action(
      proto::VideoRecording::ACTION_STARTED);
  recording.mutable_desktop_manager()->mutable_video_recording()->set_path(
      (out / "recordings").string());
  app.send(recording);

  // A few seconds of a moving desktop at 30 frames a second.
  const auto started = Clock::now();
  size_t video_bytes = 0;
  for (int index = 0; index < kFrames; ++index) {
    std::this_thread::sleep_until(started + index * kFrameInterval);
    host_message.Clear();
    *host_message.mutable_video_packet() =
        demo::zstdPacket(demo::drawDesktop(kWidth, kHeight, index), kWidth, kHeight, index == 0);
    std::string bytes = host_message.SerializeAsString();
    video_bytes += bytes.size();
    host.send(0, std::move(bytes));
  }
  const bool all_frames = app.waitForFrameUpdates(kFrames, 20s);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  check("the application reads every frame from shared memory", all_frames);
  std::printf("    %llu frames of %dx%d, %s of video, %.1f frames/s\n",
              static_cast<unsigned long long>(app.frameUpdates()), kWidth, kHeight,
              formatBytes(video_bytes).c_str(), app.frameUpdates() / seconds);

  recording.mutable_desktop_manager()->mutable_video_recording()->set_action(
      proto::VideoRecording::ACTION_STOPPED);
  recording.mutable_desktop_manager()->mutable_video_recording()->clear_path();
  app.send(recording);
  bool recorded = false;
  for (auto deadline = Clock::now() + 10s; !recorded && Clock::now() < deadline;) {
    for (const fs::directory_entry& entry : fs::directory_iterator(out / "recordings", ignored)) {
      if (entry.path().extension() == ".webm" && entry.file_size(ignored) > 1000)
        recorded = true;
    }
    if (!recorded)
      std::this_thread::sleep_for(20ms);
  }
  check("the recording is written as a .webm file", recorded);

  const fs::path png = out / "last_frame.png";
  std::optional<demo::DemoApp::Picture> picture = app.currentPicture();
  check("the last frame is saved as " + png.filename().string(),
        picture && demo::writePng(png.string(), picture->pixels.data(), picture->width,
                                  picture->height, picture->stride));
  if (picture) {
    const std::vector<uint32_t> expected = demo::drawDesktop(kWidth, kHeight, kFrames - 1);
    size_t wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, picture->pixels.data() + y * picture->stride + x * 4, 4);
        wrong += (pixel & 0xffffff) != (expected[y * kWidth + x] & 0xffffff);
      }
    }
    check("its pixels are the host's last picture", wrong == 0);
  }

  // Clipboard text from the host lands on the (stand-in) pasteboard.
  host_message.Clear();
  host_message.mutable_clipboard_event()->set_mime_type("text/plain; charset=UTF-8");
  host_message.mutable_clipboard_event()->set_data(kClipboardText);
  host.send(0, host_message.SerializeAsString());
  common::platform::Pasteboard pasteboard((out / "pasteboard").string());
  bool pasted = false;
  for (auto deadline = Clock::now() + 10s; !pasted && Clock::now() < deadline;) {
    const std::vector<std::string> strings = pasteboard.readStrings();
    pasted = !strings.empty() && strings.back() == kClipboardText;
    if (!pasted)
      std::this_thread::sleep_for(20ms);
  }
  check("the host's clipboard text reaches the pasteboard", pasted);

  // The file manager session, paired by token, fetches a file.
  proto::client::AppIpcMessage files;
  files.mutable_session_control()->set_session_type(proto::SESSION_TYPE_FILE_TRANSFER);
  files.mutable_session_control()->set_request(proto::client::ClientSessionControl::START);
  app.send(files);
  const bool paired = handshakeSucceeded(app.nextMatching(
      [](const auto& m) { return isHandshake(m, proto::SESSION_TYPE_FILE_TRANSFER); }, 10s));
  check("the file manager session pairs by its token",
        paired && host.waitForConnection(1, 5s) && host.isFilesConnection(1));

  const fs::path downloads = out / "home" / "Downloads";
  proto::client::AppIpcMessage transfer;
  transfer.mutable_file_manager()->set_target(proto::client::FILE_TASK_TARGET_REMOTE);
  proto::client::TransferTaskRequest* request =
      transfer.mutable_file_manager()->mutable_transfer_request();
  request->set_name("report.bin");
  request->set_source("/");
  request->set_target(downloads.string());
  request->set_size(static_cast<int64_t>(file_content.size()));
  const auto transfer_started = Clock::now();
  app.send(transfer);
  const bool transferred =
      app.nextMatching(
             [](const auto& m) {
               return m.file_manager().type() == proto::client::FILE_TASK_TYPE_TRANSFER &&
                      m.file_manager().status() == proto::client::FILE_TASK_STATUS_FINISHED;
             },
             30s)
          .has_value();
  const double transfer_seconds =
      std::chrono::duration<double>(Clock::now() - transfer_started).count();
  std::string received;
  {
    std::ifstream file(downloads / "report.bin", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    received = text.str();
  }
  check("the host's file arrives byte for byte", transferred && received == file_content);
  std::printf("    %s in %.2f s\n", formatBytes(received.size()).c_str(), transfer_seconds);

  proto::client::AppIpcMessage statistics;
  statistics.mutable_statistics_request();
  app.send(statistics);
  std::optional<proto::client::ClientAgentIpcMessage> answer =
      app.nextMatching([](const auto& m) { return m.has_statistics_response(); }, 10s);
  if (check("the client answers the statistics request", answer.has_value())) {
    const auto& figures = answer->statistics_response();
    std::printf("    client: %s from the host, %s to it, %d frames/s, %llu s\n",
                formatBytes(figures.rx_bytes()).c_str(), formatBytes(figures.tx_bytes()).c_str(),
                figures.frame_rate(), static_cast<unsigned long long>(figures.duration()));
  }
  std::printf("    host sent %s, received %s; application received %s over IPC, sent %s\n",
              formatBytes(host.bytesSent()).c_str(), formatBytes(host.bytesReceived()).c_str(),
              formatBytes(app.bytesReceived()).c_str(), formatBytes(app.bytesSent()).c_str());

  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  app.send(finish);
  const int status = demo::waitForExit(client, 5s);
  check("the client finishes with exit status 0", status == 0);

  bool passed = true;
  for (const Step& step : g_steps)
    passed = passed && step.ok;
  std::printf("%s: wvn_client exit status %d; client log %s\n", passed ? "PASS" : "FAIL", status,
              (out / "client.log").c_str());
  return passed ? 0 : 1;
}
