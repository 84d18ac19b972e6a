#ifndef UPDATER_UTIL_FILES_FILE_REPLACEMENT_H_
#define UPDATER_UTIL_FILES_FILE_REPLACEMENT_H_

#include <string>

namespace com::quorvex::updater::util::files {

// Copies the file `from` over `to` without ever writing into the file at `to`: the bytes go to a
// new file beside it, which then takes its place by rename. A program running from `to` keeps
// its old file, and a reader sees the old content or the new, never a part.
//
// The new file gets the permission bits of `modeSource` when that is given and can be read, else
// those of the file it replaces, else 0666 less the umask. A symbolic link at `to` stays a link:
// the file it leads to is the one replaced. Missing folders above the target are created (mode
// 0700). Reads and writes go through one 65536-byte buffer; every write is checked.
//
// False on any failure; the temporary file is then removed and `to` is as it was.
bool replaceFileWithCopy(const std::string& from,
                         const std::string& to,
                         const std::string& modeSource);

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_FILE_REPLACEMENT_H_
