/*
 * Drives a dragboard through injected events and checks the events it sends back and the notices
 * it raises. ask() injects a request and takes the last recorded event as the answer, which relies
 * on the reply being recorded before injectDragEvent returns. askForList() and askForRange() build
 * on it for the two request kinds, while drag() sets the paths they are answered from.
 */
#include "common/dragboard_mac.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clipboard_test_util.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

using test::RecordingDelegate;
using test_support::TempDir;
using test_support::writeFile;

class RecordingDragDelegate : public Dragboard::Delegate {
 public:
  void onDragEvent(const proto::DragEvent& event) override { events.push_back(event); }
  std::vector<proto::DragEvent> events;
};

class DragboardMacTest : public testing::Test {
 protected:
  proto::DragEvent ask(const proto::DragEvent& request) {
    dragboard_->injectDragEvent(request);
    EXPECT_FALSE(delegate_.events.empty());
    // A missing reply gives a default event, so the test fails on its expectations instead of
    // calling back() on an empty vector.
    return delegate_.events.empty() ? proto::DragEvent() : delegate_.events.back();
  }

  proto::FileDescriptorList askForList() {
    proto::DragEvent request;
    request.mutable_format_data_req()->set_format(1);
    const proto::DragEvent answer = ask(request);
    EXPECT_EQ(answer.format_data_res().result(), proto::FormatDataResponse::RESULT_OK);
    EXPECT_EQ(answer.clip_data_id(), 0u);
    proto::FileDescriptorList list;
    EXPECT_TRUE(list.ParseFromString(answer.format_data_res().data()));
    return list;
  }

  proto::FileContentsResponse askForRange(int32_t index, uint64_t position, uint32_t size) {
    proto::DragEvent request;
    auto* contents = request.mutable_file_contents_req();
    contents->set_list_index(index);
    contents->set_flags(proto::FileContentsRequest::FILECONTENTS_RANGE);
    contents->set_position(position);
    contents->set_size(size);
    return ask(request).file_contents_res();
  }

  void drag(const std::vector<std::string>& paths) {
    proto::client::Dragboard dragboard;
    for (const std::string& path : paths)
      dragboard.add_files()->set_filename(path);
    dragboard_->injectDragboard(dragboard);
  }

  TempDir dir_;
  RecordingDragDelegate delegate_;
  RecordingDelegate callback_;
  // Declared last because it is given pointers to the recorders above: members are destroyed in
  // reverse order, so the recorders outlive it.
  std::unique_ptr<Dragboard> dragboard_ = Dragboard::create(&delegate_, nullptr, &callback_);
};

TEST_F(DragboardMacTest, NothingDraggedGivesAnEmptyListAndNoContents) {
  // Contents are asked for both before and after the first list request, so the failure must not
  // depend on a list having been built.
  EXPECT_EQ(askForRange(0, 0, 10).result(), proto::FileContentsResponse::RESULT_FAIL);
  EXPECT_EQ(askForList().descriptors_size(), 0);
  EXPECT_EQ(askForRange(0, 0, 10).result(), proto::FileContentsResponse::RESULT_FAIL);
  // Actions and answers from the host are not the dragboard's business.
  proto::DragEvent action;
  action.mutable_action()->set_type(proto::DragAction::DRAG_ACTION_DROP);
  // Earlier answers are already recorded, so silence shows as an unchanged count, not as an empty
  // vector.
  const size_t before = delegate_.events.size();
  dragboard_->injectDragEvent(action);
  EXPECT_EQ(delegate_.events.size(), before);
  EXPECT_TRUE(callback_.notices().empty());
}

TEST_F(DragboardMacTest, DraggedFolderIsListedFirstAndServedWithDragNotices) {
  std::filesystem::create_directories(dir_.file("Photos/2024"));
  writeFile(dir_.file("Photos/2024/a.jpg"), std::string(10, 'j'));
  // The missing path is left out without spoiling the rest: all three descriptors come from the
  // Photos tree.
  drag({dir_.file("Photos"), dir_.file("missing")});
  const proto::FileDescriptorList list = askForList();
  ASSERT_EQ(list.descriptors_size(), 3);
  EXPECT_EQ(list.descriptors(0).file_name(), "Photos");
  EXPECT_EQ(list.descriptors(1).file_name(), "Photos/2024");
  EXPECT_EQ(list.descriptors(2).file_name(), "Photos/2024/a.jpg");

  EXPECT_EQ(askForRange(2, 0, 4).data(), "jjjj");
  EXPECT_EQ(askForRange(2, 4, 4).data(), "jjjj");
  // Position 8 of a 10-byte file leaves 2 bytes, so the request for 100 is cut to those.
  EXPECT_EQ(askForRange(2, 8, 100).data(), "jj");
  // The progress figure is the sum of the first two reads, 4 + 4.
  EXPECT_EQ(callback_.notices(), (std::vector<std::string>{"dnd start Photos/2024/a.jpg 10",
                                                           "dnd progress 8", "dnd end"}));
  // A folder has no contents to send.
  EXPECT_EQ(askForRange(0, 0, 4).result(), proto::FileContentsResponse::RESULT_FAIL);
}

}  // namespace
}  // namespace common
