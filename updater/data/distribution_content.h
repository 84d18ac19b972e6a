#ifndef UPDATER_DATA_DISTRIBUTION_CONTENT_H_
#define UPDATER_DATA_DISTRIBUTION_CONTENT_H_

#include <string>
#include <vector>

#include "updater/data/file.h"

namespace com::quorvex::updater::data {

// Describes every regular file under the folder `dir`, recursively and in walk order, with its
// path relative to `dir` ("/" between folders), its size and its MD5. Links are followed, but a
// link to a folder only when it leads to a folder inside `dir`; other entries (FIFOs, sockets,
// devices, dangling links) are passed over, and so is a sub-folder that cannot be opened. A file
// that cannot be read is listed with its size and an empty hash, so that it never matches a real
// digest. Throws std::runtime_error("File not open!") when `dir` itself cannot be opened.
std::vector<File> readDistributionContent(const std::string& dir);

}  // namespace com::quorvex::updater::data

#endif  // UPDATER_DATA_DISTRIBUTION_CONTENT_H_
