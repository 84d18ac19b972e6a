#ifndef APPNATIVE_WINDOW_CHROME_H_
#define APPNATIVE_WINDOW_CHROME_H_

#include <jni.h>

namespace uibridge {

// Main thread. Transparent, title-less chrome whose content reaches under the title bar; the
// shadow is kept only for the remote viewer's windows.
void setUpWindowChrome(jlong window, bool keep_shadow);
// Main thread. Disables the zoom button; there is no way back.
void disableZoomButton(jlong window);
// Main thread.
void setWindowAppearance(jlong window, bool dark);

}  // namespace uibridge

#endif  // APPNATIVE_WINDOW_CHROME_H_
