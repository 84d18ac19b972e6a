/*
 * Builds the application menu bottom-up and installs it as the main menu. The entries go into a
 * submenu, the submenu onto a single item, and that item into the main menu. The title is then set
 * through the installed menu, followed by an update.
 */
#include "appNative/app_menu.h"

#include <memory>

#include "appNative/platform/application.h"

namespace uibridge {

void setupAppMenu(const AppMenuTitles& titles) {
  auto main_menu = std::make_shared<platform::Menu>();
  auto app_item = std::make_shared<platform::MenuItem>();
  auto app_menu = std::make_shared<platform::Menu>();

  auto hide = std::make_shared<platform::MenuItem>(titles.hide, "hide:", "h");
  auto hide_others =
      std::make_shared<platform::MenuItem>(titles.hide_others, "hideOtherApplications:", "h");
  // Both hide entries use the key "h", so this mask is what tells Option-Command-H from Command-H.
  hide_others->setKeyEquivalentModifierMask(platform::kEventModifierFlagOption |
                                            platform::kEventModifierFlagCommand);
  auto show_all =
      std::make_shared<platform::MenuItem>(titles.show_all, "unhideAllApplications:", "");
  auto quit = std::make_shared<platform::MenuItem>(titles.quit, "terminate:", "q");
  app_menu->addItem(hide);
  app_menu->addItem(hide_others);
  app_menu->addItem(show_all);
  app_menu->addItem(platform::MenuItem::separatorItem());
  app_menu->addItem(quit);

  app_item->setSubmenu(app_menu);
  main_menu->addItem(app_item);

  platform::Application& app = platform::Application::shared();
  app.setMainMenu(main_menu);
  // Both lookups may give null, in which case the title is left unset.
  if (auto installed = app.mainMenu()) {
    if (auto first = installed->itemAtIndex(0))
      first->setTitle(titles.app_title);
  }
  if (auto installed = app.mainMenu())
    installed->update();
}

}  // namespace uibridge
