// The demo: the real wvn_client between a stand-in desktop application and a stand-in remote host,
// all on this machine. It streams a moving desktop for a few seconds, passes a clipboard text each
// way, downloads a file through the file manager, records the session, prints what crossed, saves
// the last frame that the application read as a PNG file and ends with a pass or fail line.
//
//   wvn_demo [--seconds=N] [--output=FOLDER] [--client=PATH]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "common/platform/pasteboard.h"
#include "demo/client_process.h"
#include "demo/demo_app.h"
#include "demo/demo_host.h"
#include "demo/png_file.h"
#include "demo/wait_until.h"

namespace demo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The folder and file name serve both ends: hostOptions() hands them to the host as what it
// offers, and useFileManager() asks the client for the same ones.
constexpr char kRemoteFolder[] = "/shared";
constexpr char kFileName[] = "demo-file.bin";
// Both the length of the generated contents and the size named in the transfer request, so the two
// agree. formatBytes() shows it as "1.5 MB".
constexpr size_t kFileSize = 1'500'000;
// The two clipboard texts must differ, because useClipboard() tells the directions apart by the
// exact text alone.
constexpr char kHostClipboard[] = "Greetings from the stand-in host";
constexpr char kLocalClipboard[] = "Copied on this computer";
// Below this the VP8 picture would no longer be the one that the host sent.
constexpr double kMinimumPsnr = 30.0;

// Both macros must be defined before this point; --output and --client replace their values.
struct Settings {
  std::chrono::milliseconds stream_time{4000};
  fs::path output = WVN_DEMO_OUTPUT_DIR;
  std::string client = WVN_DEMO_CLIENT;
};

// The client's own folders, all below the output folder.
struct Folders {
  // Only derives the paths; nothing exists on disk until prepare() runs.
  explicit Folders(const fs::path& output)
      : home(output / "home"),
        tmp(output / "tmp"),
        pasteboard(output / "pasteboard"),
        recordings(output / "recordings"),
        downloads(output / "downloads"),
        png(output / "last-frame.png"),
        log(output / "client.log") {}

  // Empties what an earlier run left.
  void prepare() const {
    // Deletes whatever these five subfolders hold, while other contents of the output folder stay.
    // report() adds up every .webm file and reads the download by name, so leftovers could make a
    // check pass wrongly. Folders that do not exist yet are no error, and the output folder itself
    // is created on the way.
    for (const fs::path& folder : {home, tmp, pasteboard, recordings, downloads}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    // With the old picture gone, a PNG file found after the run was written by that run. A missing
    // file is no error here.
    fs::remove(png);
    fs::remove(log);
  }

  fs::path home, tmp, pasteboard, recordings, downloads, png, log;
};

// Gives up at the first argument that is unknown, empty or out of range, and main() then prints
// the usage. When an option is repeated, the last one wins.
std::optional<Settings> parseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Matches only at the start of the argument: "--seconds=3" gives "3" for "--seconds", while
    // "--seconds" without "=" gives nothing. "--output=" gives an empty string, which the callers
    // below turn down themselves.
    const auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (argument.rfind(name + "=", 0) != 0)
        return std::nullopt;
      return argument.substr(name.size() + 1);
    };
    if (auto seconds = value("--seconds")) {
      // Text without a leading number parses as 0 and falls below the range. The negated form of
      // the test also rejects NaN, for which both comparisons are false.
      const double parsed = std::atof(seconds->c_str());
      if (!(parsed >= 0.5 && parsed <= 600))
        return std::nullopt;
      // Fractions survive down to the millisecond: "2.5" becomes 2500 ms.
      settings.stream_time = std::chrono::milliseconds(static_cast<int64_t>(parsed * 1000));
    } else if (auto output = value("--output"); output && !output->empty()) {
      // The client process gets paths below this folder too, so they must not depend on a working
      // directory. The client's own path is kept as typed.
      settings.output = fs::absolute(*output);
    } else if (auto client = value("--client"); client && !client->empty()) {
      settings.client = *client;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

// Decimal units with one digit after the point: 999 gives "999 B" and 1500 gives "1.5 kB". MB is
// the largest unit, so 2,500,000,000 gives "2500.0 MB".
std::string formatBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1000)
    std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1000 * 1000)
    std::snprintf(text, sizeof(text), "%.1f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The standard fixes the output sequence of mt19937, so one seed gives the same bytes on every run
// and platform. Each byte is the low eight bits of one generator step.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// A file that cannot be opened reads as an empty string rather than an error, so a missing
// download ends up as a failed comparison in report() and the rest is still printed.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Peak signal-to-noise ratio of the RGB of two pictures of the same size; infinite when they are
// identical, none when their sizes differ.
std::optional<double> psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Two empty pictures would otherwise add up to no error at all and count as identical. Only the
  // pixel counts are compared, not width and height.
  if (a.empty() || a.size() != b.size())
    return std::nullopt;
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Takes red, green and blue in turn. The top byte is left out, so a difference there does not
    // lower the result.
    for (int shift : {16, 8, 0}) {
      const double difference =
          static_cast<double>((a[i] >> shift) & 0xff) - static_cast<double>((b[i] >> shift) & 0xff);
      squares += difference * difference;
    }
  }
  // Answered separately because the mean would be zero and the formula below divides by it.
  if (squares == 0)
    return INFINITY;
  // Three samples a pixel. If every sample is off by 1, the mean is 1 and the result about 48.1
  // dB; the limit of 30 dB corresponds to a mean of about 65, or roughly 8 levels of error a
  // sample.
  const double mean = squares / (static_cast<double>(a.size()) * 3);
  return 10 * std::log10(255.0 * 255.0 / mean);
}

// The application's messages.
proto::client::AppIpcMessage startSession(proto::SessionType type,
                                          const proto::ConnectionConfig* config) {
  proto::client::AppIpcMessage message;
  proto::client::ClientSessionControl* control = message.mutable_session_control();
  control->set_session_type(type);
  control->set_request(proto::client::ClientSessionControl::START);
  // Null leaves the field unset, so the message carries just the type and the START request; the
  // file manager session is started that way.
  if (config)
    *control->mutable_connection_config() = *config;
  return message;
}

proto::client::AppIpcMessage stopSession(proto::SessionType type) {
  proto::client::AppIpcMessage message;
  message.mutable_session_control()->set_session_type(type);
  message.mutable_session_control()->set_request(proto::client::ClientSessionControl::STOP);
  return message;
}

// |fill| runs before this returns, so callers may let their lambdas capture locals by reference.
// The desktop part is marked as present even if |fill| sets nothing in it.
proto::client::AppIpcMessage desktopMessage(
    const std::function<void(proto::client::AppToDesktopManager*)>& fill) {
  proto::client::AppIpcMessage message;
  fill(message.mutable_desktop_manager());
  return message;
}

// The target is set before |fill| runs, so a caller that needs another one can overwrite it there.
proto::client::AppIpcMessage fileManagerMessage(
    const std::function<void(proto::client::AppToFileManager*)>& fill) {
  proto::client::AppIpcMessage message;
  message.mutable_file_manager()->set_target(proto::client::FILE_TASK_TARGET_REMOTE);
  fill(message.mutable_file_manager());
  return message;
}

// Stopping passes no folder, and the path then stays unset instead of being sent as an empty
// string.
proto::client::AppIpcMessage recording(proto::VideoRecording::Action action,
                                       const fs::path& folder = {}) {
  return desktopMessage([&](proto::client::AppToDesktopManager* m) {
    m->mutable_video_recording()->set_action(action);
    if (!folder.empty())
      m->mutable_video_recording()->set_path(folder.string());
  });
}

// A handshake result takes precedence, and any state of it but success reads as failed. Without
// one the connection state decides, where everything other than connecting and connected is told
// as disconnected, with its reason number.
std::string stateName(const proto::SessionStatusUpdate& status) {
  if (status.has_hadshake_status()) {
    return status.hadshake_status().state() == proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS
               ? "handshake succeeded"
               : "handshake failed";
  }
  switch (status.connection_status().state()) {
    case proto::CONNECTION_STATE_CONNECTING:
      return "connecting";
    case proto::CONNECTION_STATE_CONNECTED:
      return "connected";
    default:
      return "disconnected (reason " +
             std::to_string(status.connection_status().termination_reason()) + ")";
  }
}

// Everything one run needs and what it found.
class DemoRun {
 public:
  // Members are built in the order of their declaration, not of this list. hostOptions() reads
  // settings_ and file_contents_ and refers to app_, so those three must stay declared before
  // host_.
  DemoRun(asio::io_context& io, const Settings& settings)
      : settings_(settings),
        folders_(settings.output),
        file_contents_(randomBytes(kFileSize, 20261226)),
        app_(io, channelId()),
        host_(io, hostOptions()) {}

  // The script, as the application drives the client.
  asio::awaitable<void> script();
  // Prints what crossed and the checks; true when every check passed.
  bool report();

 private:
  // The process id and a random number keep the channels of two demos on one machine apart. It is
  // static because it runs while the object is still under construction.
  static std::string channelId() {
    std::random_device random;
    char id[64];
    std::snprintf(id, sizeof(id), "demo-%d-%08x", static_cast<int>(::getpid()), random());
    return id;
  }

  DemoHost::Options hostOptions() const {
    DemoHost::Options options;
    options.stream_time = settings_.stream_time;
    // The host calls this later, while it streams, and so sees the current count. The captured
    // pointer means that a DemoRun must stay where it was built; host_ is destroyed before app_,
    // which the function reads.
    options.pictures_shown = [this] { return app_.video().updates(); };
    options.clipboard_text = kHostClipboard;
    options.folder = kRemoteFolder;
    options.file_name = kFileName;
    // A copy goes to the host; the member stays as the reference that report() compares the
    // download with.
    options.file_contents = file_contents_;
    return options;
  }

  // Times count from the construction of this object. The flush shows each line at once, even when
  // the output goes to a pipe.
  void say(const std::string& text) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::printf("[%6.2f s] %s\n", seconds, text.c_str());
    std::fflush(stdout);
  }

  // Waits for |condition|; says |missed| when it does not hold in time.
  asio::awaitable<bool> expect(const std::function<bool()>& condition,
                               Clock::duration timeout,
                               std::string missed) {
    // |condition| is a reference, usually to a temporary made from the caller's lambda. It lives
    // until the caller's full expression ends, so expect() must be awaited where it is called and
    // not stored to be awaited later.
    const bool seen = co_await waitUntil(condition, timeout);
    if (seen)
      co_return true;
    // A timeout is told but throws nothing. The caller decides whether to go on, and report()
    // judges the outcome.
    say("NOT SEEN: " + missed);
    co_return false;
  }

  std::vector<proto::SessionStatusUpdate> statusesOf(proto::SessionType type) const {
    std::vector<proto::SessionStatusUpdate> statuses;
    for (const auto& update : app_.statuses()) {
      if (update.session_type() == type)
        statuses.push_back(update.status());
    }
    return statuses;
  }

  // Waits for the session's handshake and tells its status updates.
  asio::awaitable<bool> awaitPairing(proto::SessionType type, const std::string& name) {
    // Searches afresh on each call, because more updates can arrive during a wait and a pointer
    // kept from before it might no longer be good. Null means that no handshake result has come
    // yet.
    const auto handshake = [this, type]() -> const proto::SessionStatusUpdate* {
      for (const auto& update : app_.statuses()) {
        if (update.session_type() == type && update.status().has_hadshake_status())
          return &update.status();
      }
      return nullptr;
    };
    const bool answered =
        co_await expect([&] { return handshake() != nullptr; }, 15s, name + " handshake");
    if (!answered)
      co_return false;
    // Joins the updates in the order of app_.statuses(), for example "connecting, connected,
    // handshake succeeded".
    std::string states;
    for (const proto::SessionStatusUpdate& status : statusesOf(type))
      states += (states.empty() ? "" : ", ") + stateName(status);
    say(name + " session " + handshake()->id() + ": " + states);
    // An answer alone is not enough: a handshake that was refused gives false here, just as a
    // timeout does above.
    co_return handshake()->hadshake_status().state() ==
        proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS;
  }

  // Finds the first message of the type, with any status when none is given, or null. The result
  // points into the application's own messages, so use it at once and look again after a wait.
  const proto::client::FileManagerMessage* fileManagerEvent(
      proto::client::FileTaskType type,
      std::optional<proto::client::FileTaskStatus> status = std::nullopt) const {
    for (const auto& message : app_.fileManager()) {
      if (message.type() == type && (!status || message.status() == *status))
        return &message;
    }
    return nullptr;
  }

  asio::awaitable<void> useDesktop();
  asio::awaitable<void> useFileManager();
  asio::awaitable<void> useClipboard();
  asio::awaitable<void> finish();

  const Settings settings_;
  const Folders folders_;
  const std::string file_contents_;
  // Also the base for the time limit of the mouse loop in script().
  const Clock::time_point start_ = Clock::now();
  DemoApp app_;
  DemoHost host_;
  // Null until script() creates it, which report() has to allow for.
  std::unique_ptr<ClientProcess> client_;
  // The same folder goes to the client as WVN_PASTEBOARD_DIR, so both processes work on one
  // pasteboard and the user's own is left alone. This object is built before prepare() empties
  // that folder.
  common::platform::Pasteboard pasteboard_{folders_.pasteboard.string()};

  // These results start out as failures, so a step that script() never reaches counts as failed in
  // report() without further code.
  bool desktop_paired_ = false;
  bool files_paired_ = false;
  bool clipboard_to_local_ = false;
  bool clipboard_to_host_ = false;
  int mouse_events_sent_ = 0;
  std::optional<proto::MouseEvent> last_mouse_event_;
  // The raw wait status, to be read with WIFEXITED and its relatives. It stays empty if finish()
  // did not run or the client did not end in time.
  std::optional<int> exit_status_;
};

// The order matters. The folders must be ready before the client gets their paths, and the desktop
// session must be paired before the file manager, whose token travels over the desktop connection.
// If the client does not start or connect, the script returns at once; if only the desktop pairing
// fails, it still goes through finish() so that the client is asked to end.
asio::awaitable<void> DemoRun::script() {
  folders_.prepare();
  host_.start();
  say("stand-in host: WebSocket server on 127.0.0.1:" + std::to_string(host_.port()));
  say("stand-in application: IPC socket " + app_.socketPath());

  // The application starts the client with its channel id; nothing of the user's is used.
  client_ = std::make_unique<ClientProcess>(
      settings_.client, std::vector<std::string>{"--channel_id=" + app_.channelId()},
      std::vector<std::string>{"HOME=" + folders_.home.string(), "TMPDIR=" + folders_.tmp.string(),
                               "WVN_PASTEBOARD_DIR=" + folders_.pasteboard.string(),
                               "TREVALIN_WVN_LOGS=0", "XDG_DESKTOP_DIR", "XDG_DATA_HOME"},
      folders_.log.string());
  // report() still runs after this return and names the client as not started.
  if (!client_->started()) {
    say("cannot start the client: " + client_->error());
    co_return;
  }
  say("started " + settings_.client + " (pid " + std::to_string(client_->pid()) +
      "), its log: " + folders_.log.string());
  // Without this connection there is no way to send the stop and finish messages, so a timeout
  // skips finish() as well.
  const bool connected = co_await app_.accept(10s);
  if (!connected) {
    say("NOT SEEN: the client connecting to the IPC socket");
    co_return;
  }
  say("the client connected to the application");

  co_await useDesktop();
  if (desktop_paired_) {
    co_await useFileManager();
    co_await useClipboard();

    // Mouse moves while the pictures still flow, and a few at least.
    while (mouse_events_sent_ < 5 ||
           (!host_.streamFinished() && Clock::now() - start_ < settings_.stream_time + 60s)) {
      // Each step turns 0.3 radians along an ellipse around (320, 200): the first point is (470,
      // 200) and the sixth, at 1.5 radians, (330, 299). x stays within 170 to 470 and y within 100
      // to 300, inside the host's default 640x400 desktop.
      const double angle = mouse_events_sent_ * 0.3;
      app_.send(desktopMessage([&](proto::client::AppToDesktopManager* m) {
        m->mutable_mouse_event()->set_x(320 + static_cast<int>(150 * std::cos(angle)));
        m->mutable_mouse_event()->set_y(200 + static_cast<int>(100 * std::sin(angle)));
        // Copied once the event is complete. report() compares its serialised bytes with what the
        // host received, so any further field must be set before this line.
        last_mouse_event_ = m->mouse_event();
      }));
      // The count drives the angle, the minimum of five events and the comparison with the host's
      // count.
      ++mouse_events_sent_;
      // Gives the loop's other coroutines time to run; without a suspension here no picture or
      // message would move. The pace is about ten events a second.
      co_await sleepFor(100ms);
    }
    // The last pictures may still be on their way when the host has finished sending, so the
    // application gets time to catch up before the counts are compared.
    const bool all_read =
        co_await expect([&] { return app_.video().updates() >= host_.picturesSent(); }, 10s,
                        "a frame update for every picture");
    if (all_read) {
      say("the host sent " + std::to_string(host_.picturesSent()) +
          " pictures; the application read each of them from shared memory");
    }
    // Accepts more events than were sent, whereas report() demands equality, so a duplicated event
    // fails there.
    co_await expect([&] { return host_.mouseEvents() >= mouse_events_sent_; }, 5s,
                    "every mouse event at the host");
  }
  co_await finish();
}

asio::awaitable<void> DemoRun::useDesktop() {
  proto::ConnectionConfig config;
  config.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address("127.0.0.1");
  config.set_server_port(host_.port());
  // The host is a plain WebSocket server, so a secure connection could not be set up with it.
  config.set_secure(false);
  // Sixteen raw bytes seeded with the process id: constant within one run, and different for
  // another process id.
  config.mutable_request()->set_id(randomBytes(16, static_cast<uint32_t>(::getpid())));
  config.mutable_request()->set_role(proto::Request::VIEWER);
  app_.send(startSession(proto::SESSION_TYPE_DESKTOP_MANAGER, &config));
  desktop_paired_ = co_await awaitPairing(proto::SESSION_TYPE_DESKTOP_MANAGER, "desktop");
  if (!desktop_paired_)
    co_return;

  // The application's configuration opens the flow of host messages.
  app_.send(desktopMessage([](proto::client::AppToDesktopManager* m) {
    proto::DesktopConfig* desktop = m->mutable_config();
    desktop->set_flags(proto::ENABLE_CLIPBOARD);
    proto::PixelFormat* format = desktop->mutable_pixel_format();
    // 255 with shifts of 16, 8 and 0 puts a pixel in the form 0x00RRGGBB, so pure red is
    // 0x00FF0000. psnr() takes pixels apart in the same layout, and both must change together.
    format->set_bits_per_pixel(32);
    format->set_red_max(255);
    format->set_green_max(255);
    format->set_blue_max(255);
    format->set_red_shift(16);
    format->set_green_shift(8);
    format->set_blue_shift(0);
  }));
  // Sent right behind the configuration, before any wait, so that recording is requested as early
  // as possible.
  app_.send(recording(proto::VideoRecording::ACTION_STARTED, folders_.recordings));
  // The two waits that follow only tell what they saw. A timeout in either leaves the session
  // marked as paired, and the script goes on.
  const bool forwarded = co_await expect([&] { return app_.configRequest().has_value(); }, 10s,
                                         "the host's configuration request at the application");
  if (forwarded) {
    say("the host's configuration request reached the application: capabilities " +
        std::to_string(app_.configRequest()->capabilities()));
  }
  const bool configured = co_await expect([&] { return host_.clientConfig().has_value(); }, 10s,
                                          "the desktop configuration at the host");
  if (configured) {
    say("the host received the desktop configuration: capabilities " +
        std::to_string(host_.clientConfig()->capabilities()) + ", flags " +
        std::to_string(host_.clientConfig()->flags()));
  }
}

asio::awaitable<void> DemoRun::useFileManager() {
  app_.send(startSession(proto::SESSION_TYPE_FILE_TRANSFER, nullptr));
  files_paired_ = co_await awaitPairing(proto::SESSION_TYPE_FILE_TRANSFER, "file manager");
  if (!files_paired_)
    co_return;
  say("the file manager connection was paired by the token sent as \"" + host_.tokenForm() +
      "\" on the desktop connection");

  app_.send(fileManagerMessage([](proto::client::AppToFileManager* m) {
    m->mutable_file_list_request()->set_path(kRemoteFolder);
  }));
  // A listing message with any status ends this wait, since no status is asked for.
  const bool listed =
      co_await expect([&] { return fileManagerEvent(proto::client::FILE_TASK_TYPE_FILE_LIST); },
                      10s, "the remote folder's listing");
  if (!listed) {
    co_return;
  }
  proto::FileList listing;
  // The listing arrives as a serialised FileList inside the message's data field.
  listing.ParseFromString(fileManagerEvent(proto::client::FILE_TASK_TYPE_FILE_LIST)->data());
  for (const proto::FileList::Item& item : listing.item()) {
    say(std::string("remote ") + kRemoteFolder + ": " + item.name() + ", " +
        std::to_string(item.size()) + " bytes");
  }

  // Folder and name travel separately, and the target is a folder too, so report() looks for the
  // result under the same name in the downloads folder. The size comes from the constant, not from
  // the listing.
  app_.send(fileManagerMessage([&](proto::client::AppToFileManager* m) {
    proto::client::TransferTaskRequest* transfer = m->mutable_transfer_request();
    transfer->set_name(kFileName);
    transfer->set_source(kRemoteFolder);
    transfer->set_target(folders_.downloads.string());
    transfer->set_size(static_cast<int64_t>(kFileSize));
  }));
  // Only the finished status ends the wait, so a transfer that fails shows up here as a timeout
  // after 30 seconds.
  const bool transferred = co_await expect(
      [&] {
        return fileManagerEvent(proto::client::FILE_TASK_TYPE_TRANSFER,
                                proto::client::FILE_TASK_STATUS_FINISHED);
      },
      30s, "the end of the file transfer");
  if (transferred) {
    std::string steps;
    // Type and status are tested before parsing, because the data field holds other kinds of
    // message for other events. Each step adds its own leading space, so the line reads like
    // "progress: 25% 50%".
    for (const auto& message : app_.fileManager()) {
      proto::client::TransferTaskProgress progress;
      if (message.type() == proto::client::FILE_TASK_TYPE_TRANSFER &&
          message.status() == proto::client::FILE_TASK_STATUS_IN_PROGRESS &&
          progress.ParseFromString(message.data())) {
        steps += " " + std::to_string(progress.percent()) + "%";
      }
    }
    say(std::string("downloaded ") + kFileName + " into " + folders_.downloads.string() +
        ", progress:" + steps);
  }
  // The user closes the file manager window; the desktop session goes on.
  app_.send(stopSession(proto::SESSION_TYPE_FILE_TRANSFER));
}

// The host's text has to be awaited before the local one is written, since the local copy replaces
// it on the same pasteboard. The second direction is tried even if the first one timed out.
asio::awaitable<void> DemoRun::useClipboard() {
  // The client's clipboard monitor writes the host's text to this computer's pasteboard.
  clipboard_to_local_ = co_await expect(
      [&] {
        const std::vector<std::string> strings = pasteboard_.readStrings();
        return strings.size() == 1 && strings[0] == kHostClipboard;
      },
      10s, "the host's clipboard text on the local pasteboard");
  if (clipboard_to_local_)
    say(std::string("the local pasteboard holds the host's text \"") + kHostClipboard + "\"");

  // A local copy reaches the host at the monitor's next look at the pasteboard.
  pasteboard_.writeStrings({kLocalClipboard});
  // Looks at the newest text only, so anything the host received earlier does not disturb the
  // comparison.
  clipboard_to_host_ = co_await expect(
      [&] {
        const auto& received = host_.clipboardReceived();
        return !received.empty() && received.back() == kLocalClipboard;
      },
      10s, "the local clipboard text at the host");
  if (clipboard_to_host_)
    say(std::string("the host received the local text \"") + kLocalClipboard + "\"");
}

// Recording and statistics are dealt with before the stop request, while the session is still
// running. The finish notice follows the stop response, or its timeout, and the client's end is
// awaited last. The waits are bounded at 5, 5 and 10 seconds, so a client that hangs cannot hold
// up the report for long.
asio::awaitable<void> DemoRun::finish() {
  if (desktop_paired_) {
    app_.send(recording(proto::VideoRecording::ACTION_STOPPED));
    proto::client::AppIpcMessage statistics;
    // Calling the mutable accessor is enough to mark the empty sub-message as present, which is
    // the whole request. The stop request and the finish notice below work the same way.
    statistics.mutable_statistics_request();
    app_.send(statistics);
    co_await expect([&] { return app_.statistics().has_value(); }, 5s, "the statistics");
  }
  proto::client::AppIpcMessage stop;
  stop.mutable_stop_request();
  app_.send(stop);
  co_await expect([&] { return app_.stopped(); }, 5s, "the stop response");
  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  app_.send(finish);
  const bool ended =
      co_await expect([&] { return client_->poll().has_value(); }, 10s, "the client's end");
  if (ended)
    say("the client ended: " + describeWaitStatus(client_->poll()));
  // Asked again whatever the wait gave, so the status stays empty for a client that is still
  // running.
  exit_status_ = client_->poll();
}

// Needs script() to have ended without an exception, though it may have returned early: every
// check is then still evaluated, and missing results count as failures. Nothing returns before the
// end, so one failure does not hide another.
bool DemoRun::report() {
  std::vector<std::pair<std::string, bool>> checks;
  const auto check = [&](const std::string& what, bool passed) {
    checks.emplace_back(what, passed);
  };

  std::printf("\nWhat crossed\n");
  const DemoHost::Traffic& desktop = host_.desktopTraffic();
  const DemoHost::Traffic& files = host_.filesTraffic();
  std::printf(
      "  host -> client    desktop connection %llu messages, %s; file manager %llu, %s\n",
      static_cast<unsigned long long>(desktop.messages_out), formatBytes(desktop.bytes_out).c_str(),
      static_cast<unsigned long long>(files.messages_out), formatBytes(files.bytes_out).c_str());
  std::printf(
      "  client -> host    desktop connection %llu messages, %s; file manager %llu, %s\n",
      static_cast<unsigned long long>(desktop.messages_in), formatBytes(desktop.bytes_in).c_str(),
      static_cast<unsigned long long>(files.messages_in), formatBytes(files.bytes_in).c_str());
  std::printf("  application IPC   %s to the client, %s from it\n",
              formatBytes(app_.bytesSent()).c_str(), formatBytes(app_.bytesReceived()).c_str());

  const DemoApp::Video& video = app_.video();
  for (const auto& [encoding, packets] : host_.packets()) {
    // Divides by the packet count, so an entry in the host's map must stand for at least one
    // packet. Any encoding other than zstd is labelled VP8.
    std::printf("  video packets     %d %s, %s each on average\n", packets.count,
                encoding == proto::VIDEO_ENCODING_ZSTD ? "zstd" : "VP8",
                formatBytes(packets.bytes / static_cast<uint64_t>(packets.count)).c_str());
  }
  const int updates = video.updates();
  // The span runs from the first update to the last, so n updates cover n - 1 intervals: 121
  // updates over 4 seconds give 30.0 frames/s. With fewer than two there is no span, and front()
  // and back() are not touched.
  const double seconds =
      updates > 1
          ? std::chrono::duration<double>(video.update_times.back() - video.update_times.front())
                .count()
          : 0.0;
  std::printf(
      "  frames read       %d frames of %dx%d from shared memory (%s), %.1f frames/s; %d "
      "buffers created, %d released\n",
      video.pictures_read, video.width, video.height, formatBytes(video.bytes_read).c_str(),
      seconds > 0 ? (updates - 1) / seconds : 0.0, video.buffers_created, video.buffers_released);
  // Three counts have to agree: sent, announced and read. The test for more than zero keeps a run
  // without pictures from passing as 0 = 0.
  check("every picture the host sent was read by the application",
        host_.picturesSent() > 0 && updates == host_.picturesSent() &&
            video.pictures_read == updates);
  check("zstd and VP8 both crossed", host_.packets().size() == 2);

  const std::optional<double> quality = psnr(video.last_picture, host_.lastPicture());
  const bool lossless = host_.lastEncoding() == proto::VIDEO_ENCODING_ZSTD;
  // The temporary string behind c_str() lives until the printf call is over. Cutting to five
  // characters turns "38.123456" into "38.12".
  std::printf("  last frame        PSNR %s against the host's last picture\n",
              quality ? (std::isinf(*quality) ? "infinite (identical)"
                                              : std::to_string(*quality).substr(0, 5) + " dB")
                            .c_str()
                      : "none (no picture)");
  // The encoding of the last picture sets the measure: after zstd it must be identical, after VP8,
  // which loses detail, it must reach kMinimumPsnr. No picture, or one of another size, fails.
  check("the last frame is the host's last picture",
        quality && (lossless ? std::isinf(*quality) : *quality >= kMinimumPsnr));
  std::string png_error;
  const bool png =
      writePng(folders_.png.string(), video.last_picture, video.width, video.height, &png_error);
  std::printf("  saved as          %s\n", png ? folders_.png.c_str() : png_error.c_str());
  check("the last frame was saved as a PNG file", png);

  if (const auto& statistics = app_.statistics()) {
    std::printf(
        "  client's count    received %s, sent %s in %llu s; %d frames/s, %d bits a pixel\n",
        formatBytes(statistics->rx_bytes()).c_str(), formatBytes(statistics->tx_bytes()).c_str(),
        static_cast<unsigned long long>(statistics->duration()), statistics->frame_rate(),
        statistics->bits_per_pixel());
  }
  // Stands outside the block above so that a missing answer is recorded as a failure and not just
  // left out.
  check("the client answered the statistics request", app_.statistics().has_value());

  check("clipboard text from the host reached the local pasteboard", clipboard_to_local_);
  check("clipboard text from this computer reached the host", clipboard_to_host_);

  const std::string downloaded = readFile(folders_.downloads / kFileName);
  std::printf("  file              %s, %s served by the host, %s on disk\n", kFileName,
              formatBytes(host_.fileBytesServed()).c_str(), formatBytes(downloaded.size()).c_str());
  // Both ends must agree: the application saw a successful handshake and the host accepted the
  // pairing.
  check("the file manager session paired by token", files_paired_ && host_.filesPaired());
  check("the downloaded file is the host's, byte for byte", downloaded == file_contents_);

  uint64_t recorded = 0;
  // The iterator throws if the folder is missing, so this relies on prepare() having created it.
  // Summing the sizes means that an empty recording does not pass.
  for (const fs::directory_entry& entry : fs::directory_iterator(folders_.recordings)) {
    if (entry.path().extension() == ".webm") {
      std::printf("  recording         %s, %s\n", entry.path().c_str(),
                  formatBytes(entry.file_size()).c_str());
      recorded += entry.file_size();
    }
  }
  check("the session was recorded to a WebM file", recorded > 0);

  std::printf("  mouse events      %d sent, %d reached the host\n", mouse_events_sent_,
              host_.mouseEvents());
  // The counts cover all the events, but the contents are compared for the last one only. Both
  // optionals are tested before they are dereferenced.
  check("every mouse event reached the host unchanged",
        mouse_events_sent_ > 0 && host_.mouseEvents() == mouse_events_sent_ && last_mouse_event_ &&
            host_.lastMouseEvent() &&
            host_.lastMouseEvent()->SerializeAsString() == last_mouse_event_->SerializeAsString());
  check("the client answered the stop request", app_.stopped());

  std::vector<std::string> problems = app_.problems();
  problems.insert(problems.end(), host_.problems().begin(), host_.problems().end());
  for (const std::string& problem : problems)
    std::printf("  problem           %s\n", problem.c_str());
  check("the stand-ins met no problem", problems.empty());
  // The exit code has a meaning only after a normal exit, hence the order of the tests. A client
  // killed by a signal fails, as does one without a status.
  const bool exited = exit_status_ && WIFEXITED(*exit_status_) && WEXITSTATUS(*exit_status_) == 0;
  check("the client ended with exit status 0 after the finish notice", exited);

  std::printf("\nChecks\n");
  bool passed = true;
  for (const auto& [what, ok] : checks) {
    std::printf("  %-6s %s\n", ok ? "ok" : "FAILED", what.c_str());
    passed = passed && ok;
  }
  // The pointer is null if the script ended before it created the client. For a started client the
  // status may still be empty, and describeWaitStatus() is given it as it is.
  const std::string outcome = client_ && client_->started() ? describeWaitStatus(exit_status_)
                                                            : std::string("was not started");
  std::printf("\n%s: wvn_client %s\n", passed ? "PASS" : "FAIL", outcome.c_str());
  return passed;
}

}  // namespace
}  // namespace demo

// Exit status 0 means that every check passed, 1 that one failed or an exception ended the demo,
// and 2 that the arguments were wrong.
int main(int argc, char** argv) {
  const std::optional<demo::Settings> settings = demo::parseArguments(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "usage: %s [--seconds=N] [--output=FOLDER] [--client=PATH]\n", argv[0]);
    return 2;
  }
  // A client that goes away must not end the demo before its report.
  ::signal(SIGPIPE, SIG_IGN);

  try {
    // Declared before the run, which holds on to it, so that it is also destroyed after it.
    boost::asio::io_context io;
    demo::DemoRun run(io, *settings);
    std::exception_ptr failure;
    // The script does not begin until io.run(). This handler gets a null pointer after a normal
    // end and the exception otherwise. Stopping the loop lets run() return even though other work,
    // such as the host's accepting, may still be pending.
    boost::asio::co_spawn(io, run.script(), [&](std::exception_ptr error) {
      failure = error;
      io.stop();
    });
    io.run();
    // Passes the script's exception to the handler below, so that no report is made from a run
    // that broke off midway.
    if (failure)
      std::rethrow_exception(failure);
    return run.report() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\nFAIL: the demo stopped: %s\n", error.what());
    return 1;
  }
}
