/*
 * Writes one update step to JSON, with the action as its name rather than its number, and reads it
 * back strictly.
 */
#include "updater/data/update_action.h"

namespace com::quorvex::updater::data {

Json UpdateAction::toJson() const {
  Json json = Json::object();
  json["action"] = std::string(enums::toString(action));
  json["path"] = path;
  json["size"] = size;
  json["hash"] = hash;
  return json;
}

UpdateAction UpdateAction::decode(const ParsedJson& json) {
  const std::optional<enums::UpdateAction> action =
      enums::parseUpdateAction(readString(json, "action"));
  // Names are compared with case, so "create" ends here.
  if (!action) {
    throw JsonShapeError("Unknown update action");
  }
  return UpdateAction{*action, readString(json, "path"), readInt64(json, "size"),
                      readString(json, "hash")};
}

std::optional<UpdateAction> UpdateAction::fromJson(const ParsedJson& json) {
  try {
    return decode(json);
  } catch (const std::exception&) {
    // Any std::exception ends up here, JsonShapeError among them, and its message is dropped.
    return std::nullopt;
  }
}

}  // namespace com::quorvex::updater::data
