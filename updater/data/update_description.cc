/*
 * Saves the pending update as one JSON object and restores it. decode reads the state first and
 * then the other members, with UpdateAction::decode handling each list entry, so a mismatch at any
 * depth leaves as an exception. fromJson turns that into an empty result, so a description is
 * restored whole or not at all.
 */
#include "updater/data/update_description.h"

namespace com::quorvex::updater::data {

namespace {

Json listToJson(const std::vector<UpdateAction>& actions) {
  Json list = Json::array();
  for (const UpdateAction& action : actions) {
    list.push_back(action.toJson());
  }
  return list;
}

}  // namespace

Json UpdateDescription::toJson() const {
  Json json = Json::object();
  json["state"] = std::string(enums::toString(state));
  json["updateName"] = updateName;
  json["mode"] = mode;
  json["updateFrom"] = updateFrom;
  json["updateTo"] = updateTo;
  json["create"] = listToJson(create);
  json["update"] = listToJson(update);
  json["remove"] = listToJson(remove);
  return json;
}

UpdateDescription UpdateDescription::decode(const ParsedJson& json) {
  const std::optional<enums::UpdateState> state =
      enums::parseUpdateState(readString(json, "state"));
  if (!state) {
    throw JsonShapeError("Unknown update state");
  }
  // Filled by position: swapping updateFrom with updateTo, or two of the action lists, would still
  // compile. A version code outside int32_t fails the whole description.
  return UpdateDescription{*state,
                           readString(json, "updateName"),
                           readString(json, "mode"),
                           readInt32(json, "updateFrom"),
                           readInt32(json, "updateTo"),
                           readList<UpdateAction>(json, "create", &UpdateAction::decode),
                           readList<UpdateAction>(json, "update", &UpdateAction::decode),
                           readList<UpdateAction>(json, "remove", &UpdateAction::decode)};
}

std::optional<UpdateDescription> UpdateDescription::fromJson(const ParsedJson& json) {
  try {
    return decode(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace com::quorvex::updater::data
