#ifndef APPNATIVE_HANDLE_REGISTRY_H_
#define APPNATIVE_HANDLE_REGISTRY_H_

#include <cstdint>
#include <map>
#include <memory>

namespace uibridge {

// Live objects by handle. Handles come from a 64-bit counter that starts at 1 and never goes
// back, so 0 names nothing and a released handle never names a later object.
template <typename T>
class HandleRegistry {
 public:
  uint64_t add(std::unique_ptr<T> object) {
    const uint64_t handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  T* find(uint64_t handle) const {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second.get();
  }

  // Takes the object out; null when the handle names nothing.
  std::unique_ptr<T> remove(uint64_t handle) {
    auto it = objects_.find(handle);
    if (it == objects_.end())
      return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  size_t size() const { return objects_.size(); }

 private:
  uint64_t next_ = 1;
  std::map<uint64_t, std::unique_ptr<T>> objects_;
};

}  // namespace uibridge

#endif  // APPNATIVE_HANDLE_REGISTRY_H_
