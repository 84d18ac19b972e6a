#ifndef UPDATER_UTIL_FILES_JSON_FILES_H_
#define UPDATER_UTIL_FILES_JSON_FILES_H_

#include <optional>
#include <string>
#include <string_view>

#include "updater/data/json_fields.h"

namespace com::quorvex::updater::util::files {

using Json = data::Json;
using ParsedJson = data::ParsedJson;

// Files larger than this are not state files; they read as absent.
inline constexpr size_t kMaxJsonFileSize = 64u << 20;

// Parses bytes the way the state files are read: up to the first zero byte, ill-formed UTF-8
// replaced by U+FFFD, then strict JSON (no comments, no trailing commas). None when it is not
// JSON.
std::optional<ParsedJson> parseJsonText(std::string_view bytes);

// The state files' text form: four spaces per level, "key": value members in order, an empty
// array as "[", newline, indentation, "]"; no newline at the end.
std::string formatJson(const Json& value);

// Reads the file at `path` and decodes it; none when the file is missing, unreadable, not JSON
// or does not fit the record. Never throws.
std::optional<ParsedJson> readJsonValue(const std::string& path);

template <typename Deserializer>
auto readJsonFile(const std::string& path, Deserializer deserializer)
    -> decltype(deserializer(std::declval<const ParsedJson&>())) {
  const std::optional<ParsedJson> json = readJsonValue(path);
  if (!json) {
    return std::nullopt;
  }
  return deserializer(*json);
}

// Replaces the file at `path` with `text` atomically: the text goes to a new file beside it,
// which is flushed to the disk and then renamed over the old one, so that a reader sees the old
// content or the new, never a part. Missing folders above the file are created (mode 0700).
// False, with the reason in `error` when given, when any step failed; the old file then stays.
bool writeTextFileAtomically(const std::string& path,
                             std::string_view text,
                             std::string* error = nullptr);

// Encodes `value` with `serializer` in the state files' form and writes it atomically.
template <typename Serializer, typename Value>
bool writeJsonFile(const std::string& path,
                   Serializer serializer,
                   const Value& value,
                   std::string* error = nullptr) {
  return writeTextFileAtomically(path, formatJson(serializer(value)), error);
}

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_JSON_FILES_H_
