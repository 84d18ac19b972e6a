#ifndef APPNATIVE_PLATFORM_APPLICATION_DELEGATE_H_
#define APPNATIVE_PLATFORM_APPLICATION_DELEGATE_H_

namespace uibridge::platform {

class Application;

class ApplicationDelegate {
 public:
  // The user clicked the Dock icon of the running application. True lets the application go on
  // with its own handling.
  virtual bool applicationShouldHandleReopen(Application* application,
                                             bool has_visible_windows) = 0;

 protected:
  virtual ~ApplicationDelegate() = default;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_APPLICATION_DELEGATE_H_
