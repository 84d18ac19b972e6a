#ifndef APPNATIVE_APP_MENU_H_
#define APPNATIVE_APP_MENU_H_

#include <string>

namespace uibridge {

// The titles of the application menu, all from the application so that it shows its language.
struct AppMenuTitles {
  std::string app_title;
  std::string hide;
  std::string hide_others;
  std::string show_all;
  std::string quit;
};

// Main thread. Replaces the whole main menu by one application menu: hide (Command-H), hide
// others (Option-Command-H), show all, a separator and quit (Command-Q).
void setupAppMenu(const AppMenuTitles& titles);

}  // namespace uibridge

#endif  // APPNATIVE_APP_MENU_H_
