#include "updater/data/distribution_content.h"

#include <sys/stat.h>

#include <optional>

#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/file.h"
#include "updater/native/util/files/path.h"
#include "updater/util/files/contained_path.h"

namespace com::quorvex::updater::data {

namespace files = com::quorvex::native::util::files;

std::vector<File> readDistributionContent(const std::string& dir) {
  const files::Path root(dir);
  files::Directory folder(root.fullPath());
  if (!folder.opened()) {
    folder.open();
  }
  std::string prefix = root.fullPath();
  while (!prefix.empty() && prefix.back() == '/') {
    prefix.pop_back();
  }
  prefix.push_back('/');

  // A link to a folder is followed only while it stays inside: one that leads elsewhere (to "/",
  // say) would put what is not the folder's into its description.
  const std::optional<std::string> resolved_root = util::files::resolveLinks(root.fullPath());
  const auto staysInside = [&](const files::Path& subfolder) {
    struct stat st {};
    if (::lstat(subfolder.fullPath().c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      return true;  // A real folder in a folder that is inside.
    }
    const std::optional<std::string> target = util::files::resolveLinks(subfolder.fullPath());
    return resolved_root && target && util::files::isWithin(*target, *resolved_root);
  };

  std::vector<File> list;
  folder.walkRecursive(
      true,
      [&](const files::Path& entry) {
        // Regular files only (links to them followed): opening a FIFO or a device would block or
        // touch hardware, and a dangling link has nothing to describe.
        struct stat st {};
        if (::stat(entry.fullPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          return;
        }
        files::File file(entry.fullPath());
        if (!file.opened()) {
          file.open("rb");
        }
        std::string relative = entry.fullPath();
        if (relative.compare(0, prefix.size(), prefix) == 0) {
          relative.erase(0, prefix.size());
        }
        list.push_back(File{relative, files::platform::PathPlatform::size(entry.fullPath()),
                            entry.name(), file.md5()});
        file.close();
      },
      staysInside);
  folder.close();
  return list;
}

}  // namespace com::quorvex::updater::data
