#ifndef COMMON_REMOTE_FILE_H
#define COMMON_REMOTE_FILE_H

#include <cstdint>
#include <string>

namespace common {

// One file or folder that the host offered on its clipboard, as a local placeholder.
struct RemoteFile {
  std::string path;   // The placeholder's absolute path.
  std::string name;   // The host's name, unchanged.
  int32_t index = 0;  // Its place in the host's list.
  uint64_t size = 0;
  bool directory = false;
  bool nested = false;  // Below another listed folder.
};

}  // namespace common

#endif  // COMMON_REMOTE_FILE_H
