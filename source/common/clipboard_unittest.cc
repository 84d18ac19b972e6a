/*
 * Tests compression of clipboard text and the text path of the platform clipboard against the
 * in-memory pasteboard. The compression test feeds decompress() hand-made and damaged zstd frames
 * and counts the log lines it leaves. The fixture makes, uses and destroys the clipboard on a loop
 * thread, and each step waits for its task to finish, so a test can check the pasteboard straight
 * after. Polls are triggered by hand, and what the clipboard reports collects in the recording
 * delegate, which keeps its events for the whole test.
 */
#include "common/clipboard.h"

#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "common/clipboard_mac.h"
#include "common/clipboard_test_util.h"
#include "common/platform/pasteboard.h"
#include "tests/support/stderr_recorder.h"

namespace common {
namespace {

using test::LoopThread;
using test::RecordingDelegate;

// A zstd frame header that declares |size| bytes of content, followed by an empty last block.
std::string frameDeclaring(uint64_t size) {
  std::string frame = "\x28\xb5\x2f\xfd";
  frame += '\xe0';  // Eight bytes of content size, single segment.
  // The size goes in lowest byte first: for 1 << 62 the first seven bytes are 0 and the last is
  // 0x40.
  for (int i = 0; i < 8; ++i)
    frame += static_cast<char>((size >> (8 * i)) & 0xFF);
  // The explicit length 3 is needed because the literal holds zero bytes; without it the string
  // would end after the first byte.
  frame += std::string("\x01\x00\x00", 3);
  return frame;
}

// Makes a valid frame whose header leaves out the content size. The flag must be switched off,
// since zstd otherwise writes the size when it gets the whole input in one ending call. The buffer
// has the compress bound, so that one call completes the frame.
std::string frameWithoutSize(const std::string& text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{text.data(), text.size(), 0};
  ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  out.resize(output.pos);
  return out;
}

// Steps through the alphabet by 7, giving "ahovc" and so on, and repeats after 26 characters, so
// long texts compress well and any size gives the same text each time.
std::string patternText(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i)
    text += static_cast<char>('a' + (i * 7) % 26);
  return text;
}

TEST(ClipboardCompressionTest, DecompressRefusesWhatIsNotAWholeFrameOfASaneSize) {
  std::string compressed;
  ASSERT_TRUE(compress("some text", &compressed));
  std::string corrupted = compressed;
  // Cutting the tail leaves the header readable, so the failure comes from decompressing and not
  // from the size check.
  corrupted.resize(corrupted.size() - 2);
  std::string empty_frame(64, '\0');
  // Compressing zero bytes still yields a proper frame, one that declares a content size of 0; the
  // buffer shrinks to the length returned.
  empty_frame.resize(ZSTD_compress(empty_frame.data(), empty_frame.size(), "", 0, 1));

  const struct {
    const char* name;
    std::string input;
    const char* log;  // Null: no log line.
  } cases[] = {
      {"empty input", "", nullptr},
      {"content size 0", empty_frame, nullptr},
      {"size unknown", frameWithoutSize("text"), "Original size unknown"},
      {"not zstd", "plain bytes, not a frame", "Data not compressed by ZSTD"},
      {"truncated frame", corrupted, "ZSTD_decompress failed: "},
      {"declares more than the cap", frameDeclaring(kMaxDecompressedText + 1),
       "Decompressed size too large"},
      {"declares 4 EiB", frameDeclaring(1ull << 62), "Decompressed size too large"},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so the count covers this one call.
    test_support::StderrRecorder log;
    std::string output;
    EXPECT_FALSE(decompress(c.input, &output)) << c.name;
    if (c.log) {
      EXPECT_EQ(log.count(c.log), 1u) << c.name;
    } else {
      // Empty input and empty content are refused without a log line.
      EXPECT_EQ(log.text(), "") << c.name;
    }
  }
  std::string restored;
  EXPECT_TRUE(decompress(compressed, &restored));
  EXPECT_EQ(restored, "some text");
  // Empty text is refused on the way in as well, matching the refusal of a frame with no content.
  EXPECT_FALSE(compress("", &restored));
}

// The platform clipboard on a loop thread of its own, over the in-memory pasteboard.
class ClipboardTextTest : public testing::Test {
 protected:
  void SetUp() override {
    // Written before the clipboard starts, so that it finds text which is not a new copy.
    pasteboard().writeStrings({"before the clipboard"});
    thread_.run([this] {
      clipboard_ = std::make_unique<ClipboardMac>();
      clipboard_->start(&delegate_, base::MessageLoop::current()->taskRunner(), nullptr);
    });
  }
  void TearDown() override {
    // The clipboard goes on the thread that used it, while that loop still runs; left to the
    // fixture's destructor it would go on the test's thread.
    thread_.run([this] { clipboard_.reset(); });
  }

  static platform::Pasteboard& pasteboard() { return platform::Pasteboard::general(); }

  // One poll, at once rather than after a second.
  void poll() {
    thread_.run([this] { clipboard_->checkForChanges(); });
  }

  void injectText(const std::string& mime_type, const std::string& data) {
    proto::TextOnlyClipboardEvent event;
    event.set_mime_type(mime_type);
    event.set_data(data);
    thread_.run([this, event] { clipboard_->injectClipboardEvent(event); });
  }

  LoopThread thread_;
  RecordingDelegate delegate_;
  std::unique_ptr<ClipboardMac> clipboard_;
};

TEST_F(ClipboardTextTest, TextAlreadyThereIsNotSent) {
  poll();
  EXPECT_TRUE(delegate_.texts().empty());
}

// Text of up to 512 bytes goes out as it is, and from 513 bytes on it is compressed and says so in
// its mime type. The cases sit on both sides of that limit.
TEST_F(ClipboardTextTest, LongTextTravelsCompressed) {
  const struct {
    size_t size;
    const char* mime_type;
  } cases[] = {
      {1, "text/plain; charset=UTF-8"},
      {512, "text/plain; charset=UTF-8"},
      {513, "text/plain; charset=UTF-8; compression=ZSTD"},
      {100000, "text/plain; charset=UTF-8; compression=ZSTD"},
  };
  // The delegate keeps the texts of earlier cases, so the count to wait for grows by one with each
  // case.
  size_t sent = 0;
  for (const auto& c : cases) {
    const std::string text = patternText(c.size);
    pasteboard().writeStrings({"other", text});  // The last string is the one sent.
    poll();
    ASSERT_TRUE(delegate_.waitForTexts(++sent)) << c.size;
    const proto::TextOnlyClipboardEvent event = delegate_.texts().back();
    EXPECT_EQ(event.mime_type(), c.mime_type) << c.size;
    std::string received = event.data();
    if (c.size > 512) {
      EXPECT_LT(event.data().size(), c.size);
      ASSERT_TRUE(decompress(event.data(), &received)) << c.size;
    }
    EXPECT_EQ(received, text) << c.size;
  }
}

// Writing the host's text changes the pasteboard just as a local copy does, so the clipboard has
// to recognise that text or it would send it straight back. The comparison goes by content: a
// second "abc" is held back although the pasteboard changed, while "abd" is sent.
TEST_F(ClipboardTextTest, HostTextIsWrittenAndNotEchoed) {
  injectText(kMimeTypeTextUtf8, "abc");
  EXPECT_EQ(pasteboard().readStrings(), std::vector<std::string>{"abc"});
  poll();
  // The same text copied locally again is still the host's own.
  pasteboard().writeStrings({"abc"});
  poll();
  EXPECT_TRUE(delegate_.texts().empty());

  pasteboard().writeStrings({"abd"});
  poll();
  ASSERT_EQ(delegate_.texts().size(), 1u);
  EXPECT_EQ(delegate_.texts()[0].data(), "abd");

  // Compressed host text counts as injected text too.
  std::string compressed;
  const std::string long_text = patternText(2000);
  ASSERT_TRUE(compress(long_text, &compressed));
  injectText(kMimeTypeTextZstd, compressed);
  EXPECT_EQ(pasteboard().readStrings(), std::vector<std::string>{long_text});
  pasteboard().writeStrings({long_text});
  poll();
  // Still only "abd": the long text is matched in its decompressed form, as it stands on the
  // pasteboard.
  EXPECT_EQ(delegate_.texts().size(), 1u);
}

// Mime types must match exactly, including case and the space after the semicolon. The change
// count shows that nothing was written, which comparing the text alone would miss if the same text
// were written again.
TEST_F(ClipboardTextTest, RefusedHostTextLeavesThePasteboardAlone) {
  const int64_t count = pasteboard().changeCount();
  const struct {
    std::string mime_type;
    std::string data;
    const char* log;
  } cases[] = {
      {"text/plain", "x", "Unsupported mime type: text/plain"},
      {"TEXT/PLAIN; charset=UTF-8", "x", "Unsupported mime type: TEXT/PLAIN; charset=UTF-8"},
      {"text/plain;charset=UTF-8", "x", "Unsupported mime type: text/plain;charset=UTF-8"},
      // The host's text reaches the log with its control characters spelt out.
      {"text/\nforged line", "x", "Unsupported mime type: text/\\x0aforged line"},
      {kMimeTypeTextZstd, "not a frame", "Data not compressed by ZSTD"},
      {kMimeTypeTextZstd, frameDeclaring(1ull << 40), "Decompressed size too large"},
      {kMimeTypeTextZstd, frameDeclaring(0), nullptr},
  };
  for (const auto& c : cases) {
    test_support::StderrRecorder log;
    injectText(c.mime_type, c.data);
    // Without an expected log line the case checks only that the pasteboard stayed as it was.
    if (c.log) {
      EXPECT_EQ(log.count(c.log), 1u) << c.mime_type << "\n" << log.text();
    }
    EXPECT_EQ(pasteboard().changeCount(), count) << c.mime_type;
  }
}

// Clearing leaves a single empty string, and the next poll does not report that change to the
// host.
TEST_F(ClipboardTextTest, ClearingEmptiesThePasteboard) {
  thread_.run([this] { clipboard_->clearClipboard(); });
  EXPECT_EQ(pasteboard().readStrings(), std::vector<std::string>{""});
  poll();
  EXPECT_TRUE(delegate_.texts().empty());
}

}  // namespace
}  // namespace common
