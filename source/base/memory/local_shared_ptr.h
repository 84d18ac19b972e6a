#ifndef BASE_MEMORY_LOCAL_SHARED_PTR_H
#define BASE_MEMORY_LOCAL_SHARED_PTR_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

// A reference-counted pointer for objects that one thread uses: the design of std::shared_ptr with
// plain (non-atomic) counts, so copying and releasing cost no bus-locked instruction. Every copy of
// one pointer, and every weak reference to it, must stay on one thread.

namespace base {

// Thrown when a local_shared_ptr is made from a local_weak_ptr whose object is gone.
class bad_local_weak_ptr : public std::exception {
 public:
  const char* what() const noexcept override { return "base::bad_local_weak_ptr"; }
};

template <typename T>
class local_shared_ptr;
template <typename T>
class local_weak_ptr;

namespace detail {

// The control block. The use count owns the object; all strong references together hold one weak
// reference, so the block outlives the object while weak references remain.
class sp_counted_base {
 public:
  sp_counted_base() = default;
  virtual ~sp_counted_base() = default;

  sp_counted_base(const sp_counted_base&) = delete;
  sp_counted_base& operator=(const sp_counted_base&) = delete;

  // Destroys the object.
  virtual void dispose() noexcept = 0;
  // Frees the control block.
  virtual void destroy() noexcept { delete this; }
  virtual void* get_deleter(const std::type_info& type) noexcept = 0;
  virtual void* get_untyped_deleter() noexcept = 0;

  void add_ref_copy() noexcept { ++use_count_; }
  // A new strong reference unless the object is already gone.
  bool add_ref_lock() noexcept {
    if (use_count_ == 0)
      return false;
    ++use_count_;
    return true;
  }
  void release() noexcept {
    if (--use_count_ != 0)
      return;
    dispose();
    weak_release();
  }
  void weak_add_ref() noexcept { ++weak_count_; }
  void weak_release() noexcept {
    if (--weak_count_ == 0)
      destroy();
  }
  long use_count() const noexcept { return use_count_; }

 private:
  long use_count_ = 1;
  long weak_count_ = 1;
};

// A block for an object allocated apart and released with |D|.
template <typename P, typename D>
class sp_counted_impl_pd final : public sp_counted_base {
 public:
  sp_counted_impl_pd(P pointer, D deleter) : pointer_(pointer), deleter_(std::move(deleter)) {}
  // For the in-place deleter, which the block owns before the object exists.
  explicit sp_counted_impl_pd(P pointer) : pointer_(pointer), deleter_() {}

  void dispose() noexcept override { deleter_(pointer_); }
  void* get_deleter(const std::type_info& type) noexcept override {
    return type == typeid(D) ? &deleter_ : nullptr;
  }
  void* get_untyped_deleter() noexcept override { return &deleter_; }

  D& deleter() noexcept { return deleter_; }

 private:
  P pointer_;
  D deleter_;
};

// Storage for an object made inside its control block (one allocation); disposing destroys the
// object in place and leaves the storage to the block.
template <typename T>
class sp_ms_deleter {
 public:
  sp_ms_deleter() noexcept = default;
  ~sp_ms_deleter() { destroy(); }

  sp_ms_deleter(const sp_ms_deleter&) = delete;
  sp_ms_deleter& operator=(const sp_ms_deleter&) = delete;

  void operator()(T*) noexcept { destroy(); }

  void* address() noexcept { return &storage_; }
  void set_initialized() noexcept { initialized_ = true; }

 private:
  void destroy() noexcept {
    if (!initialized_)
      return;
    initialized_ = false;
    std::launder(reinterpret_cast<T*>(&storage_))->~T();
  }

  bool initialized_ = false;
  alignas(T) unsigned char storage_[sizeof(T)];
};

struct sp_default_delete {
  template <typename T>
  void operator()(T* pointer) const noexcept {
    delete pointer;
  }
};

// A Y* that converts to a T*: sp_convertible<T> Y.
template <typename Y, typename T>
concept sp_convertible = std::is_convertible_v<Y*, T*>;

}  // namespace detail

template <typename T>
class local_shared_ptr {
 public:
  using element_type = std::remove_extent_t<T>;
  using weak_type = local_weak_ptr<T>;

  constexpr local_shared_ptr() noexcept = default;
  constexpr local_shared_ptr(std::nullptr_t) noexcept {}

  // Takes ownership of |pointer|; deletes it if the control block cannot be allocated.
  template <detail::sp_convertible<T> Y>
  explicit local_shared_ptr(Y* pointer) : local_shared_ptr(pointer, detail::sp_default_delete()) {}

  template <detail::sp_convertible<T> Y, typename D>
  local_shared_ptr(Y* pointer, D deleter) : pointer_(pointer) {
    try {
      counts_ = new detail::sp_counted_impl_pd<Y*, D>(pointer, deleter);
    } catch (...) {
      deleter(pointer);
      throw;
    }
  }

  // Shares the ownership of |other| but points at |pointer| (a member of |other|'s object).
  template <typename Y>
  local_shared_ptr(const local_shared_ptr<Y>& other, element_type* pointer) noexcept
      : pointer_(pointer), counts_(other.counts_) {
    if (counts_)
      counts_->add_ref_copy();
  }

  local_shared_ptr(const local_shared_ptr& other) noexcept
      : pointer_(other.pointer_), counts_(other.counts_) {
    if (counts_)
      counts_->add_ref_copy();
  }
  template <detail::sp_convertible<T> Y>
  local_shared_ptr(const local_shared_ptr<Y>& other) noexcept
      : pointer_(other.pointer_), counts_(other.counts_) {
    if (counts_)
      counts_->add_ref_copy();
  }

  local_shared_ptr(local_shared_ptr&& other) noexcept
      : pointer_(std::exchange(other.pointer_, nullptr)),
        counts_(std::exchange(other.counts_, nullptr)) {}
  template <detail::sp_convertible<T> Y>
  local_shared_ptr(local_shared_ptr<Y>&& other) noexcept
      : pointer_(std::exchange(other.pointer_, nullptr)),
        counts_(std::exchange(other.counts_, nullptr)) {}

  // Throws bad_local_weak_ptr when |other|'s object is gone.
  template <detail::sp_convertible<T> Y>
  explicit local_shared_ptr(const local_weak_ptr<Y>& other) {
    if (!other.counts_ || !other.counts_->add_ref_lock())
      throw bad_local_weak_ptr();
    pointer_ = other.pointer_;
    counts_ = other.counts_;
  }

  ~local_shared_ptr() {
    if (counts_)
      counts_->release();
  }

  local_shared_ptr& operator=(const local_shared_ptr& other) noexcept {
    local_shared_ptr(other).swap(*this);
    return *this;
  }
  template <detail::sp_convertible<T> Y>
  local_shared_ptr& operator=(const local_shared_ptr<Y>& other) noexcept {
    local_shared_ptr(other).swap(*this);
    return *this;
  }
  local_shared_ptr& operator=(local_shared_ptr&& other) noexcept {
    local_shared_ptr(std::move(other)).swap(*this);
    return *this;
  }
  template <detail::sp_convertible<T> Y>
  local_shared_ptr& operator=(local_shared_ptr<Y>&& other) noexcept {
    local_shared_ptr(std::move(other)).swap(*this);
    return *this;
  }
  local_shared_ptr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  void reset() noexcept { local_shared_ptr().swap(*this); }
  template <typename Y>
  void reset(Y* pointer) {
    local_shared_ptr(pointer).swap(*this);
  }
  template <typename Y, typename D>
  void reset(Y* pointer, D deleter) {
    local_shared_ptr(pointer, std::move(deleter)).swap(*this);
  }

  void swap(local_shared_ptr& other) noexcept {
    std::swap(pointer_, other.pointer_);
    std::swap(counts_, other.counts_);
  }

  element_type* get() const noexcept { return pointer_; }
  // Instantiated only when used, so local_shared_ptr<void> stays valid.
  std::add_lvalue_reference_t<element_type> operator*() const noexcept { return *pointer_; }
  element_type* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  long use_count() const noexcept { return counts_ ? counts_->use_count() : 0; }
  bool unique() const noexcept { return use_count() == 1; }

  template <typename Y>
  bool owner_before(const local_shared_ptr<Y>& other) const noexcept {
    return std::less<detail::sp_counted_base*>()(counts_, other.counts_);
  }
  template <typename Y>
  bool owner_before(const local_weak_ptr<Y>& other) const noexcept {
    return std::less<detail::sp_counted_base*>()(counts_, other.counts_);
  }

 private:
  template <typename Y>
  friend class local_shared_ptr;
  template <typename Y>
  friend class local_weak_ptr;
  template <typename Y, typename... Args>
  friend local_shared_ptr<Y> make_local_shared(Args&&... args);
  template <typename D, typename Y>
  friend D* get_deleter(const local_shared_ptr<Y>& pointer) noexcept;

  // Adopts one strong reference that the caller already holds.
  struct AdoptTag {};
  local_shared_ptr(AdoptTag, element_type* pointer, detail::sp_counted_base* counts) noexcept
      : pointer_(pointer), counts_(counts) {}

  element_type* pointer_ = nullptr;
  detail::sp_counted_base* counts_ = nullptr;
};

template <typename T>
class local_weak_ptr {
 public:
  using element_type = std::remove_extent_t<T>;

  constexpr local_weak_ptr() noexcept = default;

  template <detail::sp_convertible<T> Y>
  local_weak_ptr(const local_shared_ptr<Y>& other) noexcept
      : pointer_(other.pointer_), counts_(other.counts_) {
    if (counts_)
      counts_->weak_add_ref();
  }
  local_weak_ptr(const local_weak_ptr& other) noexcept
      : pointer_(other.pointer_), counts_(other.counts_) {
    if (counts_)
      counts_->weak_add_ref();
  }
  template <detail::sp_convertible<T> Y>
  local_weak_ptr(const local_weak_ptr<Y>& other) noexcept
      : pointer_(other.pointer_), counts_(other.counts_) {
    if (counts_)
      counts_->weak_add_ref();
  }
  local_weak_ptr(local_weak_ptr&& other) noexcept
      : pointer_(std::exchange(other.pointer_, nullptr)),
        counts_(std::exchange(other.counts_, nullptr)) {}

  ~local_weak_ptr() {
    if (counts_)
      counts_->weak_release();
  }

  local_weak_ptr& operator=(const local_weak_ptr& other) noexcept {
    local_weak_ptr(other).swap(*this);
    return *this;
  }
  local_weak_ptr& operator=(local_weak_ptr&& other) noexcept {
    local_weak_ptr(std::move(other)).swap(*this);
    return *this;
  }
  template <detail::sp_convertible<T> Y>
  local_weak_ptr& operator=(const local_shared_ptr<Y>& other) noexcept {
    local_weak_ptr(other).swap(*this);
    return *this;
  }

  void reset() noexcept { local_weak_ptr().swap(*this); }
  void swap(local_weak_ptr& other) noexcept {
    std::swap(pointer_, other.pointer_);
    std::swap(counts_, other.counts_);
  }

  long use_count() const noexcept { return counts_ ? counts_->use_count() : 0; }
  bool expired() const noexcept { return use_count() == 0; }

  // An empty pointer when the object is gone; the constructor of local_shared_ptr from a weak
  // pointer throws instead.
  local_shared_ptr<T> lock() const noexcept {
    if (!counts_ || !counts_->add_ref_lock())
      return local_shared_ptr<T>();
    return local_shared_ptr<T>(typename local_shared_ptr<T>::AdoptTag(), pointer_, counts_);
  }

  template <typename Y>
  bool owner_before(const local_weak_ptr<Y>& other) const noexcept {
    return std::less<detail::sp_counted_base*>()(counts_, other.counts_);
  }
  template <typename Y>
  bool owner_before(const local_shared_ptr<Y>& other) const noexcept {
    return std::less<detail::sp_counted_base*>()(counts_, other.counts_);
  }

 private:
  template <typename Y>
  friend class local_shared_ptr;
  template <typename Y>
  friend class local_weak_ptr;

  element_type* pointer_ = nullptr;
  detail::sp_counted_base* counts_ = nullptr;
};

// The object and its control block in one allocation.
template <typename T, typename... Args>
local_shared_ptr<T> make_local_shared(Args&&... args) {
  using Block = detail::sp_counted_impl_pd<T*, detail::sp_ms_deleter<T>>;
  std::unique_ptr<Block> block = std::make_unique<Block>(nullptr);
  detail::sp_ms_deleter<T>& deleter = block->deleter();
  T* object = ::new (deleter.address()) T(std::forward<Args>(args)...);
  deleter.set_initialized();
  // The block's own pointer is not needed: disposing goes through the in-place deleter.
  return local_shared_ptr<T>(typename local_shared_ptr<T>::AdoptTag(), object, block.release());
}

template <typename D, typename T>
D* get_deleter(const local_shared_ptr<T>& pointer) noexcept {
  if (!pointer.counts_)
    return nullptr;
  return static_cast<D*>(pointer.counts_->get_deleter(typeid(D)));
}

template <typename T, typename U>
bool operator==(const local_shared_ptr<T>& first, const local_shared_ptr<U>& second) noexcept {
  return first.get() == second.get();
}
template <typename T>
bool operator==(const local_shared_ptr<T>& pointer, std::nullptr_t) noexcept {
  return !pointer;
}

template <typename T, typename U>
local_shared_ptr<T> static_pointer_cast(const local_shared_ptr<U>& pointer) noexcept {
  return local_shared_ptr<T>(pointer, static_cast<T*>(pointer.get()));
}

}  // namespace base

#endif  // BASE_MEMORY_LOCAL_SHARED_PTR_H
