/*
 * Tests the way from records to state files and back: the exact text writeJsonFile puts on the
 * disk, and what readJsonFile gives for good, damaged and missing files. exampleDescription() and
 * kExampleText are the same record as object and as text, so a change to one needs the same change
 * in the other. Further tests look at the folder after a write, for leftover files, folder modes
 * and old content that must survive a failure.
 */
#include "updater/util/files/json_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "updater/data/distribution.h"
#include "updater/data/update_description.h"
#include "updater/native/util/files/file.h"

namespace com::quorvex::updater::util::files {
namespace {

using data::Distribution;
using data::UpdateAction;
using data::UpdateDescription;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

const auto kDescriptionJson = [](const UpdateDescription& d) { return d.toJson(); };
const auto kDistributionJson = [](const Distribution& d) { return d.toJson(); };

// One list is filled and two are empty, so the text covers both forms of an array.
UpdateDescription exampleDescription() {
  return UpdateDescription{
      data::enums::UpdateState::READY_FOR_DOWNLOADING,
      "2.1",
      "stable",
      20,
      21,
      {UpdateAction{data::enums::UpdateAction::CREATE, "Contents/Resources/empty.txt", 0,
                    "d41d8cd98f00b204e9800998ecf8427e"}},
      {},
      {}};
}

constexpr const char* kExampleText = R"({
    "state": "READY_FOR_DOWNLOADING",
    "updateName": "2.1",
    "mode": "stable",
    "updateFrom": 20,
    "updateTo": 21,
    "create": [
        {
            "action": "CREATE",
            "path": "Contents/Resources/empty.txt",
            "size": 0,
            "hash": "d41d8cd98f00b204e9800998ecf8427e"
        }
    ],
    "update": [
    ],
    "remove": [
    ]
})";

TEST(JsonFilesTest, WritesTheExactStateFileText) {
  TempDir dir;
  const std::string path = dir.file("update.json");
  ASSERT_TRUE(writeJsonFile(path, kDescriptionJson, exampleDescription()));
  EXPECT_EQ(readFile(path), kExampleText);
  EXPECT_EQ(readJsonFile(path, &UpdateDescription::fromJson), exampleDescription());
}

TEST(JsonFilesTest, DistributionWithoutPartsIsWrittenWithoutThem) {
  TempDir dir;
  const std::string path = dir.file("update-dist.json");
  // The members come in another order than they are written, with an extra one. The output shows
  // that the order comes from the record and that "unknown" is dropped. In version_name the quote,
  // backslash, control character and tab are escaped again, while "/" and "é" stay as they are.
  writeFile(path, R"({"files":[],"version_code":7,"mode":"beta","required":false,)"
                  R"("version_name":"q\"uote\\back\u0001\ttab/é","unknown":[1,2]})");
  const std::optional<Distribution> read = readJsonFile(path, &Distribution::fromJson);
  ASSERT_TRUE(read);
  ASSERT_TRUE(writeJsonFile(path, kDistributionJson, *read));
  EXPECT_EQ(readFile(path),
            "{\n"
            "    \"required\": false,\n"
            "    \"mode\": \"beta\",\n"
            "    \"version_name\": \"q\\\"uote\\\\back\\u0001\\ttab/é\",\n"
            "    \"version_code\": 7,\n"
            "    \"files\": [\n"
            "    ]\n"
            "}");
}

TEST(JsonFilesTest, ReadsWhatFollowsAZeroByteAsNothing) {
  TempDir dir;
  const std::string path = dir.file("update.json");
  // The length is given because a plain C string would end at the zero byte: 1 zero byte, 1 byte
  // 0xff and the 8 characters of "{garbage" make 10. Parsed along with the rest, they would make
  // the text malformed.
  writeFile(path, std::string(kExampleText) + std::string("\0\xff{garbage", 10));
  EXPECT_EQ(readJsonFile(path, &UpdateDescription::fromJson), exampleDescription());
}

TEST(JsonFilesTest, MissingOrMalformedFilesReadAsAbsent) {
  TempDir dir;
  EXPECT_FALSE(readJsonFile(dir.file("missing.json"), &UpdateDescription::fromJson));
  EXPECT_FALSE(readJsonFile(dir.path(), &UpdateDescription::fromJson)) << "a folder";
  const std::string path = dir.file("bad.json");
  const std::string text(kExampleText);
  // The last case, "{}", is valid JSON, so there it is fromJson that has to refuse, for lack of
  // members; the others already fail in the parser.
  for (const std::string& bad : {std::string(""), text.substr(0, text.size() / 2), text + ",",
                                 std::string("// comment\n") + text, std::string("{}")}) {
    writeFile(path, bad);
    EXPECT_FALSE(readJsonFile(path, &UpdateDescription::fromJson)) << bad;
  }
}

TEST(JsonFilesTest, WriteCreatesMissingFoldersPrivately) {
  TempDir dir;
  const std::string path = dir.file("update/nested/update.json");
  // With a umask of 0 the folder shows exactly the mode the code asked for. The old mask is put
  // back before the assertion, which could leave the test early.
  const mode_t saved = ::umask(0);
  const bool written = writeJsonFile(path, kDescriptionJson, exampleDescription());
  ::umask(saved);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(readFile(path), kExampleText);
}

TEST(JsonFilesTest, ShorterRecordLeavesNoTraceOfTheLongerOne) {
  TempDir dir;
  const std::string path = dir.file("update.json");
  UpdateDescription longer = exampleDescription();
  // All three lists now hold an action, so the first text is the longer one; written into the same
  // file, the second would leave its tail behind.
  longer.update = longer.remove = longer.create;
  ASSERT_TRUE(writeJsonFile(path, kDescriptionJson, longer));
  ASSERT_TRUE(writeJsonFile(path, kDescriptionJson, exampleDescription()));
  EXPECT_EQ(readFile(path), kExampleText);
  // Nothing is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(JsonFilesTest, FailedWriteReportsAndKeepsTheOldFile) {
  TempDir dir;
  // A folder in the target's place: the new text cannot replace it.
  std::filesystem::create_directory(dir.file("update.json"));
  std::string error;
  // The new file is created and written before the rename fails, so this case also covers its
  // removal.
  EXPECT_FALSE(
      writeJsonFile(dir.file("update.json"), kDescriptionJson, exampleDescription(), &error));
  EXPECT_NE(error.find("update.json"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("update.json")));

  // A file where the folder should be.
  writeFile(dir.file("blocker"), "kept");
  // Here the write fails before there is a new file, since "blocker" is not a folder.
  EXPECT_FALSE(writeJsonFile(dir.file("blocker/update.json"), kDescriptionJson,
                             exampleDescription(), &error));
  EXPECT_EQ(readFile(dir.file("blocker")), "kept");

  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  // The two are the folder "update.json" and the file "blocker".
  EXPECT_EQ(entries, 2) << "no temporary file left behind";
}

TEST(JsonFilesTest, FullDiskIsSeenBeforeTheRename) {
  // The writer flushes and syncs the new text before it renames it over the old file; on a full
  // disk that step fails, so the old file stays.
  native::util::files::File full("/dev/full");
  ASSERT_TRUE(full.open("wb"));
  EXPECT_TRUE(full.platform().write(std::string_view("buffered")));  // Still in the stdio buffer.
  // /dev/full can be opened but refuses data with "no space left", so the error appears only when
  // the buffer is flushed. This is why commit() must look at the result of sync().
  EXPECT_FALSE(full.platform().sync());
  full.close();
}

}  // namespace
}  // namespace com::quorvex::updater::util::files
