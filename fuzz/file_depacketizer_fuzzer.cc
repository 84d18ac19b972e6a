// A series of file packets, each parsed from a record of the input, into one depacketizer that
// writes a file in a temporary folder, new or replacing an existing one. The file never grows past
// the size its first packet announced; once the depacketizer is gone the target is either the
// complete file, the untouched original or absent, and no temporary file is left beside it.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "common/file_depacketizer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/file_transfer.h"

namespace {

std::filesystem::path g_folder;

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeFolder() {
  std::error_code error;
  std::filesystem::remove_all(g_folder, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "wvn-depacketizer-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  g_folder = pattern;
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  const std::filesystem::path path = g_folder / "file";
  const bool overwrite = reader.takeBool();
  const std::string original = "the user's own file";
  if (overwrite && reader.takeBool()) {
    std::ofstream out(path, std::ios::binary);
    out << original;
  }

  std::unique_ptr<common::FileDepacketizer> depacketizer =
      common::FileDepacketizer::create(path, overwrite);
  FUZZ_CHECK(depacketizer != nullptr);

  // What the packets since the last first packet hold, which the file must begin with (a second
  // first packet starts writing from the beginning again, over what came before).
  std::string expected;
  bool have_first = false;
  bool completed = false;
  uint64_t announced = 0;
  uint64_t largest_announced = 0;
  while (!reader.empty() && !completed) {
    proto::FilePacket packet;
    if (!packet.ParseFromString(reader.takeRecord()))
      continue;
    const bool first = packet.flags() & proto::FilePacket::FIRST_PACKET;
    const bool last = packet.flags() & proto::FilePacket::LAST_PACKET;
    if (first) {
      expected.clear();
      have_first = true;
      announced = packet.file_size();
      largest_announced = std::max(largest_announced, announced);
    }
    const bool written = depacketizer->writeNextPacket(packet);
    if (!written)
      break;
    expected += packet.data();
    if (have_first)
      FUZZ_CHECK(expected.size() <= announced);
    completed = last && (first || !packet.data().empty());
  }
  depacketizer.reset();

  std::error_code error;
  if (completed) {
    const std::string content = contentOf(path);
    FUZZ_CHECK(content.compare(0, expected.size(), expected) == 0);
    FUZZ_CHECK(content.size() <= largest_announced);
  } else if (std::filesystem::exists(path, error)) {
    FUZZ_CHECK(overwrite && contentOf(path) == original);
  }
  // Nothing else is left in the folder.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(g_folder, error)) {
    FUZZ_CHECK(entry.path() == path);
    ++entries;
  }
  FUZZ_CHECK(entries <= 1);
  std::filesystem::remove(path, error);
  return 0;
}
