/*
 * Runs install-update as a separate process on a throwaway bundle, with a local update server
 * behind it, and compares its output, its log, the bundle's content and modes, and the restart
 * with what is expected. The fixture installs version 1.0; prepareUpdate then runs the real check
 * and download commands, or a test writes the state files by hand. Expected output is put together
 * from installedLines, rollbackLines and endLines, which tests cut short or extend by position, so
 * adding or reordering a line there shifts those cuts. Tests that loop over cases rebuild the
 * bundle each time, because SetUp runs once per test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updater/commands/command_test_support.h"
#include "updater/util/files/state_files.h"

namespace com::quorvex::updater::commands {
namespace {

namespace fs = std::filesystem;
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::UpdateState;
using test_support::namesIn;
using test_support::readFile;
using test_support::TempDir;
using test_support::UpdateServer;
using test_support::writeFile;
using testing::base64;
using testing::Contents;
using testing::Entry;
using testing::InstalledBundle;
using testing::Lines;
using testing::Snapshot;
using testing::splitLines;

// Ends with a slash so that a path inside the framework can be appended directly. Uses wrap it in
// std::string first where a literal follows, because two C strings cannot be joined with +.
constexpr const char* kFramework = "Contents/Frameworks/Core.framework/";

// Takes the first list by value and appends to that copy, so a list that several expectations
// share is not changed by building one of them.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Contents concatContents(Contents a, const Contents& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The order in which a folder is listed is the file system's: each run of lines that starts
// with `prefix` is compared as a set.
Lines sortRuns(Lines lines, const std::string& prefix) {
  // Walks the list once and sorts each unbroken run of matching lines in place, then continues
  // behind it. With R as the prefix, x, Rb, Ra, y becomes x, Ra, Rb, y. Lines outside a run keep
  // their position, so the order of the phases around it is still checked.
  auto it = lines.begin();
  while (it != lines.end()) {
    // rfind with position 0 can match only at the start of the line, which makes it a starts-with
    // test.
    if (it->rfind(prefix, 0) != 0) {
      ++it;
      continue;
    }
    auto end = std::find_if(it, lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) != 0; });
    std::sort(it, end);
    it = end;
  }
  return lines;
}

// Matches successful restores only. A failed restore breaks a run for sortRuns, so a test that
// expects both kinds has to sort that stretch itself.
constexpr const char* kRollbackCopy = "STATE | ROLLBACK | Success to copy file from ";

// A kept backup's name ends with the time it was set aside: "backup-failed-*" stands for it.
Lines maskStamps(Lines lines) {
  const std::regex stamp("backup-failed-[0-9_-]+");
  for (std::string& line : lines) {
    line = std::regex_replace(line, stamp, "backup-failed-*");
  }
  return lines;
}

// Uses lstat, so a link would give its own inode and not its target's. If the call fails, the test
// is marked as failed and the zeroed structure makes the result 0.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// A folder on /dev/shm, another file system than the test's temporary folder.
class ShmFolder {
 public:
  // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
  // array and not a string literal. If no folder can be made, path_ stays empty, which users of
  // the class must check before building a path from it.
  ShmFolder() {
    char pattern[] = "/dev/shm/wvn_test_XXXXXX";
    if (::mkdtemp(pattern)) {
      path_ = pattern;
    }
  }
  // The error_code overload keeps remove_all from throwing out of a destructor, and the empty
  // check skips the removal when the constructor made no folder.
  ~ShmFolder() {
    std::error_code error;
    if (!path_.empty()) {
      fs::remove_all(path_, error);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Two paths are on the same file system when their device numbers match. A failed stat also gives
// false, so false alone does not prove that the file systems differ.
bool sameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// An installed version 1.0 of the bundle, with a framework reached through links as on macOS,
// and version 2.0 on a plain HTTP update server: one support program and one resource come,
// b.txt and the framework change, old.dylib goes.
class InstallUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    // The bundle has to exist before anything is published, because newFiles reads the
    // application's start script out of it. The umask set just before gives new files 0644 and new
    // folders 0755, the modes the expected snapshots name.
    makeBundle();
    writeFile(dir_.file("outside.txt"), "not the updater's");
    fs::create_directories(dir_.file("elsewhere"));
    testing::publish(server_, "/upd", testing::distribution("stable", "2.0", 20, newFiles()),
                     newFiles());
  }

  // Brings the bundle back to version 1.0 and can be called repeatedly within a test. The old
  // launch report goes too; otherwise a later case could take the previous case's restart for its
  // own. The server, the update folder and the log are left alone, so callers clear those where it
  // matters.
  void makeBundle() {
    fs::remove_all(dir_.file("Trevalin.app"));
    fs::remove(report());
    bundle_ = std::make_unique<InstalledBundle>(dir_.path(), report());
    const std::string script = readFile(bundle_->file("Contents/MacOS/Trevalin"));
    // The framework's one real file is listed under three paths, directly and through the two
    // links, because a distribution lists files by path. An update of it therefore appears three
    // times in the expected backup and copy lines.
    installed_ = {{"Contents/MacOS/Trevalin", script},
                  {"Contents/MacOS/wvn_client", "client 1"},
                  {"Contents/Resources/a.txt", "alpha"},
                  {"Contents/Resources/b.txt", "beta"},
                  {"Contents/Resources/old.dylib", "old library"},
                  {std::string(kFramework) + "Versions/A/Core", "core 1"},
                  {std::string(kFramework) + "Versions/Current/Core", "core 1"},
                  {std::string(kFramework) + "Core", "core 1"}};
    bundle_->write("Contents/MacOS/wvn_client", "client 1", 0755);
    bundle_->write("Contents/Resources/a.txt", "alpha");
    // The unusual mode 0600 shows whether an update keeps the permissions of a file it replaces:
    // installedSnapshot changes this entry's content but not its mode.
    bundle_->write("Contents/Resources/b.txt", "beta", 0600);
    bundle_->write("Contents/Resources/old.dylib", "old library", 0755);
    bundle_->write(std::string(kFramework) + "Versions/A/Core", "core 1", 0755);
    // Both link targets are relative, so in a copy of the bundle they lead to that copy's own
    // framework and not back to the original.
    fs::create_directory_symlink("A", bundle_->file(std::string(kFramework) + "Versions/Current"));
    fs::create_symlink("Versions/Current/Core", bundle_->file(std::string(kFramework) + "Core"));
    bundle_->writeDistribution(testing::distribution("stable", "1.0", 10, installed_));
  }

  // Keeps the application script and a.txt as installed, so only the remaining entries call for
  // work. The start script is read from the current bundle, which is why bundle_ must be set
  // before the call.
  Contents newFiles() const {
    Contents files = {
        {"Contents/MacOS/Trevalin", readFile(bundle_->file("Contents/MacOS/Trevalin"))},
        {"Contents/MacOS/wvn_client", "client 1"},
        {"Contents/MacOS/wvn_host", "host 2"},
        {"Contents/Resources/a.txt", "alpha"},
        {"Contents/Resources/b.txt", "beta 2"},
        {"Contents/Resources/new.txt", "new document"},
        {std::string(kFramework) + "Versions/A/Core", "core 2"},
        {std::string(kFramework) + "Versions/Current/Core", "core 2"},
        {std::string(kFramework) + "Core", "core 2"}};
    // The text of dist.json is made before the file joins the list, since it cannot contain its
    // own checksum. It then goes in at index 3, behind the three programs; installedSnapshot and
    // filesWithDistributionLast rely on that index, so entries added in front of it need a change
    // in both.
    const std::string dist = testing::toText(testing::distribution("stable", "2.0", 20, files));
    files.insert(files.begin() + 3, {"Contents/Resources/dist.json", dist});
    return files;
  }

  // The new files of `name` and `code`, with dist.json last, so that an install copies it last.
  Contents filesWithDistributionLast(const std::string& name, int32_t code) const {
    // Drops the dist.json made for version 2.0 at index 3 and appends one for the given name and
    // code. The new text is built from the list while dist.json is absent from it, as in newFiles.
    Contents files = newFiles();
    files.erase(files.begin() + 3);
    files.push_back({"Contents/Resources/dist.json",
                     testing::toText(testing::distribution("stable", name, code, files))});
    return files;
  }

  void publishVersion(const std::string& name, int32_t code, const Contents& files) {
    testing::publish(server_, "/upd", testing::distribution("stable", name, code, files), files);
  }

  // What check-update and download-update leave in `updateDir`: version 2.0 ready for install.
  void prepareUpdate(const std::string& updateDir) {
    // Uses the real commands, so the installation starts from state files in the form the updater
    // itself writes. The order matters: the check works out what has to change and the download
    // fetches it. The assertions end only this helper when they fail; the calling test goes on,
    // with the failure recorded.
    const std::vector<std::string> common = {"--updateDir",       base64(updateDir), "--updateUrl",
                                             server_.url("/upd"), "--sslCertCheck",  "true"};
    test_support::RunResult check =
        testing::runUpdater(concat({"check-update", "--appDir", base64(bundle_->path())}, common));
    ASSERT_EQ(check.exitCode(), 0) << check.out << check.err;
    test_support::RunResult download = testing::runUpdater(concat({"download-update"}, common));
    ASSERT_EQ(download.exitCode(), 0) << download.out << download.err;
    ASSERT_EQ(util::files::readUpdateDescription(util::files::updateInfoPath(updateDir))->state,
              UpdateState::READY_FOR_INSTALL);
  }

  // The process id 0 means there is no application to wait for, so the normal expected lines have
  // no waiting line. The id's value sits at index 2, where the waiting test overwrites it. The
  // last two fixed values are the arguments for the restarted application and come back decoded in
  // kLaunchArguments; `extra` goes behind them.
  std::vector<std::string> installArgs(const std::string& updateDir,
                                       const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"install-update",
                                     "--appPid",
                                     "0",
                                     "--appDir",
                                     base64(bundle_->path()),
                                     "--updateDir",
                                     base64(updateDir),
                                     "--logDir",
                                     base64(logPath()),
                                     base64("--updated"),
                                     base64("two words")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The lines of a run whose backup, copies and removal all succeed, up to the verification;
  // `logged` adds the lines that reach the log file only.
  Lines installedLines(const std::string& updateDir, bool logged = false) const {
    // Without the log-only lines the result has 20 entries: 2 opening lines, 7 backups, 2 lines
    // that start the installation, 7 copies, 1 removal and 1 verification line. Tests that end
    // early cut a number of lines off the end, so those numbers depend on this layout.
    const std::string app = bundle_->path();
    const std::vector<std::string> updated = {
        "Contents/Resources/dist.json", "Contents/Resources/b.txt",
        std::string(kFramework) + "Versions/A/Core",
        std::string(kFramework) + "Versions/Current/Core", std::string(kFramework) + "Core"};
    Lines lines = {"BEGIN | Updater start work", "STATE | BACKUP | Backup files..."};
    // The dropped file is listed in dist.json and found in the bundle: it comes twice.
    std::vector<std::string> backedUp = updated;
    backedUp.insert(backedUp.end(), 2, "Contents/Resources/old.dylib");
    for (const std::string& path : backedUp) {
      lines.push_back("STATE | BACKUP | Success to copy file from " + app + "/" + path + " to " +
                      updateDir + "/backup/" + path);
    }
    lines = concat(lines, {"STATE | INSTALL | Installing update...", "Session ID: 0"});
    // Created files are copied before updated ones, so the two new files come first and the five
    // updated paths follow in the order of the distribution.
    std::vector<std::string> copied = {"Contents/MacOS/wvn_host", "Contents/Resources/new.txt"};
    copied.insert(copied.end(), updated.begin(), updated.end());
    for (const std::string& path : copied) {
      lines.push_back("STATE | COPY | Success to copy file from " + updateDir + "/2.0/" + path +
                      " to " + app + "/" + path);
    }
    lines.push_back("STATE | REMOVED | Success to remove file " + app +
                    "/Contents/Resources/old.dylib");
    // The log-only lines sit right behind the removal line. There are two because the dropped file
    // is in the removal list twice, as it is among the backups.
    if (logged) {
      lines.insert(lines.end(), 2, "Removed file " + app + "/Contents/Resources/old.dylib");
    }
    lines.push_back("STATE | VERIFY | Verify distribution...");
    return lines;
  }

  // `removals` are the lines about created files, which the rollback deals with before it restores
  // anything. The count is 6 although 7 backup copies were reported: five updated paths plus
  // old.dylib, whose two copies went to the same place. The restore lines come in no fixed order,
  // so compare them through sortRuns or sort them first.
  Lines rollbackLines(const std::string& updateDir, const Lines& removals) const {
    Lines lines = removals;
    lines.push_back("STATE | ROLLBACK | Count files for rollback: 6");
    for (const std::string& path :
         {std::string("Contents/Resources/dist.json"), std::string("Contents/Resources/b.txt"),
          std::string("Contents/Resources/old.dylib"), std::string(kFramework) + "Versions/A/Core",
          std::string(kFramework) + "Versions/Current/Core", std::string(kFramework) + "Core"}) {
      lines.push_back(kRollbackCopy + updateDir + "/backup/" + path + " to " + bundle_->path() +
                      "/" + path);
    }
    return lines;
  }

  // These closing phases are expected after a failed installation as well as after a successful
  // one; only a run with the runtime leaves the restart out.
  static Lines endLines(bool restart = true) {
    Lines lines = {"STATE | CLEAN | Cleaning..",
                   "STATE | COPY | Try copy and replace installed application"};
    if (restart) {
      lines.push_back("STATE | RESTART | Restarting...");
    }
    return lines;
  }

  // The bundle after a successful installation.
  Snapshot installedSnapshot(const Snapshot& before) const {
    // Starts from the earlier snapshot and changes only what the update touches, so a lost mode or
    // a stray file shows up as a difference. Only Versions/A/Core changes in the framework, since
    // the other two paths are links to it. The new support program is expected as 0755 because the
    // command restores its execute permission; the plain resource gets 0644 from the umask.
    Snapshot after = before;
    after.erase("Contents/Resources/old.dylib");
    after["Contents/Resources/b.txt"].content = "beta 2";
    after["Contents/Resources/dist.json"].content = newFiles()[3].second;
    after[std::string(kFramework) + "Versions/A/Core"].content = "core 2";
    after["Contents/MacOS/wvn_host"] = Entry{'f', "host 2", 0755};
    after["Contents/Resources/new.txt"] = Entry{'f', "new document", 0644};
    return after;
  }

  std::string report() const { return dir_.file("launch.txt"); }
  std::string logPath() const { return dir_.file("logs/install.log"); }
  std::string updateDir() const { return dir_.file("update"); }

  TempDir dir_;
  UpdateServer server_;
  std::unique_ptr<InstalledBundle> bundle_;
  Contents installed_;
};

const Lines kLaunchArguments = {"--updated", "two words"};

TEST_F(InstallUpdateTest, InstallsVerifiesReplacesAndRestarts) {
  // Declared outside the loop so that the folder lives until both cases are done. The second case
  // is added only when the folder could be made and really lies on another device, where a rename
  // from the update folder into the bundle's folder would not work.
  ShmFolder shm;
  struct Case {
    std::string name;
    std::string updateDir;
  };
  std::vector<Case> cases = {{"update folder beside the bundle", updateDir()}};
  if (!shm.path().empty() && !sameFileSystem(shm.path(), dir_.path())) {
    cases.push_back({"update folder on another file system", shm.path() + "/update"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBundle();
    fs::remove(logPath());
    const Snapshot before = bundle_->snapshot();
    prepareUpdate(c.updateDir);
    // The inode identifies the bundle folder itself, not its content. Comparing it after the run
    // tells a bundle that was swapped for a fresh copy from one that was merely updated file by
    // file.
    const ino_t bundleInode = inodeOf(bundle_->path());
    // A second name of an installed file, outside the bundle: files are replaced, never
    // written into, so it keeps the old content.
    fs::remove(dir_.file("b-link.txt"));
    // The link left by the previous case has to be gone first, since creating a hard link over an
    // existing name throws.
    fs::create_hard_link(bundle_->file("Contents/Resources/b.txt"), dir_.file("b-link.txt"));

    const test_support::RunResult run = testing::runUpdater(installArgs(c.updateDir));

    const Lines ending = concat({"END | OK | Update installed"}, endLines());
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(splitLines(run.out), concat(installedLines(c.updateDir), ending));
    EXPECT_EQ(testing::logMessages(logPath()), concat(installedLines(c.updateDir, true), ending));
    EXPECT_EQ(testing::difference(bundle_->snapshot(), installedSnapshot(before)), "");
    EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
    EXPECT_EQ(readFile(dir_.file("b-link.txt")), "beta");

    // The bundle is a fresh copy in the old one's place, and nothing of the work is left.
    EXPECT_NE(inodeOf(bundle_->path()), bundleInode);
    EXPECT_FALSE(fs::exists(c.updateDir));
    // The temporary copy's name is the update folder's path with the bundle's name appended and no
    // slash between them: for a folder named update it is updateTrevalin.app, beside that folder
    // and not inside it.
    EXPECT_FALSE(fs::exists(c.updateDir + "Trevalin.app"));
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename().string().find("wvn-replacement"), std::string::npos);
    }

    // The new version is the installed one now.
    const test_support::RunResult again = testing::runUpdater(
        {"check-update", "--appDir", base64(bundle_->path()), "--updateDir", base64(c.updateDir),
         "--updateUrl", server_.url("/upd"), "--sslCertCheck", "true"});
    // The closing line only says that the check itself worked. The line before it carries the
    // answer, that no update is offered, which shows that the dist.json just installed matches the
    // server's.
    EXPECT_EQ(splitLines(again.out).back(), "END | OK | Update checked");
    EXPECT_EQ(splitLines(again.out).end()[-2], "STATE | UPDATE_MISSING");
  }
}

// Links in the bundle that lead out of it, to a folder, to the folder that holds the bundle or to
// a file: what they lead to is not the bundle's, so it is neither listed nor dropped, and the
// update goes through as if they were not there.
TEST_F(InstallUpdateTest, LinksOutOfTheBundleLetTheUpdateThrough) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  writeFile(dir_.file("elsewhere/theirs.txt"), "theirs");
  fs::create_directory_symlink(dir_.file("elsewhere"), app + "/Contents/Plugins");
  fs::create_directory_symlink(dir_.path(), app + "/Contents/Holder");
  fs::create_symlink(dir_.file("outside.txt"), app + "/Contents/Resources/outside.txt");
  const Snapshot before = bundle_->snapshot();
  prepareUpdate(u);
  // Looks at the prepared update before it is installed. Files reached through the links must not
  // be in the removal list, where the installation would take them for leftovers of the old
  // version.
  const std::optional<UpdateDescription> pending =
      util::files::readUpdateDescription(util::files::updateInfoPath(u));
  ASSERT_TRUE(pending);
  for (const UpdateAction& removal : pending->remove) {
    EXPECT_EQ(removal.path, "Contents/Resources/old.dylib");
  }

  const test_support::RunResult run = testing::runUpdater(installArgs(u));

  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(splitLines(run.out),
            concat(installedLines(u), concat({"END | OK | Update installed"}, endLines())));
  EXPECT_EQ(testing::difference(bundle_->snapshot(), installedSnapshot(before)), "");
  EXPECT_EQ(readFile(dir_.file("elsewhere/theirs.txt")), "theirs");
  EXPECT_EQ(readFile(dir_.file("outside.txt")), "not the updater's");
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
}

// A FIFO where the server's list has a file: opening it for the verification would wait for a
// writer for ever. It cannot be read, so the verification fails and the install is rolled back.
TEST_F(InstallUpdateTest, AFifoInTheBundleIsRefusedRatherThanWaitedFor) {
  const std::string a = bundle_->file("Contents/Resources/a.txt");
  prepareUpdate(updateDir());
  // The swap comes after the check and download, so the prepared update has no action for a.txt.
  // Backup and copying leave it alone, and only the verification, which goes through the whole
  // list, meets the FIFO.
  fs::remove(a);
  ASSERT_EQ(::mkfifo(a.c_str(), 0644), 0);

  const test_support::RunResult run = testing::runUpdater(installArgs(updateDir()));

  EXPECT_EQ(run.exitCode(), 0) << run.err;
  const Lines lines = splitLines(run.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "STATE | ROLLBACK | Verify finished with errors, rollback..."),
            lines.end())
      << run.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR | Install failed, rollback OK, check disk space or permissions"),
            lines.end())
      << run.out;
  // The rollback restores only what was backed up, so the FIFO has to be there still, while b.txt,
  // which the installation had replaced, is back to its old content.
  struct stat st {};
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(readFile(bundle_->file("Contents/Resources/b.txt")), "beta");
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
}

TEST_F(InstallUpdateTest, OutcomesAfterARealDownload) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  // Joined without a slash on purpose, as the command builds it. The case with a trailing slash
  // shows how the same joining ends up inside the update folder instead.
  const std::string copyPath = u + "Trevalin.app";
  const std::string failedRollback =
      "ERROR | Install failed, rollback OK, check disk space or permissions";
  // One run and what it must leave behind. A null `prepare` or `check` is skipped, and a null
  // `lines` stands for a plain successful run with a restart. `bundleAfter` turns the snapshot
  // taken before `prepare` into the expected one, so anything `prepare` adds to the bundle must be
  // added there too.
  struct Case {
    std::string name;
    std::string updateDirText;  // As --updateDir gives it.
    std::function<void()> prepare;
    std::vector<std::string> extra;
    std::function<Lines(bool logged)> lines;  // With the log-only lines when `logged`.
    bool stdoutQuiet;
    std::function<Snapshot(const Snapshot&)> bundleAfter;
    bool launched;
    std::function<void()> check;
  };
  const auto unchanged = [](const Snapshot& before) { return before; };
  // Makes a process id that no running process has: the child exits at once and is reaped. Putting
  // that id into a folder name imitates a replacement copy whose updater was killed. The child
  // leaves through _exit so that it does not run the test program's exit handlers.
  pid_t gone = ::fork();
  if (gone == 0) {
    ::_exit(0);
  }
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string abandoned = dir_.file(".Trevalin.app.wvn-replacement-" + std::to_string(gone));
  // Carries the id of the test program, which is alive for the whole run, so the updater must take
  // this copy as still in use and leave it.
  const std::string inUse =
      dir_.file(".Trevalin.app.wvn-replacement-" + std::to_string(::getpid()));
  const auto installed = [&](const Snapshot& before) { return installedSnapshot(before); };
  const Case cases[] = {
      {"a download changed after its check: verification rolls back to exactly the old files",
       u,
       [&] {
         // The changed text is as long as the right one, 6 characters, so comparing sizes could
         // not reveal it. The copy itself is expected to succeed, and the verification afterwards
         // finds the difference.
         writeFile(u + "/2.0/Contents/Resources/b.txt", "beta X");
         // A backup left by an earlier run is never put back, and never thrown away.
         fs::create_directories(u + "/backup/Contents/Resources");
         writeFile(u + "/backup/Contents/Resources/a.txt", "stale");
       },
       {},
       [&](bool logged) {
         Lines lines = installedLines(u, logged);
         if (logged) {
           // Index 2 is right behind the two opening lines: the old backup is set aside before the
           // first file of this run is backed up.
           lines.insert(lines.begin() + 2,
                        "The backup of an earlier run is kept in " + u + "/backup-failed-*");
         }
         return concat(
             concat(lines, {"STATE | VERIFY | File " + app +
                                "/Contents/Resources/b.txt failed verification",
                            "STATE | ROLLBACK | Verify finished with errors, rollback..."}),
             concat(concat(rollbackLines(u, {"STATE | ROLLBACK | Success to remove file " + app +
                                                 "/Contents/MacOS/wvn_host",
                                             "STATE | ROLLBACK | Success to remove file " + app +
                                                 "/Contents/Resources/new.txt"}),
                           {failedRollback}),
                    endLines()));
       },
       false,
       unchanged,
       true,
       [&] {
         // Only the earlier run's backup may remain. This run's own backup was put back
         // completely, so the clean-up removes it with the rest of the folder.
         const std::vector<std::string> left = namesIn(u);
         ASSERT_EQ(left.size(), 1u);
         EXPECT_EQ(left[0].rfind("backup-failed-", 0), 0u) << left[0];
         EXPECT_EQ(testing::difference(testing::snapshot(u + "/" + left[0]),
                                       {{"Contents", Entry{'d', "", 0755}},
                                        {"Contents/Resources", Entry{'d', "", 0755}},
                                        {"Contents/Resources/a.txt", Entry{'f', "stale", 0644}}}),
                   "");
         // The loop ends by checking that the update folder is gone, so a case that rightly leaves
         // something in it has to remove it here.
         fs::remove_all(u);
       }},
      {"a copy that fails: nothing more is copied, the rollback puts everything back",
       u,
       [&] { fs::create_directory(app + "/Contents/Resources/new.txt"); },
       {},
       [&](bool) {
         // The 8 lines cut off are copies two to seven, the removal and the verification line, 6 +
         // 1 + 1, which leaves the copy of wvn_host as the last one.
         Lines lines = installedLines(u);
         lines.resize(lines.size() - 8);  // From the second copy on.
         // The verification names only the first file that does not match. The three programs at
         // the head of the list are right, as wvn_host had been copied, so dist.json behind them
         // is the one reported.
         return concat(
             concat(lines, {"STATE | COPY | Failed to copy file from " + u +
                                "/2.0/Contents/Resources/new.txt to " + app +
                                "/Contents/Resources/new.txt",
                            "STATE | VERIFY | Verify distribution...",
                            "STATE | VERIFY | File " + app +
                                "/Contents/Resources/dist.json failed verification",
                            "STATE | ROLLBACK | Install finished with errors, rollback...",
                            "STATE | ROLLBACK | Verify finished with errors, rollback..."}),
             concat(concat(rollbackLines(u, {"STATE | ROLLBACK | Success to remove file " + app +
                                                 "/Contents/MacOS/wvn_host",
                                             // Not written by this run, so not removed.
                                             "STATE | ROLLBACK | Failed to remove file " + app +
                                                 "/Contents/Resources/new.txt"}),
                           {failedRollback}),
                    endLines()));
       },
       false,
       [](const Snapshot& before) {
         // The snapshot was taken before the case put a folder in the new file's place, so the
         // folder is added by hand. It must survive, because the rollback removes only what this
         // run wrote.
         Snapshot after = before;
         after["Contents/Resources/new.txt"] = Entry{'d', "", 0755};
         return after;
       },
       true,
       nullptr},
      {"with the runtime: no waiting, no verification, no restart",
       u,
       nullptr,
       {"--withRuntime"},
       [&](bool logged) {
         Lines lines = installedLines(u, logged);
         if (logged) {
           lines.push_back("Parts are being installed, file verification is skipped");
         }
         return concat(concat(lines, {"END | OK | Update installed"}), endLines(false));
       },
       false,
       installed,
       false,
       nullptr},
      {"silent: every line goes to the log only",
       u,
       nullptr,
       {"--silent"},
       nullptr,
       true,
       installed,
       true,
       nullptr},
      {"an update folder given with a trailing slash: the bundle copy fails",
       u + "/",
       nullptr,
       {},
       [&](bool logged) {
         // With the trailing slash the temporary copy's path becomes update/Trevalin.app, inside
         // the folder that the cleaning phase has just removed, hence the missing folder in the
         // message. The expected bundle is still the new version: its files were installed before
         // this step, and only the swap for a fresh copy is lost.
         return concat(
             concat(installedLines(u, logged), {"END | OK | Update installed"}),
             {"STATE | CLEAN | Cleaning..",
              "STATE | COPY | Try copy and replace installed application",
              "ERROR | Operation failed with exception Error from copy files to temp dir - "
              "Cannot create the folder " +
                  u + "/Trevalin.app: No such file or directory",
              "STATE | RESTART | Restarting..."});
       },
       false,
       installed,
       true,
       nullptr},
      {"a folder left at the temporary copy path stays as it was",
       u,
       [&] {
         fs::create_directory(copyPath);
         writeFile(copyPath + "/keep.txt", "earlier run");
       },
       {},
       [&](bool logged) {
         // Failing to make the temporary copy does not undo the installation. The files are
         // already in place, so the result stays OK, the error is reported and the application is
         // started from the existing bundle.
         return concat(
             concat(installedLines(u, logged), {"END | OK | Update installed"}),
             {"STATE | CLEAN | Cleaning..",
              "STATE | COPY | Try copy and replace installed application",
              "ERROR | Operation failed with exception Error from copy files to temp dir - "
              "Cannot copy to " +
                  copyPath + ": File exists",
              "STATE | RESTART | Restarting..."});
       },
       false,
       installed,
       true,
       [&] {
         EXPECT_EQ(readFile(copyPath + "/keep.txt"), "earlier run");
         fs::remove_all(copyPath);
       }},
      {"a replacement copy beside the bundle whose process is gone is removed first",
       u,
       [&] {
         fs::create_directories(abandoned + "/Contents");
         writeFile(abandoned + "/Contents/half.txt", "killed while copying");
         fs::create_directories(inUse);
       },
       {},
       nullptr,
       false,
       installed,
       true,
       [&] {
         // Both folders follow the same naming pattern and differ only in the process id, so the
         // two checks together show that the id decides what is removed. The one still in use is
         // then cleared for the next case.
         EXPECT_FALSE(fs::exists(abandoned));
         EXPECT_TRUE(fs::exists(inUse)) << "its process still runs";
         fs::remove_all(inUse);
       }},
      {"an update folder that holds the bundle keeps everything but the update's state",
       dir_.path(),
       nullptr,
       {},
       [&](bool logged) {
         // Here the update folder is the test's whole temporary folder, with the bundle inside it.
         // Removing it as usual would delete the application, so the clean-up is expected to say
         // why it keeps the folder and to delete only the state files and the backup.
         Lines lines = concat(installedLines(dir_.path(), logged), {"END | OK | Update installed"});
         lines = concat(lines, {"STATE | CLEAN | Cleaning.."});
         if (logged) {
           lines.push_back("The update folder " + dir_.path() +
                           " is not removed: it is the root, the home folder or holds the "
                           "application");
         }
         return concat(lines, {"STATE | COPY | Try copy and replace installed application",
                               "STATE | RESTART | Restarting..."});
       },
       false,
       installed,
       true,
       [&] {
         EXPECT_TRUE(fs::exists(dir_.file("2.0/Contents/Resources/b.txt")));
         EXPECT_TRUE(fs::exists(dir_.file("outside.txt")));
         EXPECT_FALSE(fs::exists(dir_.file("update.json")));
         EXPECT_FALSE(fs::exists(dir_.file("update-dist.json")));
         EXPECT_FALSE(fs::exists(dir_.file("backup")));
         EXPECT_FALSE(fs::exists(dir_.path() + "Trevalin.app"));
         // The download stays in this case because the folder around it is kept, so the case
         // removes it itself.
         fs::remove_all(dir_.file("2.0"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBundle();
    fs::remove_all(u);
    fs::remove(logPath());
    // Taken before the update is prepared, so it is the state a rollback has to reach.
    const Snapshot before = bundle_->snapshot();
    prepareUpdate(c.updateDirText);
    if (c.prepare) {
      c.prepare();
    }

    const test_support::RunResult run = testing::runUpdater(installArgs(c.updateDirText, c.extra));

    // The restore lines are sorted on both sides, because the expectation lists them in one order
    // and the file system may give another.
    const auto expected = [&](bool logged) {
      return sortRuns(
          c.lines ? c.lines(logged)
                  : concat(concat(installedLines(u, logged), {"END | OK | Update installed"}),
                           endLines()),
          kRollbackCopy);
    };
    // A failed installation also exits with 0: the process result says that the command ran to its
    // end, and the output lines tell how the update went.
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(sortRuns(splitLines(run.out), kRollbackCopy),
              c.stdoutQuiet ? Lines{} : expected(false));
    EXPECT_EQ(sortRuns(maskStamps(testing::logMessages(logPath())), kRollbackCopy), expected(true));
    EXPECT_EQ(testing::difference(bundle_->snapshot(), c.bundleAfter(before)), "");
    if (c.launched) {
      EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
    } else {
      EXPECT_FALSE(bundle_->launched());
    }
    if (c.check) {
      c.check();
    }
    EXPECT_FALSE(fs::exists(u));
    EXPECT_EQ(readFile(dir_.file("outside.txt")), "not the updater's");
  }
}

TEST_F(InstallUpdateTest, NothingToInstallOrPathsOutOfTheBundle) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  // Writes the two state files directly, for updates that check-update would not produce from a
  // normal server. The update list is left empty, so an action is either a create or a removal.
  // With the default empty distribution the verification has nothing to refuse, and the outcome
  // depends on the copies alone.
  const auto crafted = [&](UpdateState state, std::vector<UpdateAction> create,
                           std::vector<UpdateAction> remove, const Contents& whole = {}) {
    fs::create_directories(u);
    writeFile(util::files::updateInfoPath(u),
              testing::toText(UpdateDescription{
                  state, "2.0", "stable", 10, 20, std::move(create), {}, std::move(remove)}));
    writeFile(util::files::updateDistributionPath(u),
              testing::toText(testing::distribution("stable", "2.0", 20, whole)));
  };
  // Size 4 and the checksum belong to the text "evil", which the cases write as the download. The
  // content therefore matches its action, and a refused copy can only be due to where the path
  // leads.
  const auto create = [](const std::string& path) {
    return UpdateAction{data::enums::UpdateAction::CREATE, path, 4, testing::md5Hex("evil")};
  };
  const Lines start = {"BEGIN | Updater start work", "STATE | BACKUP | Backup files..."};
  const Lines waited = {"STATE | INSTALL | Installing update...", "Session ID: 0"};
  // A create whose path names what is installed already, directly or through a link, with a
  // verification that fails: the file was backed up, is not taken for this run's, and gets its
  // old content back.
  const auto createOver = [&](const std::string& path) {
    // The failed removal line is the important one: the path is in the create list, but the file
    // was there before this run, so the rollback must not delete it. Instead the one backup is put
    // back, which is why the rollback counts 1.
    const std::string backup = u + "/backup/" + path;
    return concat(
        concat(concat(start, {"STATE | BACKUP | Success to copy file from " + app + "/" + path +
                              " to " + backup}),
               waited),
        concat({"STATE | COPY | Success to copy file from " + u + "/2.0/" + path + " to " + app +
                    "/" + path,
                "STATE | VERIFY | Verify distribution...",
                "STATE | VERIFY | File " + app + "/Contents/Resources/b.txt failed verification",
                "STATE | ROLLBACK | Verify finished with errors, rollback...",
                "STATE | ROLLBACK | Failed to remove file " + app + "/" + path,
                "STATE | ROLLBACK | Count files for rollback: 1",
                std::string(kRollbackCopy) + backup + " to " + app + "/" + path,
                "ERROR | Install failed, rollback OK, check disk space or permissions"},
               endLines()));
  };
  const auto createOverPrepare = [&](const std::string& path) {
    // Returns the set-up step to be run later by the loop. `path` is captured by value because the
    // string passed in is gone by then; the other captures are locals of the test and outlive the
    // loop.
    return [&, path] {
      // The distribution asks for a b.txt with other content than the installed "beta", and no
      // action changes that file. The copy succeeds and the verification is then certain to fail,
      // which forces the rollback.
      crafted(UpdateState::READY_FOR_INSTALL, {create(path)}, {},
              {{"Contents/Resources/b.txt", "not installed"}});
      fs::create_directories(fs::path(u + "/2.0/" + path).parent_path());
      writeFile(u + "/2.0/" + path, "evil");
    };
  };
  const std::string rollbackFailed =
      "ERROR | Install and rollback failed, check disk space or permissions";
  // `lines` is expected on standard output and, in the same order, in the log once the entries of
  // `logged` have been taken out of it.
  struct Case {
    std::string name;
    std::function<void()> prepare;
    Lines lines;
    Lines logged;  // Lines that reach the log file only.
  };
  const Case cases[] = {
      {"a create over an installed file",
       createOverPrepare("Contents/Resources/a.txt"),
       createOver("Contents/Resources/a.txt"),
       {}},
      {"a create over a link to an installed file",
       [&] {
         fs::create_symlink("a.txt", app + "/Contents/Resources/a-link.txt");
         createOverPrepare("Contents/Resources/a-link.txt")();
       },
       createOver("Contents/Resources/a-link.txt"),
       {}},
      {"no update info",
       [&] { fs::create_directories(u); },
       concat(
           concat(concat(start, {"STATE | BACKUP | Backup files finish failed, rollbacked"}),
                  waited),
           concat({"STATE | VERIFY | Verify distribution...",
                   "STATE | ROLLBACK | Install finished with errors, rollback...",
                   "STATE | ROLLBACK | Verify finished with errors, rollback...", rollbackFailed},
                  endLines())),
       {"File update.json was not found, backup failed",
        "File " + u + "/update-dist.json was not found or is null"}},
      {"still downloading: nothing is copied and there is no backup to put back",
       [&] {
         // Starts from a real finished download and sets only the state back, so the files
         // themselves are in order and the state alone has to stop the installation. Without a
         // backup the rollback cannot report success, even though nothing was changed.
         prepareUpdate(u);
         UpdateDescription d = *util::files::readUpdateDescription(util::files::updateInfoPath(u));
         d.state = UpdateState::DOWNLOADING;
         writeFile(util::files::updateInfoPath(u), testing::toText(d));
       },
       concat(
           concat(concat(start, {"STATE | BACKUP | Backup files finish failed, rollbacked"}),
                  waited),
           concat(
               {"STATE | VERIFY | Verify distribution...",
                "STATE | ROLLBACK | Install finished with errors, rollback...",
                "STATE | ROLLBACK | Verify finished with errors, rollback...",
                "STATE | ROLLBACK | Failed to remove file " + app + "/Contents/MacOS/wvn_host",
                "STATE | ROLLBACK | Failed to remove file " + app + "/Contents/Resources/new.txt",
                "STATE | ROLLBACK | Count files for rollback: 0", rollbackFailed},
               endLines())),
       {"UpdateInfo state == DOWNLOADING, backup failed"}},
      {"a file out of the bundle is not written",
       [&] {
         crafted(UpdateState::READY_FOR_INSTALL, {create("../outside.txt")}, {});
         writeFile(u + "/outside.txt", "evil");  // Where the download would lie.
       },
       concat(concat(start, waited),
              concat({"STATE | COPY | Failed to copy file from " + u + "/2.0/../outside.txt to " +
                          dir_.file("outside.txt"),
                      "STATE | VERIFY | Verify distribution...",
                      "STATE | ROLLBACK | Install finished with errors, rollback...",
                      "STATE | ROLLBACK | Failed to remove file " + dir_.file("outside.txt"),
                      "STATE | ROLLBACK | Count files for rollback: 0",
                      "ERROR | Install failed, rollback OK, check disk space or permissions"},
                     endLines())),
       {}},
      {"a file out of the bundle is not removed",
       [&] {
         // A failed removal does not count as a failed installation, so with nothing to copy and
         // an empty distribution the run ends OK. What matters is that the file outside the bundle
         // is still there, which the loop checks for each case.
         crafted(UpdateState::READY_FOR_INSTALL, {},
                 {UpdateAction{data::enums::UpdateAction::REMOVE, "../outside.txt", 0, ""}});
       },
       concat(concat(start, waited),
              concat({"STATE | REMOVED | Failed to remove file " + dir_.file("outside.txt"),
                      "STATE | VERIFY | Verify distribution...", "END | OK | Update installed"},
                     endLines())),
       {"Removed file " + dir_.file("outside.txt")}},
      {"a link out of the bundle is not followed",
       [&] {
         // The path has no dot-dot parts and looks as if it were inside the bundle; only following
         // the link shows that it leads to the folder elsewhere. The loop checks that this folder
         // stays empty.
         fs::create_directory_symlink(dir_.file("elsewhere"), app + "/Contents/Plugins");
         crafted(UpdateState::READY_FOR_INSTALL, {create("Contents/Plugins/p.bin")}, {});
         fs::create_directories(u + "/2.0/Contents/Plugins");
         writeFile(u + "/2.0/Contents/Plugins/p.bin", "evil");
       },
       concat(concat(start, waited),
              concat({"STATE | COPY | Failed to copy file from " + u +
                          "/2.0/Contents/Plugins/p.bin to " + app + "/Contents/Plugins/p.bin",
                      "STATE | VERIFY | Verify distribution...",
                      "STATE | ROLLBACK | Install finished with errors, rollback...",
                      "STATE | ROLLBACK | Failed to remove file " + app + "/Contents/Plugins/p.bin",
                      "STATE | ROLLBACK | Count files for rollback: 0",
                      "ERROR | Install failed, rollback OK, check disk space or permissions"},
                     endLines())),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBundle();
    fs::remove_all(u);
    fs::remove(logPath());
    c.prepare();
    // Taken after the preparation, unlike in the test above, so links added by a case belong to
    // the expected bundle. Each of these cases must leave the bundle exactly as it was.
    const Snapshot before = bundle_->snapshot();

    const test_support::RunResult run = testing::runUpdater(installArgs(u));

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(splitLines(run.out), c.lines);
    Lines logged = testing::logMessages(logPath());
    // Takes one occurrence of each log-only line out of the log and reports a missing one. What
    // remains must equal the standard output line by line, so an unexpected extra entry is noticed
    // too.
    for (const std::string& line : c.logged) {
      const auto at = std::find(logged.begin(), logged.end(), line);
      EXPECT_NE(at, logged.end()) << line;
      if (at != logged.end()) {
        logged.erase(at);
      }
    }
    EXPECT_EQ(logged, c.lines);
    EXPECT_EQ(testing::difference(bundle_->snapshot(), before), "");
    EXPECT_EQ(readFile(dir_.file("outside.txt")), "not the updater's");
    EXPECT_TRUE(fs::is_empty(dir_.file("elsewhere")));
    EXPECT_FALSE(fs::exists(u));
    EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
  }
}

// The desktop application reads each line while the command waits for it to quit. Meanwhile a
// folder of the bundle turns into a link that leads out of it: the install stops there, the
// rollback cannot put everything back and says so, and the backup is kept.
TEST_F(InstallUpdateTest, WaitsForTheApplicationAndTellsTheTruthAboutTheRollback) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  prepareUpdate(u);
  const Snapshot before = bundle_->snapshot();
  test_support::SpawnOptions sleeper;
  // Stands in for the desktop application: it only has to stay alive until the test stops it. Ten
  // minutes is far longer than the 30 seconds the test allows for each line it waits for.
  sleeper.argv = {"/bin/sleep", "600"};
  std::unique_ptr<test_support::ChildProcess> application =
      test_support::ChildProcess::start(sleeper);
  std::vector<std::string> args = installArgs(u);
  args[2] = std::to_string(application->pid());
  std::unique_ptr<test_support::ChildProcess> updater = testing::startUpdater(args);

  Lines seen;
  // The first waiting line shows that the backup is complete and that the command is polling, so
  // the bundle can be changed at a known moment. Changing it earlier could disturb the backup;
  // changing it after the application has stopped would race with the copying.
  while (seen.empty() || seen.back() != "STATE | INFO | Waiting...") {
    const std::optional<std::string> line = updater->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line) << "lines so far: " << ::testing::PrintToString(seen);
    seen.push_back(*line);
  }
  EXPECT_TRUE(updater->running());
  EXPECT_EQ(bundle_->snapshot(), before) << "nothing is copied while the application runs";
  const std::string versions = app + "/" + kFramework + "Versions";
  // The framework's files stay readable under their old paths, but the path now runs through a
  // link to a folder outside the bundle. A write that followed it would show in the snapshot taken
  // next.
  fs::rename(versions + "/A", dir_.file("elsewhere/A"));
  fs::create_directory_symlink(dir_.file("elsewhere/A"), versions + "/A");
  const Snapshot elsewhere = testing::snapshot(dir_.file("elsewhere"));
  application->stop();  // Reaped: its id no longer answers.

  const std::optional<int> status = updater->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  Lines lines = splitLines(updater->stdoutText());
  const auto waiting =
      std::find(lines.begin(), lines.end(), "STATE | WAITING | Waiting app closes...");
  ASSERT_NE(waiting, lines.end());
  const auto polls = std::count(lines.begin(), lines.end(), "STATE | INFO | Waiting...");
  EXPECT_GE(polls, 1);
  // How often the command polls depends on timing, so those lines are counted, at least one, and
  // then taken out before the exact comparison.
  lines.erase(std::remove(lines.begin(), lines.end(), "STATE | INFO | Waiting..."), lines.end());

  Lines expected = installedLines(u);
  // The 5 lines dropped are the three framework copies, the removal and the verification line, so
  // the expectation ends with the copy of b.txt. The waiting line then goes in right behind the
  // session line.
  expected.resize(expected.size() - 5);  // Up to the framework's first copy.
  expected.insert(std::find(expected.begin(), expected.end(), "Session ID: 0") + 1,
                  "STATE | WAITING | Waiting app closes...");
  const std::string core = std::string(kFramework) + "Versions/A/Core";
  expected = concat(
      expected,
      {"STATE | COPY | Failed to copy file from " + u + "/2.0/" + core + " to " + app + "/" + core,
       "STATE | VERIFY | Verify distribution...",
       "STATE | VERIFY | File " + app + "/" + core + " failed verification",
       "STATE | ROLLBACK | Install finished with errors, rollback...",
       "STATE | ROLLBACK | Verify finished with errors, rollback...",
       "STATE | ROLLBACK | Success to remove file " + app + "/Contents/MacOS/wvn_host",
       "STATE | ROLLBACK | Success to remove file " + app + "/Contents/Resources/new.txt",
       "STATE | ROLLBACK | Count files for rollback: 6"});
  Lines restores;
  for (const std::string& path :
       {std::string("Contents/Resources/dist.json"), std::string("Contents/Resources/b.txt"),
        std::string("Contents/Resources/old.dylib")}) {
    restores.push_back(std::string(kRollbackCopy) + u + "/backup/" + path + " to " + app + "/" +
                       path);
  }
  // All three framework paths lead through Versions/A, which now points out of the bundle, so
  // these three restores are refused while the three files in Resources are put back. One refused
  // restore is enough for the rollback to count as failed.
  for (const std::string& path : {core, std::string(kFramework) + "Versions/Current/Core",
                                  std::string(kFramework) + "Core"}) {
    restores.push_back("STATE | ROLLBACK | Failed to copy file from " + u + "/backup/" + path +
                       " to " + app + "/" + path);
  }
  const size_t restoreAt = expected.size();
  expected = concat(
      concat(expected, restores),
      concat({"ERROR | Install and rollback failed, check disk space or permissions"}, endLines()));
  // The restores come in the backup folder's listing order.
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  // Success and failure lines are mixed in this stretch, so sortRuns would not treat it as one
  // run. Both lists have their 6 restore lines sorted at the same offset; the length check before
  // it keeps those ranges within the lists.
  std::sort(lines.begin() + restoreAt, lines.begin() + restoreAt + 6);
  std::sort(expected.begin() + restoreAt, expected.begin() + restoreAt + 6);
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(testing::snapshot(dir_.file("elsewhere")), elsewhere) << "nothing written outside";
  EXPECT_EQ(readFile(app + "/Contents/Resources/b.txt"), "beta");
  EXPECT_EQ(readFile(app + "/Contents/Resources/dist.json"),
            before.at("Contents/Resources/dist.json").content);
  // The backup stays, under a name of its own that the clean-up spares.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(u)) {
    left.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("backup-failed-", 0), 0u) << left[0];
  EXPECT_EQ(readFile(u + "/" + left[0] + "/" + core), "core 1");
  // The folders are Contents, Resources, Frameworks, Core.framework, Versions, A and Current.
  // Current is a link in the bundle but a real folder here, because the backup stores each file
  // under its listed path. With the 6 files that makes 13 entries.
  EXPECT_EQ(testing::snapshot(u + "/" + left[0]).size(), 13u) << "6 files and their 7 folders";
  const Lines logged = testing::logMessages(logPath());
  EXPECT_NE(std::find(logged.begin(), logged.end(), "The backup is kept in " + u + "/" + left[0]),
            logged.end());
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
}

// A kill while the files are copied in leaves the bundle half new, update.json INSTALLING and the
// only copy of the overwritten files in the backup. The application's next cycle (check,
// download, install) ends in a failed verification: every old file still exists, in the bundle
// or in a kept backup.
TEST_F(InstallUpdateTest, AnInterruptedInstallLosesNoOldFile) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  struct Case {
    std::string name;
    std::string nextName;  // The server's version for the next cycle.
    int32_t nextCode;
  };
  // The next cycle may find the interrupted version still on the server or a newer one. Both must
  // keep the old backup, although a new download writes its state into the same update folder.
  const Case cases[] = {{"the same version again", "2.0", 20}, {"a newer version", "3.0", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBundle();
    fs::remove_all(u);
    fs::remove(logPath());
    // Published again for each case with dist.json at the end, so b.txt is the first update, as
    // the assertion below requires. The simulated kill thus comes before the bundle's dist.json is
    // replaced, and the bundle still describes itself as version 1.0.
    publishVersion("2.0", 20, filesWithDistributionLast("2.0", 20));
    prepareUpdate(u);
    // Phase by phase as the killed install left it: the backup made, the new files copied in up
    // to b.txt, the first update.
    UpdateDescription d = *util::files::readUpdateDescription(util::files::updateInfoPath(u));
    // Updated and dropped files are the ones an installation backs up. A path may be listed twice,
    // as old.dylib is in a normal run, so an existing copy is overwritten instead of raising an
    // error.
    for (const std::vector<UpdateAction>* list : {&d.update, &d.remove}) {
      for (const UpdateAction& action : *list) {
        fs::create_directories(fs::path(u + "/backup/" + action.path).parent_path());
        fs::copy_file(app + "/" + action.path, u + "/backup/" + action.path,
                      fs::copy_options::overwrite_existing);
      }
    }
    ASSERT_EQ(d.update.front().path, "Contents/Resources/b.txt");
    for (const char* path :
         {"Contents/MacOS/wvn_host", "Contents/Resources/new.txt", "Contents/Resources/b.txt"}) {
      fs::copy_file(u + "/2.0/" + path, app + "/" + path, fs::copy_options::overwrite_existing);
    }
    d.state = UpdateState::INSTALLING;
    writeFile(util::files::updateInfoPath(u), testing::toText(d));
    // The second run finds the bundle in this mixed state, and its rollback can lead back only to
    // this, not to version 1.0. That is why the old b.txt has to survive in the backup of the
    // first run.
    Snapshot halfNew = bundle_->snapshot();
    halfNew["Contents/MacOS/wvn_host"].mode = 0755;  // Every install ends with this.

    publishVersion(c.nextName, c.nextCode, filesWithDistributionLast(c.nextName, c.nextCode));
    prepareUpdate(u);
    // Changed after its download.
    writeFile(u + "/" + c.nextName + "/Contents/Resources/dist.json", "{}");
    const test_support::RunResult run = testing::runUpdater(installArgs(u));

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    const Lines lines = splitLines(run.out);
    for (const std::string& line :
         {"STATE | VERIFY | File " + app + "/Contents/Resources/dist.json failed verification",
          std::string("ERROR | Install failed, rollback OK, check disk space or permissions")}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_EQ(testing::difference(bundle_->snapshot(), halfNew), "");
    // One kept folder is expected: the interrupted run's backup, set aside when the second run
    // began its own. The second backup was put back and is gone.
    const std::vector<std::string> kept = namesIn(u);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("backup-failed-", 0), 0u) << kept[0];
    // Each file of version 1.0 has to be found with its old content in one of the two places.
    // Existence is tested before reading, because a file may well be missing from either of them.
    for (const auto& [path, content] : installed_) {
      const bool inBundle = fs::exists(app + "/" + path) && readFile(app + "/" + path) == content;
      const std::string keptCopy = u + "/" + kept[0] + "/" + path;
      EXPECT_TRUE(inBundle || (fs::exists(keptCopy) && readFile(keptCopy) == content)) << path;
    }
    EXPECT_EQ(readFile(u + "/" + kept[0] + "/Contents/Resources/b.txt"), "beta");
    EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
  }
}

// Every entry under `folder` and the folder itself, links left alone, get `change` of their
// mode.
void chmodTree(const std::string& folder, const std::function<mode_t(mode_t, bool)>& change) {
  // The paths are collected before any mode changes, so a folder that loses permissions cannot cut
  // the listing short. The folder itself is added by hand, as the iterator yields only what is
  // below it. Links are skipped because chmod would change their target. `change` gets the
  // permission bits and whether the entry is a folder.
  std::vector<fs::path> entries = {folder};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.push_back(entry.path());
  }
  for (const fs::path& entry : entries) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      ::chmod(entry.c_str(), change(st.st_mode & 07777, S_ISDIR(st.st_mode)));
    }
  }
}

// A bundle that the updater may not change (as root, the updater runs as another user): the
// first copy fails with nothing changed, so the rollback is OK and keeps no backup. The bundle
// replacement fails after its copy was made and leaves nothing behind, so the next run, with the
// rights to the bundle, installs and replaces it.
TEST_F(InstallUpdateTest, AReadOnlyBundleRollsBackOkAndLeavesNothingBehind) {
  const std::string app = bundle_->path();
  const std::string work = dir_.file("work");  // The updater's own folders.
  const std::string u = work + "/update";
  // Write permissions do not hold root back, so a test run as root has to start the updater under
  // another user id for the bundle to be read-only at all.
  const bool asRoot = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  prepareUpdate(u);
  // Adds read permission for everybody, and search permission on folders, so that another user can
  // still back the files up, then takes away write permission. A file with 0600 becomes 0444 and a
  // folder with 0755 becomes 0555.
  chmodTree(app, [](mode_t mode, bool folder) {
    return static_cast<mode_t>((mode | 0444 | (folder ? 0111 : 0)) & ~0222);
  });
  if (asRoot) {
    ::chmod(dir_.path().c_str(), 0777);
    // The other user must be able to change the update folder and its content, so the ownership of
    // the whole work tree is handed over. The test's own folder was opened to everybody just
    // before, since the log and the launch report are created in it.
    ASSERT_EQ(::lchown(work.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }
  const Snapshot before = bundle_->snapshot();
  test_support::SpawnOptions options = testing::updaterOptions(installArgs(u));
  if (asRoot) {
    options.argv.insert(options.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", "--"});
  }

  const test_support::RunResult run = test_support::runProgram(options, std::chrono::seconds(90));

  Lines expected = installedLines(u);
  // Keeps the opening, the backups and the session line. The backup only reads from the bundle and
  // writes to the work folder, so it succeeds as usual; the first copy into the bundle is where
  // things go wrong.
  expected.erase(std::find(expected.begin(), expected.end(), "Session ID: 0") + 1, expected.end());
  // The verification names no file here, as the first one that does not match, wvn_host, is not in
  // the bundle at all. The six restores are expected to succeed although the bundle cannot be
  // written: nothing was replaced, so the files are already as they were.
  expected = concat(
      concat(expected, {"STATE | COPY | Failed to copy file from " + u +
                            "/2.0/Contents/MacOS/wvn_host to " + app + "/Contents/MacOS/wvn_host",
                        "STATE | VERIFY | Verify distribution...",
                        "STATE | ROLLBACK | Install finished with errors, rollback...",
                        "STATE | ROLLBACK | Verify finished with errors, rollback..."}),
      rollbackLines(
          u, {"STATE | ROLLBACK | Failed to remove file " + app + "/Contents/MacOS/wvn_host",
              "STATE | ROLLBACK | Failed to remove file " + app + "/Contents/Resources/new.txt"}));
  expected =
      concat(expected, {"ERROR | Install failed, rollback OK, check disk space or permissions",
                        "STATE | CLEAN | Cleaning..",
                        "STATE | COPY | Try copy and replace installed application",
                        "ERROR | Operation failed with exception Error from replace to new "
                        "application - Cannot exchange " +
                            u + "Trevalin.app with " + app + ": Permission denied"});
  // Only the owner of a file, or root, may change its mode. The other user therefore gets an error
  // for wvn_client, while a test run under the owner's id sees the mode go from 0555 back to 0755,
  // as the snapshot below allows for.
  if (asRoot) {
    expected.push_back("ERROR: Failed to set exec permission on file wvn_client");
  }
  expected.push_back("STATE | RESTART | Restarting...");
  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(sortRuns(splitLines(run.out), kRollbackCopy), sortRuns(expected, kRollbackCopy));
  Snapshot after = before;
  if (!asRoot) {
    // The owner may still set the execute permission of a support program.
    after["Contents/MacOS/wvn_client"].mode = 0755;
  }
  EXPECT_EQ(testing::difference(bundle_->snapshot(), after), "");
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
  // No backup kept, no copy of the bundle left.
  EXPECT_EQ(namesIn(work), std::vector<std::string>{});
  for (const std::string& name : namesIn(dir_.path())) {
    EXPECT_EQ(name.find("wvn-replacement"), std::string::npos) << name;
  }

  // Gives the owner write permission back and repeats the update on the same bundle. The launch
  // report is removed first so that the second restart cannot be mistaken for the first, and the
  // changed inode shows that the replacement now works.
  chmodTree(app, [](mode_t mode, bool) { return static_cast<mode_t>(mode | 0200); });
  fs::remove(report());
  prepareUpdate(u);
  const ino_t bundleInode = inodeOf(app);
  const test_support::RunResult next = testing::runUpdater(installArgs(u));
  EXPECT_EQ(splitLines(next.out),
            concat(concat(installedLines(u), {"END | OK | Update installed"}), endLines()));
  EXPECT_NE(inodeOf(app), bundleInode) << "replaced by a fresh copy";
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
  EXPECT_EQ(namesIn(work), std::vector<std::string>{});
}

// A part is checked against its action just before its copy: one changed after its download is
// not copied in and the install rolls back; an intact one is installed.
TEST_F(InstallUpdateTest, APartChangedAfterItsDownloadRollsBack) {
  const std::string app = bundle_->path();
  const std::string u = updateDir();
  const std::string part = "Contents/PlugIns/p.bin";
  // Adds one part to the ordinary version 2.0: a folder with a file record whose path is relative
  // to that folder. The file is published under the joined path, Contents/PlugIns/p.bin, which the
  // installation then uses as well.
  data::Distribution withPart = testing::distribution("stable", "2.0", 20, newFiles());
  withPart.parts = {{"Contents/PlugIns", {testing::fileRecord("p.bin", "plugin 2")}}};
  testing::publish(server_, "/upd", withPart, concatContents(newFiles(), {{part, "plugin 2"}}));
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed after its download" : "as downloaded");
    makeBundle();
    fs::remove_all(u);
    const Snapshot before = bundle_->snapshot();
    prepareUpdate(u);
    if (changed) {
      // Again the length stays the same, 8 characters, so only the checksum can tell the two
      // apart. Unlike the changed b.txt, which is copied and caught by the verification, this file
      // must be refused before its copy.
      writeFile(u + "/2.0/" + part, "plugin X");
    }

    const test_support::RunResult run = testing::runUpdater(installArgs(u));

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    const Lines lines = splitLines(run.out);
    const auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::string copy = " to copy file from " + u + "/2.0/" + part + " to " + app + "/" + part;
    if (changed) {
      EXPECT_TRUE(has("STATE | COPY | Failed" + copy)) << run.out;
      EXPECT_TRUE(has("ERROR | Install failed, rollback OK, check disk space or permissions"));
      EXPECT_FALSE(has("END | OK | Update installed"));
      EXPECT_EQ(testing::difference(bundle_->snapshot(), before), "");
    } else {
      EXPECT_TRUE(has("STATE | COPY | Success" + copy)) << run.out;
      EXPECT_TRUE(has("END | OK | Update installed")) << run.out;
      EXPECT_EQ(readFile(app + "/" + part), "plugin 2");
    }
    EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
  }
}

TEST_F(InstallUpdateTest, CompletesWhenItsReaderGoesAwayAfterTheFirstLine) {
  prepareUpdate(updateDir());
  const Snapshot before = bundle_->snapshot();
  test_support::SpawnOptions options = testing::updaterOptions(installArgs(updateDir()));
  // Bash sets $0 to the first argument behind the script, here the updater, and "$@" to the rest.
  // head leaves after one line and closes the pipe, so later writes to standard output fail.
  // PIPESTATUS gives the updater's own status, which the pipeline's result would hide behind
  // head's; it goes to standard error to keep it apart from the output.
  std::vector<std::string> argv = {"/bin/bash", "-c",
                                   "\"$0\" \"$@\" | head -n1; echo \"${PIPESTATUS[0]}\" >&2"};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;

  const test_support::RunResult run = test_support::runProgram(options, std::chrono::seconds(60));

  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.out, "BEGIN | Updater start work\n");
  EXPECT_EQ(run.err, "0\n") << "the updater's own exit status";
  // With the reader gone, the log is the only full record of the run. Its complete list of lines
  // shows that the command passed through each phase and did not end at the first failed write.
  EXPECT_EQ(testing::logMessages(logPath()),
            concat(concat(installedLines(updateDir(), true), {"END | OK | Update installed"}),
                   endLines()));
  EXPECT_EQ(testing::difference(bundle_->snapshot(), installedSnapshot(before)), "");
  EXPECT_EQ(bundle_->waitForLaunch(std::chrono::seconds(30)), kLaunchArguments);
}

}  // namespace
}  // namespace com::quorvex::updater::commands
