#ifndef COMMON_CLIPBOARD_TEST_UTIL_H
#define COMMON_CLIPBOARD_TEST_UTIL_H

// Helpers of the clipboard tests (header only): a thread with a loop for the platform clipboard,
// a recorder of what the clipboard hands on and a wait for what the pasteboard shows.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/test/run_and_wait.h"
#include "base/threading/thread.h"
#include "base/waitable_event.h"
#include "common/clipboard.h"

namespace common::test {

using namespace std::chrono_literals;

// Polls |condition| until it holds or |timeout| passes; for what only the pasteboard shows.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The threads of this process as the kernel lists them.
inline size_t processThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Runs tasks on a thread of its own with a default loop, as the clipboard monitor does.
class LoopThread {
 public:
  LoopThread() { thread_.start(base::MessageLoop::TYPE_DEFAULT, nullptr); }
  ~LoopThread() { thread_.stop(); }

  void run(std::function<void()> task) {
    base::test::runAndWait(*thread_.taskRunner(), std::move(task), 60s, "loop thread");
  }

  std::shared_ptr<base::TaskRunner> taskRunner() const { return thread_.taskRunner(); }

 private:
  base::Thread thread_;
};

// Records the clipboard's events and file-transfer notices, from whatever thread they come.
// |on_event| runs on the calling thread before the event is recorded.
class RecordingDelegate : public Clipboard::Delegate, public ClipboardFileTransferCallback {
 public:
  void onClipboardEvent(const proto::ClipboardEvent& event) override {
    if (on_event)
      on_event(event);
    std::lock_guard lock(lock_);
    events_.push_back(event);
    changed_.notify_all();
  }
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override {
    std::lock_guard lock(lock_);
    texts_.push_back(event);
    changed_.notify_all();
  }

  void onClipboardFolderDownload(std::string_view name, uint64_t size) override {
    note("folder download " + std::string(name) + " " + std::to_string(size));
  }
  void onClipboardFolderUpload(std::string_view name, uint64_t size) override {
    note("folder upload " + std::string(name) + " " + std::to_string(size));
  }
  void onClipboardFileDownloadStart(std::string_view name, uint64_t size) override {
    note("download start " + std::string(name) + " " + std::to_string(size));
  }
  void onClipboardFileDownloadEnd() override { note("download end"); }
  void onClipboardFileUploadStart(std::string_view name, uint64_t size) override {
    note("upload start " + std::string(name) + " " + std::to_string(size));
  }
  void onClipboardFileUploadEnd() override { note("upload end"); }
  void onDndFolderUpload(std::string_view name, uint64_t size) override {
    note("dnd folder " + std::string(name) + " " + std::to_string(size));
  }
  void onDndFileUploadStart(std::string_view name, uint64_t size) override {
    note("dnd start " + std::string(name) + " " + std::to_string(size));
  }
  void onDndFileUploadEnd() override { note("dnd end"); }
  void onClipboardTransferProgress(uint64_t bytes) override {
    note("progress " + std::to_string(bytes));
  }
  void onDndTransferProgress(uint64_t bytes) override {
    note("dnd progress " + std::to_string(bytes));
  }

  std::vector<proto::ClipboardEvent> events() const {
    std::lock_guard lock(lock_);
    return events_;
  }
  std::vector<proto::TextOnlyClipboardEvent> texts() const {
    std::lock_guard lock(lock_);
    return texts_;
  }
  std::vector<std::string> notices() const {
    std::lock_guard lock(lock_);
    return notices_;
  }

  // Waits until |condition| holds for the recorder.
  bool waitFor(const std::function<bool(const RecordingDelegate&)>& condition,
               std::chrono::milliseconds timeout = 30s) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] {
      lock.unlock();
      const bool holds = condition(*this);
      lock.lock();
      return holds;
    });
  }
  bool waitForEvents(size_t count, std::chrono::milliseconds timeout = 30s) const {
    return waitFor([count](const RecordingDelegate& d) { return d.events().size() >= count; },
                   timeout);
  }
  bool waitForTexts(size_t count, std::chrono::milliseconds timeout = 30s) const {
    return waitFor([count](const RecordingDelegate& d) { return d.texts().size() >= count; },
                   timeout);
  }
  bool waitForNotice(const std::string& notice, std::chrono::milliseconds timeout = 30s) const {
    return waitFor(
        [&notice](const RecordingDelegate& d) {
          for (const std::string& n : d.notices()) {
            if (n == notice)
              return true;
          }
          return false;
        },
        timeout);
  }

  std::function<void(const proto::ClipboardEvent&)> on_event;

 private:
  void note(std::string text) {
    std::lock_guard lock(lock_);
    notices_.push_back(std::move(text));
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<proto::ClipboardEvent> events_;
  std::vector<proto::TextOnlyClipboardEvent> texts_;
  std::vector<std::string> notices_;
};

}  // namespace common::test

#endif  // COMMON_CLIPBOARD_TEST_UTIL_H
