#ifndef COMMON_CLIPBOARD_MONITOR_H
#define COMMON_CLIPBOARD_MONITOR_H

#include <memory>

#include "base/threading/thread.h"
#include "common/clipboard.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace common {

// Runs the platform clipboard on a thread of its own and carries events between that thread and
// the session's.
class ClipboardMonitor : public base::Thread::Delegate, public Clipboard::Delegate {
 public:
  ClipboardMonitor();
  ~ClipboardMonitor() override;

  ClipboardMonitor(const ClipboardMonitor&) = delete;
  ClipboardMonitor& operator=(const ClipboardMonitor&) = delete;

  // Returns once the monitor's thread runs its loop.
  void start(Clipboard::Delegate* delegate,
             std::shared_ptr<base::TaskRunner> session_runner,
             ClipboardFileTransferCallback* callback);

  // base::Thread::Delegate.
  void onBeforeThreadRunning() override;
  void onAfterThreadRunning() override;

  // Clipboard::Delegate: the platform clipboard's events, for the session's thread.
  void onClipboardEvent(const proto::ClipboardEvent& event) override;
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override;

  void injectClipboardEvent(const proto::ClipboardEvent& event);
  void injectClipboardEvent(const proto::TextOnlyClipboardEvent& event);
  void clearClipboard();

  // Whether the platform clipboard exists (it is made on the monitor's thread).
  bool hasClipboard() const;

 private:
  // Hands |event| to the delegate on the session's thread; dropped once the monitor is gone.
  template <typename Event>
  void reportEvent(const Event& event);

  Clipboard::Delegate* delegate_ = nullptr;
  ClipboardFileTransferCallback* callback_ = nullptr;
  std::unique_ptr<base::Thread> thread_;
  std::shared_ptr<base::TaskRunner> session_runner_;
  std::shared_ptr<base::TaskRunner> clipboard_runner_;
  std::unique_ptr<Clipboard> clipboard_;
  // Expires with the monitor; tasks posted to the session's thread check it.
  std::shared_ptr<ClipboardMonitor*> alive_;
  std::atomic<bool> has_clipboard_ = false;
};

}  // namespace common

#endif  // COMMON_CLIPBOARD_MONITOR_H
