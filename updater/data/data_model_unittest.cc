/*
 * Checks how distributions and update descriptions are read from JSON and written back: which
 * texts are accepted, which fields they fill and which deviations are refused. Small helpers parse
 * a text and decode the result, and most tests feed them a valid text or a slightly altered one.
 * The last test pins the names and numbers of the enums that the model and the command results
 * depend on.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/data/distribution.h"
#include "updater/data/enums/error_code.h"
#include "updater/data/enums/update_action.h"
#include "updater/data/enums/update_state.h"
#include "updater/data/update_description.h"
#include "updater/util/files/json_files.h"

namespace com::quorvex::updater::data {
namespace {

using util::files::parseJsonText;

// Returns nullopt both for text that does not parse and for JSON that fromJson refuses, so a
// rejection here does not tell which of the two stages caused it.
std::optional<Distribution> distribution(const std::string& text) {
  const std::optional<ParsedJson> json = parseJsonText(text);
  return json ? Distribution::fromJson(*json) : std::nullopt;
}

std::optional<UpdateDescription> description(const std::string& text) {
  const std::optional<ParsedJson> json = parseJsonText(text);
  return json ? UpdateDescription::fromJson(*json) : std::nullopt;
}

constexpr const char* kFile =
    R"({"path": "Contents/MacOS/Trevalin", "size": 12, "name": "Trevalin",
        "hash": "d41d8cd98f00b204e9800998ecf8427e"})";

// Appends the given text right after the files array, so it must be empty or begin with a comma to
// keep the JSON valid.
std::string distributionWith(const std::string& members) {
  return R"({"required": true, "mode": "stable", "version_name": "5.6.0", "version_code": 2490,
             "files": [)" +
         std::string(kFile) + "]" + members + "}";
}

TEST(DataModelTest, ReadsADistribution) {
  const std::optional<Distribution> read = distribution(distributionWith(
      R"(, "parts": [{"path": "plugins/x", "files": [)" + std::string(kFile) + "]}]"));
  ASSERT_TRUE(read);
  // The same file is expected twice, once in the top-level list and once inside the part, because
  // both are built from kFile.
  const File file{"Contents/MacOS/Trevalin", 12, "Trevalin", "d41d8cd98f00b204e9800998ecf8427e"};
  const Distribution expected{true, "stable", "5.6.0",
                              2490, {file},   {PartsData{"plugins/x", {file}}}};
  EXPECT_EQ(*read, expected);
}

TEST(DataModelTest, PartsAreOptionalAndUnknownMembersIgnored) {
  const std::optional<Distribution> read =
      distribution(distributionWith(R"(, "extra": {"nested": [1, null]}, "comment": null)"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->parts.empty());
  // Members that the model does not know are dropped on reading, so writing the value back loses
  // them.
  EXPECT_FALSE(read->toJson().contains("parts"));
  EXPECT_FALSE(read->toJson().contains("extra"));
}

TEST(DataModelTest, StrictTypesAndRequiredMembers) {
  // Each text departs from an acceptable distribution in one way: a missing member, a wrong type,
  // a number form, broken syntax or a wrong root. 1.0 and 1e2 are whole in value but not written
  // as integers. 2147483648 is one above the int32 maximum, and 18446744073709551615 is beyond the
  // int64 range. An absent "parts" is fine, but an explicit null is not.
  const char* rejected[] = {
      R"({"mode": "stable", "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": "true", "mode": "stable", "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": 1, "mode": "stable", "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": true, "mode": null, "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": true, "mode": 7, "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": "1", "files": []})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1.0, "files": []})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1e2, "files": []})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 2147483648, "files": []})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": {}})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [1]})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [], "parts": null})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [{"path": "a", "size": 1, "name": "a"}]})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [{"path": "a", "size": -1.5, "name": "a", "hash": ""}]})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [{"path": "a", "size": 18446744073709551615, "name": "a", "hash": ""}]})",
      R"({"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": [],})",
      R"({"required": true, /* comment */ "mode": "s", "version_name": "5", "version_code": 1, "files": []})",
      R"({required: true, "mode": "s", "version_name": "5", "version_code": 1, "files": []})",
      R"({"required": true, "mode": stable, "version_name": "5", "version_code": 1, "files": []})",
      R"([{"required": true, "mode": "s", "version_name": "5", "version_code": 1, "files": []}])",
      R"(null)",
      R"()",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(distribution(text)) << text;
  }
  // The extremes that must still pass: -2147483648 is the lowest int32 and 9223372036854775807 the
  // highest int64. An empty hash is accepted too, since only its type is checked.
  EXPECT_TRUE(distribution(
      R"({"required": false, "mode": "s", "version_name": "5", "version_code": -2147483648, "files": [{"path": "a", "size": 9223372036854775807, "name": "a", "hash": ""}]})"));
}

TEST(DataModelTest, ReadsAnUpdateDescriptionWithExactEnumNames) {
  // A complete valid description; the refusals further down are made by changing one spot in a
  // copy of it.
  const std::string text =
      R"({"state": "READY_FOR_INSTALL", "updateName": "5.6.0", "mode": "stable",
      "updateFrom": 2489, "updateTo": 2490,
      "create": [{"action": "CREATE", "path": "new.txt", "size": 3, "hash": "h1"}],
      "update": [{"action": "UPDATE", "path": "changed.txt", "size": 4, "hash": "h2"}],
      "remove": [{"action": "REMOVE", "path": "old.txt", "size": 5, "hash": "h3"}]})";
  const std::optional<UpdateDescription> read = description(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, enums::UpdateState::READY_FOR_INSTALL);
  EXPECT_EQ(read->updateTo, 2490);
  ASSERT_EQ(read->remove.size(), 1u);
  EXPECT_EQ(read->remove[0], (UpdateAction{enums::UpdateAction::REMOVE, "old.txt", 5, "h3"}));
  // Compares the optionals themselves, so a failed second read would also show up as a difference.
  EXPECT_EQ(description(read->toJson().dump()), read) << "written and read back unchanged";

  // A prefix of a real name, other letter cases and an empty name must all be refused.
  for (const char* state : {"READY", "ready_for_install", "Ready_For_Install", ""}) {
    std::string changed = text;
    // 17 is the length of READY_FOR_INSTALL, so the surrounding quotes stay and the text remains
    // valid JSON.
    changed.replace(changed.find("READY_FOR_INSTALL"), 17, state);
    EXPECT_FALSE(description(changed)) << state;
  }
  std::string bad_action = text;
  // The search is case-sensitive and includes the quotes, so it passes the earlier "create" key
  // and changes only the action's value.
  bad_action.replace(bad_action.find("\"CREATE\""), 8, "\"create\"");
  EXPECT_FALSE(description(bad_action));
  std::string missing_list = text;
  // "removed" is then just an unknown member, and the refusal comes from the absent "remove" list,
  // which is required, unlike "parts" in a distribution.
  missing_list.replace(missing_list.find("\"remove\""), 8, "\"removed\"");
  EXPECT_FALSE(description(missing_list));
}

TEST(DataModelTest, InvalidUtf8BecomesReplacementCharacter) {
  // The byte 0xFF cannot occur in UTF-8, yet the text is still read. The literal is split after
  // \xff because a hex escape takes in every hex digit that follows, and the "a" and "b" of "able"
  // would count as such.
  const std::optional<Distribution> read = distribution(
      "{\"required\": true, \"mode\": \"st\xff"
      "able\", \"version_name\": \"5\", "
      "\"version_code\": 1, \"files\": []}");
  ASSERT_TRUE(read);
  // EF BF BD is the UTF-8 form of U+FFFD, one replacement for the one bad byte.
  EXPECT_EQ(read->mode,
            "st\xEF\xBF\xBD"
            "able");
}

TEST(DataModelTest, EnumsInDeclarationOrder) {
  // Pins the number as well as the names, so an enumerator added or moved ahead of this one is
  // noticed.
  EXPECT_EQ(static_cast<int>(enums::UpdateState::ROLLBACKED), 9);
  EXPECT_EQ(enums::toString(enums::UpdateState::READY_PARTS_FOR_DOWNLOADING),
            "READY_PARTS_FOR_DOWNLOADING");
  EXPECT_EQ(enums::parseUpdateState("VERIFYING"), enums::UpdateState::VERIFYING);
  EXPECT_EQ(static_cast<int>(enums::UpdateAction::REMOVE), 2);
  struct Case {
    enums::ErrorCode error;
    int code;
  };
  // These values reach the caller through ProgramResult, whose exit status is the low byte: -105
  // ends the process with 151. Changing a number here changes what a calling program sees.
  const Case codes[] = {
      {enums::ErrorCode::ERROR_DISTRIBUTION_INFO, -100},
      {enums::ErrorCode::ERROR_UNSUPPORTED_OS, -101},
      {enums::ErrorCode::ERROR_GET_UPDATE_INFO, -102},
      {enums::ErrorCode::ERROR_NO_UPDATE_CHECK, -103},
      {enums::ErrorCode::ERROR_PREPARE_UPDATE, -104},
      {enums::ErrorCode::ERROR_INSTALL_FAILED, -105},
      {enums::ErrorCode::ERROR_ROLLBACK_FAILED, -106},
      {enums::ErrorCode::ERROR_BACKUP_FAILED, -107},
      {enums::ErrorCode::ERROR_DOWNLOAD_FILE, -108},
  };
  for (const Case& c : codes) {
    EXPECT_EQ(enums::code(c.error), c.code) << enums::toString(c.error);
  }
}

}  // namespace
}  // namespace com::quorvex::updater::data
