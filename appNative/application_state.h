#ifndef APPNATIVE_APPLICATION_STATE_H_
#define APPNATIVE_APPLICATION_STATE_H_

#include <optional>
#include <string>

namespace uibridge {

// All on the main thread.
// Brings the application to the front, when the application object exists.
void activateFocus();
void setMenuBarVisible(bool visible);
void showDockBadge(int count);
// The height of the main screen's visible frame in points, 0 without a main screen.
double mainScreenVisibleHeight();

// The Dock badge's text for `count`: its decimal digits in full, none for 0 or less.
std::optional<std::string> dockBadgeLabel(int count);

}  // namespace uibridge

#endif  // APPNATIVE_APPLICATION_STATE_H_
