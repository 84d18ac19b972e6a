/*
 * Converts between update actions and their upper-case names; parsing compares against toString,
 * so both directions share one spelling.
 */
#include "updater/data/enums/update_action.h"

namespace com::quorvex::updater::data::enums {

std::string_view toString(UpdateAction action) {
  switch (action) {
    case UpdateAction::CREATE:
      return "CREATE";
    case UpdateAction::UPDATE:
      return "UPDATE";
    case UpdateAction::REMOVE:
      return "REMOVE";
  }
  // Reached only by a value outside the three enumerators.
  return "CREATE";
}

std::optional<UpdateAction> parseUpdateAction(std::string_view name) {
  // A new enumerator must be added here too, or its name will not parse.
  for (const UpdateAction value :
       {UpdateAction::CREATE, UpdateAction::UPDATE, UpdateAction::REMOVE}) {
    if (toString(value) == name) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace com::quorvex::updater::data::enums
