/*
 * Gives tests a scratch folder of their own and small helpers for the files in it. The constructor
 * lets mkdtemp choose a unique name and create the folder in one step; the destructor restores
 * owner permissions down the tree and then removes it, passing over file system errors. The free
 * functions report their failures by throwing instead.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise the folder would be made directly
  // under "/".
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/wvn_test_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; pattern stays
  // intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests take permissions away to provoke failures; give them back so everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_directory follows links, so without the second test a link would change the permissions
    // of a folder outside the tree. The iterator enters a folder only at the next increment, after
    // its permissions are back.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::file(const std::string& relative) const {
  return path_ + "/" + relative;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing writes out what is still buffered, so a full disk may show only now; the check has to
  // come after it.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting lets a test compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

size_t entriesIn(const std::string& folder) {
  size_t count = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Folders count too: "a/b.txt" adds 2.
    ++count;
  }
  return count;
}

}  // namespace test_support
