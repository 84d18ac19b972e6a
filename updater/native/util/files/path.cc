/*
 * Turns a path text into an absolute, normalised one and derives the name and the parent from the
 * result. The constructor splits the text at "/", puts the components of the working directory in
 * front when the text is relative, resolves "." and ".." in one pass and joins what is left.
 * join() is plain text work and resolves nothing.
 */
#include "updater/native/util/files/path.h"

#include <vector>

namespace com::quorvex::native::util::files {

namespace {

// Empty pieces are kept: "/a//b" gives "", "a", "", "b", and an empty text gives one empty piece.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(Path::kSeparator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view withoutTrailing(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

Path::Path(std::string text) : text_(std::move(text)) {
  std::vector<std::string_view> components;
  // Declared outside the block, because the components stay views into it until full_path_ is
  // built.
  std::string cwd;
  if (text_.empty() || text_.front() != kSeparator) {
    cwd = platform::PathPlatform::currentDirectory();
    components = split(cwd);
    // The root as working directory splits into two empty components; keep only the root, so
    // that "a" resolves to "/a" and not "//a".
    if (components.size() == 2 && components[0].empty() && components[1].empty()) {
      components.pop_back();
    }
  }
  for (const std::string_view part : split(text_)) {
    components.push_back(part);
  }

  std::vector<std::string_view> kept;
  for (const std::string_view part : components) {
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // The first piece is the empty one before the leading "/" and must stay. In "/a/../../b" the
      // first ".." drops "a", the second drops nothing, and the result is "/b".
      if (kept.size() > 1) {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(part);
  }
  // A working directory that cannot be read resolves against the root.
  if (kept.empty() || !kept.front().empty()) {
    kept.insert(kept.begin(), std::string_view());
  }

  // assign(1, ...) rather than = "/": GCC 12 warns falsely (-Wrestrict) about the literal here.
  if (kept.size() == 1) {
    // Joining a single empty piece would give an empty text, as for "/../..".
    full_path_.assign(1, kSeparator);
  } else {
    for (size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) {
        full_path_.push_back(kSeparator);
      }
      full_path_.append(kept[i]);
    }
  }

  const size_t last = full_path_.rfind(kSeparator);
  name_ = full_path_.substr(last + 1);
  // The name is cut off first, then separators of both kinds: "/a/b\/c" leaves "/a/b\/", which
  // becomes "/a/b".
  parent_path_ =
      std::string(withoutTrailing(std::string_view(full_path_).substr(0, last + 1), "/\\"));
  // For "/x" only "/" was left, and trimming emptied it.
  if (parent_path_.empty()) {
    parent_path_.assign(1, kSeparator);
  }
}

std::string Path::join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) {
      out.push_back(kSeparator);
    }
    first = false;
    // A part "/" becomes empty, so "/" and "b" give "/b". Leading separators stay: "a" and "/b"
    // give "a//b".
    out.append(withoutTrailing(part, "/"));
  }
  return out;
}

}  // namespace com::quorvex::native::util::files
