/*
 * Turns JSON values into the state files' text and back, and connects both with the disk. Reading
 * runs from readJsonValue, which gathers the bytes in blocks, to parseJsonText; for writing,
 * formatJson builds the text recursively and writeTextFileAtomically hands it to a StagedFile.
 */
#include "updater/util/files/json_files.h"

#include <vector>

#include "updater/native/util/files/file.h"
#include "updater/util/encoding/utf8.h"
#include "updater/util/files/staged_file.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;

namespace {

constexpr std::string_view kIndent = "    ";

void appendIndent(std::string& out, int level) {
  for (int i = 0; i < level; ++i) {
    out.append(kIndent);
  }
}

void appendScalar(std::string& out, const Json& value) {
  // Texts as they are but for the escapes JSON requires; the input is valid UTF-8 already.
  out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// `level` is the depth of the line the value starts on: members go one level deeper and the
// closing bracket returns to it. The opening bracket is not indented, since it may follow a key.
void appendValue(std::string& out, const Json& value, int level) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out.append(first ? "\n" : ",\n");
      first = false;
      appendIndent(out, level + 1);
      appendScalar(out, Json(key));
      out.append(": ");
      appendValue(out, member, level + 1);
    }
    out.push_back('\n');
    appendIndent(out, level);
    out.push_back('}');
    return;
  }
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Json& element : value) {
      out.append(first ? "\n" : ",\n");
      first = false;
      appendIndent(out, level + 1);
      appendValue(out, element, level + 1);
    }
    out.push_back('\n');
    appendIndent(out, level);
    out.push_back(']');
    return;
  }
  appendScalar(out, value);
}

}  // namespace

std::optional<ParsedJson> parseJsonText(std::string_view bytes) {
  const std::string text = decodeUtf8Text(bytes);
  ParsedJson value =
      ParsedJson::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  // With exceptions off, a syntax error comes back as a discarded value.
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

std::string formatJson(const Json& value) {
  std::string out;
  appendValue(out, value, 0);
  return out;
}

std::optional<ParsedJson> readJsonValue(const std::string& path) {
  native::File file(path);
  if (!file.open("rt")) {
    return std::nullopt;
  }
  std::string bytes;
  std::vector<uint8_t> block(1024);
  while (true) {
    const uint32_t count = file.platform().read(block);
    if (count == 0) {
      break;
    }
    // Tested before the append, so a file of exactly the limit is still read.
    if (bytes.size() + count > kMaxJsonFileSize) {
      return std::nullopt;
    }
    bytes.append(reinterpret_cast<const char*>(block.data()), count);
  }
  // A count of 0 also follows a read error; without this test, made before close() ends the
  // stream, a partly read file would be parsed as whole.
  const bool read_failed = std::ferror(file.platform().handle()) != 0;
  file.close();
  if (read_failed) {
    return std::nullopt;
  }
  return parseJsonText(bytes);
}

bool writeTextFileAtomically(const std::string& path, std::string_view text, std::string* error) {
  StagedFile staged(path);
  // The first failed step ends the chain, and the destructor of `staged` removes the new file.
  return staged.create(error) && staged.write(text, error) && staged.commit(error);
}

}  // namespace com::quorvex::updater::util::files
