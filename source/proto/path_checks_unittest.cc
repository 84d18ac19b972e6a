/*
 * Table tests for the two name checks: one accepts a single path component as it stands, the other
 * turns backslashes into slashes and then requires every component to be valid. Rows with a NUL
 * use the `s` literal suffix, because a plain literal would end at the NUL and "a\0b" would be
 * tested as the valid name "a".
 */
#include "proto/path_checks.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace proto {
namespace {

using namespace std::string_literals;

// Only the whole names "." and ".." are refused, so ".hidden" and "..." pass.
TEST(PathChecksTest, FileListItemNameIsOneComponent) {
  struct Case {
    std::string name;
    bool valid;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a.txt", true},
      {".hidden", true},
      {"...", true},
      {"two words", true},
      {"back\\slash", true},  // A valid character of a POSIX file name.
      {"Документы", true},
      {"", false},
      {".", false},
      {"..", false},
      {"/", false},
      {"a/b", false},
      {"/etc", false},
      {"a/", false},
      {"a\0b"s, false},
      {"\0"s, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, isValidFileListItemName(c.name));
  }
}

// A backslash counts as a separator here, so "docs\\" ends in an empty component and fails just as
// "docs/" does. "..a/b.." passes because neither component is exactly "..".
TEST(PathChecksTest, DescriptorNameBecomesASafeRelativePath) {
  struct Case {
    std::string file_name;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt"},
      {"docs/2020/a.txt", "docs/2020/a.txt"},
      {"docs\\2020\\a.txt", "docs/2020/a.txt"},
      {"Photos\\2020/x.jpg", "Photos/2020/x.jpg"},
      {"..a/b..", "..a/b.."},
      {"x/.config", "x/.config"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"\\", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\Windows\\win.ini", std::nullopt},
      {"..", std::nullopt},
      {"..\\x.txt", std::nullopt},
      {"../x.txt", std::nullopt},
      {"docs/../../x.txt", std::nullopt},
      {"docs\\..", std::nullopt},
      {".", std::nullopt},
      {"./a", std::nullopt},
      {"docs/./a", std::nullopt},
      {"docs//a", std::nullopt},
      {"docs/", std::nullopt},
      {"docs\\", std::nullopt},
      {"docs/a\0.txt"s, std::nullopt},
      {"\0"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    // Compares optionals, so a refused name cannot be confused with an empty path.
    EXPECT_EQ(c.path, descriptorRelativePath(c.file_name));
  }
}

}  // namespace
}  // namespace proto
