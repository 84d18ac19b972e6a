// Host messages that would reach the application in a message larger than the IPC channel
// carries, through the real program: each is refused or dropped with its line, the client stays
// up, and the next video packet still reaches shared memory.

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/file_list.h"
#include "proto/file_manager_ipc.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/file_helpers.h"
#include "tests/e2e/segment.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/file_host.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

constexpr size_t kIpcLimit = 16 * 1024 * 1024;
// What the host may send in one message; the application's envelope adds 5 bytes to it.
constexpr size_t kHostLimit = 16 * 1024 * 1024;
constexpr size_t kOversizeBody = kIpcLimit - 10;

// A serialised cursor shape of |width| x |height| that starts a cache of 8, with its image.
std::string cursorMessage(int width, int height, std::string* image) {
  image->resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image->size(); ++i)
    (*image)[i] = static_cast<char>((i * 7) ^ (i >> 12));
  return hostMessage([&](proto::HostToClient* m) {
    proto::CursorShape* shape = m->mutable_cursor_shape();
    shape->set_flags(proto::CursorShape::RESET_CACHE | 8);
    shape->set_width(width);
    shape->set_height(height);
    shape->set_dpi_x(96);
    shape->set_dpi_y(96);
    shape->set_data(zstdCompressed(*image));
  });
}

bool isConfigRequest(const Message& message) {
  return message.desktop_manager().has_config_request();
}

// A video packet after everything else: its frame reaches shared memory, announced as always,
// and nothing on the way to it is a message that should have been dropped.
void expectNextFrameInSharedMemory(AppSide& side,
                                   test_support::WebSocketHost& host,
                                   const std::function<bool(const Message&)>& dropped) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const proto::VideoPacketFormat format = argbFormat(kWidth, kHeight);
  ASSERT_TRUE(host.sendTo(0, videoMessage(zstdPacket({rect(0, 0, kWidth, kHeight)}, 3, &format))));
  std::vector<Message> skipped;
  std::vector<Signal> signals;
  while (signals.size() < 3) {
    std::optional<Message> message = side.readUntil(isFrameSignal, 30s, &skipped);
    ASSERT_TRUE(message) << side.client().log();
    signals.push_back(message->desktop_manager().frame_signal());
  }
  for (const Message& message : skipped)
    EXPECT_FALSE(dropped(message)) << message.ByteSizeLong();
  ASSERT_TRUE(signals[0].has_buffer());
  ASSERT_TRUE(signals[1].has_frame());
  ASSERT_TRUE(signals[2].has_frame_update());
  Segment segment(signals[1].frame().id());
  ASSERT_TRUE(segment.ok()) << std::strerror(segment.error());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += segment.rgb(x, y, kWidth * 4) != testPixel(x, y, 3);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(side.client().running());
}

TEST(ApplicationLimitTest, CursorsAndConfigRequestsStayWithinTheIpcLimit) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktopWithCursorShapes(side, host));

  // A shape of a few hundred bytes that would make a 16 MiB image: refused, and the application
  // hears of the shape without an image.
  std::string image;
  ASSERT_TRUE(host.sendTo(0, cursorMessage(2048, 2048, &image)));
  ASSERT_TRUE(
      side.client().waitForLog("] Cursor dimensions are out of bounds for SetCursor: 2048x2048\n"))
      << side.client().log();
  std::optional<Message> refused = side.readUntil(isCursorShape);
  ASSERT_TRUE(refused) << side.client().log();
  EXPECT_EQ(refused->desktop_manager().cursor_shape().width(), 2048);
  EXPECT_TRUE(refused->desktop_manager().cursor_shape().data().empty());

  // The largest shape allowed goes to the application whole.
  ASSERT_TRUE(host.sendTo(0, cursorMessage(1024, 1024, &image)));
  std::optional<Message> whole = side.readUntil(isCursorShape);
  ASSERT_TRUE(whole) << side.client().log();
  EXPECT_EQ(whole->desktop_manager().cursor_shape().width(), 1024);
  EXPECT_TRUE(whole->desktop_manager().cursor_shape().data() == image);

  // A configuration request as large as the host may send: its copy for the application would
  // be over the IPC limit, so it is dropped with its line.
  const std::string request = hostMessage([](auto* m) {
    m->mutable_config_request()->set_extensions(std::string(kOversizeBody, 'e'));
  });
  ASSERT_EQ(request.size(), kHostLimit);
  ASSERT_TRUE(host.sendTo(0, request));
  ASSERT_TRUE(
      side.client().waitForLog("] Message to the App dropped: desktop_manager.config_request"
                               " of 16777221 bytes is over the IPC limit of 16777216 bytes"
                               "\n"))
      << side.client().log();
  EXPECT_EQ(side.client().count("] Config request received\n"), 1u);

  ASSERT_NO_FATAL_FAILURE(expectNextFrameInSharedMemory(side, host, isConfigRequest));
  EXPECT_EQ(side.client().count("Error in IPC channel"), 0u);
}

// A host file list that the file manager would forward whole, as large as the host may send.
TEST(ApplicationLimitTest, FileListOverTheIpcLimitIsDropped) {
  test_support::WebSocketHost::Options options;
  options.holdControl = true;
  test_support::FileHost host(options);
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host.host()));
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config(); })));
  ASSERT_TRUE(host.host().sendTo(0, configRequest(0)));
  ASSERT_TRUE(side.readUntil(isConfigRequest));
  startFileManager(side, host.host(), /*as_extension=*/false);
  ASSERT_FALSE(::testing::Test::HasFailure());

  // One entry whose name makes the list exactly kOversizeBody bytes.
  proto::FileList list;
  proto::FileList::Item* item = list.add_item();
  item->set_name(std::string(kOversizeBody, 'n'));
  item->set_name(std::string(2 * kOversizeBody - list.ByteSizeLong(), 'n'));
  ASSERT_EQ(list.ByteSizeLong(), kOversizeBody);
  host.setScript({{"listings", {{"/huge", {{{"name", item->name()}}}}}}});
  std::filesystem::create_directories(host.file("small"));

  auto listOf = [](const std::string& path) {
    return fileCommand([&](auto* command) {
      command->set_target(kRemote);
      command->mutable_file_list_request()->set_path(path);
    });
  };
  ASSERT_TRUE(side.send(listOf("/huge")));
  ASSERT_TRUE(side.client().waitForLog("] Message to the App dropped: file_manager of ", 1, 60s))
      << side.client().log();

  // The next listing is the next answer the application gets.
  ASSERT_TRUE(side.send(listOf("/")));
  std::optional<FileMessage> listing =
      readFileEvent(side, proto::client::FILE_TASK_TYPE_FILE_LIST, std::nullopt);
  ASSERT_TRUE(listing) << side.client().log();
  EXPECT_EQ(listedNames(*listing), (std::vector<std::string>{"small/"}));

  ASSERT_NO_FATAL_FAILURE(expectNextFrameInSharedMemory(
      side, host.host(), [](const Message& m) { return m.file_manager().data().size() > 1024; }));
}

}  // namespace
}  // namespace e2e
