#ifndef APPNATIVE_WINDOW_HANDLE_H_
#define APPNATIVE_WINDOW_HANDLE_H_

#include <jni.h>

#include "appNative/platform/window.h"

namespace uibridge {

// The application's window whose address is `handle`, or null. The handle is compared with the
// open windows and never used as a pointer, so 0, a closed window or a foreign value is safe.
platform::Window* resolveWindow(jlong handle);

}  // namespace uibridge

#endif  // APPNATIVE_WINDOW_HANDLE_H_
