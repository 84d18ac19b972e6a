// Cursor shapes and positions from the host, and what the desktop session refuses, through the
// real program.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

TEST(CursorTest, ShapesFollowTheConfigurationAndTheHostsCache) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktopWithCursorShapes(side, host));

  std::string image;
  for (int i = 0; i < 4 * 4 * 4; ++i)
    image.push_back(static_cast<char>(i * 3));
  proto::CursorShape shape;
  shape.set_flags(proto::CursorShape::RESET_CACHE | 8);
  shape.set_width(4);
  shape.set_height(4);
  shape.set_hotspot_x(1);
  shape.set_hotspot_y(2);
  shape.set_dpi_x(96);
  shape.set_dpi_y(96);
  shape.set_data(zstdCompressed(image));
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_cursor_shape() = shape; })));
  std::optional<Message> first = side.readUntil(isCursorShape);
  ASSERT_TRUE(first) << side.client().log();
  const proto::CursorShape& decoded = first->desktop_manager().cursor_shape();
  EXPECT_EQ(decoded.data(), image);
  EXPECT_EQ(decoded.flags(), shape.flags());
  EXPECT_EQ(decoded.width(), 4);
  EXPECT_EQ(decoded.hotspot_y(), 2);
  EXPECT_EQ(decoded.dpi_x(), 96);
  EXPECT_EQ(side.client().count("] Cursor decoder initialization\n"), 1u);

  // The cached shape by its index; an index the cache lacks gives a notice without an image.
  proto::CursorShape cached;
  cached.set_flags(proto::CursorShape::CACHE | 0);
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_cursor_shape() = cached; })));
  std::optional<Message> again = side.readUntil(isCursorShape);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->desktop_manager().cursor_shape().data(), image);
  cached.set_flags(proto::CursorShape::CACHE | 5);
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_cursor_shape() = cached; })));
  std::optional<Message> missing = side.readUntil(isCursorShape);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->desktop_manager().cursor_shape().data().empty());

  // Shapes and positions off: both refused with their lines; the decoder's cache starts again.
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config()->set_flags(0); })));
  // Applied once the host has the new configuration.
  ASSERT_TRUE(host.waitForMessages(3));
  struct Case {
    std::string bytes;
    const char* line;
  };
  const Case cases[] = {
      {hostMessage([&](auto* m) { *m->mutable_cursor_shape() = shape; }),
       "] Cursor shape received not disabled in client\n"},
      {hostMessage([](auto* m) { m->mutable_cursor_position()->set_x(1); }),
       "] Cursor position received not disabled in client\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(host.sendTo(0, c.bytes));
    EXPECT_TRUE(side.client().waitForLog(c.line)) << side.client().log();
  }
  EXPECT_EQ(side.client().count("] Cursor shape disabled\n"), 1u);

  ASSERT_TRUE(side.send(
      desktopInput([](auto* m) { m->mutable_config()->set_flags(proto::ENABLE_CURSOR_SHAPE); })));
  ASSERT_TRUE(host.waitForMessages(4));
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_cursor_shape() = cached; })));
  ASSERT_TRUE(side.client().waitForLog("] Cursor decoder initialization\n", 2));
}

// A desktop command of no known payload is refused with its line; the session goes on.
TEST(CursorTest, UnknownApplicationCommandIsRefused) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // Field 1 (desktop_manager) holding only a field 3, which the payload does not assign.
  ASSERT_TRUE(side.sendBytes(std::string("\x0a\x02\x18\x01", 4)));
  EXPECT_TRUE(side.client().waitForLog("] Unhandled IPC message from the App\n"))
      << side.client().log();
  ASSERT_TRUE(side.send(statisticsRequest()));
  EXPECT_TRUE(side.readUntil(isStatistics));
}

}  // namespace
}  // namespace e2e
