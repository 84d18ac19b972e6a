#include "common/clipboard_monitor.h"

#include <utility>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/task_runner.h"

namespace common {

ClipboardMonitor::ClipboardMonitor()
    : thread_(std::make_unique<base::Thread>()),
      alive_(std::make_shared<ClipboardMonitor*>(this)) {}

ClipboardMonitor::~ClipboardMonitor() {
  // A request that waits for the host on the clipboard thread would hold up the stop for the
  // whole time-out; the clipboard exists from start() until the thread stops.
  if (clipboard_)
    clipboard_->abandonPendingRequests();
  thread_->stop();
  // Only now: until the thread stopped, its events copied the token.
  alive_.reset();
  clipboard_.reset();
  clipboard_runner_.reset();
  session_runner_.reset();
  thread_.reset();
}

void ClipboardMonitor::start(Clipboard::Delegate* delegate,
                             std::shared_ptr<base::TaskRunner> session_runner,
                             ClipboardFileTransferCallback* callback) {
  delegate_ = delegate;
  session_runner_ = std::move(session_runner);
  callback_ = callback;
  thread_->start(base::MessageLoop::TYPE_DEFAULT, this);
}

void ClipboardMonitor::onBeforeThreadRunning() {
  clipboard_runner_ = base::MessageLoop::current()->taskRunner();
  clipboard_ = Clipboard::create();
  clipboard_->start(this, clipboard_runner_, callback_);
  has_clipboard_ = true;
}

void ClipboardMonitor::onAfterThreadRunning() {
  has_clipboard_ = false;
  clipboard_.reset();
}

bool ClipboardMonitor::hasClipboard() const {
  return has_clipboard_;
}

template <typename Event>
void ClipboardMonitor::reportEvent(const Event& event) {
  if (session_runner_->belongsToCurrentThread()) {
    if (delegate_)
      delegate_->onClipboardEvent(event);
    return;
  }
  session_runner_->postTask([alive = std::weak_ptr<ClipboardMonitor*>(alive_), event] {
    if (std::shared_ptr<ClipboardMonitor*> monitor = alive.lock())
      (*monitor)->reportEvent(event);
  });
}

void ClipboardMonitor::onClipboardEvent(const proto::ClipboardEvent& event) {
  reportEvent(event);
}

void ClipboardMonitor::onClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  reportEvent(event);
}

void ClipboardMonitor::injectClipboardEvent(const proto::ClipboardEvent& event) {
  if (has_clipboard_)
    clipboard_->injectClipboardEvent(event);
}

void ClipboardMonitor::injectClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (!clipboard_runner_)
    return;
  if (!clipboard_runner_->belongsToCurrentThread()) {
    // The clipboard lives until the thread's loop has quit, so a task that runs finds it.
    clipboard_runner_->postTask([this, event] { injectClipboardEvent(event); });
    return;
  }
  if (clipboard_)
    clipboard_->injectClipboardEvent(event);
}

void ClipboardMonitor::clearClipboard() {
  if (!clipboard_runner_)
    return;
  if (!clipboard_runner_->belongsToCurrentThread()) {
    clipboard_runner_->postTask([this] { clearClipboard(); });
    return;
  }
  if (clipboard_)
    clipboard_->clearClipboard();
}

}  // namespace common
