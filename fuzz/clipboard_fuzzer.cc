// The host's clipboard events into the platform clipboard on the pasteboard stand-in, each step
// from a record of the input: text (plain or compressed), format lists whose file descriptors the
// host then sends as the answer to the clipboard's request, requests for the contents of local
// files on the pasteboard, late answers, and local text. Injected text reaches the pasteboard as
// the host sent it, local text reaches the host intact and once, and the placeholders of the
// host's files stay inside the temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "common/clipboard.h"
#include "common/clipboard_file_transfer_callback.h"
#include "common/clipboard_mac.h"
#include "common/platform/pasteboard.h"
#include "common/remote_file_manager.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/clipboard_event.h"
#include "proto/text_clipboard.h"

namespace {

// What a step of the input does with its record.
enum Step : uint8_t {
  kHostEvent,   // A ClipboardEvent from the host.
  kHostText,    // A TextOnlyClipboardEvent from the host.
  kLocalText,   // The record is text copied on this computer.
  kLocalFiles,  // This computer's pasteboard holds the local test files.
  kAnswer,      // The host's answer to the next request for its file list.
  kStepCount,
};

// /tmp/wvn-clipboard-XXXXXX holding "tmp" (TMPDIR, where placeholders go) and "local" (files
// that this computer offers).
std::filesystem::path g_root;

void removeRoot() {
  std::error_code error;
  std::filesystem::remove_all(g_root, error);
}

class Host : public common::Clipboard::Delegate, public common::ClipboardFileTransferCallback {
 public:
  void onClipboardEvent(const proto::ClipboardEvent& event) override {
    // The clipboard waits for the file list it asked for; the host answers at once, with what
    // the input holds or a refusal.
    if (event.has_format_data_req() && clipboard) {
      proto::FormatDataResponse response;
      if (!answer.empty())
        response.ParseFromString(answer);
      else
        response.set_result(proto::FormatDataResponse::RESULT_FAIL);
      answer.clear();
      clipboard->onFormatDataResponse(event.clip_data_id(), response);
    }
  }
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override {
    texts.push_back(event);
  }

  void onClipboardFolderDownload(std::string_view, uint64_t) override {}
  void onClipboardFolderUpload(std::string_view, uint64_t) override {}
  void onClipboardFileDownloadStart(std::string_view, uint64_t) override {}
  void onClipboardFileDownloadEnd() override {}
  void onClipboardFileUploadStart(std::string_view, uint64_t) override {}
  void onClipboardFileUploadEnd() override {}
  void onDndFolderUpload(std::string_view, uint64_t) override {}
  void onDndFileUploadStart(std::string_view, uint64_t) override {}
  void onDndFileUploadEnd() override {}
  void onClipboardTransferProgress(uint64_t) override {}
  void onDndTransferProgress(uint64_t) override {}

  common::Clipboard* clipboard = nullptr;
  std::string answer;
  std::vector<proto::TextOnlyClipboardEvent> texts;
};

std::string pasteboardText() {
  const std::vector<std::string> strings = common::platform::Pasteboard::general().readStrings();
  return strings.empty() ? std::string() : strings.back();
}

// The text that an event carries, as the host meant it; false when it carries none.
bool textOf(const proto::TextOnlyClipboardEvent& event, std::string* text) {
  if (event.mime_type() == common::kMimeTypeTextUtf8) {
    *text = event.data();
    return true;
  }
  if (event.mime_type() == common::kMimeTypeTextZstd)
    return common::decompress(event.data(), text);
  return false;
}

void checkNothingOutsideTmp() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_root, error)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == "tmp" || name == "local");
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_root / "local", error)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == "a.txt" || name == "folder" || name == "b.bin");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  std::string pattern = (std::filesystem::temp_directory_path() / "wvn-clipboard-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  g_root = pattern;
  std::filesystem::create_directories(g_root / "tmp");
  std::filesystem::create_directories(g_root / "local" / "folder");
  std::ofstream(g_root / "local" / "a.txt") << "local text file";
  std::ofstream(g_root / "local" / "folder" / "b.bin") << std::string(3000, 'b');
  ::setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  std::atexit(removeRoot);
  // The host answers at once; a missing answer must not hold the fuzzer for seconds.
  common::setClipboardResponseTimeoutForTesting(std::chrono::milliseconds(1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  common::platform::Pasteboard& pasteboard = common::platform::Pasteboard::general();
  pasteboard.clearContents();
  Host host;
  // The clipboard lives on the thread of its loop, which is this one; the loop is never run, so
  // the once-a-second polling never comes, and what it holds goes with it.
  base::MessageLoop loop;
  {
    common::ClipboardMac clipboard;
    host.clipboard = &clipboard;
    clipboard.start(&host, loop.taskRunner(), &host);

    while (!reader.empty()) {
      const uint8_t step = reader.takeByte() % kStepCount;
      const std::string bytes = reader.takeRecord();
      switch (step) {
        case kHostEvent: {
          proto::ClipboardEvent event;
          if (event.ParseFromString(bytes))
            clipboard.injectClipboardEvent(event);
          break;
        }
        case kHostText: {
          proto::TextOnlyClipboardEvent event;
          if (!event.ParseFromString(bytes))
            break;
          const int64_t count = pasteboard.changeCount();
          clipboard.injectClipboardEvent(event);
          std::string text;
          if (textOf(event, &text))
            FUZZ_CHECK(pasteboardText() == text);
          else
            FUZZ_CHECK(pasteboard.changeCount() == count);
          break;
        }
        case kLocalText: {
          const size_t sent = host.texts.size();
          clipboard.onData(bytes);
          FUZZ_CHECK(host.texts.size() <= sent + 1);
          if (host.texts.size() == sent + 1) {
            std::string text;
            FUZZ_CHECK(textOf(host.texts.back(), &text));
            FUZZ_CHECK(text == bytes);
          }
          break;
        }
        case kLocalFiles:
          pasteboard.writeFileUrls(
              {(g_root / "local" / "a.txt").string(), (g_root / "local" / "folder").string()},
              false);
          break;
        default:
          host.answer = bytes;
          break;
      }
    }
    host.clipboard = nullptr;
  }
  checkNothingOutsideTmp();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_root / "tmp", error))
    std::filesystem::remove_all(entry.path(), error);
  return 0;
}
