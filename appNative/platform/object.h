#ifndef APPNATIVE_PLATFORM_OBJECT_H_
#define APPNATIVE_PLATFORM_OBJECT_H_

namespace uibridge::platform {

// The common base of what the toolkit can hold for its user (a menu item's represented object),
// so that the holder can ask what it got back.
class Object {
 public:
  virtual ~Object() = default;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_OBJECT_H_
