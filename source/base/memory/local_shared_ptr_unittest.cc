/*
 * Checks how local_shared_ptr and local_weak_ptr count, share and end ownership. Destruction is
 * watched from outside: Base and Derived append to a log held by the test, and a custom deleter
 * raises a counter, so a test can tell both when an object died and how often. The log or counter
 * is declared ahead of the pointers and so outlives them.
 */
#include "base/memory/local_shared_ptr.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

class Base {
 public:
  explicit Base(std::vector<std::string>* log) : log_(log) {}
  virtual ~Base() { log_->push_back("~Base"); }

 protected:
  std::vector<std::string>* log_;
};

class Derived : public Base {
 public:
  Derived(std::vector<std::string>* log, int value) : Base(log), value(value) {}
  ~Derived() override { log_->push_back("~Derived"); }

  int value;
};

TEST(LocalSharedPtrTest, CountsAndDestroysOnce) {
  std::vector<std::string> log;
  local_shared_ptr<Derived> first = make_local_shared<Derived>(&log, 7);
  EXPECT_EQ(first->value, 7);
  EXPECT_EQ((*first).value, 7);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_TRUE(first.unique());

  local_shared_ptr<Derived> second = first;
  local_weak_ptr<Derived> weak = first;
  // The weak pointer adds no share: first and second make 2, and weak reports that same count.
  EXPECT_EQ(first.use_count(), 2);
  EXPECT_EQ(weak.use_count(), 2);
  EXPECT_EQ(second, first);

  local_shared_ptr<Derived> moved = std::move(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.use_count(), 0);
  // Moving hands second's share to moved, so the count stays at 2 instead of rising to 3.
  EXPECT_EQ(first.use_count(), 2);

  first.reset();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(weak.expired());
  moved = moved;  // Self-assignment keeps the object.
  EXPECT_EQ(moved.use_count(), 1);

  moved.reset();
  // One destruction leaves exactly these two entries; a second one would append to them.
  EXPECT_EQ(log, (std::vector<std::string>{"~Derived", "~Base"}));
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(weak.lock(), nullptr);
}

TEST(LocalSharedPtrTest, LockOfExpiredWeakPointerThrows) {
  std::vector<std::string> log;
  local_weak_ptr<Derived> weak;
  EXPECT_THROW(local_shared_ptr<Derived>{weak}, bad_local_weak_ptr);
  {
    local_shared_ptr<Derived> strong = make_local_shared<Derived>(&log, 1);
    weak = strong;
    local_shared_ptr<Derived> locked(weak);
    EXPECT_EQ(locked.get(), strong.get());
    EXPECT_EQ(strong.use_count(), 2);
    EXPECT_EQ(weak.lock().get(), strong.get());
  }
  // The object died with the block above, so weak is expired again, this time after having held
  // something.
  try {
    local_shared_ptr<Derived> locked(weak);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "base::bad_local_weak_ptr");
  }
}

TEST(LocalSharedPtrTest, BasePointerDestroysTheDerivedObject) {
  std::vector<std::string> log;
  {
    local_shared_ptr<Base> base = make_local_shared<Derived>(&log, 3);
    local_shared_ptr<Base> adopted(new Derived(&log, 4));
    local_weak_ptr<Base> weak = adopted;
    EXPECT_EQ(static_pointer_cast<Derived>(adopted)->value, 4);
    // Two owners must be ordered one way or the other, while a weak and a strong pointer to one
    // owner are equivalent.
    EXPECT_TRUE(base.owner_before(adopted) || adopted.owner_before(base));
    EXPECT_FALSE(weak.owner_before(adopted) || adopted.owner_before(weak));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~Derived", "~Base", "~Derived", "~Base"}));
}

TEST(LocalSharedPtrTest, CustomDeleterAndAliasing) {
  struct Pair {
    int first = 1;
    int second = 2;
  };
  struct CountingDeleter {
    int* calls;
    void operator()(Pair* pair) const {
      ++*calls;
      delete pair;
    }
  };

  int calls = 0;
  {
    local_shared_ptr<Pair> pair(new Pair, CountingDeleter{&calls});
    ASSERT_NE(get_deleter<CountingDeleter>(pair), nullptr);
    // The lookup goes by the deleter's type, so a wrong type gives null.
    EXPECT_EQ(get_deleter<int>(pair), nullptr);

    // Points at a member, shares the whole object's ownership.
    local_shared_ptr<int> second(pair, &pair->second);
    EXPECT_EQ(*second, 2);
    pair.reset();
    // The int pointer still holds the Pair, so the deleter must wait.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(second.use_count(), 1);
  }
  EXPECT_EQ(calls, 1);

  local_shared_ptr<int> empty(nullptr);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(get_deleter<CountingDeleter>(empty), nullptr);
}

}  // namespace
}  // namespace base
