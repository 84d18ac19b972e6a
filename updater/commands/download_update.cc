#include "updater/commands/download_update.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"
#include "updater/native/util/context_platform.h"
#include "updater/util/logger.h"

namespace com::quorvex::updater::commands {

DownloadUpdate::DownloadUpdate()
    : Command("download-update", "Download update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

DownloadUpdate::~DownloadUpdate() = default;

void DownloadUpdate::declareOptions(CLI::App& app) {
  addBase64Option(app, "--updateDir,-i", update_dir_, "Directory for update download");
  addTextOption(app, "--updateUrl,-u", update_url_, "URL for update info");
  addIntegerOption(app, "--tryCount,-t", try_count_,
                   "Count of repeated attempts to download the file in case of failure. By "
                   "default, 3 attempts",
                   Presence::kOptional, /*nonNegative=*/false);
  addBase64Option(app, "--logDir,-l", log_dir_, "Directory for update log");
  addVerificationSwitch(app, "--sslCertCheck,-c", ssl_cert_check_, "Check ssl certificate");
  addTextOption(app, "--proxyUrl", proxy_url_,
                "Full proxy address. Example: http://192.0.2.10:1081/");
  addTextOption(app, "--proxyUser", proxy_user_, "Setting the user name to proxy authorization");
  addTextOption(app, "--proxyPassword", proxy_password_,
                "Setting the user password to proxy authorization");
  addBase64Option(app, "--serviceUpdateDir,-d", service_update_dir_,
                  "Directory for background service update download");
}

void DownloadUpdate::run() {}

void DownloadUpdate::log(const std::string& message, bool err) {
  static_cast<void>(err);
  printLine(message);
  util::Logger::instance().log(message);
}

}  // namespace com::quorvex::updater::commands
