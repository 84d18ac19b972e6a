/*
 * Holds one clipboard content, in a member or as three files in a folder, and numbers its changes.
 * Each write goes through replace(), which loads the present content, adds one to its count, swaps
 * in the new kind and items and stores the result. Each read loads afresh, so what another process
 * put in the folder shows at the next call. load() and store() take no lock themselves: the
 * methods that call them already hold it.
 */
#include "common/platform/pasteboard.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace common::platform {

namespace {

constexpr char kFolderVariable[] = "WVN_PASTEBOARD_DIR";

// Items are stored one per record, each as its length in decimal, a newline and the bytes, so
// that text with newlines survives.
std::string encodeItems(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // The size counts bytes, and nothing follows an item's bytes: {"a\nb", ""} becomes
    // "3\na\nb0\n".
    out += std::to_string(item.size());
    out += '\n';
    out += item;
  }
  return out;
}

// Reads records until the data ends or one is cut short; the items before a broken record are
// kept.
std::vector<std::string> decodeItems(const std::string& data) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t end = data.find('\n', pos);
    if (end == std::string::npos)
      break;
    const uint64_t length = std::strtoull(data.c_str() + pos, nullptr, 10);
    pos = end + 1;
    // Compared with what is left, not as pos + length, which a huge length could overflow. For
    // "9\nhello" pos is 2 and 5 bytes are left, so the record is refused.
    if (length > data.size() - pos)
      break;
    items.push_back(data.substr(pos, length));
    pos += length;
  }
  return items;
}

// A file that cannot be opened gives an empty string, which load() turns into count 0 or kind
// kEmpty.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAtomically(const std::filesystem::path& path, const std::string& data) {
  const std::filesystem::path temporary = path.string() + ".new";
  {
    // This scope closes the stream, and so flushes it, before the rename below; otherwise a reader
    // could find a partly written file under the final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << data;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
}

}  // namespace

Pasteboard& Pasteboard::general() {
  // Made on the first call and never deleted, so it stays usable while other static objects are
  // destroyed. The variable is read just that once, and an empty value counts as unset.
  static Pasteboard* const pasteboard = [] {
    const char* folder = std::getenv(kFolderVariable);
    return folder && *folder ? new Pasteboard(folder) : new Pasteboard();
  }();
  return *pasteboard;
}

Pasteboard::Content Pasteboard::load() {
  if (folder_.empty())
    return memory_;
  const std::filesystem::path folder(folder_);
  Content content;
  content.count = std::strtoll(readAll(folder / "count").c_str(), nullptr, 10);
  const std::string kind = readAll(folder / "kind");
  // The prefix covers both file kinds that store() writes; the exact comparison then tells them
  // apart.
  if (kind.rfind("files", 0) == 0) {
    content.kind = Kind::kUrls;
    content.current_host_only = kind == "files current-host-only";
  } else if (kind == "text") {
    content.kind = Kind::kStrings;
  }
  if (content.kind != Kind::kEmpty)
    content.items = decodeItems(readAll(folder / "items"));
  return content;
}

void Pasteboard::store(const Content& content) {
  if (folder_.empty()) {
    memory_ = content;
    return;
  }
  const std::filesystem::path folder(folder_);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  writeAtomically(folder / "items", encodeItems(content.items));
  const char* kind = content.kind == Kind::kStrings ? "text"
                     : content.kind == Kind::kUrls
                         ? (content.current_host_only ? "files current-host-only" : "files")
                         : "empty";
  writeAtomically(folder / "kind", kind);
  // The count last: a reader that sees the new count sees the new content.
  writeAtomically(folder / "count", std::to_string(content.count));
}

// One lock spans the load and the store, so two threads using this object cannot start from the
// same count and lose a change.
int64_t Pasteboard::replace(Kind kind, std::vector<std::string> items, bool current_host_only) {
  std::lock_guard lock(lock_);
  Content content = load();
  content.count += 1;
  content.kind = kind;
  content.items = std::move(items);
  content.current_host_only = current_host_only;
  store(content);
  return content.count;
}

int64_t Pasteboard::changeCount() {
  std::lock_guard lock(lock_);
  return load().count;
}

int64_t Pasteboard::clearContents() {
  return replace(Kind::kEmpty, {}, false);
}

int64_t Pasteboard::writeStrings(const std::vector<std::string>& strings) {
  return replace(Kind::kStrings, strings, false);
}

int64_t Pasteboard::writeFileUrls(const std::vector<std::string>& paths, bool current_host_only) {
  return replace(Kind::kUrls, paths, current_host_only);
}

// An offer of no files is of kind kUrls but still answers false here.
bool Pasteboard::canReadUrls() {
  std::lock_guard lock(lock_);
  const Content content = load();
  return content.kind == Kind::kUrls && !content.items.empty();
}

std::vector<std::string> Pasteboard::readUrls() {
  std::lock_guard lock(lock_);
  const Content content = load();
  return content.kind == Kind::kUrls ? content.items : std::vector<std::string>();
}

bool Pasteboard::canReadStrings() {
  std::lock_guard lock(lock_);
  const Content content = load();
  return content.kind == Kind::kStrings && !content.items.empty();
}

std::vector<std::string> Pasteboard::readStrings() {
  std::lock_guard lock(lock_);
  const Content content = load();
  return content.kind == Kind::kStrings ? content.items : std::vector<std::string>();
}

bool Pasteboard::currentHostOnly() {
  std::lock_guard lock(lock_);
  return load().current_host_only;
}

}  // namespace common::platform
