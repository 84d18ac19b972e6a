/*
 * Runs the check-update command: it decides whether the server offers a newer distribution than
 * the installed one and leaves the answer on disk and on standard output. Control starts in run(),
 * which reads the installed files, fetches and validates the server's description, deals with an
 * update folder left by an earlier run, compares the two file lists and reports. The update
 * description on disk is the state that links these steps and later runs; reportResult() reads it
 * back instead of being handed the result. Options must be parsed before run(), which builds the
 * HTTP client from them.
 */
#include "updater/commands/check_update.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "updater/commands/option_kinds.h"
#include "updater/commands/program_result.h"
#include "updater/data/distribution_content.h"
#include "updater/native/util/context_platform.h"
#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/file.h"
#include "updater/native/util/files/path.h"
#include "updater/util/encoding/percent.h"
#include "updater/util/files/contained_path.h"
#include "updater/util/files/json_files.h"
#include "updater/util/files/state_files.h"
#include "updater/util/files/update_folder.h"
#include "updater/util/logger.h"
#include "updater/util/redaction.h"

namespace com::quorvex::updater::commands {

namespace {

namespace files = com::quorvex::native::util::files;
using data::Distribution;
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::ErrorCode;
using data::enums::UpdateState;

// The version description is a small JSON text; a server that sends more is not answering it.
constexpr uint64_t kMaxVersionDescriptionSize = 16u << 20;

// The text after the last "." (all of it when there is none).
std::string extensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Returns the first match, which matters for the installed list: dist.json's entries come before
// the files found in the bundle, so a path in both is compared by its recorded size and hash. The
// pointer refers into the vector; null means the path is absent.
const data::File* lookUp(const std::vector<data::File>& files, const std::string& path) {
  for (const data::File& file : files) {
    if (file.path == path) {
      return &file;
    }
  }
  return nullptr;
}

// A path that could leave its folder makes the whole description unusable.
void requireSafePath(const std::string& path, const char* what) {
  // The path is quoted through a JSON dump so that the message stays on one line: a line feed in
  // it appears as \n. The replace handler keeps bytes that are not UTF-8 from making the dump
  // itself throw.
  if (const std::optional<std::string> reason = util::files::unsafePathReason(path)) {
    throw std::runtime_error(
        std::string("Unsafe ") + what + " " +
        data::Json(path).dump(-1, ' ', true, data::Json::error_handler_t::replace) + ": " +
        *reason);
  }
}

void requireSize(const data::File& file) {
  if (file.size < 0) {
    throw std::runtime_error("Negative size of " + file.path);
  }
}

// Vets the whole description before any of it is used. The first defect throws, and
// fetchServerDistribution() counts that as a failed attempt. A part's path and its files are
// checked separately, before recordDifferences() joins them.
void requireUsable(const Distribution& distribution) {
  requireSafePath(distribution.versionName, "version name");
  for (const data::File& file : distribution.files) {
    requireSafePath(file.path, "file path");
    requireSize(file);
  }
  for (const data::PartsData& part : distribution.parts) {
    requireSafePath(part.path, "part path");
    for (const data::File& file : part.files) {
      requireSafePath(file.path, "file path");
      requireSize(file);
    }
  }
}

Distribution decodeVersion(const std::string& body) {
  const std::optional<data::ParsedJson> json = util::files::parseJsonText(body);
  if (!json) {
    throw std::runtime_error("The answer is not JSON");
  }
  Distribution distribution = Distribution::decode(*json);
  requireUsable(distribution);
  return distribution;
}

}  // namespace

CheckUpdate::CheckUpdate()
    : Command("check-update", "Check update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

CheckUpdate::~CheckUpdate() = default;

void CheckUpdate::declareOptions(CLI::App& app) {
  addFolderOption(app, "--appDir,-a", app_dir_, "Application installation dir");
  addFolderOption(app, "--updateDir,-i", update_dir_, "Directory for update download");
  addFolderOption(app, "--logDir,-l", log_dir_, "Directory for update log");
  addTextOption(app, "--updateUrl,-u", update_url_, "URL for update info");
  addIntegerOption(app, "--tryCount,-t", try_count_,
                   "Count of repeated attempts to download the file in case of failure. By "
                   "default, 3 attempts",
                   Presence::kOptional, /*nonNegative=*/false);
  addVerificationSwitch(app, "--sslCertCheck,-c", ssl_cert_check_, "Check ssl certificate");
  app.add_flag("--parts-check", parts_check_,
               "If flag is set then updater do check and install parts distribution.");
  addTextOption(app, "--proxyUrl", proxy_url_,
                "Full proxy address. Example: http://192.0.2.10:1081");
  addTextOption(app, "--proxyUser", proxy_user_, "Setting the user name to proxy authorization");
  addTextOption(app, "--proxyPassword", proxy_password_,
                "Setting the user password to proxy authorization");
}

void CheckUpdate::run() {
  // The logger is set up before the first message so that the BEGIN line reaches the file too.
  // "Init logger..." goes straight to the logger, which keeps it off standard output.
  if (log_dir_) {
    util::Logger& logger = util::Logger::instance();
    logger.setLogPath(*log_dir_);
    const std::string& path = logger.logPath()->fullPath();
    if (!files::platform::PathPlatform::exist(path)) {
      files::File(path).createRecursive();
      logger.log("Init logger...");
    }
  }
  // Built here and not in the constructor, because the proxy and certificate settings hold their
  // option values only after parsing.
  client_ =
      std::make_unique<http::HttpClient>(proxy_url_, proxy_user_, proxy_password_, ssl_cert_check_);
  log("BEGIN | Updater start work");
  removeBatchFiles();
  log("STATE | CHECK | Checking update...");
  log("STATE | CHECK | Reading app dist info...");
  const std::optional<Distribution> installed = readInstalledDistribution();
  if (!installed) {
    log("ERROR | Reading distribution info failed");
    throw ProgramResult(ErrorCode::ERROR_DISTRIBUTION_INFO);
  }
  log("STATE | CHECK | Reading update dist info...");
  const Distribution server = fetchServerDistribution(*installed);

  log("STATE | CHECK | Reading update info...");
  const std::string info_path = util::files::updateInfoPath(update_dir_);
  if (const std::optional<UpdateDescription> earlier =
          util::files::readUpdateDescription(info_path)) {
    // A description for an older target or another mode is stale. With an earlier updateTo of 15
    // and a server version of 20 the folder goes; with 20 and 20 it stays.
    if (earlier->updateTo < server.versionCode ||
        lowerCase(earlier->mode) != lowerCase(server.mode)) {
      removeUpdateFolder();
    }
    // This tests the copy read above, so a rollback is reported even if the folder was just
    // removed. If updateTo matches the server's version, the description stays and later runs stop
    // here too; if the folder was removed, the next run finds no rollback.
    if (earlier->state == UpdateState::ROLLBACKED) {
      log("STATE | ROLLBACKED");
      log("END | OK | Update checked");
      return;
    }
  }
  // Versions 10 and 10 end here unless --parts-check is set, which lets an equal or older server
  // version through for its parts. A different mode ends the check in either case.
  if ((server.versionCode <= installed->versionCode && !parts_check_) ||
      lowerCase(installed->mode) != lowerCase(server.mode)) {
    log("STATE | UPDATE_MISSING");
    log("END | OK | Update checked");
    return;
  }

  log("STATE | PREPARE | Prepare update info...");
  if (!files::platform::PathPlatform::exist(update_dir_)) {
    files::Directory(update_dir_).create();
  }
  bool compare = true;
  // Read again instead of using the copy from above, because the folder may have been removed
  // since.
  if (const std::optional<UpdateDescription> pending =
          util::files::readUpdateDescription(info_path)) {
    UpdateState state = pending->state;
    // An interrupted download or install starts over from a fresh comparison.
    if (state == UpdateState::DOWNLOADING || state == UpdateState::INSTALLING) {
      // Only the local value changes; the file keeps its old state until recordDifferences()
      // writes a new one.
      state = parts_check_ ? UpdateState::READY_PARTS_FOR_DOWNLOADING
                           : UpdateState::READY_FOR_DOWNLOADING;
    }
    if (state != UpdateState::READY_FOR_DOWNLOADING &&
        state != UpdateState::READY_PARTS_FOR_DOWNLOADING) {
      log("STATE | PREPARE | Update already downloading or ready to install");
      compare = false;
    }
  }
  if (compare) {
    recordDifferences(*installed, server);
  }
  reportResult(*installed, server);
}

void CheckUpdate::removeBatchFiles() {
  files::Directory folder(app_dir_);
  if (!folder.open()) {
    return;
  }
  // Paths are collected first and the folder closed before the first removal, so that deleting
  // does not change a directory that is still being walked.
  std::vector<files::Path> entries;
  folder.walk([&](const files::Path& entry) { entries.push_back(entry); });
  folder.close();
  for (const files::Path& entry : entries) {
    if (extensionOf(entry.fullPath()) == "bat") {
      files::File(entry.fullPath()).remove();
      log("STATE | CHECK | Remove bat file...");
    }
  }
}

std::optional<Distribution> CheckUpdate::readInstalledDistribution() const {
  std::optional<Distribution> installed =
      util::files::readDistribution(util::files::distributionInfoPath(app_dir_, os_));
  if (!installed) {
    return std::nullopt;
  }
  try {
    // Appended after dist.json's own entries, so a file known to both stands in the list twice,
    // and a file that dist.json does not name can still be compared.
    for (data::File& file : data::readDistributionContent(app_dir_)) {
      installed->files.push_back(std::move(file));
    }
  } catch (const std::exception&) {
    // A bundle that cannot be listed cannot be compared.
    return std::nullopt;
  }
  return installed;
}

Distribution CheckUpdate::fetchServerDistribution(const Distribution& installed) {
  const int32_t limit = attemptLimit(try_count_);
  // With a base URL ending in /upd, macOS and mode "stable", this ends in
  // /upd/macos/stable/last/version. The base itself is not percent-encoded.
  const std::string url = update_url_ + "/" +
                          util::percentEncodePath(native::data::enums::lowerCaseName(os_) + "/" +
                                                  installed.mode + "/last/version");
  while (true) {
    // Checked before counting: with a limit of 3, attempts 1 to 3 run and the fourth pass throws.
    // The throw stands outside the try block, so the handler below cannot take it for one more
    // failed attempt.
    if (attempt_number_ >= limit) {
      throw ProgramResult(ErrorCode::ERROR_GET_UPDATE_INFO);
    }
    ++attempt_number_;
    const std::string attempt_url =
        limit > 1 ? url + "?try=" + std::to_string(attempt_number_) : url;
    log("STATE | ATTEMPT | NUMBER | " + std::to_string(attempt_number_) + " | OF | " +
        std::to_string(limit));
    try {
      // The status is not judged: only a body that decodes counts.
      Distribution server =
          decodeVersion(client_->getText(attempt_url, kMaxVersionDescriptionSize).body);
      attempt_number_ = 0;
      return server;
    } catch (const std::exception& failure) {
      log(std::string("ERROR | Reading update info failed. ") +
          util::redactUrlCredentials(failure.what()));
    }
  }
}

void CheckUpdate::removeUpdateFolder() {
  // An install that was interrupted left the only copy of the files it overwrote in its backup.
  const util::files::SetAsideResult kept = util::files::setAsideBackup(update_dir_);
  // Once the backup is renamed, removal goes on; a backup that is present but could not be renamed
  // stops it, since deleting the folder would delete the backup too. These notes go only to the
  // logger, not to standard output.
  if (kept.renamed) {
    util::Logger::instance().log("The backup of an earlier install is kept in " + kept.path);
  } else if (kept.present) {
    util::Logger::instance().log("The update folder " + update_dir_ +
                                 " is not removed: its backup cannot be set aside");
    return;
  }
  if (!util::files::removeUpdateFolder(update_dir_, app_dir_)) {
    util::Logger::instance().log("The update folder " + update_dir_ +
                                 " is not removed: it is the root, the home folder or holds the "
                                 "application");
  }
}

void CheckUpdate::recordDifferences(const Distribution& installed, const Distribution& server) {
  log("STATE | PREPARE | Diff updates...");
  UpdateDescription description;
  const auto compareFile = [&](const std::string& path, const data::File& file) {
    const data::File* present = lookUp(installed.files, path);
    if (!present) {
      description.create.push_back({data::enums::UpdateAction::CREATE, path, file.size, file.hash});
    } else if (present->size != file.size || present->hash != file.hash) {
      description.update.push_back({data::enums::UpdateAction::UPDATE, path, file.size, file.hash});
    }
  };
  // With --parts-check, installed 10 and server 10 leave only the parts to compare; installed 10
  // and server 20 compare everything, parts included.
  const bool parts_only = parts_check_ && installed.versionCode >= server.versionCode;
  if (!parts_only) {
    for (const data::File& file : server.files) {
      compareFile(file.path, file);
    }
  } else {
    log("STATE | PREPARE | Download only the parts");
  }
  std::unordered_set<std::string> known;
  for (const data::File& file : server.files) {
    known.insert(file.path);
  }
  for (const data::PartsData& part : server.parts) {
    for (const data::File& file : part.files) {
      // A part's files are listed relative to the part, while installed paths are relative to the
      // application folder: "plugins" and "p.bin" are looked up as "plugins/p.bin". Adding the
      // joined path to known keeps the removal step from dropping files that belong to a part.
      const std::string path = part.path + "/" + file.path;
      compareFile(path, file);
      known.insert(path);
    }
  }
  // A parts-only update removes nothing. Otherwise an installed file goes when the server names it
  // nowhere, unless its extension is "old" or "zqv_log" occurs anywhere in its path. A file met in
  // both dist.json and the bundle gets two REMOVE entries.
  if (!parts_only) {
    for (const data::File& file : installed.files) {
      // What a link leads to outside the bundle is not the bundle's to drop; the backup would
      // refuse it and with it the whole update.
      if (!known.count(file.path) && extensionOf(file.path) != "old" &&
          file.path.find("zqv_log") == std::string::npos &&
          util::files::containedPath(app_dir_, file.path)) {
        description.remove.push_back(
            {data::enums::UpdateAction::REMOVE, file.path, file.size, file.hash});
      }
    }
  }
  description.state = server.versionCode <= installed.versionCode
                          ? UpdateState::READY_PARTS_FOR_DOWNLOADING
                          : UpdateState::READY_FOR_DOWNLOADING;
  description.updateName = server.versionName;
  description.mode = server.mode;
  description.updateFrom = installed.versionCode;
  description.updateTo = server.versionCode;
  if (description.create.empty() && description.update.empty() && description.remove.empty()) {
    log("STATE | PREPARE | Updates is nothing");
    return;
  }
  log("STATE | PREPARE | Write update info...");
  std::string error;
  // The two files are written in turn, and a failure of the first skips the second. Either failure
  // throws, so the command does not go on to report an update it could not record.
  if (!util::files::writeUpdateDescription(util::files::updateInfoPath(update_dir_), description,
                                           &error) ||
      !util::files::writeDistribution(util::files::updateDistributionPath(update_dir_), server,
                                      &error)) {
    throw std::runtime_error("Cannot write the update info: " + error);
  }
}

void CheckUpdate::reportResult(const Distribution& installed, const Distribution& server) {
  const std::optional<UpdateDescription> description =
      util::files::readUpdateDescription(util::files::updateInfoPath(update_dir_));
  if (!description) {
    log("STATE | UPDATE_MISSING");
    log("END | OK | Update checked");
    return;
  }
  switch (description->state) {
    case UpdateState::READY_FOR_DOWNLOADING:
    case UpdateState::DOWNLOADING:
      log("STATE | UPDATE_NEED_DOWNLOADING");
      break;
    case UpdateState::READY_PARTS_FOR_DOWNLOADING:
      log("STATE | UPDATE_NEED_PARTS_DOWNLOADING");
      break;
    case UpdateState::READY_FOR_INSTALL:
    case UpdateState::READY_PARTS_FOR_INSTALL:
      // Both states share this branch and the versions pick the line: installed 10 against server
      // 20 is a full install, 10 against 10 one of parts.
      log(installed.versionCode < server.versionCode ? "STATE | UPDATE_READY_FOR_INSTALL"
                                                     : "STATE | UPDATE_READY_FOR_PARTS_INSTALL");
      break;
    default:
      break;
  }
  if (server.required) {
    log("STATE | UPDATE_REQUIRED");
  }
  log("END | OK | Update checked");
}

void CheckUpdate::log(const std::string& message, bool err) {
  static_cast<void>(err);
  printLine(message);
  util::Logger::instance().log(message);
}

}  // namespace com::quorvex::updater::commands
