/*
 * Lets command tests drive the updater as a separate process and inspect what it did. A test
 * usually publishes a distribution to the update server, prepares an installed bundle, runs the
 * program, then compares output lines and folder snapshots. The bundle's application is a shell
 * script that writes a report file, and waitForLaunch turns that report back into arguments.
 * Digests and sizes in the records are computed from the contents given, so they match the bytes
 * unless a test passes different ones to publish.
 */
#include "updater/commands/command_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "updater/util/encoding/base64.h"
#include "updater/util/encoding/hex.h"
#include "updater/util/files/json_files.h"

namespace com::quorvex::updater::commands::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return util::toLowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string base64(const std::string& text) {
  return util::base64Encode(text);
}

Lines splitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  // A line feed at the end adds no empty line, but one in the middle does: "a\n\nb\n" gives a, an
  // empty line and b. Empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Progress values 10 and 40, another line, then 5 become 40, the other line and 5. A new run may
// start lower than the previous one ended, since in_run is cleared in between.
Lines collapseProgress(const Lines& lines) {
  static const std::string kProgress = "STATE | DOWNLOADING | PROGRESS | ";
  Lines out;
  bool in_run = false;
  long long last = -1;
  for (const std::string& line : lines) {
    if (line.rfind(kProgress, 0) != 0) {
      out.push_back(line);
      in_run = false;
      continue;
    }
    const long long value = std::stoll(line.substr(kProgress.size()));
    if (in_run) {
      EXPECT_GE(value, last) << "progress went down: " << line;
      // The last line of out belongs to the current run here, so overwriting it keeps just the
      // newest count.
      out.back() = line;
    } else {
      out.push_back(line);
    }
    in_run = true;
    last = value;
  }
  return out;
}

Lines logMessages(const std::string& path) {
  static const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}: )");
  Lines messages;
  for (const std::string& line : splitLines(test_support::readFile(path))) {
    std::smatch match;
    // The stamp must open the line. A line without one fails the test but is kept whole, so the
    // later comparison still shows it.
    if (!std::regex_search(line, match, kStamp)) {
      ADD_FAILURE() << "no time stamp: " << line;
      messages.push_back(line);
      continue;
    }
    messages.push_back(match.suffix());
  }
  return messages;
}

test_support::SpawnOptions updaterOptions(const std::vector<std::string>& args) {
  test_support::SpawnOptions options;
  options.argv = {WVN_UPDATER_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // Proxy variables are cleared in both letter cases because programs differ in which spelling
  // they read.
  options.unsetEnv = {"_UPDATER_COMPLETE", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                      "ALL_PROXY",         "all_proxy",  "NO_PROXY",    "no_proxy"};
  return options;
}

test_support::RunResult runUpdater(const std::vector<std::string>& args) {
  return test_support::runProgram(updaterOptions(args), std::chrono::seconds(90));
}

std::unique_ptr<test_support::ChildProcess> startUpdater(const std::vector<std::string>& args) {
  return test_support::ChildProcess::start(updaterOptions(args));
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const std::string folder = fs::path(path).parent_path().string();
  ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
  const auto deadline = Clock::now() + timeout;
  bool found = false;
  // The watch is set before this first check, so a file that appears between the two still raises
  // an event. Each wake-up checks the path again, since events for other files in the folder also
  // end the poll.
  while (!(found = fs::exists(path))) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // The cast above drops fractions: 4.7 ms left becomes 4, and the added 1 keeps poll from
    // waking before the deadline.
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) > 0) {
      char events[4096];
      // The descriptor does not block, so read fails once the queue is empty and ends the loop.
      // Events left unread would make the next poll return at once.
      while (::read(fd, events, sizeof(events)) > 0) {
      }
    }
  }
  ::close(fd);
  return found;
}

// GoogleTest finds this by argument-dependent lookup when it prints an Entry. The mode appears in
// octal, so 0755 reads 755, and std::dec is needed afterwards because std::oct stays in force on
// the stream.
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.kind << " " << std::oct << entry.mode << std::dec << " \"" << entry.content << "\"";
}

Snapshot snapshot(const std::string& folder) {
  // The iterator does not descend into linked folders by default, and lstat describes a link
  // rather than its target. A link to a folder is therefore one entry of kind l with mode 0.
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(folder).string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    Entry entry;
    if (S_ISLNK(st.st_mode)) {
      entry.kind = 'l';
      entry.content = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = 'd';
      entry.mode = st.st_mode & 07777;
    } else {
      entry.kind = 'f';
      entry.content = test_support::readFile(it->path().string());
      entry.mode = st.st_mode & 07777;
    }
    entries[relative] = entry;
  }
  return entries;
}

std::string difference(const Snapshot& actual, const Snapshot& expected) {
  std::ostringstream out;
  const auto show = [&](const char* what, const std::string& path, const Entry& entry) {
    out << what << " " << path << ": ";
    PrintTo(entry, &out);
    out << "\n";
  };
  for (const auto& [path, entry] : actual) {
    const auto it = expected.find(path);
    if (it == expected.end()) {
      show("unexpected", path, entry);
    } else if (!(it->second == entry)) {
      show("is", path, entry);
      show("  expected", path, it->second);
    }
  }
  // The first pass has reported extra and changed entries; only paths absent from actual remain to
  // be found.
  for (const auto& [path, entry] : expected) {
    if (!actual.count(path)) {
      show("missing", path, entry);
    }
  }
  return out.str();
}

InstalledBundle::InstalledBundle(const std::string& folder, const std::string& reportPath)
    : path_(folder + "/Trevalin.app"), report_(reportPath) {
  // The updater launches the application detached and ends; its orphan comes to us.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  fs::create_directories(file("Contents/MacOS"));
  fs::create_directories(file("Contents/Resources"));
  // The script writes its process id and then one argument per line to a .tmp file, and renames it
  // when done. The report thus appears complete, and waitForFile can treat its existence as the
  // end of writing. The report path sits inside single quotes in the script, so it must not
  // contain one.
  write("Contents/MacOS/Trevalin",
        "#!/bin/sh\n"
        "{ echo \"$$\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
            report_ +
            ".tmp'\n"
            "mv '" +
            report_ + ".tmp' '" + report_ + "'\n",
        0755);
}

void InstalledBundle::write(const std::string& relative,
                            const std::string& content,
                            mode_t mode) const {
  // Parent folders are created as needed, and the explicit chmod afterwards gives the exact mode,
  // whatever the umask is.
  fs::create_directories(fs::path(file(relative)).parent_path());
  test_support::writeFile(file(relative), content);
  ::chmod(file(relative).c_str(), mode);
}

void InstalledBundle::writeDistribution(const data::Distribution& distribution) const {
  write("Contents/Resources/dist.json", toText(distribution));
}

bool InstalledBundle::launched() const {
  return fs::exists(report_);
}

std::optional<Lines> InstalledBundle::waitForLaunch(std::chrono::milliseconds timeout) const {
  if (!waitForFile(report_, timeout)) {
    return std::nullopt;
  }
  Lines lines = splitLines(test_support::readFile(report_));
  if (lines.empty()) {
    return std::nullopt;
  }
  // The first line is the script's process id. Reaping works because the constructor made this
  // process the subreaper, so the orphan became its child.
  test_support::reapChild(static_cast<pid_t>(std::stol(lines.front())), timeout);
  // Without the process id, only the arguments remain; a start without arguments gives an empty
  // list, not nullopt.
  lines.erase(lines.begin());
  return lines;
}

data::File fileRecord(const std::string& path, const std::string& content) {
  return data::File{path, static_cast<int64_t>(content.size()), fs::path(path).filename().string(),
                    md5Hex(content)};
}

data::Distribution distribution(const std::string& mode,
                                const std::string& name,
                                int32_t code,
                                const Contents& files) {
  data::Distribution result;
  result.mode = mode;
  result.versionName = name;
  result.versionCode = code;
  // Records keep the order of the contents given.
  for (const auto& [path, content] : files) {
    result.files.push_back(fileRecord(path, content));
  }
  return result;
}

std::string toText(const data::Distribution& distribution) {
  return util::files::formatJson(distribution.toJson());
}

std::string toText(const data::UpdateDescription& description) {
  return util::files::formatJson(description.toJson());
}

std::string versionPath(const std::string& prefix, const std::string& mode) {
  return prefix + "/macos/" + mode + "/last/version";
}

std::string filePath(const std::string& prefix,
                     const std::string& mode,
                     const std::string& versionFolder,
                     const std::string& path) {
  return prefix + "/macos/" + mode + "/versions/" + versionFolder + "/Trevalin.app/" + path;
}

void publish(test_support::UpdateServer& server,
             const std::string& prefix,
             const data::Distribution& distribution,
             const Contents& files) {
  server.publish(versionPath(prefix, distribution.mode), toText(distribution));
  // Name 1.2 with code 7 gives the folder 1.2.7. File contents come from the files argument, not
  // from the distribution's records, so a test can serve bytes that do not match their digest.
  const std::string folder =
      distribution.versionName + "." + std::to_string(distribution.versionCode);
  for (const auto& [path, content] : files) {
    server.publish(filePath(prefix, distribution.mode, folder, path), content);
  }
}

}  // namespace com::quorvex::updater::commands::testing
