/*
 * Implements File on two routes: open(), close() and md5() use the stdio stream held in platform_,
 * while the creating, removing and renaming methods work from the path and leave that stream
 * alone. createRecursive() makes the parent folders through Directory and then relies on create().
 * md5() needs a stream opened for reading and moves its position.
 */
#include "updater/native/util/files/file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "updater/native/util/files/directory.h"
#include "updater/util/encoding/hex.h"

namespace com::quorvex::native::util::files {

// The base class is built before the members, so path() is ready when platform_ takes the
// normalised path from it.
File::File(std::string text) : AbstractFile(std::move(text)), platform_(path().fullPath()) {}

bool File::open(const char* mode) {
  return platform_.open(mode);
}

bool File::close() {
  return platform_.close();
}

// Uses a stream of its own, so one that this object already holds stays open.
bool File::create() {
  platform::FilePlatform creator(path().fullPath());
  if (!creator.open("w")) {
    return false;
  }
  return creator.close();
}

bool File::createRecursive() {
  if (!Directory(path().parentPath()).createRecursive()) {
    return false;
  }
  return create();
}

bool File::createIfMissing() {
  // Without O_TRUNC the content stays, and without O_EXCL an existing file counts as success. The
  // umask narrows 0666.
  const int fd = ::open(path().fullPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  return ::close(fd) == 0;
}

bool File::remove() {
  return ::unlink(path().fullPath().c_str()) == 0;
}

bool File::rename(const Path& target) {
  return ::rename(path().fullPath().c_str(), target.fullPath().c_str()) == 0;
}

std::string File::md5() {
  if (!platform_.rewind()) {
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return {};
  }
  std::vector<uint8_t> block(kDigestBlock);
  while (true) {
    const uint32_t count = platform_.read(block);
    if (count == 0) {
      break;
    }
    if (EVP_DigestUpdate(context.get(), block.data(), count) != 1) {
      return {};
    }
  }
  // A count of 0 ends the loop after a read error as well as at the end of the file. Without this
  // check, a partly read file would get a valid-looking digest.
  if (std::ferror(platform_.handle())) {
    return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return {};
  }
  return com::quorvex::updater::util::toLowerHex(
      std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace com::quorvex::native::util::files
