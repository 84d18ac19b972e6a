/*
 * Exercises the platform clipboard end to end against the real pasteboard, the real file system
 * and coordinated file reads, with the test in the role of the remote host. Requests the clipboard
 * sends reach a recording delegate, whose event hook feeds answers straight back, while tests
 * watch the recorded events, the notices and the temporary folder. The clipboard is created,
 * called and destroyed on a loop thread; content answers may come from other threads. One group
 * offers host files and reads the placeholders, the other copies local files and asks for them as
 * the host would.
 */
#include "common/clipboard_mac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "common/clipboard_test_util.h"
#include "common/platform/file_coordinator.h"
#include "common/platform/pasteboard.h"
#include "proto/data_transfer.h"
#include "proto/file_descriptors.h"
#include "proto/wire_limits.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

using namespace std::chrono_literals;
using test::LoopThread;
using test::RecordingDelegate;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// The most bytes a download asks for in one request. A file of 1048577 bytes therefore takes
// three: 524288, 524288 and 1.
constexpr uint32_t kRange = 524288;

// The size travels as two 32-bit halves, so files of 4 GiB and more can be described: 5368709120
// bytes become high 1 and low 1073741824.
proto::FileDescriptor fileDescriptor(const std::string& name, uint64_t size) {
  proto::FileDescriptor descriptor;
  descriptor.set_flags(16484);
  descriptor.set_attributes(proto::FileDescriptor::FILE_ATTR_NORMAL);
  descriptor.set_file_size_high(static_cast<uint32_t>(size >> 32));
  descriptor.set_file_size_low(static_cast<uint32_t>(size));
  descriptor.set_file_name(name);
  return descriptor;
}

// The directory attribute alone makes this a folder; size and flags stay unset. A folder still
// takes an index in the list, which shifts the indices of the files after it.
proto::FileDescriptor folderDescriptor(const std::string& name) {
  proto::FileDescriptor descriptor;
  descriptor.set_attributes(proto::FileDescriptor::FILE_ATTR_DIRECTORY);
  descriptor.set_file_name(name);
  return descriptor;
}

// The ids differ on purpose from the 466000 and 466001 used for local files. A clipboard that
// asked with its own id instead of the one found under the host's format name would show up in the
// request.
proto::FormatList hostFormats() {
  proto::FormatList list;
  auto* descriptors = list.add_formats();
  descriptors->set_id(49000);
  descriptors->set_name("FileGroupDescriptorW");
  auto* contents = list.add_formats();
  contents->set_id(49001);
  contents->set_name("FileContents");
  return list;
}

// The pattern repeats every 251 bytes, and 524288 is not a multiple of 251, so neighbouring ranges
// start at different points of it. A range that is swapped, repeated or written at the wrong
// offset changes the content instead of going unnoticed.
std::string patternBytes(size_t size, int seed = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

// Reads |path| through file coordination, as a local program would, on a thread of its own.
class CoordinatedReader {
 public:
  // The thread sets |done_| only after coordinateReading() has returned, so waitDone() covers the
  // download that the read sets off as well as the reading itself. |content_| is written before
  // the atomic flag, which makes it visible to whoever has seen the flag set.
  explicit CoordinatedReader(std::string path)
      : thread_([this, path] {
          platform::FileCoordinator::coordinateReading(path, [this](const std::string& p) {
            // The file may be gone when its clipboard went away meanwhile.
            std::error_code error;
            // The overload with an error code does not throw; an exception leaving this thread
            // would end the whole process. For a folder or a missing file |content_| stays empty.
            if (!std::filesystem::is_regular_file(p, error))
              return;
            std::ifstream in(p, std::ios::binary);
            content_.assign(std::istreambuf_iterator<char>(in), {});
          });
          done_ = true;
        }) {}
  // Joins without a time limit: a read that never returns blocks the test here, even after
  // waitDone() has given up.
  ~CoordinatedReader() { thread_.join(); }

  // Polls every 2 ms and returns the flag as it stands at the end, so a read that finishes right
  // at the deadline still counts as done.
  bool waitDone(std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
    return done_;
  }
  // After waitDone().
  const std::string& content() const { return content_; }

 private:
  std::atomic<bool> done_ = false;
  std::string content_;
  // Declared last because members are initialised in this order: the thread starts at once and
  // uses |done_| and |content_|, which must exist by then.
  std::thread thread_;
};

// The platform clipboard on a loop thread, with the recorder as delegate and callback. The test
// plays the host: |files| are what it offers and serves.
class ClipboardMacTest : public testing::Test {
 protected:
  // TMPDIR is redirected before the clipboard exists, so the folder with the placeholders appears
  // inside |temp_|, where offer() looks for it.
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir)
      saved_tmpdir_ = tmpdir;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    setClipboardResponseTimeoutForTesting(8s);
    // Set before the clipboard starts, so no event can arrive without an answer ready. Tests that
    // need other answers replace this hook.
    delegate_.on_event = [this](const proto::ClipboardEvent& event) { answer(event); };
    // The clipboard belongs to the thread that creates it, so it is built here on the loop thread
    // and handed that same loop's task runner.
    thread_.run([this] {
      clipboard_ = std::make_unique<ClipboardMac>();
      clipboard_->start(&delegate_, base::MessageLoop::current()->taskRunner(), &delegate_);
    });
  }
  // The clipboard goes first, while TMPDIR still points to |temp_| and the delegate it reports to
  // is alive. Then the settings shared by the whole process are put back, so the next test does
  // not inherit them.
  void TearDown() override {
    destroyClipboard();
    setClipboardResponseTimeoutForTesting(0ms);
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // Runs on the owning thread. A second call only resets an empty pointer, so a test may destroy
  // the clipboard itself and leave TearDown() to do it again.
  void destroyClipboard() {
    thread_.run([this] { clipboard_.reset(); });
  }

  static platform::Pasteboard& pasteboard() { return platform::Pasteboard::general(); }

  // The host's automatic answers, on the thread that asked (the clipboard's or a download's).
  void answer(const proto::ClipboardEvent& event) {
    // The answer is given from inside the delegate call, so it is there before the asker's own
    // call returns. The clipboard must already be prepared to take it when it sends the request.
    if (event.has_format_data_req() && answer_list) {
      proto::FormatDataResponse response;
      response.set_result(proto::FormatDataResponse::RESULT_OK);
      response.set_data(offered.SerializeAsString());
      clipboard_->onFormatDataResponse(event.clip_data_id(), response);
    }
    if (event.has_file_contents_req() && answer_contents) {
      const proto::FileContentsRequest& request = event.file_contents_req();
      proto::FileContentsResponse response;
      response.set_result(proto::FileContentsResponse::RESULT_OK);
      response.set_stream_id(request.stream_id());
      // Indexing the map creates an empty string for an index the test did not fill, so such a
      // file is answered with success and no data.
      const std::string& content = contents[request.list_index()];
      // substr() throws when the position lies beyond the end, hence the check; a size that
      // reaches past the end is simply cut. With ten bytes, position 8 and size 100, two bytes are
      // sent.
      if (request.position() < content.size())
        response.set_data(content.substr(request.position(), request.size()));
      clipboard_->onFileContentsResponse(event.clip_data_id(), response);
    }
  }

  // The host offers |offered|; returns the folder that holds the placeholders.
  std::string offer(uint32_t clip_data_id = 77) {
    // The directory listing below relies on run() returning only after onFormatList() is through,
    // including its request for the file list.
    thread_.run([this, clip_data_id] { clipboard_->onFormatList(clip_data_id, hostFormats()); });
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path()))
      entries.push_back(entry.path().string());
    // The folder name is not known in advance, so it is found as the only entry in |temp_|. No
    // entry or several give an empty string; tests must therefore add files of their own to
    // |temp_| only after the offer.
    return entries.size() == 1 ? entries[0] : std::string();
  }

  std::vector<proto::FileContentsRequest> contentRequests() const {
    std::vector<proto::FileContentsRequest> requests;
    for (const proto::ClipboardEvent& event : delegate_.events()) {
      if (event.has_file_contents_req())
        requests.push_back(event.file_contents_req());
    }
    return requests;
  }

  TempDir temp_;
  // Empty when TMPDIR was not set at all, which TearDown() restores by unsetting it rather than by
  // setting an empty value.
  std::optional<std::string> saved_tmpdir_;
  LoopThread thread_;
  RecordingDelegate delegate_;
  std::unique_ptr<ClipboardMac> clipboard_;
  proto::FileDescriptorList offered;
  // Keyed by the position in |offered|, where folders count too: with "Docs" first and
  // "Docs\\a.txt" second, the file's bytes belong under 1.
  std::map<int, std::string> contents;
  // Switching one of these off makes answer() ignore that kind of request, for a silent host or
  // for a test that answers by itself.
  bool answer_list = true;
  bool answer_contents = true;
  // Threads that answer after the time-out. They use the clipboard through a bare pointer, so they
  // have to be joined before it is destroyed.
  std::vector<std::thread> late_answers_;
};

// lstat() reports on a link itself and not on its target. A missing path gives 0, which matches
// none of the expected modes.
mode_t modeOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST_F(ClipboardMacTest, HostFilesBecomePrivatePlaceholdersAndHostileNamesAreSkipped) {
  *offered.add_descriptors() = folderDescriptor("Docs");
  *offered.add_descriptors() = fileDescriptor("Docs\\a.txt", 10);
  *offered.add_descriptors() = fileDescriptor("top.txt", 0);
  // In turn: a step to the parent, an absolute path, an empty name, an empty component, a "."
  // component, a climb out through a valid folder, and a leading separator.
  const char* hostile[] = {"..\\evil", "/etc/x", "", "a\\\\b", ".\\c", "Docs\\..\\..\\x", "\\abs"};
  for (const char* name : hostile)
    *offered.add_descriptors() = fileDescriptor(name, 5);
  *offered.add_descriptors() = fileDescriptor(std::string("nul\0byte", 8), 5);
  // The same name twice: the second is not created over the first.
  *offered.add_descriptors() = fileDescriptor("top.txt", 3);

  // Recording starts before the offer, because the skipped names are logged while the placeholders
  // are being created.
  test_support::StderrRecorder log;
  const std::string folder = offer();
  ASSERT_FALSE(folder.empty());
  const std::string name = std::filesystem::path(folder).filename().string();
  // The prefix "jxv_" and 36 characters of upper-case hexadecimal digits and dashes, the length of
  // a UUID in text form.
  ASSERT_EQ(name.size(), 4u + 36u);
  EXPECT_EQ(name.substr(0, 4), "jxv_");
  for (char c : name.substr(4))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << name;
  // Only the owner may enter the folder or open the files, although they lie in a temporary
  // directory.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/Docs/a.txt"), 0600u);
  EXPECT_EQ(modeOf(folder + "/top.txt"), 0600u);
  // The offer announced 10 bytes, but the placeholder is empty: content is fetched when the file
  // is first read.
  EXPECT_EQ(std::filesystem::file_size(folder + "/Docs/a.txt"), 0u);
  // Seven names from the array and the one with the NUL byte. The second "top.txt" is not among
  // them, as its name is valid and merely taken.
  EXPECT_EQ(log.count("Skipped the file name from the host: "), 8u) << log.text();
  EXPECT_EQ(log.count("nul\\x00byte"), 1u);
  // The place where "..\\evil" would land if its first component were followed: one level above
  // the placeholder folder.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/evil"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/c"));

  // Only the top-level items go on the pasteboard, for this host only.
  EXPECT_EQ(pasteboard().readUrls(),
            (std::vector<std::string>{folder + "/Docs", folder + "/top.txt"}));
  EXPECT_TRUE(pasteboard().currentHostOnly());
  // The offer is not reported back as a local change.
  const size_t events = delegate_.events().size();
  thread_.run([this] { clipboard_->checkForChanges(); });
  EXPECT_EQ(delegate_.events().size(), events);

  // A local copy ends the offer and removes the folder.
  pasteboard().writeStrings({"local"});
  thread_.run([this] { clipboard_->checkForChanges(); });
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ClipboardMacTest, OfferWithoutADescriptorFormatAsksForNothing) {
  // "FileContents" alone gives no way to learn names or sizes, so there is nothing to ask for and
  // no folder is made.
  proto::FormatList list;
  auto* contents_only = list.add_formats();
  contents_only->set_id(5);
  contents_only->set_name("FileContents");
  thread_.run([this, list] { clipboard_->onFormatList(3, list); });
  EXPECT_TRUE(delegate_.events().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(ClipboardMacTest, UnansweredFileListOffersNothing) {
  // The wait for the list holds the loop thread, and offer() with it, until the time-out, so a
  // short one keeps the test quick.
  setClipboardResponseTimeoutForTesting(200ms);
  answer_list = false;
  *offered.add_descriptors() = fileDescriptor("a.txt", 1);
  // The count rises with every write, so an equal count afterwards shows the pasteboard was not
  // touched, not even to be cleared.
  const int64_t count = pasteboard().changeCount();
  EXPECT_EQ(offer(), "");
  ASSERT_EQ(delegate_.events().size(), 1u);
  EXPECT_EQ(delegate_.events()[0].clip_data_id(), 77u);
  // The request names the host's own id for the descriptor format, taken from its list, and not
  // the local 466000.
  EXPECT_EQ(delegate_.events()[0].format_data_req().format(), 49000u);
  EXPECT_EQ(pasteboard().changeCount(), count);
}

TEST_F(ClipboardMacTest, AFileDownloadsInRangesOnItsFirstCoordinatedRead) {
  // Two full ranges and one byte more, so that the last request has to be cut to what is left.
  const uint64_t size = 1024 * 1024 + 1;
  *offered.add_descriptors() = folderDescriptor("Docs");
  *offered.add_descriptors() = fileDescriptor("Docs\\big.bin", size);
  *offered.add_descriptors() = fileDescriptor("empty.txt", 0);
  contents[1] = patternBytes(size);
  const std::string folder = offer();
  ASSERT_FALSE(folder.empty());

  {
    CoordinatedReader reader(folder + "/Docs/big.bin");
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.content(), contents[1]);
  }
  const std::vector<proto::FileContentsRequest> requests = contentRequests();
  ASSERT_EQ(requests.size(), 3u);
  const uint64_t positions[] = {0, kRange, 2 * kRange};
  const uint32_t sizes[] = {kRange, kRange, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].position(), positions[i]);
    EXPECT_EQ(requests[i].size(), sizes[i]);
    EXPECT_EQ(requests[i].list_index(), 1);
    EXPECT_EQ(requests[i].flags(), 2u);
    // All ranges of one download share a stream id.
    EXPECT_EQ(requests[i].stream_id(), requests[0].stream_id());
  }
  // Progress reports the running total and not the size of the last range: 524288, then 1048576,
  // then 1048577.
  EXPECT_EQ(delegate_.notices(),
            (std::vector<std::string>{"download start Docs\\big.bin 1048577", "progress 524288",
                                      "progress 1048576", "progress 1048577", "download end"}));
  // Every file the download made is gone but the file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder + "/Docs"),
                          std::filesystem::directory_iterator()),
            1);

  // Downloaded once only; the zero-byte file asks the host for nothing.
  {
    // The first download has filled the placeholder, so this read must be served from disk without
    // another request.
    CoordinatedReader again(folder + "/Docs/big.bin");
    CoordinatedReader empty(folder + "/empty.txt");
    ASSERT_TRUE(again.waitDone());
    ASSERT_TRUE(empty.waitDone());
    EXPECT_EQ(empty.content(), "");
  }
  EXPECT_EQ(contentRequests().size(), 3u);
  EXPECT_TRUE(delegate_.waitForNotice("download start empty.txt 0"));
  EXPECT_EQ(delegate_.notices().back(), "download end");
  // Five notices from the first download and two from the empty file, which starts and ends
  // without any progress.
  EXPECT_EQ(delegate_.notices().size(), 7u);
}

TEST_F(ClipboardMacTest, ReadingAFolderDownloadsEveryFileBelowItOneAtATime) {
  *offered.add_descriptors() = folderDescriptor("Docs");
  *offered.add_descriptors() = fileDescriptor("Docs\\a.txt", 3);
  *offered.add_descriptors() = folderDescriptor("Docs\\sub");
  *offered.add_descriptors() = fileDescriptor("Docs\\sub\\b.txt", 4);
  // The two folders take indices 0 and 2, which leaves 1 and 3 for the files.
  contents[1] = "aaa";
  contents[3] = "bbbb";
  const std::string folder = offer();
  {
    // The reader asks for the folder only, and its own content stays empty. The files below must
    // be complete once the coordinated read has returned.
    CoordinatedReader reader(folder + "/Docs");
    ASSERT_TRUE(reader.waitDone());
  }
  EXPECT_EQ(readFile(folder + "/Docs/a.txt"), "aaa");
  EXPECT_EQ(readFile(folder + "/Docs/sub/b.txt"), "bbbb");
  // Never two downloads at once: every start is followed by its end.
  const std::vector<std::string> notices = delegate_.notices();
  std::vector<std::string> starts_and_ends;
  for (const std::string& notice : notices) {
    // Drops the progress notices and cuts off name and size: "download start" has 14 characters,
    // and the shorter "download end" stays whole.
    if (notice.starts_with("download"))
      starts_and_ends.push_back(notice.substr(0, 14));
  }
  EXPECT_EQ(starts_and_ends, (std::vector<std::string>{"download start", "download end",
                                                       "download start", "download end"}));
}

TEST_F(ClipboardMacTest, ReadingAThousandFilesLeavesNoThreadsBehind) {
  constexpr int kFiles = 1000;
  *offered.add_descriptors() = folderDescriptor("Many");
  for (int i = 0; i < kFiles; ++i) {
    *offered.add_descriptors() = fileDescriptor("Many\\f" + std::to_string(i), 2);
    // Two digits, to match the announced size of 2: the values run from 10 to 99 and start again
    // at 10 for file 90.
    contents[i + 1] = std::to_string(i % 90 + 10);
  }
  const std::string folder = offer();
  ASSERT_FALSE(folder.empty());
  // Counted after the offer, so that threads needed merely to hold the placeholders are not blamed
  // on the downloads. The later check allows three more; one thread kept per file would exceed
  // that by far.
  const size_t before = test::processThreadCount();
  {
    CoordinatedReader reader(folder + "/Many");
    ASSERT_TRUE(reader.waitDone(120s));
  }
  for (int i : {0, 1, 500, kFiles - 1})
    EXPECT_EQ(readFile(folder + "/Many/f" + std::to_string(i)), contents[i + 1]) << i;
  EXPECT_EQ(contentRequests().size(), static_cast<size_t>(kFiles));
  // Idle queues keep no thread.
  const bool idle = test::waitUntil([&] { return test::processThreadCount() <= before + 3; }, 1s);
  EXPECT_TRUE(idle) << test::processThreadCount() << " threads, " << before << " before";
}

TEST_F(ClipboardMacTest, LateSecondAndForeignAnswersNeverLandInTheFile) {
  answer_contents = false;
  *offered.add_descriptors() = fileDescriptor("a.bin", kRange + 10);
  contents[0] = patternBytes(kRange + 10, 3);
  delegate_.on_event = [this](const proto::ClipboardEvent& event) {
    if (event.has_format_data_req()) {
      answer(event);
      return;
    }
    if (!event.has_file_contents_req())
      return;
    const proto::FileContentsRequest& request = event.file_contents_req();
    proto::FileContentsResponse response;
    response.set_result(proto::FileContentsResponse::RESULT_OK);
    // An answer for another stream comes first and is ignored.
    response.set_stream_id(request.stream_id() + 1);
    // As long as the range asked for, so a check of the length alone would accept it; only the ids
    // tell it apart.
    response.set_data(std::string(request.size(), 'X'));
    clipboard_->onFileContentsResponse(event.clip_data_id(), response);
    // Another clip data id is ignored too.
    response.set_stream_id(request.stream_id());
    clipboard_->onFileContentsResponse(event.clip_data_id() + 1, response);
    // The right one, then a repeat that must change nothing and must not throw.
    response.set_data(contents[0].substr(request.position(), request.size()));
    clipboard_->onFileContentsResponse(event.clip_data_id(), response);
    response.set_data(std::string(request.size(), 'Y'));
    clipboard_->onFileContentsResponse(event.clip_data_id(), response);
  };
  const std::string folder = offer();
  CoordinatedReader reader(folder + "/a.bin");
  ASSERT_TRUE(reader.waitDone());
  EXPECT_EQ(reader.content(), contents[0]);
}

TEST_F(ClipboardMacTest, FailedDownloadsLeaveAnEmptyPlaceholderAndPollingGoesOn) {
  // The withheld and the late answer both run into this time-out, so it is kept short.
  setClipboardResponseTimeoutForTesting(300ms);
  const struct {
    const char* name;
    std::function<void(ClipboardMac*, const proto::ClipboardEvent&)> answer;
  } cases[] = {
      {"withheld", [](ClipboardMac*, const proto::ClipboardEvent&) {}},
      {"RESULT_FAIL",
       [](ClipboardMac* clipboard, const proto::ClipboardEvent& event) {
         proto::FileContentsResponse response;
         response.set_result(proto::FileContentsResponse::RESULT_FAIL);
         clipboard->onFileContentsResponse(event.clip_data_id(), response);
       }},
      {"short",
       [](ClipboardMac* clipboard, const proto::ClipboardEvent& event) {
         proto::FileContentsResponse response;
         response.set_result(proto::FileContentsResponse::RESULT_OK);
         // Two of the four bytes announced. The download counts as failed and the two bytes must
         // not show up in the placeholder.
         response.set_data("ab");
         clipboard->onFileContentsResponse(event.clip_data_id(), response);
       }},
      // Answered after the time-out, with the stream id left 0.
      {"late",
       [this](ClipboardMac* clipboard, const proto::ClipboardEvent& event) {
         // Answers from a thread of its own so that the asker is left waiting. The event is
         // copied, since the reference ends with the callback.
         late_answers_.emplace_back([clipboard, event] {
           // Twice the 300 ms time-out, so the download has been given up when the answer comes
           // and nobody waits for it any more.
           std::this_thread::sleep_for(600ms);
           proto::FileContentsResponse response;
           response.set_result(proto::FileContentsResponse::RESULT_OK);
           response.set_data("abcd");
           clipboard->onFileContentsResponse(event.clip_data_id(), response);
         });
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    *offered.mutable_descriptors() = {};
    *offered.add_descriptors() = fileDescriptor("f.txt", 4);
    delegate_.on_event = [this, &c](const proto::ClipboardEvent& event) {
      if (event.has_format_data_req())
        answer(event);
      else if (event.has_file_contents_req())
        c.answer(clipboard_.get(), event);
    };
    // A new id for each round, 100 to 103, so a late answer to an earlier offer does not carry the
    // id of the current one.
    const std::string folder = offer(static_cast<uint32_t>(100 + round));
    ASSERT_FALSE(folder.empty()) << c.name;
    {
      CoordinatedReader reader(folder + "/f.txt");
      ASSERT_TRUE(reader.waitDone()) << c.name;
      EXPECT_EQ(reader.content(), "") << c.name;
    }
    EXPECT_EQ(delegate_.notices().back(), "download end") << c.name;
    // One entry means that the failed download left no partial file beside the placeholder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << c.name;
    // Polling runs again: a local copy is reported.
    const std::string local = "local " + std::to_string(round++);
    // This copy also ends the offer and removes its folder, which the next round needs: offer()
    // expects a single entry in |temp_|.
    pasteboard().writeStrings({local});
    thread_.run([this] { clipboard_->checkForChanges(); });
    ASSERT_FALSE(delegate_.texts().empty()) << c.name;
    EXPECT_EQ(delegate_.texts().back().data(), local) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
  }
  // Joined before TearDown() destroys the clipboard these threads point to.
  for (std::thread& late : late_answers_)
    late.join();
}

// An answer longer than asked is kept whole, and the download ends there: nothing is asked
// beyond the size, whatever the offset became.
TEST_F(ClipboardMacTest, ALongerAnswerEndsTheDownload) {
  answer_contents = false;
  *offered.add_descriptors() = fileDescriptor("f.txt", 10);
  delegate_.on_event = [this](const proto::ClipboardEvent& event) {
    if (event.has_format_data_req()) {
      answer(event);
      return;
    }
    if (!event.has_file_contents_req())
      return;
    proto::FileContentsResponse response;
    response.set_result(proto::FileContentsResponse::RESULT_OK);
    // Twelve bytes for a file announced with ten. The stream id is left unset, and the answer is
    // still taken.
    response.set_data("0123456789AB");
    clipboard_->onFileContentsResponse(event.clip_data_id(), response);
  };
  const std::string folder = offer();
  CoordinatedReader reader(folder + "/f.txt");
  ASSERT_TRUE(reader.waitDone());
  EXPECT_EQ(reader.content(), "0123456789AB");
  // What is left would be 10 - 12, a huge number in unsigned arithmetic; a single request shows
  // that the end was recognised without it.
  EXPECT_EQ(contentRequests().size(), 1u);
  EXPECT_EQ(delegate_.notices(),
            (std::vector<std::string>{"download start f.txt 10", "progress 12", "download end"}));
}

TEST_F(ClipboardMacTest, HostTextDuringADownloadIsNotWritten) {
  answer_contents = false;
  *offered.add_descriptors() = fileDescriptor("f.txt", 4);
  const std::string folder = offer();
  CoordinatedReader reader(folder + "/f.txt");
  ASSERT_TRUE(
      delegate_.waitFor([this](const RecordingDelegate&) { return !contentRequests().empty(); }));
  // The content request has been seen and not answered, so the download is certainly still running
  // when the text arrives.
  proto::TextOnlyClipboardEvent text;
  text.set_mime_type(kMimeTypeTextUtf8);
  text.set_data("while downloading");
  thread_.run([this, text] { clipboard_->injectClipboardEvent(text); });
  EXPECT_TRUE(pasteboard().canReadUrls());

  proto::FileContentsResponse response;
  response.set_result(proto::FileContentsResponse::RESULT_OK);
  response.set_data("done");
  // Answers from the test's thread, as the loop thread is not needed to complete a waiting
  // request. 77 is the id offer() used; another one would be ignored.
  clipboard_->onFileContentsResponse(77, response);
  ASSERT_TRUE(reader.waitDone());
  EXPECT_EQ(reader.content(), "done");
  EXPECT_EQ(pasteboard().readUrls(), std::vector<std::string>{folder + "/f.txt"});
}

TEST_F(ClipboardMacTest, PlantedLinksBesideThePlaceholderAreNeverWrittenThrough) {
  *offered.add_descriptors() = fileDescriptor("f.txt", 6);
  contents[0] = "secret";
  const std::string folder = offer();
  // Created after offer(), which would not recognise the folder with a second entry beside it.
  const std::string victim = temp_.file("victim");
  writeFile(victim, "untouched");
  // Half of the download names are taken by links to the victim.
  for (int n = 0; n < 10000; n += 2) {
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/f.txt.tmp" + std::to_string(n)).c_str()), 0);
  }
  CoordinatedReader reader(folder + "/f.txt");
  ASSERT_TRUE(reader.waitDone());
  EXPECT_EQ(reader.content(), "secret");
  EXPECT_EQ(readFile(victim), "untouched");
  // symlink_status() does not follow links, so this also fails if the finished file were itself a
  // link to something with the right content.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder + "/f.txt")));
}

TEST_F(ClipboardMacTest, DestroyedWhileADownloadWaitsOnASilentHost) {
  answer_contents = false;
  *offered.add_descriptors() = fileDescriptor("f.txt", 4);
  *offered.add_descriptors() = fileDescriptor("g.txt", 4);
  const std::string folder = offer();
  const auto started = std::chrono::steady_clock::now();
  // This read starts a download that gets no answer, so only the destruction of the clipboard can
  // release it before the time-out.
  CoordinatedReader first(folder + "/f.txt");
  ASSERT_TRUE(
      delegate_.waitFor([this](const RecordingDelegate&) { return !contentRequests().empty(); }));
  // A second reader waits for the first download to end.
  CoordinatedReader second(folder + "/g.txt");
  destroyClipboard();
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  // Nobody waited for the 8-second time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_FALSE(std::filesystem::exists(folder));
  // A presenter still registered would be called for later reads although its clipboard is gone.
  EXPECT_EQ(platform::FileCoordinator::presenterCountForTesting(), 0u);
}

// The local side: files copied here, asked for by the host.
class LocalFilesTest : public ClipboardMacTest {
 protected:
  // Takes the number of events first and waits for one more, then returns the newest. This holds
  // only while nothing else reports an event in between, so local changes must be polled before
  // asking.
  proto::ClipboardEvent ask(const proto::ClipboardEvent& request) {
    const size_t before = delegate_.events().size();
    thread_.run([this, request] { clipboard_->injectClipboardEvent(request); });
    EXPECT_TRUE(delegate_.waitForEvents(before + 1));
    return delegate_.events().back();
  }

  proto::FileDescriptorList askForList() {
    proto::ClipboardEvent request;
    request.set_clip_data_id(9);
    // The id announced for "FileGroupDescriptorW", kFileGroupDescriptorFormatId.
    request.mutable_format_data_req()->set_format(466000);
    const proto::ClipboardEvent answer = ask(request);
    EXPECT_EQ(answer.clip_data_id(), 9u);
    EXPECT_EQ(answer.format_data_res().result(), proto::FormatDataResponse::RESULT_OK);
    proto::FileDescriptorList list;
    EXPECT_TRUE(list.ParseFromString(answer.format_data_res().data()));
    return list;
  }

  // |index| is a position in the list that askForList() returns. Position and size matter for a
  // range (flags 2) and can be left out when only the file's size is wanted (flags 1).
  proto::FileContentsResponse askForContents(int32_t index,
                                             uint32_t flags,
                                             uint64_t position = 0,
                                             uint32_t size = 0) {
    proto::ClipboardEvent request;
    request.set_clip_data_id(9);
    auto* contents_request = request.mutable_file_contents_req();
    contents_request->set_stream_id(5);
    contents_request->set_list_index(index);
    contents_request->set_flags(flags);
    contents_request->set_position(position);
    contents_request->set_size(size);
    return ask(request).file_contents_res();
  }

  // Separate from |temp_|, so the files copied by the user do not mix with the folder TMPDIR
  // points to.
  TempDir local_;
};

TEST_F(LocalFilesTest, CopiedFolderIsListedWithEverythingBelowIt) {
  std::filesystem::create_directories(local_.file("Docs/sub"));
  writeFile(local_.file("Docs/b.txt"), "bee");
  writeFile(local_.file("Docs/sub/d.txt"), "dee!");
  // 2024-01-01 00:00:00 UTC.
  const timespec times[2] = {{1704067200, 0}, {1704067200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, local_.file("Docs/b.txt").c_str(), times, 0), 0);
  pasteboard().writeFileUrls({local_.file("Docs")}, false);
  thread_.run([this] { clipboard_->checkForChanges(); });
  // Polling announces only the two formats; names and sizes are sent when the host asks for the
  // list.
  ASSERT_EQ(delegate_.events().size(), 1u);
  const proto::FormatList formats = delegate_.events()[0].format_list();
  ASSERT_EQ(formats.formats_size(), 2);
  EXPECT_EQ(formats.formats(0).id(), 466000u);
  EXPECT_EQ(formats.formats(0).name(), "FileGroupDescriptorW");
  EXPECT_EQ(formats.formats(1).id(), 466001u);
  EXPECT_EQ(formats.formats(1).name(), "FileContents");

  const proto::FileDescriptorList list = askForList();
  ASSERT_EQ(list.descriptors_size(), 4);
  EXPECT_EQ(list.descriptors(0).file_name(), "Docs");
  // Directory iteration has no fixed order, so only the copied folder itself is checked by
  // position, and what lies below it by name.
  std::map<std::string, proto::FileDescriptor> by_name;
  for (const proto::FileDescriptor& descriptor : list.descriptors()) {
    EXPECT_EQ(descriptor.flags(), 16484u);
    by_name[descriptor.file_name()] = descriptor;
  }
  EXPECT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["Docs"].attributes(), 16u);
  // Local names are sent with "/" between components, whereas the host's offers use a backslash.
  EXPECT_EQ(by_name["Docs/sub"].attributes(), 16u);
  EXPECT_EQ(by_name["Docs/b.txt"].attributes(), 128u);
  EXPECT_EQ(by_name["Docs/b.txt"].file_size_low(), 3u);
  // Counted in units of 100 ns since 1601: (1704067200 + 11644473600) * 10000000 =
  // 133485408000000000.
  EXPECT_EQ(by_name["Docs/b.txt"].last_write_time(), 133485408000000000ull);
  EXPECT_EQ(by_name["Docs/sub/d.txt"].file_size_low(), 4u);
}

TEST_F(LocalFilesTest, ContentsAreServedByRangeAndSizeWithUploadNotices) {
  const std::string big = local_.file("big.bin");
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, which gives a file beyond 4 GiB at once.
    ASSERT_EQ(::ftruncate(fd, 5ll * 1024 * 1024 * 1024), 0);
    ::close(fd);
  }
  writeFile(local_.file("small.txt"), "0123456789");
  pasteboard().writeFileUrls({big, local_.file("small.txt")}, false);
  thread_.run([this] { clipboard_->checkForChanges(); });
  const proto::FileDescriptorList list = askForList();
  ASSERT_EQ(list.descriptors_size(), 2);
  // 5368709120 = 1 * 4294967296 + 1073741824.
  EXPECT_EQ(list.descriptors(0).file_size_high(), 1u);
  EXPECT_EQ(list.descriptors(0).file_size_low(), 1073741824u);

  proto::FileContentsResponse size = askForContents(0, 1);
  EXPECT_EQ(size.result(), proto::FileContentsResponse::RESULT_OK);
  // The size as eight bytes, lowest first: 0x140000000. The length is passed explicitly because
  // the literal would otherwise end at its first NUL.
  EXPECT_EQ(size.data(), std::string("\x00\x00\x00\x40\x01\x00\x00\x00", 8));

  // The second case asks for 100 bytes from position 4 of a ten-byte file and gets the remaining
  // six: a range past the end is shortened and not refused.
  const struct {
    int32_t index;
    uint32_t flags;
    uint64_t position;
    uint32_t size;
    bool ok;
    const char* data;
  } cases[] = {
      {1, 2, 0, 4, true, "0123"},
      {1, 2, 4, 100, true, "456789"},
      {2, 2, 0, 4, false, ""},                     // The list's length.
      {-1, 2, 0, 4, false, ""},                    // Negative.
      {1, 3, 0, 4, false, ""},                     // Neither range nor size.
      {0, 2, 0, 16 * 1024 * 1024 + 1, false, ""},  // Above the message limit: never read.
  };
  for (const auto& c : cases) {
    const proto::FileContentsResponse response =
        askForContents(c.index, c.flags, c.position, c.size);
    EXPECT_EQ(response.result() == proto::FileContentsResponse::RESULT_OK, c.ok) << c.index;
    EXPECT_EQ(response.data(), c.data) << c.index << " " << c.position;
    // askForContents() sends stream id 5, but the answer leaves the field at 0, for successes and
    // failures alike.
    EXPECT_EQ(response.stream_id(), 0u);
  }
  // The size request is enough to announce big.bin, two reads of small.txt announce it once, and
  // the refused requests announce no file.
  EXPECT_EQ(delegate_.notices(),
            (std::vector<std::string>{"upload start big.bin 5368709120",
                                      "upload start small.txt 10", "upload end"}));
}

// The largest range answered leaves room for the envelope of the answer; a larger one is refused
// before the file is read, even where the file holds the bytes.
TEST_F(LocalFilesTest, RangesAreAnsweredWithinTheMessageLimit) {
  const std::string big = local_.file("big.bin");
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Larger than any range below even from position 1000, so a refusal can only come from the
    // size asked for and not from reaching the end of the file.
    ASSERT_EQ(::ftruncate(fd, 32ll * 1024 * 1024), 0);
    ::close(fd);
  }
  pasteboard().writeFileUrls({big}, false);
  thread_.run([this] { clipboard_->checkForChanges(); });
  ASSERT_EQ(askForList().descriptors_size(), 1);

  // The limit is 16 MiB less 64 KiB: 16777216 - 65536 = 16711680. One byte more is refused.
  const struct {
    uint32_t size;
    bool ok;
  } cases[] = {
      {16711680, true},
      {16711681, false},
      {16 * 1024 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    proto::ClipboardEvent request;
    request.set_clip_data_id(9);
    auto* contents_request = request.mutable_file_contents_req();
    contents_request->set_flags(proto::FileContentsRequest::FILECONTENTS_RANGE);
    contents_request->set_position(1000);
    contents_request->set_size(c.size);
    const proto::ClipboardEvent answer = ask(request);
    const proto::FileContentsResponse& response = answer.file_contents_res();
    if (!c.ok) {
      EXPECT_EQ(response.result(), proto::FileContentsResponse::RESULT_FAIL);
      EXPECT_TRUE(response.data().empty());
      continue;
    }
    EXPECT_EQ(response.result(), proto::FileContentsResponse::RESULT_OK);
    // Bytes added by ftruncate() read as zeros.
    EXPECT_EQ(response.data(), std::string(c.size, '\0'));
    // Wrapped for the data transfer connection, the answer still fits one message.
    proto::data_transfer::ClientToHost envelope;
    *envelope.mutable_clipboard_event() = answer;
    EXPECT_LE(envelope.ByteSizeLong(), proto::kMaxMessageSize);
  }
}

// "gone.txt" is never created, so its URL points to nothing when the list is built. The file after
// it moves up to index 0, since indices count listed items and not copied URLs.
TEST_F(LocalFilesTest, VanishedItemsAreLeftOut) {
  writeFile(local_.file("here.txt"), "x");
  pasteboard().writeFileUrls({local_.file("gone.txt"), local_.file("here.txt")}, false);
  thread_.run([this] { clipboard_->checkForChanges(); });
  const proto::FileDescriptorList list = askForList();
  ASSERT_EQ(list.descriptors_size(), 1);
  EXPECT_EQ(list.descriptors(0).file_name(), "here.txt");
}

}  // namespace
}  // namespace common
