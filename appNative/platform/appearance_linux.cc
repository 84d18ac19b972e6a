/*
 * Defines the accepted appearance names and creates an appearance for either of them, on the main
 * thread.
 */
#include "appNative/platform/appearance.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

const char kAppearanceNameAqua[] = "NSAppearanceNameAqua";
const char kAppearanceNameDarkAqua[] = "NSAppearanceNameDarkAqua";

std::shared_ptr<const Appearance> Appearance::named(const std::string& name) {
  assertMainThread("Appearance::named");
  if (name != kAppearanceNameAqua && name != kAppearanceNameDarkAqua)
    return nullptr;
  // std::make_shared could not reach the private constructor. Each call makes a new object, so
  // compare names, not pointers.
  return std::shared_ptr<const Appearance>(new Appearance(name));
}

}  // namespace uibridge::platform
