#include "base/task_runner.h"

#include <utility>

namespace base {

namespace {

// Shared by every copy of the posted closure, so that the object is deleted once, whether the
// closure runs or the last copy of it is destroyed unrun.
class DeleteHelper {
 public:
  DeleteHelper(void (*deleter)(const void*), const void* object)
      : deleter_(deleter), object_(object) {}
  ~DeleteHelper() { doDelete(); }

  DeleteHelper(const DeleteHelper&) = delete;
  DeleteHelper& operator=(const DeleteHelper&) = delete;

  void doDelete() {
    if (!deleter_ || !object_)
      return;
    auto deleter = std::exchange(deleter_, nullptr);
    deleter(std::exchange(object_, nullptr));
  }

 private:
  void (*deleter_)(const void*);
  const void* object_;
};

}  // namespace

void TaskRunner::deleteSoonInternal(void (*deleter)(const void*), const void* object) {
  auto helper = std::make_shared<DeleteHelper>(deleter, object);
  postNonNestableTask([helper = std::move(helper)] { helper->doDelete(); });
}

}  // namespace base
