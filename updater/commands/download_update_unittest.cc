/*
 * Runs the updater program against a local TLS server and checks what can be seen from outside:
 * output lines, log, exit code, requests, files on disk and the saved state. The fixture writes a
 * pending update, publishes its files and builds the command line; the tests then inject server
 * faults and compare whole transcripts. Progress lines are collapsed before comparing, because
 * their number depends on how the body is split into chunks. One test bounds the memory used for a
 * huge body, and a table covers the outcomes of a single file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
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
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::UpdateState;
using test_support::readFile;
using test_support::TempDir;
using test_support::UpdateServer;
using test_support::writeFile;
using testing::base64;
using testing::Lines;

// newRequests() compares this exactly, trailing space included.
constexpr const char* kUserAgent = "Trevalin V (MacOS x64) 5.5.6.2489 ";
// Has to agree with pending(): the name "2.0", a dot and the code 20.
constexpr const char* kVersionFolder = "2.0.20";

// Takes its first list by value, so shared lists such as kStart are not changed.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Size and hash come from `content`, so the download verifies only if the server delivers the same
// bytes.
UpdateAction action(data::enums::UpdateAction kind,
                    const std::string& path,
                    const std::string& content) {
  const data::File record = testing::fileRecord(path, content);
  return UpdateAction{kind, path, record.size, record.hash};
}

// A pending update of version 2.0 (code 20) as check-update leaves it, served by a TLS update
// server made at test time (used with --sslCertCheck false).
class DownloadUpdateTest : public ::testing::Test {
 protected:
  // The server needs the certificate and key at construction, which works because certificates_ is
  // declared before server_.
  DownloadUpdateTest() : server_({certificates_.serverCert(), certificates_.serverKey()}) {}

  // Folder options are passed base64-encoded, the URL as plain text. Extra options go to the end.
  std::vector<std::string> args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> all = {
        "download-update", "--updateDir", base64(updateDir()), "--updateUrl", server_.url("/upd"),
        "--sslCertCheck",  "false"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  void serve(const std::string& path, const std::string& content) {
    server_.publish(testing::filePath("/upd", "stable", kVersionFolder, path), content);
  }

  // The absolute path on the server, without host. Tests also pass encoded names to get the
  // request target they expect.
  static std::string servedPath(const std::string& path) {
    return testing::filePath("/upd", "stable", kVersionFolder, path);
  }

  // What the updater requests and prints for `path` (already percent-encoded).
  std::string url(const std::string& encodedPath) const {
    return server_.url(servedPath(encodedPath));
  }

  // Creates the update folder too, since the cases below delete it between runs.
  void writePending(const UpdateDescription& description) const {
    fs::create_directories(updateDir());
    writeFile(util::files::updateInfoPath(updateDir()), testing::toText(description));
  }

  // An update from code 10 to code 20 in mode "stable"; the last list stays empty.
  static UpdateDescription pending(std::vector<UpdateAction> create,
                                   std::vector<UpdateAction> update,
                                   UpdateState state = UpdateState::READY_FOR_DOWNLOADING) {
    return UpdateDescription{state, "2.0", "stable", 10, 20, std::move(create), std::move(update),
                             {}};
  }

  // Reads back what the program left on disk; empty when there is no description to read.
  std::optional<UpdateDescription> state() const {
    return util::files::readUpdateDescription(util::files::updateInfoPath(updateDir()));
  }

  // The requests since the last call, as their targets; each carries the user agent.
  std::vector<std::string> newRequests() {
    const std::vector<test_support::HttpTestServer::Request> requests = server_.requests();
    std::vector<std::string> targets;
    // The server keeps its whole request list, so seen_ marks where the previous call stopped. A
    // call that is left out would hand its requests to the next one.
    for (size_t i = seen_; i < requests.size(); ++i) {
      targets.push_back(requests[i].target);
      EXPECT_EQ(requests[i].header("User-Agent"), kUserAgent) << requests[i].target;
    }
    seen_ = requests.size();
    return targets;
  }

  std::string updateDir() const { return dir_.file("update"); }
  // Files land in a folder named after the update name alone, while the server folder also carries
  // the code.
  std::string downloaded(const std::string& path) const { return updateDir() + "/2.0/" + path; }

  TempDir dir_;
  // Must stay above server_, because members are constructed in the order of their declaration.
  test_support::TestCertificates certificates_;
  UpdateServer server_;
  size_t seen_ = 0;
};

// The second line appears only when a description was found, so the case without one uses
// kStart[0] alone.
const Lines kStart = {"BEGIN | Updater start work", "STATE | INFO | Downloading update..."};

Lines totals(int count, int64_t size) {
  return {"STATE | DOWNLOADING | COUNT | " + std::to_string(count) + " | Total files to download",
          "STATE | DOWNLOADING | SIZE | " + std::to_string(size) + " | Total size to download"};
}

// Four files, four paths through downloadFile(): a clean download with a name that needs encoding,
// a corrupt body, an error status, and a file that is already there.
TEST_F(DownloadUpdateTest, FetchesRetriesAndVerifiesEveryFile) {
  const std::string document = "new document";
  const std::string binary(3000, 'b');
  const std::string beta = "beta 2";
  const std::string present = "already here";
  serve("docs/c d#e.txt", document);
  serve("lib/new.bin", binary);
  serve("b.txt", beta);
  serve("present.txt", present);
  // The trailing 1 limits each fault to one request, so the second attempt succeeds.
  server_.setFaults(
      {{servedPath("lib/new.bin"), "corrupt", 0, 1}, {servedPath("b.txt"), "status", 500, 1}});
  const UpdateDescription description =
      pending({action(data::enums::UpdateAction::CREATE, "docs/c d#e.txt", document),
               action(data::enums::UpdateAction::CREATE, "lib/new.bin", binary)},
              {action(data::enums::UpdateAction::UPDATE, "b.txt", beta),
               action(data::enums::UpdateAction::UPDATE, "present.txt", present)});
  writePending(description);
  fs::create_directories(updateDir() + "/2.0");
  // Also published on the server, so only the check of the local copy can explain that no request
  // for it arrives.
  writeFile(downloaded("present.txt"), present);
  const std::string log = dir_.file("logs/download.log");

  const test_support::RunResult run = testing::runUpdater(args({"--logDir", base64(log)}));

  const std::string doc_url = url("docs/c%20d%23e.txt");
  const std::string bin_url = url("lib/new.bin");
  const std::string beta_url = url("b.txt");
  // Created files come first, then updated ones, each in list order. The total is 3000 + 12 + 6 +
  // 12 = 3030 bytes.
  const Lines expected = concat(
      concat(kStart, totals(4, 3000 + 12 + 6 + 12)),
      {
          "STATE | DOWNLOADING | FILE | c d#e.txt | " + doc_url,
          "STATE | ATTEMPT | NUMBER | 1 | OF | 3",
          "STATE | ATTEMPT | URL | " + doc_url,
          "STATE | DOWNLOADING | PROGRESS | 12",
          "STATE | DOWNLOADING | OK | c d#e.txt",
          "STATE | DOWNLOADING | CHECK | c d#e.txt | OK | 12",
          "STATE | DOWNLOADING | FILE | new.bin | " + bin_url,
          "STATE | ATTEMPT | NUMBER | 1 | OF | 3",
          "STATE | ATTEMPT | URL | " + bin_url,
          "STATE | DOWNLOADING | PROGRESS | 3000",
          "STATE | DOWNLOADING | OK | new.bin",
          "STATE | DOWNLOADING | CHECK | new.bin | Exist, corrupt, need re-download",
          "ERROR | Error when download file | new.bin",
          "STATE | ATTEMPT | NUMBER | 2 | OF | 3",
          "STATE | ATTEMPT | URL | " + bin_url + "?try=2",
          "STATE | DOWNLOADING | PROGRESS | 3000",  // A retry repeats the first attempt's count.
          "STATE | DOWNLOADING | OK | new.bin",
          "STATE | DOWNLOADING | CHECK | new.bin | OK | 3000",
          "STATE | DOWNLOADING | FILE | b.txt | " + beta_url,
          "STATE | ATTEMPT | NUMBER | 1 | OF | 3",
          "STATE | ATTEMPT | URL | " + beta_url,
          "ERROR | Download error | b.txt",
          "ERROR | Error when download file | b.txt",
          "STATE | ATTEMPT | NUMBER | 2 | OF | 3",
          "STATE | ATTEMPT | URL | " + beta_url + "?try=2",
          "STATE | DOWNLOADING | PROGRESS | 0",  // The failed first attempt received nothing.
          "STATE | DOWNLOADING | OK | b.txt",
          "STATE | DOWNLOADING | CHECK | b.txt | OK | 6",
          "STATE | DOWNLOADING | FILE | present.txt | " + url("present.txt"),
          "STATE | DOWNLOADING | CHECK | present.txt | OK | 12",
          "STATE | DOWNLOADING | PROGRESS | 12",
          "STATE | DOWNLOADING | OK | present.txt",
          "END | OK | Update downloaded",
      });
  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(testing::collapseProgress(testing::splitLines(run.out)), expected);
  // log() sends each line to both places, so the log file must hold the same transcript as
  // standard output.
  EXPECT_EQ(testing::collapseProgress(testing::logMessages(log)), expected);

  // Five requests for four files: two of them needed a retry, and present.txt needed no request.
  EXPECT_EQ(newRequests(),
            (std::vector<std::string>{servedPath("docs/c%20d%23e.txt"), servedPath("lib/new.bin"),
                                      servedPath("lib/new.bin") + "?try=2", servedPath("b.txt"),
                                      servedPath("b.txt") + "?try=2"}));
  EXPECT_EQ(readFile(downloaded("docs/c d#e.txt")), document);
  EXPECT_EQ(readFile(downloaded("lib/new.bin")), binary);
  EXPECT_EQ(readFile(downloaded("b.txt")), beta);
  // Only the state may differ; comparing the whole text shows that the rest of the description
  // survived the rewrites.
  UpdateDescription ready = description;
  ready.state = UpdateState::READY_FOR_INSTALL;
  EXPECT_EQ(readFile(util::files::updateInfoPath(updateDir())), testing::toText(ready));
}

// The announced size is all a server has to say to make a download large; the body goes to disk
// as it comes, so the memory the program needs does not grow with it.
TEST_F(DownloadUpdateTest, AnEndlessBodyPassesThroughBoundedMemory) {
  // 512 MiB, that is 536870912 bytes.
  constexpr int64_t kAnnounced = int64_t{512} << 20;
  // The hash belongs to other content, but it is never compared: the size limit ends the attempt
  // first.
  const UpdateAction huge{data::enums::UpdateAction::CREATE, "lib/huge.bin", kAnnounced,
                          testing::md5Hex("never")};
  const UpdateAction small = action(data::enums::UpdateAction::CREATE, "small.txt", "small");
  serve("small.txt", "small");
  server_.setFaults({{servedPath("lib/huge.bin"), "endless"}});

  // AddressSanitizer keeps freed memory resident for a while (256 MiB by default) to catch its
  // reuse; with a small quarantine what is measured is the program's own memory.
  const auto measured = [&](const std::vector<std::string>& extra) {
    // Runs the program with the usual arguments and a changed sanitizer setting, and gives up
    // after 90 seconds.
    test_support::SpawnOptions options = testing::updaterOptions(args(extra));
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended to what the environment already sets, so the other sanitizer options stay in force.
    options.setEnv = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=8"};
    return test_support::runProgram(options, std::chrono::seconds(90));
  };
  // The small download measures what the program needs anyway; the large one is judged by the
  // difference.
  writePending(pending({small}, {}));
  const test_support::RunResult baseline = measured({});
  ASSERT_EQ(baseline.exitCode(), 0) << baseline.err;

  writePending(pending({huge}, {}));
  // A single attempt keeps the transcript short and avoids receiving the 512 MiB again.
  const test_support::RunResult run = measured({"--tryCount", "1"});

  EXPECT_EQ(run.exitCode(), 148) << run.err;
  const Lines lines = testing::collapseProgress(testing::splitLines(run.out));
  // Two start lines, two totals, FILE, NUMBER, URL, one collapsed PROGRESS and two ERROR lines.
  // The fixed indexes below depend on this.
  ASSERT_EQ(lines.size(), 10u) << run.out.substr(0, 2000);
  EXPECT_EQ(lines[6], "STATE | ATTEMPT | URL | " + url("lib/huge.bin"));
  // Everything up to the announced size was taken, then the chunk that passed it ended it.
  const std::string progress = "STATE | DOWNLOADING | PROGRESS | ";
  // rfind() from position 0 tests for a prefix; the number after it is parsed next.
  ASSERT_EQ(lines[7].rfind(progress, 0), 0u) << lines[7];
  const int64_t received = std::stoll(lines[7].substr(progress.size()));
  EXPECT_LE(received, kAnnounced);
  // The count may fall short of the limit by less than 1 MiB, because the chunk that would pass
  // the limit is not counted.
  EXPECT_GT(received, kAnnounced - (int64_t{1} << 20));
  EXPECT_EQ(
      Lines(lines.begin() + 8, lines.end()),
      (Lines{"ERROR | Download error | huge.bin", "ERROR | Error when download file | huge.bin"}));
  // The body was never committed, so the target must not exist.
  EXPECT_FALSE(fs::exists(downloaded("lib/huge.bin")));
  // The folder may have been made for the staged file, but nothing may remain in it.
  EXPECT_TRUE(!fs::exists(downloaded("lib")) || fs::is_empty(downloaded("lib")))
      << "the part that was written is gone";

  std::cout << "peak resident memory: " << baseline.peakResidentKiB << " KiB for a small file, "
            << run.peakResidentKiB << " KiB for " << received << " bytes\n";
  // Values are in KiB, so 64 << 10 is 64 MiB, an eighth of the announced body. Holding the body in
  // memory would go far beyond it.
  EXPECT_LT(run.peakResidentKiB - baseline.peakResidentKiB, 64 << 10);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own shadow memory alone comes near this.
  EXPECT_LT(run.peakResidentKiB, 64 << 10);
#endif
}

// Each case runs the program once for an update of at most one file, and compares output, exit
// code, saved state, requests and files with its row.
TEST_F(DownloadUpdateTest, OutcomesOfOneFile) {
  const std::string content(2000, 'x');
  serve("a.txt", content);
  serve("docs/c.txt", content);
  const UpdateAction a = action(data::enums::UpdateAction::CREATE, "a.txt", content);
  const std::string a_url = url("a.txt");
  // The transcript of `count` failed attempts out of `limit`. The last attempt ends in the same
  // two ERROR lines as the others, so one pattern serves for all; "?try=" starts with the second.
  const auto attempts = [&](int count, int limit) {
    Lines lines = {"STATE | DOWNLOADING | FILE | a.txt | " + a_url};
    for (int n = 1; n <= count; ++n) {
      lines = concat(
          lines,
          {"STATE | ATTEMPT | NUMBER | " + std::to_string(n) + " | OF | " + std::to_string(limit),
           "STATE | ATTEMPT | URL | " + a_url + (n > 1 ? "?try=" + std::to_string(n) : ""),
           "ERROR | Download error | a.txt", "ERROR | Error when download file | a.txt"});
    }
    return lines;
  };
  // The transcript of a success at the first attempt. `name` is the last path component as the
  // updater prints it, `shown` the full URL.
  const auto fetched = [&](const std::string& name, const std::string& shown) {
    return Lines{"STATE | DOWNLOADING | FILE | " + name + " | " + shown,
                 "STATE | ATTEMPT | NUMBER | 1 | OF | 3",
                 "STATE | ATTEMPT | URL | " + shown,
                 "STATE | DOWNLOADING | PROGRESS | 2000",
                 "STATE | DOWNLOADING | OK | " + name,
                 "STATE | DOWNLOADING | CHECK | " + name + " | OK | 2000"};
  };
  const Lines end = {"END | OK | Update downloaded"};
  // The target of the symbolic link in the last case; it has to stay empty throughout.
  fs::create_directories(dir_.file("elsewhere"));

  // One row of the table: the starting situation first, then the expected results.
  struct Case {
    std::string name;
    std::optional<UpdateDescription> description;  // None: no update.json.
    // Added after the common arguments.
    Lines extra;
    std::vector<UpdateServer::Fault> faults;
    // Runs once update.json is in place and just before the program starts; null when the case
    // needs no further setup.
    std::function<void()> prepare;
    Lines lines;  // After the two start lines (progress runs collapsed).
    int exitCode;
    // Empty when the run leaves no update.json, which is told apart from every real state.
    std::optional<UpdateState> stateAfter;
    // The targets in order of arrival, including retries and redirects.
    std::vector<std::string> requests;
    std::string landed;  // The file that holds the content afterwards, if any.
  };
  // Only one case passes this folder to the program. The files then land here, while update.json
  // stays in the update folder.
  const std::string service = dir_.file("service");
  // Exit code 153 means no update information and 148 a failed download, which returns the state
  // to READY_FOR_DOWNLOADING even for an update in parts. Following a redirect loop gives 31
  // requests: the first one and 30 redirects.
  const Case cases[] = {
      {"no update info",
       std::nullopt,
       {},
       {},
       nullptr,
       {"ERROR | No update info found, please check update first"},
       153,
       std::nullopt,
       {},
       ""},
      {"not found three times",
       pending({a}, {}),
       {},
       {{servedPath("a.txt"), "status", 404}},
       nullptr,
       concat(totals(1, 2000), attempts(3, 3)),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {servedPath("a.txt"), servedPath("a.txt") + "?try=2", servedPath("a.txt") + "?try=3"},
       ""},
      {"a try count of 0 makes one attempt",
       pending({a}, {}, UpdateState::READY_PARTS_FOR_DOWNLOADING),
       {"--tryCount", "0"},
       {{servedPath("a.txt"), "status", 404}},
       nullptr,
       concat(totals(1, 2000), attempts(1, 1)),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {servedPath("a.txt")},
       ""},
      {"a try count of 25 makes ten",
       pending({a}, {}),
       {"--tryCount", "25"},
       {{servedPath("a.txt"), "status", 404}},
       nullptr,
       concat(totals(1, 2000), attempts(10, 10)),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {servedPath("a.txt"), servedPath("a.txt") + "?try=2", servedPath("a.txt") + "?try=3",
        servedPath("a.txt") + "?try=4", servedPath("a.txt") + "?try=5",
        servedPath("a.txt") + "?try=6", servedPath("a.txt") + "?try=7",
        servedPath("a.txt") + "?try=8", servedPath("a.txt") + "?try=9",
        servedPath("a.txt") + "?try=10"},
       ""},
      {"a body larger than announced stops the attempt",
       pending({a}, {}),
       {"--tryCount", "1"},
       {{servedPath("a.txt"), "grow", 0, -1, 1 << 20}},
       nullptr,
       concat(totals(1, 2000), attempts(1, 1)),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {servedPath("a.txt")},
       ""},
      {"nothing to download",
       pending({}, {}),
       {},
       {},
       nullptr,
       concat(totals(0, 0), end),
       0,
       UpdateState::READY_FOR_INSTALL,
       {},
       ""},
      {"parts",
       pending({a}, {}, UpdateState::READY_PARTS_FOR_DOWNLOADING),
       {},
       {},
       nullptr,
       concat(concat(totals(1, 2000), fetched("a.txt", a_url)), end),
       0,
       UpdateState::READY_PARTS_FOR_INSTALL,
       {servedPath("a.txt")},
       downloaded("a.txt")},
      {"a service download folder",
       pending({a}, {}),
       {"--serviceUpdateDir", base64(service)},
       {},
       nullptr,
       concat(concat(totals(1, 2000), fetched("a.txt", a_url)), end),
       0,
       UpdateState::READY_FOR_INSTALL,
       {servedPath("a.txt")},
       service + "/2.0/a.txt"},
      {"a redirect is followed",
       pending({a}, {}),
       {},
       {{servedPath("a.txt"), "redirect"}},
       nullptr,
       concat(concat(totals(1, 2000), fetched("a.txt", a_url)), end),
       0,
       UpdateState::READY_FOR_INSTALL,
       {servedPath("a.txt"), "/mirror" + servedPath("a.txt")},
       downloaded("a.txt")},
      {"a redirect loop ends after 30 redirects",
       pending({a}, {}),
       {"--tryCount", "1"},
       {{servedPath("a.txt"), "loop"}},
       nullptr,
       concat(totals(1, 2000), attempts(1, 1)),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       std::vector<std::string>(31, servedPath("a.txt")),
       ""},
      {"a FIFO where the file goes is replaced without waiting for a writer",
       pending({a}, {}),
       {},
       {},
       [&] {
         fs::create_directories(updateDir() + "/2.0");
         // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in
         // the check would hang this case.
         ASSERT_EQ(::mkfifo(downloaded("a.txt").c_str(), 0600), 0);
       },
       [&] {
         Lines lines = fetched("a.txt", a_url);
         // Something exists at the path, so the check before the download runs and fails. Its line
         // belongs right after the FILE line, at index 1.
         lines.insert(lines.begin() + 1,
                      "STATE | DOWNLOADING | CHECK | a.txt | Exist, corrupt, need re-download");
         return concat(concat(totals(1, 2000), lines), end);
       }(),
       0,
       UpdateState::READY_FOR_INSTALL,
       {servedPath("a.txt")},
       downloaded("a.txt")},
      {"back slashes become slashes in the address only",
       pending({action(data::enums::UpdateAction::CREATE, "docs\\c.txt", content)}, {}),
       {},
       {},
       nullptr,
       concat(concat(totals(1, 2000), fetched("docs\\c.txt", url("docs/c.txt"))), end),
       0,
       UpdateState::READY_FOR_INSTALL,
       {servedPath("docs/c.txt")},
       downloaded("docs\\c.txt")},
      {"a path out of the download folder",
       pending({action(data::enums::UpdateAction::CREATE, "../../outside.txt", content)}, {}),
       {},
       {},
       nullptr,
       concat(totals(1, 2000),
              {"STATE | DOWNLOADING | FILE | outside.txt | " + url("../../outside.txt"),
               "ERROR | Download error | outside.txt",
               "ERROR | Error when download file | outside.txt"}),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {},
       ""},
      {"a link out of the download folder",
       pending({action(data::enums::UpdateAction::CREATE, "docs/c.txt", content)}, {}),
       {},
       {},
       [&] {
         fs::create_directories(updateDir() + "/2.0");
         // Followed blindly, docs/c.txt would land in "elsewhere". The program must refuse before
         // it sends a request.
         fs::create_directory_symlink(dir_.file("elsewhere"), updateDir() + "/2.0/docs");
       },
       concat(totals(1, 2000),
              {"STATE | DOWNLOADING | FILE | c.txt | " + url("docs/c.txt"),
               "ERROR | Download error | c.txt", "ERROR | Error when download file | c.txt"}),
       148,
       UpdateState::READY_FOR_DOWNLOADING,
       {},
       ""},
  };
  // This is where "../../outside.txt" leads from update/2.0, so an escaping write would change
  // this text.
  writeFile(dir_.file("outside.txt"), "not the updater's");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the previous case would pass the check and suppress the request that the next
    // case expects.
    fs::remove_all(updateDir());
    fs::remove_all(service);
    if (c.description) {
      writePending(*c.description);
    }
    // Has to follow the cleanup and writePending(): the first would delete what it prepares, the
    // second creates the update folder.
    if (c.prepare) {
      c.prepare();
    }
    // Set for every case, even with an empty list, so that no fault carries over from the one
    // before.
    server_.setFaults(c.faults);

    const test_support::RunResult run = testing::runUpdater(args(c.extra));

    EXPECT_EQ(run.exitCode(), c.exitCode) << run.err;
    // Without a description the program stops after the BEGIN line, so only that start line is
    // expected.
    EXPECT_EQ(testing::collapseProgress(testing::splitLines(run.out)),
              concat(c.description ? kStart : Lines{kStart[0]}, c.lines));
    const std::optional<UpdateDescription> after = state();
    // Comparing optionals also covers the case where no description may appear.
    EXPECT_EQ(after ? std::optional(after->state) : std::nullopt, c.stateAfter);
    // Called in every case, which also moves seen_ forward for the next one.
    EXPECT_EQ(newRequests(), c.requests);
    if (!c.landed.empty()) {
      EXPECT_EQ(readFile(c.landed), content);
    }
    // Checked after each case, not just the two that try to leave the folder.
    EXPECT_EQ(readFile(dir_.file("outside.txt")), "not the updater's");
    EXPECT_TRUE(fs::is_empty(dir_.file("elsewhere")));
    for (const std::string& folder : {updateDir(), service}) {
      // The service folder is there only in the case that uses it.
      if (!fs::exists(folder)) {
        continue;
      }
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Staged files carry ".tmp-" in their names, so a match means that a temporary file
        // outlived its attempt.
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << "a failed attempt left " << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace com::quorvex::updater::commands
