#ifndef COMMON_PLATFORM_PASTEBOARD_H
#define COMMON_PLATFORM_PASTEBOARD_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace common::platform {

// The system's general pasteboard as the clipboard code sees it: a change count, text items and
// file items. Every write increments the count and returns the count it set, which a later read
// may already have passed if another process wrote meanwhile. Thread-safe. In memory, unless the
// environment variable WVN_PASTEBOARD_DIR names a folder: then the pasteboard lives there (files
// "count", "kind" and "items"), so that another process can put text or files on it and read
// them back.
class Pasteboard {
 public:
  // The process's general pasteboard.
  static Pasteboard& general();

  Pasteboard() = default;
  explicit Pasteboard(std::string folder) : folder_(std::move(folder)) {}

  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  int64_t changeCount();
  // Empties the pasteboard; counts as a change.
  int64_t clearContents();
  // Replaces the content with |strings|.
  int64_t writeStrings(const std::vector<std::string>& strings);
  // Replaces the content with the files at |paths| (absolute file-system paths).
  // |current_host_only| keeps them off other devices; recorded, nothing else here.
  int64_t writeFileUrls(const std::vector<std::string>& paths, bool current_host_only);

  bool canReadUrls();
  std::vector<std::string> readUrls();
  bool canReadStrings();
  std::vector<std::string> readStrings();
  bool currentHostOnly();

 private:
  enum class Kind { kEmpty, kStrings, kUrls };
  struct Content {
    int64_t count = 0;
    Kind kind = Kind::kEmpty;
    bool current_host_only = false;
    std::vector<std::string> items;
  };

  Content load();
  void store(const Content& content);
  int64_t replace(Kind kind, std::vector<std::string> items, bool current_host_only);

  std::mutex lock_;
  const std::string folder_;
  Content memory_;  // Guarded by |lock_|; unused with a folder.
};

}  // namespace common::platform

#endif  // COMMON_PLATFORM_PASTEBOARD_H
