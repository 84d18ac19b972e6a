#ifndef UPDATER_COMMANDS_COMMAND_TEST_SUPPORT_H_
#define UPDATER_COMMANDS_COMMAND_TEST_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/update_server.h"
#include "updater/data/distribution.h"
#include "updater/data/update_description.h"

// What the command tests share: the Updater program started as the desktop application starts
// it, an installed bundle whose application records how it was started, distributions with real
// digests, and the update server's layout.
namespace com::quorvex::updater::commands::testing {

using Lines = std::vector<std::string>;

std::string md5Hex(std::string_view bytes);
std::string base64(const std::string& text);

// The text split at line feeds (a last line without one included).
Lines splitLines(const std::string& text);
// Each run of download progress lines becomes its last line: how a body arrives in pieces is the
// network's choice. A run whose counts go down fails the test.
Lines collapseProgress(const Lines& lines);
// The messages of a log file, without their time stamps (each stamp is checked).
Lines logMessages(const std::string& path);

// The Updater program with `args`; no proxy from the environment gets in between.
test_support::SpawnOptions updaterOptions(const std::vector<std::string>& args);
test_support::RunResult runUpdater(const std::vector<std::string>& args);
std::unique_ptr<test_support::ChildProcess> startUpdater(const std::vector<std::string>& args);

// Waits for a file to appear (inotify on its folder), up to `timeout`.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout);

// One entry of a folder as a test compares it.
struct Entry {
  char kind = '?';      // 'f' file, 'd' folder, 'l' link.
  std::string content;  // A file's bytes, a link's target.
  mode_t mode = 0;      // Permission bits (not for links).

  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& entry, std::ostream* out);
using Snapshot = std::map<std::string, Entry>;
// Every entry under `folder` by its relative path, links not followed.
Snapshot snapshot(const std::string& folder);
// The entries in which two snapshots differ, one per line; empty when they are equal.
std::string difference(const Snapshot& actual, const Snapshot& expected);

// Trevalin.app in a folder of the test: Contents/MacOS/Trevalin is a script that records its
// process id and its arguments when it is started. The test process becomes the subreaper of
// what it starts, so that the application the updater launches can be reaped.
class InstalledBundle {
 public:
  InstalledBundle(const std::string& folder, const std::string& reportPath);

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
  // Contents/Resources/dist.json.
  void writeDistribution(const data::Distribution& distribution) const;
  Snapshot snapshot() const { return testing::snapshot(path_); }

  // The arguments of the application's start, once it has written them; the application is
  // reaped. None when it was not started within `timeout`.
  std::optional<Lines> waitForLaunch(std::chrono::milliseconds timeout) const;
  bool launched() const;

 private:
  std::string path_;
  std::string report_;
};

// A distribution's file record with the real size and digest of `content`.
data::File fileRecord(const std::string& path, const std::string& content);
using Contents = std::vector<std::pair<std::string, std::string>>;
data::Distribution distribution(const std::string& mode,
                                const std::string& name,
                                int32_t code,
                                const Contents& files);
std::string toText(const data::Distribution& distribution);
std::string toText(const data::UpdateDescription& description);

// The update server's layout below its URL prefix `prefix` (for example "/upd").
std::string versionPath(const std::string& prefix, const std::string& mode);
std::string filePath(const std::string& prefix,
                     const std::string& mode,
                     const std::string& versionFolder,
                     const std::string& path);
// Publishes `server` as the newest version with the files' contents.
void publish(test_support::UpdateServer& server,
             const std::string& prefix,
             const data::Distribution& distribution,
             const Contents& files);

}  // namespace com::quorvex::updater::commands::testing

#endif  // UPDATER_COMMANDS_COMMAND_TEST_SUPPORT_H_
