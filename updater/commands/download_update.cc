/*
 * Downloads the files of a pending update and moves its persisted state along. run() reads the
 * description that an earlier update check left, marks it as downloading, then passes the created
 * and the updated files one by one to downloadFile(). That method returns only when the file on
 * disk has the announced size and MD5; otherwise failDownload() resets the state and throws, which
 * ends the whole command. description_ and info_path_ are shared by these steps and must be set
 * before the first writeState().
 */
#include "updater/commands/download_update.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>

#include "updater/commands/option_kinds.h"
#include "updater/commands/program_result.h"
#include "updater/native/util/context_platform.h"
#include "updater/native/util/files/file.h"
#include "updater/native/util/files/path.h"
#include "updater/util/encoding/percent.h"
#include "updater/util/files/contained_path.h"
#include "updater/util/files/staged_file.h"
#include "updater/util/files/state_files.h"
#include "updater/util/logger.h"
#include "updater/util/redaction.h"

namespace com::quorvex::updater::commands {

namespace {

namespace files = com::quorvex::native::util::files;
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::ErrorCode;
using data::enums::UpdateState;

constexpr std::string_view kBundleName = "Trevalin.app";

// Works in place. It is applied to the parts of the URL only; the local path keeps its back
// slashes.
void replaceBackslashes(std::string& text) {
  std::replace(text.begin(), text.end(), '\\', '/');
}

}  // namespace

DownloadUpdate::DownloadUpdate()
    : Command("download-update", "Download update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

DownloadUpdate::~DownloadUpdate() = default;

void DownloadUpdate::declareOptions(CLI::App& app) {
  addFolderOption(app, "--updateDir,-i", update_dir_, "Directory for update download");
  addTextOption(app, "--updateUrl,-u", update_url_, "URL for update info");
  // Negative counts are accepted here, because attemptLimit() turns the value into the real limit
  // later; the unit test expects 0 to give 1 attempt and 25 to give 10.
  addIntegerOption(app, "--tryCount,-t", try_count_,
                   "Count of repeated attempts to download the file in case of failure. By "
                   "default, 3 attempts",
                   Presence::kOptional, /*nonNegative=*/false);
  addFolderOption(app, "--logDir,-l", log_dir_, "Directory for update log");
  addVerificationSwitch(app, "--sslCertCheck,-c", ssl_cert_check_, "Check ssl certificate");
  addTextOption(app, "--proxyUrl", proxy_url_,
                "Full proxy address. Example: http://192.0.2.10:1081/");
  addTextOption(app, "--proxyUser", proxy_user_, "Setting the user name to proxy authorization");
  addTextOption(app, "--proxyPassword", proxy_password_,
                "Setting the user password to proxy authorization");
  addFolderOption(app, "--serviceUpdateDir,-d", service_update_dir_,
                  "Directory for background service update download");
}

void DownloadUpdate::run() {
  // Comes before the first log() call, so that the BEGIN line already goes to the chosen log.
  if (log_dir_) {
    util::Logger::instance().setLogPath(*log_dir_);
  }
  // Built here and not in the constructor, since the proxy and certificate options are known only
  // after parsing.
  client_ =
      std::make_unique<http::HttpClient>(proxy_url_, proxy_user_, proxy_password_, ssl_cert_check_);
  log("BEGIN | Updater start work");
  info_path_ = util::files::updateInfoPath(update_dir_);
  std::optional<UpdateDescription> description = util::files::readUpdateDescription(info_path_);
  if (!description) {
    log("ERROR | No update info found, please check update first");
    throw ProgramResult(ErrorCode::ERROR_NO_UPDATE_CHECK);
  }
  log("STATE | INFO | Downloading update...");
  description_ = std::move(*description);
  // Has to be read before writeState() overwrites the state; it decides which ready state is
  // written at the end.
  const bool is_parts = description_.state == UpdateState::READY_PARTS_FOR_DOWNLOADING;
  // Saved before the first transfer, so a run that is cut short leaves DOWNLOADING on disk.
  writeState(UpdateState::DOWNLOADING);

  int32_t count = 0;
  int64_t total = 0;
  for (const std::vector<UpdateAction>* list : {&description_.create, &description_.update}) {
    for (const UpdateAction& action : *list) {
      ++count;
      // Sizes come from a file that anyone may have edited: never wrap around.
      if (action.size > 0 && __builtin_add_overflow(total, action.size, &total)) {
        // The builtin has already stored the wrapped sum, so it is replaced. Once at the maximum,
        // each further positive size overflows again and the total stays there.
        total = INT64_MAX;
      }
    }
  }
  log("STATE | DOWNLOADING | COUNT | " + std::to_string(count) + " | Total files to download");
  log("STATE | DOWNLOADING | SIZE | " + std::to_string(total) + " | Total size to download");

  // An exception from one file skips the rest. Files already fetched stay on disk, and the check
  // in downloadFile() lets a later run reuse them.
  for (const std::vector<UpdateAction>* list : {&description_.create, &description_.update}) {
    for (const UpdateAction& action : *list) {
      downloadFile(action);
    }
  }
  writeState(is_parts ? UpdateState::READY_PARTS_FOR_INSTALL : UpdateState::READY_FOR_INSTALL);
  log("END | OK | Update downloaded");
}

// Throws a plain runtime_error when the write fails, not a ProgramResult with an error code.
void DownloadUpdate::writeState(data::enums::UpdateState state) {
  description_.state = state;
  std::string error;
  if (!util::files::writeUpdateDescription(info_path_, description_, &error)) {
    throw std::runtime_error("Cannot write the update info: " + error);
  }
}

std::string DownloadUpdate::downloadFolder() const {
  return service_update_dir_ ? *service_update_dir_ : update_dir_;
}

// With name "2.0", code 20, mode "stable" and path "docs/c d#e.txt", the part after the operating
// system is "stable/versions/2.0.20/Trevalin.app/docs/c%20d%23e.txt".
std::string DownloadUpdate::fileUrl(const UpdateAction& action) const {
  // Everything after the update URL is percent-encoded, so that a space or a "#" in a file
  // name reaches the server as part of the name.
  std::string tail = native::data::enums::lowerCaseName(os_) + "/" + description_.mode +
                     "/versions/" + description_.updateName + "." +
                     std::to_string(description_.updateTo) + "/" + std::string(kBundleName) + "/" +
                     action.path;
  // Done before the encoding, so that the encoder sees the final separators.
  replaceBackslashes(tail);
  std::string base = update_url_;
  replaceBackslashes(base);
  return base + "/" + util::percentEncodePath(tail);
}

void DownloadUpdate::downloadFile(const UpdateAction& action) {
  const int32_t limit = attemptLimit(try_count_);
  const std::string url = fileUrl(action);
  const files::Path local(
      files::Path::join(downloadFolder(), description_.updateName, action.path));
  const std::string& name = local.name();
  log("STATE | DOWNLOADING | FILE | " + name + " | " + util::redactUrlCredentials(url));

  // Nothing is written outside the download folder, whatever the paths or the links say.
  const std::optional<std::string> target =
      util::files::isSafeRelativePath(description_.updateName)
          ? util::files::containedPath(downloadFolder(),
                                       description_.updateName + "/" + action.path)
          : std::nullopt;
  // The reason goes to the logger alone; standard output gets just the two ERROR lines. No request
  // is made, and since failDownload() does not return, target holds a value from here on.
  if (!target) {
    util::Logger::instance().log("The path of " + name + " leaves the download folder");
    log("ERROR | Download error | " + name);
    failDownload(name);
  }

  // A file left by an earlier run is reused if it still verifies; its full size is then reported
  // as progress. A missing file logs no CHECK line.
  if (files::platform::PathPlatform::exist(local.fullPath()) && checkFile(local, action)) {
    log("STATE | DOWNLOADING | PROGRESS | " + std::to_string(action.size));
    log("STATE | DOWNLOADING | OK | " + name);
    return;
  }

  int64_t downloaded_size = 0;
  const http::HttpClient::ProgressListener progress = [&](size_t chunk) {
    // A retry repeats the count that the first attempt reached.
    if (attempt_number_ == 1) {
      downloaded_size += static_cast<int64_t>(chunk);
    }
    log("STATE | DOWNLOADING | PROGRESS | " + std::to_string(downloaded_size));
  };
  // A body larger than the file the description announces is not that file.
  const uint64_t max_body = action.size > 0 ? static_cast<uint64_t>(action.size) : 0;
  while (true) {
    // Starts from 0 for each file: success resets it below, and a final failure ends the command.
    ++attempt_number_;
    const std::string attempt_url =
        attempt_number_ >= 2 ? url + "?try=" + std::to_string(attempt_number_) : url;
    log("STATE | ATTEMPT | NUMBER | " + std::to_string(attempt_number_) + " | OF | " +
        std::to_string(limit));
    log("STATE | ATTEMPT | URL | " + util::redactUrlCredentials(attempt_url));
    // The body goes to disk as it arrives, never whole into memory; the target changes only
    // when a whole answer with status 200 has been written.
    util::files::StagedFile staged(*target);
    std::string write_error;
    // The body of an answer other than 200 is accepted but dropped, so an error page never creates
    // a staged file. For a 200 the file is created with the first chunk, and a failed create or
    // write makes the sink return false.
    const http::HttpClient::BodySink sink = [&](int32_t status, std::span<const uint8_t> chunk) {
      if (status != 200) {
        return true;
      }
      return (staged.created() || staged.create(&write_error)) && staged.write(chunk, &write_error);
    };
    try {
      const http::HttpFileResponse response =
          client_->getFile(attempt_url, progress, sink, max_body);
      if (response.statusCode == 200) {
        log("STATE | DOWNLOADING | OK | " + name);
        // An empty body may never reach the sink, so the file is created here if needed. The
        // commit comes before checkFile(), which reads the final path.
        if (!(staged.created() || staged.create(&write_error)) || !staged.commit(&write_error)) {
          throw std::runtime_error(write_error);
        }
        if (checkFile(local, action)) {
          attempt_number_ = 0;
          return;
        }
      } else {
        log("ERROR | Download error | " + name);
      }
    } catch (const std::exception&) {
      log("ERROR | Download error | " + name);
    }
    staged.discard();
    // Outside the try block, so the catch above cannot swallow the exception. Each failed attempt
    // gets one "Error when download file" line: from failDownload() for the last one, from the
    // log() below for the others.
    if (attempt_number_ >= limit) {
      failDownload(name);
    }
    log("ERROR | Error when download file | " + name);
  }
}

void DownloadUpdate::failDownload(const std::string& name) {
  log("ERROR | Error when download file | " + name);
  writeState(UpdateState::READY_FOR_DOWNLOADING);
  throw ProgramResult(ErrorCode::ERROR_DOWNLOAD_FILE);
}

bool DownloadUpdate::checkFile(const files::Path& path, const UpdateAction& action) {
  files::File file(path.fullPath());
  file.open("rb");
  const int64_t size = files::platform::PathPlatform::size(path.fullPath());
  // The size is compared first, which spares hashing a file that cannot match.
  if (size != action.size) {
    file.close();
    log("STATE | DOWNLOADING | CHECK | " + path.name() + " | Exist, corrupt, need re-download");
    return false;
  }
  const std::string digest = file.md5();
  file.close();
  // An empty digest is refused by itself; otherwise it would equal an empty hash in the
  // description.
  if (digest.empty() || digest != action.hash) {
    log("STATE | DOWNLOADING | CHECK | " + path.name() + " | Exist, corrupt, need re-download");
    return false;
  }
  log("STATE | DOWNLOADING | CHECK | " + path.name() + " | OK | " + std::to_string(size));
  return true;
}

// The message is written as it is, so callers pass URLs through redactUrlCredentials() first.
void DownloadUpdate::log(const std::string& message, bool err) {
  static_cast<void>(err);
  printLine(message);
  util::Logger::instance().log(message);
}

}  // namespace com::quorvex::updater::commands
