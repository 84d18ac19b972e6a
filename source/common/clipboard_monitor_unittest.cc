#include "common/clipboard_monitor.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/task_runner.h"
#include "common/clipboard_mac.h"
#include "common/clipboard_test_util.h"
#include "common/platform/pasteboard.h"
#include "common/remote_file_manager.h"

namespace common {
namespace {

using namespace std::chrono_literals;
using test::LoopThread;
using test::waitUntil;

platform::Pasteboard& pasteboard() {
  return platform::Pasteboard::general();
}

// The session's side: records on which thread each event arrived.
class SessionDelegate : public Clipboard::Delegate {
 public:
  explicit SessionDelegate(std::shared_ptr<base::TaskRunner> session_runner)
      : session_runner_(std::move(session_runner)) {}

  void onClipboardEvent(const proto::ClipboardEvent&) override { record(""); }
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override {
    record(event.data());
  }

  std::vector<std::string> texts() const {
    std::lock_guard lock(lock_);
    return texts_;
  }
  int offThread() const { return off_thread_; }

 private:
  void record(const std::string& text) {
    if (!session_runner_->belongsToCurrentThread())
      ++off_thread_;
    std::lock_guard lock(lock_);
    texts_.push_back(text);
  }

  const std::shared_ptr<base::TaskRunner> session_runner_;
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
  std::atomic<int> off_thread_ = 0;
};

// The monitor made and used on a loop thread that plays the session's main thread.
class ClipboardMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    pasteboard().writeStrings({"before"});
    delegate_ = std::make_unique<SessionDelegate>(session_.taskRunner());
    session_.run([this] {
      monitor_ = std::make_unique<ClipboardMonitor>();
      monitor_->start(delegate_.get(), base::MessageLoop::current()->taskRunner(), nullptr);
    });
  }
  void TearDown() override {
    session_.run([this] { monitor_.reset(); });
    setClipboardPollIntervalForTesting(std::nullopt);
    setClipboardResponseTimeoutForTesting(0ms);
  }

  // A new monitor in place of the fixture's.
  void restartMonitor() {
    session_.run([this] {
      monitor_ = std::make_unique<ClipboardMonitor>();
      monitor_->start(delegate_.get(), base::MessageLoop::current()->taskRunner(), nullptr);
    });
  }

  LoopThread session_;
  std::unique_ptr<SessionDelegate> delegate_;
  std::unique_ptr<ClipboardMonitor> monitor_;
};

TEST_F(ClipboardMonitorTest, EventsCrossBetweenTheSessionAndTheClipboardThread) {
  session_.run([this] { EXPECT_TRUE(monitor_->hasClipboard()); });
  // A local copy reaches the session on its own thread (the poll runs every second).
  pasteboard().writeStrings({"local copy"});
  ASSERT_TRUE(waitUntil([this] { return !delegate_->texts().empty(); }));
  EXPECT_EQ(delegate_->texts(), std::vector<std::string>{"local copy"});

  proto::TextOnlyClipboardEvent event;
  event.set_mime_type(kMimeTypeTextUtf8);
  event.set_data("from the host");
  session_.run([this, event] { monitor_->injectClipboardEvent(event); });
  ASSERT_TRUE(waitUntil(
      [] { return pasteboard().readStrings() == std::vector<std::string>{"from the host"}; }));

  session_.run([this] { monitor_->clearClipboard(); });
  ASSERT_TRUE(waitUntil([] { return pasteboard().readStrings() == std::vector<std::string>{""}; }));
  EXPECT_EQ(delegate_->offThread(), 0);
  EXPECT_EQ(delegate_->texts().size(), 1u);
}

TEST_F(ClipboardMonitorTest, AMonitorGoneMeanwhileDeliversNothing) {
  // Changes keep the poll busy while the monitor goes; nothing may reach the delegate after.
  std::atomic<bool> stop = false;
  std::thread copier([&] {
    for (int i = 0; !stop; ++i) {
      pasteboard().writeStrings({"copy " + std::to_string(i)});
      std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(waitUntil([this] { return !delegate_->texts().empty(); }));
  session_.run([this] { monitor_.reset(); });
  const size_t delivered = delegate_->texts().size();
  // Whatever the monitor's thread posted last runs now, and finds no monitor.
  session_.run([] {});
  stop = true;
  copier.join();
  EXPECT_EQ(delegate_->texts().size(), delivered);
}

TEST_F(ClipboardMonitorTest, AMonitorGoneWhilePollingContinuouslyDeliversNothing) {
  // Every poll finds a change and reports it, so the monitor's thread is busy with events at
  // the moment the monitor goes.
  setClipboardPollIntervalForTesting(0ms);
  restartMonitor();
  std::atomic<bool> stop = false;
  std::thread copier([&] {
    for (int i = 0; !stop; ++i)
      pasteboard().writeStrings({"copy " + std::to_string(i)});
  });
  ASSERT_TRUE(waitUntil([this] { return delegate_->texts().size() >= 50; }));
  session_.run([this] { monitor_.reset(); });
  const size_t delivered = delegate_->texts().size();
  session_.run([] {});
  stop = true;
  copier.join();
  EXPECT_EQ(delegate_->texts().size(), delivered);
  EXPECT_EQ(delegate_->offThread(), 0);
}

// A host that never answers the request for its file list holds the clipboard thread; the
// monitor still goes at once.
TEST_F(ClipboardMonitorTest, DestroyedWhileTheFileListRequestWaitsForTheHost) {
  setClipboardResponseTimeoutForTesting(8s);
  proto::ClipboardEvent offer;
  offer.set_clip_data_id(3);
  auto* format = offer.mutable_format_list()->add_formats();
  format->set_id(49000);
  format->set_name("FileGroupDescriptorW");
  session_.run([this, offer] { monitor_->injectClipboardEvent(offer); });
  // The request for the list reaches the session as an event of its own.
  ASSERT_TRUE(waitUntil([this] { return !delegate_->texts().empty(); }));
  const auto destroying = std::chrono::steady_clock::now();
  session_.run([this] { monitor_.reset(); });
  EXPECT_LT(std::chrono::steady_clock::now() - destroying, 4s);
}

}  // namespace
}  // namespace common
