/*
 * Runs parseChildren and disposeMenu against the fake JNI environment, which counts references and
 * can make chosen calls fail. The tests cover the field values, the order of disposal, the cleanup
 * after a failure at various points, and both size caps. Most of them end by checking that no
 * reference is left and no JNI rule was broken. A test that needs more than one scenario resets
 * the fake between them.
 */
#include "appNative/tray_menu_reader.h"

#include <gtest/gtest.h>

#include "appNative/tests/fake_jni_env.h"

namespace uibridge {
namespace {

class TrayMenuReaderTest : public testing::FakeJniTest {
 protected:
  // A chain of `depth` entries, each the only child of the one above.
  jobjectArray chain(int depth) {
    jobjectArray below = nullptr;
    // Built from the innermost entry outwards, because an entry needs its child array ready.
    // chain(3) makes level3 with null children, then level2 and level1, and returns the array that
    // holds level1.
    for (int level = depth; level >= 1; --level) {
      jobject item = fake_.newTrayMenuItem("level" + std::to_string(level));
      fake_.setChildren(item, below);
      below = fake_.newArray({item});
    }
    return below;
  }

  void expectNothingLeft() {
    // The objects a test builds are argument references, which are not counted, so anything other
    // than zero comes from the code under test.
    EXPECT_EQ(0, fake_.liveLocalRefs());
    EXPECT_EQ(0, fake_.liveGlobalRefs());
    EXPECT_EQ("", fake_.violationText());
  }
};

TEST_F(TrayMenuReaderTest, ReadsEveryFieldAndSkipsNullElements) {
  jobject first = fake_.newTrayMenuItem(
      "\xC3\x9C"
      "ber",
      "alt2");
  fake_.setBoolean(first, "useMacTemplate", true);
  fake_.setBoolean(first, "selected", true);
  fake_.setObject(first, "icon", "[B", fake_.newBytes({1, 2, -3}));
  jobject separator = fake_.newTrayMenuItem("sep");
  fake_.setBoolean(separator, "separator", true);
  fake_.setBoolean(separator, "enabled", false);
  // Null strings are valid input and are expected below as empty ones.
  fake_.setObject(separator, "hotKey", "Ljava/lang/String;", nullptr);
  fake_.setObject(separator, "title", "Ljava/lang/String;", nullptr);
  jobject child = fake_.newTrayMenuItem("child");
  fake_.setChildren(separator, fake_.newArray({nullptr, child, nullptr}));

  std::vector<std::shared_ptr<MenuItem>> entries;
  ASSERT_EQ(MenuReadResult::kOk,
            parseChildren(env_, fake_.newArray({nullptr, first, separator}), &entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(
      "\xC3\x9C"
      "ber",
      entries[0]->title);
  EXPECT_EQ("alt2", entries[0]->hotKey);
  EXPECT_TRUE(entries[0]->useMacTemplate);
  EXPECT_TRUE(entries[0]->isSelected);
  EXPECT_TRUE(entries[0]->isEnabled);
  EXPECT_FALSE(entries[0]->isSeparator);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 0xFD}), entries[0]->iconBytes);
  EXPECT_TRUE(entries[0]->children.empty());
  EXPECT_EQ("", entries[1]->title);
  EXPECT_EQ("", entries[1]->hotKey);
  EXPECT_TRUE(entries[1]->isSeparator);
  EXPECT_FALSE(entries[1]->isEnabled);
  ASSERT_EQ(1u, entries[1]->children.size());
  EXPECT_EQ("child", entries[1]->children[0]->title);
  EXPECT_EQ(0, fake_.liveLocalRefs());
  // The three are `first`, `separator` and `child`; the null elements add none.
  EXPECT_EQ(3, fake_.liveGlobalRefs()) << "one per entry";
  EXPECT_EQ("", fake_.violationText());
  disposeMenu(entries);
  EXPECT_EQ(0, fake_.liveGlobalRefs());
}

TEST_F(TrayMenuReaderTest, DisposingDeletesSubmenuReferencesBeforeTheirParent) {
  jobject a = fake_.newTrayMenuItem("a");
  jobject b = fake_.newTrayMenuItem("b");
  jobject b1 = fake_.newTrayMenuItem("b1");
  fake_.setChildren(b1, fake_.newArray({fake_.newTrayMenuItem("b1x")}));
  fake_.setChildren(b, fake_.newArray({b1, fake_.newTrayMenuItem("b2")}));
  std::vector<std::shared_ptr<MenuItem>> entries;
  ASSERT_EQ(MenuReadResult::kOk, parseChildren(env_, fake_.newArray({a, b}), &entries));
  // Marks the end of the log so far, so that only the calls made by disposeMenu are compared.
  const size_t before = fake_.log().size();
  disposeMenu(entries);
  std::vector<std::string> log = fake_.log();
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
  // Siblings go in order and each entry follows its own submenu: `b` waits for b1 and b2, and b1
  // waits for b1x.
  EXPECT_EQ(
      (std::vector<std::string>{"DeleteGlobalRef a", "DeleteGlobalRef b1x", "DeleteGlobalRef b1",
                                "DeleteGlobalRef b2", "DeleteGlobalRef b"}),
      log);
  // The vector still holds the items after disposal, with their references cleared.
  EXPECT_EQ(nullptr, entries[1]->trayItem);
  expectNothingLeft();
}

TEST_F(TrayMenuReaderTest, NullAndEmptyArraysGiveNoEntries) {
  std::vector<std::shared_ptr<MenuItem>> entries;
  EXPECT_EQ(MenuReadResult::kOk, parseChildren(env_, nullptr, &entries));
  EXPECT_EQ(MenuReadResult::kOk, parseChildren(env_, fake_.newArray({}), &entries));
  EXPECT_TRUE(entries.empty());
  expectNothingLeft();
}

TEST_F(TrayMenuReaderTest, AMissingFieldDeletesWhatWasMadeAndLeavesTheErrorPending) {
  for (const char* field : {"title", "useMacTemplate", "icon", "enabled", "separator", "selected",
                            "hotKey", "children"}) {
    SCOPED_TRACE(field);
    // The previous turn leaves its exception pending, which would count as a breach in this one.
    fake_.reset();
    jobject broken = fake_.newTrayMenuItem("broken");
    fake_.removeField(broken, field);
    jobject parent = fake_.newTrayMenuItem("parent");
    // The failure lies behind finished work on two levels: "first" at the top and "ok" beside the
    // broken entry. The cleanup must reach both, as well as `parent` and the half-read entry.
    fake_.setChildren(parent, fake_.newArray({fake_.newTrayMenuItem("ok"), broken}));
    std::vector<std::shared_ptr<MenuItem>> entries;
    EXPECT_EQ(
        MenuReadResult::kJavaError,
        parseChildren(env_, fake_.newArray({fake_.newTrayMenuItem("first"), parent}), &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(fake_.exceptionPending());
    expectNothingLeft();
  }
}

TEST_F(TrayMenuReaderTest, AFailingStringReadStopsTheWholeTree) {
  // Three entries with a title and a hot key each make six string reads. Failure 5, for example,
  // hits the title of level3 while both entries above it already hold global references.
  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE(failing);
    fake_.reset();
    // Set after reset(), which forgets scripted failures.
    fake_.fail_string_utf_chars_at = failing;
    std::vector<std::shared_ptr<MenuItem>> entries;
    EXPECT_EQ(MenuReadResult::kJavaError, parseChildren(env_, chain(3), &entries));
    EXPECT_TRUE(fake_.exceptionPending());
    expectNothingLeft();
  }
}

TEST_F(TrayMenuReaderTest, TreesPastTheCapsAreRefusedWithoutAnException) {
  std::vector<std::shared_ptr<MenuItem>> entries;
  ASSERT_EQ(MenuReadResult::kOk, parseChildren(env_, chain(kMaxMenuDepth), &entries));
  disposeMenu(entries);
  EXPECT_EQ(MenuReadResult::kTooLarge, parseChildren(env_, chain(kMaxMenuDepth + 1), &entries));
  // The refusal is the reader's own decision and not a failed JNI call, so no Java exception goes
  // with it.
  EXPECT_FALSE(fake_.exceptionPending());
  expectNothingLeft();

  // An entry that lists itself as its child.
  fake_.reset();
  jobject loop = fake_.newTrayMenuItem("loop");
  fake_.setChildren(loop, fake_.newArray({loop}));
  // The depth cap ends this one: each level adds a single entry, so only 64 have been counted when
  // depth 65 is refused.
  EXPECT_EQ(MenuReadResult::kTooLarge, parseChildren(env_, fake_.newArray({loop}), &entries));
  EXPECT_TRUE(entries.empty());
  expectNothingLeft();

  fake_.reset();
  std::vector<jobject> many;
  // The `<=` makes 4097 entries, one over the cap. They lie in one flat array, so only the entry
  // count can refuse them, and removing one gives the largest accepted size.
  for (int i = 0; i <= kMaxMenuEntries; ++i)
    many.push_back(fake_.newTrayMenuItem("e"));
  EXPECT_EQ(MenuReadResult::kTooLarge, parseChildren(env_, fake_.newArray(many), &entries));
  expectNothingLeft();
  many.pop_back();
  EXPECT_EQ(MenuReadResult::kOk, parseChildren(env_, fake_.newArray(many), &entries));
  EXPECT_EQ(static_cast<size_t>(kMaxMenuEntries), entries.size());
  disposeMenu(entries);
  expectNothingLeft();
}

}  // namespace
}  // namespace uibridge
