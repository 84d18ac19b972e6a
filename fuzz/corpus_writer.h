#ifndef FUZZ_CORPUS_WRITER_H_
#define FUZZ_CORPUS_WRITER_H_

#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// Writes one seed input as <root>/<target>/<name>, making the target's folder when needed.
inline void writeSeed(const std::filesystem::path& root,
                      const std::string& target,
                      const std::string& name,
                      const std::string& bytes) {
  const std::filesystem::path folder = root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz

#endif  // FUZZ_CORPUS_WRITER_H_
