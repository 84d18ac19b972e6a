/*
 * Connects the macOS pasteboard to the host's clipboard. A timer polls the pasteboard's change
 * count and announces copied files or sends copied text; in the other direction, a file list from
 * the host becomes a private folder of placeholders that the remote file manager offers on the
 * pasteboard. Questions to the host are promises kept under pending_lock_: one thread waits on the
 * future while another delivers the answer. last_change_count_ is brought up to date after our own
 * writes, so that they are not taken for local copies, and transfer_running_ holds back both
 * directions during a transfer.
 */
#include "common/clipboard_mac.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/task_runner.h"
#include "common/platform/file_system.h"
#include "common/platform/pasteboard.h"
#include "common/printable_text.h"
#include "proto/file_descriptors.h"
#include "proto/path_checks.h"

namespace common {

namespace {

constexpr std::chrono::milliseconds kPollInterval(1000);
// Below zero: the product's interval.
std::atomic<int64_t> g_poll_interval_for_testing_ms = -1;
constexpr char kRemoteFolderPrefix[] = "jxv";
// Owner-only modes, as the folder is created below a temporary directory that is shared.
constexpr uint32_t kFolderMode = 0700;
constexpr uint32_t kPlaceholderMode = 0600;

// The poll timer is bound to the loop of the thread that constructs the clipboard; without a loop
// there, it gets a null task runner.
std::shared_ptr<base::TaskRunner> currentTaskRunner() {
  base::MessageLoop* loop = base::MessageLoop::current();
  return loop ? loop->taskRunner() : nullptr;
}

std::chrono::milliseconds pollInterval() {
  const int64_t testing = g_poll_interval_for_testing_ms.load();
  return testing >= 0 ? std::chrono::milliseconds(testing) : kPollInterval;
}

}  // namespace

void setClipboardPollIntervalForTesting(std::optional<std::chrono::milliseconds> interval) {
  // Negative intervals are raised to 0, because a stored value below zero selects the default: -5
  // ms is stored as 0, an empty optional as -1. The new value is used the next time the timer is
  // armed.
  g_poll_interval_for_testing_ms = interval ? std::max<int64_t>(0, interval->count()) : -1;
}

std::unique_ptr<Clipboard> Clipboard::create() {
  return std::make_unique<ClipboardMac>();
}

ClipboardMac::ClipboardMac()
    : timer_(base::WaitableTimer::SINGLE_SHOT, currentTaskRunner()),
      remote_file_manager_(std::make_unique<RemoteFileManager>(this, this)) {}

ClipboardMac::~ClipboardMac() {
  // Waiting downloads learn at once that no answer will come, then the waiters for a transfer
  // are woken, then every presenter stops and its queue drains; only then may the manager go.
  abandonPendingRequests();
  remote_file_manager_->shutdown();
  remote_file_manager_.reset();
  timer_.stop();
}

// The flag and the promises change under one lock, so no request can register a promise after the
// reset. Destroying an unanswered promise makes its future ready with an error, which wakes the
// waiter.
void ClipboardMac::abandonPendingRequests() {
  std::lock_guard lock(pending_lock_);
  closing_ = true;
  format_data_promise_.reset();
  file_contents_promise_.reset();
}

// Without a task runner every thread counts as the right one, so the handlers run in place and
// never post to a null runner.
bool ClipboardMac::onClipboardThread() const {
  return !taskRunner() || taskRunner()->belongsToCurrentThread();
}

void ClipboardMac::init() {
  // What is already on the pasteboard counts as seen; only later copies are reported.
  last_change_count_ = platform::Pasteboard::general().changeCount();
  startTimer();
}

// Single shot, armed again at the end of checkForChanges(), so a slow check never overlaps the
// next one.
void ClipboardMac::startTimer() {
  timer_.start(pollInterval(), [this] { checkForChanges(); });
}

void ClipboardMac::checkForChanges() {
  platform::Pasteboard& pasteboard = platform::Pasteboard::general();
  // A change during a transfer is postponed, not lost: last_change_count_ keeps its old value
  // here, so if the count goes from 7 to 9 meanwhile, the first poll afterwards still sees a
  // difference.
  if (!transfer_running_) {
    const int64_t count = pasteboard.changeCount();
    if (count != last_change_count_) {
      remote_file_manager_->clear();
      // Stores the count taken before the contents are read. A copy that lands in between raises
      // the count again and is found by the next poll.
      last_change_count_ = count;
      // Files take precedence: when both URLs and strings can be read, only the file formats are
      // announced.
      if (pasteboard.canReadUrls()) {
        sendFormatList();
      } else if (pasteboard.canReadStrings()) {
        const std::vector<std::string> strings = pasteboard.readStrings();
        if (!strings.empty())
          onData(strings.back());
      }
    }
  }
  startTimer();
}

void ClipboardMac::setData(const std::string& text) {
  // Text that arrives during a transfer is not written to the pasteboard, nor is it queued for
  // later.
  if (transfer_running_)
    return;
  remote_file_manager_->clear();
  platform::Pasteboard& pasteboard = platform::Pasteboard::general();
  pasteboard.clearContents();
  // The count of this write, not a later read: another process's copy right after it must still
  // count as a change.
  last_change_count_ = pasteboard.writeStrings({text});
}

// Announces only that files are available. Their names and sizes are gathered when the host asks
// for them in onFormatDataRequest().
void ClipboardMac::sendFormatList() {
  proto::ClipboardEvent event;
  event.set_clip_data_id(0);
  proto::FormatList* list = event.mutable_format_list();
  proto::FormatList::Format* descriptors = list->add_formats();
  descriptors->set_id(kFileGroupDescriptorFormatId);
  descriptors->set_name(kFileGroupDescriptorFormat);
  proto::FormatList::Format* contents = list->add_formats();
  contents->set_id(kFileContentsFormatId);
  contents->set_name(kFileContentsFormat);
  onClipboardEvent(event);
}

void ClipboardMac::onFormatList(uint32_t clip_data_id, const proto::FormatList& list) {
  if (transfer_running_)
    return;
  if (!onClipboardThread()) {
    // The task keeps its own copy of the list, since the reference may be gone when it runs.
    // Entering the method again also repeats the transfer check on the clipboard thread.
    taskRunner()->postTask([this, clip_data_id, list] { onFormatList(clip_data_id, list); });
    return;
  }
  // Has to be set before getFormatData(), which sends its request under this id.
  remote_clip_data_id_ = clip_data_id;
  formatMap().clear();
  for (const proto::FormatList::Format& format : list.formats()) {
    // Only the two file formats are kept, with the host's id as both local and remote id; a list
    // without either ends the work below.
    if (format.name() == kFileGroupDescriptorFormat || format.name() == kFileContentsFormat)
      formatMap().push_back({format.id(), format.id(), format.name()});
  }
  if (formatMap().empty())
    return;

  std::optional<uint32_t> descriptor_format;
  for (const Format& format : formatMap()) {
    if (format.name == kFileGroupDescriptorFormat) {
      descriptor_format = format.local_id;
      break;
    }
  }
  if (!descriptor_format)
    return;
  // Blocks this thread until the host answers, the timeout passes or the requests are abandoned.
  std::optional<proto::FormatDataResponse> response = getFormatData(*descriptor_format);
  if (!response || response->result() == proto::FormatDataResponse::RESULT_FAIL)
    return;
  proto::FileDescriptorList descriptors;
  if (!descriptors.ParseFromString(response->data())) {
    LOG(LS_WARNING) << "Invalid file list from the host";
    return;
  }

  // A folder of our own in the shared temporary folder: never one that someone made before.
  const std::string folder =
      platform::temporaryDirectory() + "/" + kRemoteFolderPrefix + "_" + platform::uuidString();
  if (!platform::createDirectoryExclusive(folder, kFolderMode)) {
    LOG(LS_ERROR) << "Failed to create a directory for remote files.";
    return;
  }

  std::vector<RemoteFile> files;
  for (int i = 0; i < descriptors.descriptors_size(); ++i) {
    const proto::FileDescriptor& descriptor = descriptors.descriptors(i);
    const std::string& name = descriptor.file_name();
    const bool nested = name.find('\\') != std::string::npos;
    // Only names that stay inside the folder become paths.
    std::optional<std::string> relative = proto::descriptorRelativePath(name);
    if (!relative) {
      LOG(LS_WARNING) << "Skipped the file name from the host: " << printableText(name);
      continue;
    }
    const std::string path = folder + "/" + *relative;
    const bool directory =
        (descriptor.attributes() & proto::FileDescriptor::FILE_ATTR_DIRECTORY) != 0;
    const bool created = directory
                             ? platform::createDirectoriesBelow(folder, *relative, kFolderMode)
                             : platform::createEmptyFileExclusive(path, kPlaceholderMode);
    // One entry that cannot be created is left out; the rest of the list is still offered.
    if (!created)
      continue;
    RemoteFile file;
    file.path = path;
    file.name = name;
    // The position in the host's list, not in |files|: if entry 1 of 0, 1 and 2 is skipped, the
    // files kept have the indexes 0 and 2.
    file.index = i;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4294967296 + 5 = 4294967301.
    file.size = (static_cast<uint64_t>(descriptor.file_size_high()) << 32) |
                static_cast<uint64_t>(descriptor.file_size_low());
    file.directory = directory;
    file.nested = nested;
    files.push_back(std::move(file));
  }
  remote_file_manager_->addRemoteFilesToClipboard(remote_clip_data_id_, folder, std::move(files));
  // Takes in the change that our own offer made; otherwise the next poll would announce the host's
  // files back to it.
  last_change_count_ = platform::Pasteboard::general().changeCount();
}

std::optional<proto::FormatDataResponse> ClipboardMac::getFormatData(uint32_t format_id) {
  std::future<proto::FormatDataResponse> answer;
  const uint32_t clip_data_id = remote_clip_data_id_;
  {
    std::lock_guard lock(pending_lock_);
    if (closing_)
      return std::nullopt;
    // Registered before the request goes out, so that even an immediate answer finds it. An
    // earlier promise still stored here is replaced.
    format_data_promise_.emplace();
    format_data_id_ = clip_data_id;
    answer = format_data_promise_->get_future();
  }
  // The lock is released by now: onFormatDataResponse() needs it to deliver the answer, and
  // holding it through the wait would keep that answer out.
  proto::ClipboardEvent event;
  event.set_clip_data_id(clip_data_id);
  event.mutable_format_data_req()->set_format(format_id);
  onClipboardEvent(event);
  if (answer.wait_for(clipboardResponseTimeout()) != std::future_status::ready)
    return std::nullopt;
  try {
    // Throws when abandonPendingRequests() destroyed the promise, since a broken promise also
    // makes the future ready.
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

void ClipboardMac::onFormatDataResponse(uint32_t clip_data_id,
                                        const proto::FormatDataResponse& response) {
  // Handled on the calling thread, with no hop to the clipboard thread: that thread may be the one
  // blocked in getFormatData(), and a posted task would not run until the wait was over.
  std::lock_guard lock(pending_lock_);
  if (!format_data_promise_ || clip_data_id != format_data_id_)
    return;
  try {
    format_data_promise_->set_value(response);
  } catch (const std::future_error&) {
    // Answered already; the first answer stands.
  }
}

void ClipboardMac::onFileContentsResponse(uint32_t clip_data_id,
                                          const proto::FileContentsResponse& response) {
  std::lock_guard lock(pending_lock_);
  if (!file_contents_promise_ || clip_data_id != file_contents_id_)
    return;
  // Every range of an offer shares the clip data id: the stream id tells a late answer for an
  // earlier request from the one awaited now.
  if (response.stream_id() != 0 && response.stream_id() != file_contents_stream_id_)
    return;
  // Reached with a matching stream id or with 0, which is accepted on the clip data id alone:
  // while 7 is awaited, 7 and 0 pass and 6 is dropped.
  try {
    file_contents_promise_->set_value(response);
  } catch (const std::future_error&) {
    // Answered already; the first answer stands.
  }
}

void ClipboardMac::onFormatDataRequest(uint32_t clip_data_id,
                                       const proto::FormatDataRequest& request) {
  if (!onClipboardThread()) {
    taskRunner()->postTask(
        [this, clip_data_id, request] { onFormatDataRequest(clip_data_id, request); });
    return;
  }
  proto::ClipboardEvent event;
  event.set_clip_data_id(clip_data_id);
  proto::FormatDataResponse* response = event.mutable_format_data_res();
  response->set_result(proto::FormatDataResponse::RESULT_OK);
  // Reads the pasteboard now, so the answer describes the files there at the time of the request,
  // not those at the time of the announcement.
  response->set_data(getFileDescriptors());
  onClipboardEvent(event);
}

void ClipboardMac::onFileContentsRequest(uint32_t clip_data_id,
                                         const proto::FileContentsRequest& request) {
  if (!onClipboardThread()) {
    taskRunner()->postTask(
        [this, clip_data_id, request] { onFileContentsRequest(clip_data_id, request); });
    return;
  }
  proto::ClipboardEvent event;
  event.set_clip_data_id(clip_data_id);
  // The answer is written straight into the event, which is why the event is sent only after this
  // call; the three callbacks report the upload's start, bytes and end.
  local_files_.answerFileContents(
      request,
      {[this](std::string_view name, uint64_t size) { onClipboardFileUploadStart(name, size); },
       [this](uint64_t bytes) { onClipboardTransferProgress(bytes); },
       [this] { onClipboardFileUploadEnd(); }},
      event.mutable_file_contents_res());
  onClipboardEvent(event);
}

void ClipboardMac::onFileTransferStarted() {
  // Until onFileTransferEnded(), polling ignores changes, and text and file lists from the host
  // are turned away.
  transfer_running_.exchange(true);
}

void ClipboardMac::onFileTransferEnded() {
  transfer_running_.exchange(false);
}

void ClipboardMac::onFileContentsRequest(uint32_t clip_data_id,
                                         const proto::FileContentsRequest& request,
                                         std::promise<proto::FileContentsResponse> promise) {
  {
    std::lock_guard lock(pending_lock_);
    // Going away: the promise is dropped, so the waiter learns at once.
    if (closing_)
      return;
    // There is room for one outstanding request. Replacing a promise that is still unanswered
    // breaks it, and its waiter gets an error. The ids are stored under the same lock, so an
    // answer is never compared with those of another request.
    file_contents_promise_ = std::move(promise);
    file_contents_id_ = clip_data_id;
    file_contents_stream_id_ = request.stream_id();
  }
  proto::ClipboardEvent event;
  event.set_clip_data_id(clip_data_id);
  *event.mutable_file_contents_req() = request;
  onClipboardEvent(event);
}

std::string ClipboardMac::getFileDescriptors() {
  return local_files_.describe(platform::Pasteboard::general().readUrls());
}

// Unlike the host's request handlers, this method and the two below do not hop to the clipboard
// thread; they use the shared local_files_ on whichever thread calls them.
std::optional<std::string> ClipboardMac::getFileContents(
    const proto::FileContentsRequest& request) const {
  return local_files_.getFileContents(request);
}

void ClipboardMac::processFileName(std::string_view path) {
  local_files_.processFileName(path);
}

bool ClipboardMac::addToFileInfoList(std::string_view path, std::string_view name) {
  return local_files_.addToFileInfoList(path, name);
}

}  // namespace common
