/*
 * Drives the check-update command as a separate process against a TLS update server and judges it
 * by exit code, output, log file, requests and what is left on disk. The fixture installs version
 * 10 with its dist.json; a test then publishes a server version, sometimes plants an earlier
 * update description or a server fault, and runs the program. Several tests compare the whole
 * output in order, so a message added or moved in the command must be changed here too.
 * Table-driven tests share one fixture across cases, so leftovers must be cleared or allowed for.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/update_server.h"
#include "updater/commands/command_test_support.h"
#include "updater/util/files/state_files.h"

namespace com::quorvex::updater::commands {
namespace {

namespace fs = std::filesystem;
using data::Distribution;
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::UpdateState;
using test_support::readFile;
using test_support::TempDir;
using test_support::UpdateServer;
using test_support::writeFile;
using testing::base64;
using testing::Contents;
using testing::InstalledBundle;
using testing::Lines;
using testing::splitLines;

// Compared for equality with the whole header, so the space at the end counts.
constexpr const char* kUserAgent = "Trevalin V (MacOS x64) 5.5.6.2489 ";
// Printed in this order by a run that finds a readable dist.json. A removed batch file adds its
// line after the first entry, which is why one test splits its expected list there.
const Lines kStart = {
    "BEGIN | Updater start work",
    "STATE | CHECK | Checking update...",
    "STATE | CHECK | Reading app dist info...",
    "STATE | CHECK | Reading update dist info...",
};

Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An installed version 1.0 (code 10) of the "stable" line, and a TLS update server made at test
// time, used with --sslCertCheck false.
class CheckUpdateTest : public ::testing::Test {
 protected:
  CheckUpdateTest()
      : bundle_(dir_.path(), dir_.file("launch.txt")),
        server_({certificates_.serverCert(), certificates_.serverKey()}) {}

  void SetUp() override {
    // The executable's content is read from the bundle, so its record in dist.json matches the
    // file that is there; the loop below therefore writes only the other files.
    installed_ = {{"Contents/MacOS/Trevalin", readFile(bundle_.file("Contents/MacOS/Trevalin"))},
                  {"a.txt", "alpha"},
                  {"b.txt", "beta"},
                  {"lib/old.dylib", "old library"}};
    for (const auto& [path, content] : installed_) {
      if (path != "Contents/MacOS/Trevalin") {
        bundle_.write(path, content);
      }
    }
    // dist.json does not list itself. The command meets it only through its listing of the bundle,
    // so newerFiles(), which brings different content for it, leads to an UPDATE.
    bundle_.writeDistribution(testing::distribution("stable", "1.0", 10, installed_));
    writeFile(dir_.file("outside.txt"), "not the updater's");
  }

  std::vector<std::string> args(const std::vector<std::string>& extra = {},
                                const std::string& sslCertCheck = "false") const {
    // The folders and the log path are passed in base64. Keep the order: one test replaces element
    // 4, the value of --updateDir, and extra options go at the end.
    std::vector<std::string> all = {"check-update",    "--appDir",          base64(bundle_.path()),
                                    "--updateDir",     base64(updateDir()), "--logDir",
                                    base64(logPath()), "--updateUrl",       server_.url("/upd"),
                                    "--sslCertCheck",  sslCertCheck};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Version 2.0 (code 20): b.txt changes, a file with a space and "#" comes, lib/old.dylib goes.
  Contents newerFiles() const {
    // Tests pick records by position: 0 is the executable, 1 dist.json, 2 a.txt, 3 b.txt and 4 the
    // new document. Inserting an entry shifts what they alter or expect. Against the installed
    // files, 0 and 2 are unchanged.
    return {{"Contents/MacOS/Trevalin", installed_[0].second},
            {"Contents/Resources/dist.json", "{\"version\": 20}"},
            {"a.txt", "alpha"},
            {"b.txt", "beta 2"},
            {"docs/c d#e.txt", "new document"}};
  }

  std::string updateDir() const { return dir_.file("update"); }
  std::string logPath() const { return dir_.file("logs/updater.log"); }
  std::string updateInfo() const { return util::files::updateInfoPath(updateDir()); }

  std::optional<UpdateDescription> state() const {
    return util::files::readUpdateDescription(updateInfo());
  }

  // Plants what an earlier run could have left. The command looks only at the state, updateTo and
  // mode of such a description, so the lists stay empty and the version name is fixed.
  void writeEarlier(UpdateState state, int32_t updateTo, const std::string& mode = "stable") {
    fs::create_directories(updateDir());
    writeFile(updateInfo(),
              testing::toText(UpdateDescription{state, "2.0", mode, 10, updateTo, {}, {}, {}}));
  }

  void expectNothingOutsideChanged(const testing::Snapshot& before) const {
    EXPECT_EQ(bundle_.snapshot(), before);
    EXPECT_EQ(readFile(dir_.file("outside.txt")), "not the updater's");
  }

  // Declaration order is construction order: bundle_ needs the folder of dir_, and server_ the
  // certificate and key of certificates_. Destruction runs backwards, so server_ goes before its
  // certificates and dir_ goes last.
  TempDir dir_;
  InstalledBundle bundle_;
  test_support::TestCertificates certificates_;
  UpdateServer server_;
  Contents installed_;
};

TEST_F(CheckUpdateTest, NewerVersionIsRecordedForDownloading) {
  const Distribution newer = testing::distribution("stable", "2.0", 20, newerFiles());
  testing::publish(server_, "/upd", newer, newerFiles());
  // Removed before the installed files are listed, so it must show up in the output but not among
  // the REMOVE entries.
  bundle_.write("run.bat", "@echo off");

  const test_support::RunResult run = testing::runUpdater(args());

  const Lines expected = concat(kStart, {
                                            "STATE | ATTEMPT | NUMBER | 1 | OF | 3",
                                            "STATE | CHECK | Reading update info...",
                                            "STATE | PREPARE | Prepare update info...",
                                            "STATE | PREPARE | Diff updates...",
                                            "STATE | PREPARE | Write update info...",
                                            "STATE | UPDATE_NEED_DOWNLOADING",
                                            "END | OK | Update checked",
                                        });
  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(splitLines(run.out), concat({expected[0], "STATE | CHECK | Remove bat file..."},
                                        Lines(expected.begin() + 1, expected.end())));
  EXPECT_FALSE(fs::exists(bundle_.file("run.bat")));
  // The log file holds the same lines as standard output, after one that only the logger gets when
  // the file is created.
  EXPECT_EQ(testing::logMessages(logPath()),
            concat({"Init logger...", expected[0], "STATE | CHECK | Remove bat file..."},
                   Lines(expected.begin() + 1, expected.end())));

  // The installed list is dist.json's entries, then the bundle's files: a file dropped by the
  // new version is met in both and listed twice.
  const auto action = [](data::enums::UpdateAction kind, const data::File& file) {
    return UpdateAction{kind, file.path, file.size, file.hash};
  };
  const data::File old = testing::fileRecord("lib/old.dylib", "old library");
  // Entries follow the order of the server's list: the document at index 4 is new, dist.json at 1
  // and b.txt at 3 differ, and the executable and a.txt are equal and appear nowhere. The codes 10
  // and 20 come from the two versions.
  const UpdateDescription want{UpdateState::READY_FOR_DOWNLOADING,
                               "2.0",
                               "stable",
                               10,
                               20,
                               {action(data::enums::UpdateAction::CREATE, newer.files[4])},
                               {action(data::enums::UpdateAction::UPDATE, newer.files[1]),
                                action(data::enums::UpdateAction::UPDATE, newer.files[3])},
                               {action(data::enums::UpdateAction::REMOVE, old),
                                action(data::enums::UpdateAction::REMOVE, old)}};
  EXPECT_EQ(readFile(updateInfo()), testing::toText(want));
  EXPECT_EQ(readFile(util::files::updateDistributionPath(updateDir())), testing::toText(newer));

  const std::vector<test_support::HttpTestServer::Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The path is built from the system and the installed mode; ?try=1 is there because the default
  // limit is 3.
  EXPECT_EQ(requests[0].method + " " + requests[0].target,
            "GET /upd/macos/stable/last/version?try=1");
  EXPECT_EQ(requests[0].header("User-Agent"), kUserAgent);
}

TEST_F(CheckUpdateTest, OutcomesByServerVersionAndPendingDescription) {
  struct Earlier {
    UpdateState state;
    int32_t updateTo;
  };
  // One run of the command: the first fields set up the server, the option and the earlier
  // description, the rest say what must be printed and left on disk. An empty stateAfter means no
  // readable update.json.
  struct Case {
    std::string name;
    int32_t serverCode;
    std::string serverMode;
    bool required;
    bool partsCheck;
    std::optional<Earlier> earlier;
    Lines tail;  // After "STATE | CHECK | Reading update info...".
    std::optional<UpdateState> stateAfter;
    bool folderKept;
    bool descriptionKept = false;  // update.json exactly as it was.
  };
  const Lines write = {"STATE | PREPARE | Prepare update info...",
                       "STATE | PREPARE | Diff updates...",
                       "STATE | PREPARE | Write update info..."};
  const Lines missing = {"STATE | UPDATE_MISSING", "END | OK | Update checked"};
  // Server 10 against installed 10, or mode "beta", ends before the update folder is created. A
  // rollback of 20 is kept and reported again, while one of 15 is older than the server's 20, so
  // its folder goes though ROLLBACKED is still printed. READY_FOR_INSTALL keeps its description
  // byte for byte; DOWNLOADING is compared afresh and becomes READY_FOR_DOWNLOADING. With
  // --parts-check, 10 against 10 goes on with the parts.
  const Case cases[] = {
      {"same version", 10, "stable", false, false, std::nullopt, missing, std::nullopt, false},
      {"another mode", 20, "beta", false, false, std::nullopt, missing, std::nullopt, false},
      {"required", 20, "stable", true, false, std::nullopt,
       concat(write, {"STATE | UPDATE_NEED_DOWNLOADING", "STATE | UPDATE_REQUIRED",
                      "END | OK | Update checked"}),
       UpdateState::READY_FOR_DOWNLOADING, true},
      {"rolled back before",
       20,
       "stable",
       true,
       false,
       Earlier{UpdateState::ROLLBACKED, 20},
       {"STATE | ROLLBACKED", "END | OK | Update checked"},
       UpdateState::ROLLBACKED,
       true,
       true},
      {"rolled back from an older update",
       20,
       "stable",
       false,
       false,
       Earlier{UpdateState::ROLLBACKED, 15},
       {"STATE | ROLLBACKED", "END | OK | Update checked"},
       std::nullopt,
       false},
      {"ready for install",
       20,
       "stable",
       false,
       false,
       Earlier{UpdateState::READY_FOR_INSTALL, 20},
       {"STATE | PREPARE | Prepare update info...",
        "STATE | PREPARE | Update already downloading or ready to install",
        "STATE | UPDATE_READY_FOR_INSTALL", "END | OK | Update checked"},
       UpdateState::READY_FOR_INSTALL,
       true,
       true},
      {"interrupted download", 20, "stable", false, false, Earlier{UpdateState::DOWNLOADING, 20},
       concat(write, {"STATE | UPDATE_NEED_DOWNLOADING", "END | OK | Update checked"}),
       UpdateState::READY_FOR_DOWNLOADING, true},
      {"parts of the same version",
       10,
       "stable",
       false,
       true,
       std::nullopt,
       {"STATE | PREPARE | Prepare update info...", "STATE | PREPARE | Diff updates...",
        "STATE | PREPARE | Download only the parts", "STATE | PREPARE | Write update info...",
        "STATE | UPDATE_NEED_PARTS_DOWNLOADING", "END | OK | Update checked"},
       UpdateState::READY_PARTS_FOR_DOWNLOADING,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the cases, and a description left by the last one would pass for an
    // earlier update.
    fs::remove_all(updateDir());
    Distribution server = testing::distribution(c.serverMode, "2.0", c.serverCode, newerFiles());
    server.required = c.required;
    server.parts = {{"plugins", {testing::fileRecord("p.bin", "plugin")}}};
    server.mode = c.serverMode;
    // The request names the installed mode; what the answer says is what counts.
    server_.publish(testing::versionPath("/upd", "stable"), testing::toText(server));
    if (c.earlier) {
      writeEarlier(c.earlier->state, c.earlier->updateTo);
    }
    const std::string before = c.earlier ? readFile(updateInfo()) : "";

    const test_support::RunResult run =
        testing::runUpdater(args(c.partsCheck ? Lines{"--parts-check"} : Lines{}));

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(splitLines(run.out),
              concat(concat(kStart, {"STATE | ATTEMPT | NUMBER | 1 | OF | 3",
                                     "STATE | CHECK | Reading update info..."}),
                     c.tail));
    const std::optional<UpdateDescription> after = state();
    EXPECT_EQ(after ? std::optional(after->state) : std::nullopt, c.stateAfter);
    EXPECT_EQ(fs::exists(updateDir()), c.folderKept);
    if (c.descriptionKept) {
      EXPECT_EQ(readFile(updateInfo()), before);
    }
    if (c.partsCheck && after) {
      // The server's own files differ from the installed ones too, yet only the part's file may be
      // listed, under the part's folder. ASSERT stops the test before the index below is used on
      // an empty list.
      ASSERT_EQ(after->create.size(), 1u);
      EXPECT_EQ(after->create[0].path, "plugins/p.bin");
      EXPECT_TRUE(after->update.empty());
      EXPECT_TRUE(after->remove.empty()) << "parts never remove anything";
    }
  }
}

TEST_F(CheckUpdateTest, NewerVersionWithTheSameFilesIsNothingToDo) {
  Contents same = installed_;
  // The bundle listing finds dist.json, so the server must name it with the same content;
  // otherwise it would be recorded for removal and there would be something to do.
  same.push_back(
      {"Contents/Resources/dist.json", readFile(bundle_.file("Contents/Resources/dist.json"))});
  // No file contents are published, because the command asks only for the version description.
  // Version 11 is above 10, so the run passes the version test and reaches the comparison.
  testing::publish(server_, "/upd", testing::distribution("stable", "1.1", 11, same), {});

  const test_support::RunResult run = testing::runUpdater(args());

  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(
      splitLines(run.out),
      concat(kStart,
             {"STATE | ATTEMPT | NUMBER | 1 | OF | 3", "STATE | CHECK | Reading update info...",
              "STATE | PREPARE | Prepare update info...", "STATE | PREPARE | Diff updates...",
              "STATE | PREPARE | Updates is nothing", "STATE | UPDATE_MISSING",
              "END | OK | Update checked"}));
  EXPECT_FALSE(fs::exists(updateInfo()));
}

TEST_F(CheckUpdateTest, AttemptsAndTheirAddresses) {
  const std::string version = testing::versionPath("/upd", "stable");
  const std::string notJson = "ERROR | Reading update info failed. The answer is not JSON";
  struct Case {
    std::string name;
    Lines extra;
    std::vector<UpdateServer::Fault> faults;
    std::string sslCertCheck;
    Lines attempts;  // From the first attempt line to the line before "Reading update info".
    int exitCode;
    std::vector<std::string> targets;
  };
  // The text after the prefix comes from libcurl at run time, so the expectation follows the
  // library's own wording.
  const std::string certificateRefused =
      std::string("ERROR | Reading update info failed. Unexpected curl verify: ") +
      curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
  // --tryCount becomes the limit in the output: 0 gives 1, 30 gives 10 and the default is 3, and
  // only a limit above 1 adds ?try= to the address. Redirects do not count as attempts: one
  // attempt makes two requests for a single redirect, and 31 for the loop, the first plus 30
  // followed. The size case goes past 16 << 20, or 16777216 bytes. A certificate that fails
  // verification ends the connection early, so no request arrives.
  const Case cases[] = {
      {"one try: no try in the address",
       {"--tryCount", "1"},
       {},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 1"},
       0,
       {version}},
      {"every attempt fails",
       {},
       {{version, "status", 500}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 3", notJson, "STATE | ATTEMPT | NUMBER | 2 | OF | 3",
        notJson, "STATE | ATTEMPT | NUMBER | 3 | OF | 3", notJson},
       154,
       {version + "?try=1", version + "?try=2", version + "?try=3"}},
      {"the second of two succeeds",
       {"--tryCount", "2"},
       {{version, "status", 503, 1}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 2", notJson, "STATE | ATTEMPT | NUMBER | 2 | OF | 2"},
       0,
       {version + "?try=1", version + "?try=2"}},
      {"a valid body with status 500 counts",
       {"--tryCount", "0"},
       {{version, "answer", 500}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 1"},
       0,
       {version}},
      {"a redirect is followed",
       {"--tryCount", "30"},
       {{version, "redirect"}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 10"},
       0,
       {version + "?try=1", "/mirror" + version + "?try=1"}},
      {"more than 16 MiB is no version description",
       {"--tryCount", "1"},
       {{version, "grow", 0, -1, 16 << 20}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 1",
        "ERROR | Reading update info failed. Unexpected curl verify: response body is larger "
        "than allowed"},
       154,
       {version}},
      {"a redirect loop ends after 30 redirects",
       {"--tryCount", "1"},
       {{version, "loop"}},
       "false",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 1",
        std::string("ERROR | Reading update info failed. Unexpected curl verify: ") +
            curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)},
       154,
       std::vector<std::string>(31, version)},
      {"an untrusted certificate is refused",
       {"--tryCount", "1"},
       {},
       "true",
       {"STATE | ATTEMPT | NUMBER | 1 | OF | 1", certificateRefused},
       154,
       {}},
  };
  const Distribution newer = testing::distribution("stable", "2.0", 20, newerFiles());
  testing::publish(server_, "/upd", newer, {});
  // requests() keeps growing over the cases; seen marks where the current one starts.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the description written by a successful case would still be there when a
    // failing case checks that none exists.
    fs::remove_all(updateDir());
    server_.setFaults(c.faults);

    const test_support::RunResult run = testing::runUpdater(args(c.extra, c.sslCertCheck));

    Lines expected = concat(kStart, c.attempts);
    if (c.exitCode == 0) {
      expected = concat(
          expected,
          {"STATE | CHECK | Reading update info...", "STATE | PREPARE | Prepare update info...",
           "STATE | PREPARE | Diff updates...", "STATE | PREPARE | Write update info...",
           "STATE | UPDATE_NEED_DOWNLOADING", "END | OK | Update checked"});
    }
    EXPECT_EQ(run.exitCode(), c.exitCode) << run.err;
    EXPECT_EQ(splitLines(run.out), expected);
    EXPECT_EQ(fs::exists(updateInfo()), c.exitCode == 0);
    const std::vector<test_support::HttpTestServer::Request> requests = server_.requests();
    std::vector<std::string> targets;
    for (size_t i = seen; i < requests.size(); ++i) {
      targets.push_back(requests[i].target);
      EXPECT_EQ(requests[i].header("User-Agent"), kUserAgent);
    }
    seen = requests.size();
    EXPECT_EQ(targets, c.targets);
  }
}

// Members that the distribution does not know are passed over, however many there are; reading
// them must not take longer than the answer took to arrive.
TEST_F(CheckUpdateTest, AnAnswerWithManyMembersIsReadInSeconds) {
  const Distribution newer = testing::distribution("stable", "2.0", 20, newerFiles());
  testing::publish(server_, "/upd", newer, {});
  const std::string version = testing::versionPath("/upd", "stable");
  server_.setFaults({{version, "members", 0, -1, 300000}});

  const auto start = std::chrono::steady_clock::now();
  // Only one attempt is allowed, so a failed read cannot be made good by a second.
  const test_support::RunResult run = testing::runUpdater(args({"--tryCount", "1"}));
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(
      splitLines(run.out),
      concat(kStart,
             {"STATE | ATTEMPT | NUMBER | 1 | OF | 1", "STATE | CHECK | Reading update info...",
              "STATE | PREPARE | Prepare update info...", "STATE | PREPARE | Diff updates...",
              "STATE | PREPARE | Write update info...", "STATE | UPDATE_NEED_DOWNLOADING",
              "END | OK | Update checked"}));
  EXPECT_EQ(util::files::readDistribution(util::files::updateDistributionPath(updateDir())), newer)
      << "the members it does not know are not written";
  // The measured time spans the whole program run, with its start, the TLS connection and the
  // transfer, not just the parsing, hence the wide bound.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST_F(CheckUpdateTest, PathsThatCouldLeaveTheirFolderAreAFailedRead) {
  struct Case {
    std::string name;
    // Breaks one thing in an otherwise acceptable description, so each refusal has a single cause.
    std::function<void(Distribution&)> spoil;
    std::string message;
  };
  // Another spelling of an installed file, beside its own entry, would be taken for a new file.
  const auto alias = [](const std::string& path) {
    return [path](Distribution& d) { d.files.push_back(testing::fileRecord(path, "alias")); };
  };
  // The expected messages show the path as JSON text, so the forged line comes out with a written
  // \n and stays within its own error line. The NUL case gives its length of 3, because a literal
  // used alone would end at the NUL. files[2] is a.txt, as the message on the negative size shows.
  const Case cases[] = {
      {"parent component", [](Distribution& d) { d.files[2].path = "../outside.txt"; },
       R"(Unsafe file path "../outside.txt": the path has a ".." component)"},
      {"absolute", [](Distribution& d) { d.files[2].path = "/etc/passwd"; },
       R"(Unsafe file path "/etc/passwd": the path is absolute)"},
      {"back slashes", [](Distribution& d) { d.files[2].path = "Contents\\..\\..\\outside.txt"; },
       R"(Unsafe file path "Contents\\..\\..\\outside.txt": the path has a ".." component)"},
      {"a dot", [](Distribution& d) { d.files[2].path = "a/./b"; },
       R"(Unsafe file path "a/./b": the path has a "." component)"},
      {"empty", [](Distribution& d) { d.files[2].path = ""; },
       R"(Unsafe file path "": the path is empty)"},
      {"a NUL", [](Distribution& d) { d.files[2].path = std::string("a\0b", 3); },
       R"(Unsafe file path "a\u0000b": the path holds a control character)"},
      {"a forged line", [](Distribution& d) { d.files[2].path = "a\nEND | OK | Update checked"; },
       R"(Unsafe file path "a\nEND | OK | Update checked": the path holds a control character)"},
      {"part path",
       [](Distribution& d) {
         // The part's own path is checked before its files, so the message names the part path.
         d.parts = {{"..", {testing::fileRecord("x", "x")}}};
       },
       R"(Unsafe part path "..": the path has a ".." component)"},
      {"part file",
       [](Distribution& d) {
         // The files of a part are held to the same rule by themselves, before they are joined to
         // the part's path.
         d.parts = {{"p", {testing::fileRecord("../../x", "")}}};
       },
       R"(Unsafe file path "../../x": the path has a ".." component)"},
      {"version name", [](Distribution& d) { d.versionName = "../.."; },
       R"(Unsafe version name "../..": the path has a ".." component)"},
      {"negative size", [](Distribution& d) { d.files[2].size = -1; }, "Negative size of a.txt"},
      {"an empty component", alias("Contents//Resources/dist.json"),
       R"(Unsafe file path "Contents//Resources/dist.json": the path has an empty component)"},
      {"a trailing slash", alias("Contents/Resources/dist.json/"),
       R"(Unsafe file path "Contents/Resources/dist.json/": the path ends with a separator)"},
      {"a trailing back slash", alias("Contents\\Resources\\dist.json\\"),
       R"(Unsafe file path "Contents\\Resources\\dist.json\\": the path ends with a separator)"},
      {"an empty part file component",
       [](Distribution& d) {
         // Joined, this would be Contents/Resources//dist.json, a second spelling of an installed
         // file; the exact comparison of paths in lookUp() would not match it.
         d.parts = {{"Contents", {testing::fileRecord("Resources//dist.json", "")}}};
       },
       R"(Unsafe file path "Resources//dist.json": the path has an empty component)"},
  };
  const testing::Snapshot before = bundle_.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Distribution server = testing::distribution("stable", "2.0", 20, newerFiles());
    c.spoil(server);
    server_.publish(testing::versionPath("/upd", "stable"), testing::toText(server));

    const test_support::RunResult run = testing::runUpdater(args({"--tryCount", "1"}));

    EXPECT_EQ(run.exitCode(), 154) << run.err;
    EXPECT_EQ(splitLines(run.out),
              concat(kStart, {"STATE | ATTEMPT | NUMBER | 1 | OF | 1",
                              "ERROR | Reading update info failed. " + c.message}));
    // The refusal comes from the fetch, before run() creates or removes a folder.
    EXPECT_FALSE(fs::exists(updateDir()));
    expectNothingOutsideChanged(before);
  }
}

TEST_F(CheckUpdateTest, MissingDistributionInfo) {
  // Everything else in the bundle stays, so the result depends on dist.json alone.
  fs::remove(bundle_.file("Contents/Resources/dist.json"));
  const test_support::RunResult run = testing::runUpdater(args());
  EXPECT_EQ(run.exitCode(), 156);
  EXPECT_EQ(splitLines(run.out),
            (Lines{"BEGIN | Updater start work", "STATE | CHECK | Checking update...",
                   "STATE | CHECK | Reading app dist info...",
                   "ERROR | Reading distribution info failed"}));
  // The installed mode is needed for the address, so the command must stop before it contacts the
  // server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CheckUpdateTest, UpdateInfoThatCannotBeWrittenEndsWithAFailure) {
  testing::publish(server_, "/upd", testing::distribution("stable", "2.0", 20, newerFiles()), {});
  // The path exists, so run() does not try to create the folder, and no description can be read
  // below it. The comparison therefore runs in full and the first write is what fails.
  writeFile(updateDir(), "a file where the update folder should be");

  const test_support::RunResult run = testing::runUpdater(args());

  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(splitLines(run.out).back(), "STATE | PREPARE | Write update info...");
  EXPECT_EQ(run.err.rfind("check-update failed: Cannot write the update info: ", 0), 0u) << run.err;
}

TEST_F(CheckUpdateTest, NeverRemovesAFolderThatHoldsTheBundleOrTheHomeFolder) {
  testing::publish(server_, "/upd", testing::distribution("stable", "2.0", 20, newerFiles()), {});
  const std::string home = dir_.file("home");
  fs::create_directories(home);
  writeFile(home + "/precious.txt", "mine");
  // dir_.path() holds the bundle, and home is the home folder given to the program; the command
  // must refuse to delete either.
  for (const std::string& folder : {dir_.path(), home}) {
    SCOPED_TRACE(folder);
    // An older pending update makes the command delete the update folder.
    fs::create_directories(folder);
    // updateTo 15 is below the server's 20, so the description is stale and removal is tried. Its
    // state, READY_FOR_DOWNLOADING, lets the comparison run after the refusal.
    writeFile(util::files::updateInfoPath(folder),
              testing::toText(UpdateDescription{
                  UpdateState::READY_FOR_DOWNLOADING, "1.5", "stable", 10, 15, {}, {}, {}}));
    const testing::Snapshot before = bundle_.snapshot();
    std::vector<std::string> all = args();
    all[4] = base64(folder);
    test_support::SpawnOptions options = testing::updaterOptions(all);
    // Sets HOME for the started program only, so the refusal is tried on the folder of
    // precious.txt and not on a real home.
    options.setEnv = {"HOME=" + home};

    const test_support::RunResult run = test_support::runProgram(options, std::chrono::seconds(60));

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(bundle_.snapshot(), before);
    EXPECT_EQ(readFile(home + "/precious.txt"), "mine");
    // 20 in place of 15 shows that the run went on after the refused removal and wrote a new
    // description in the same folder.
    EXPECT_EQ(util::files::readUpdateDescription(util::files::updateInfoPath(folder))->updateTo,
              20);
  }
}

}  // namespace
}  // namespace com::quorvex::updater::commands
