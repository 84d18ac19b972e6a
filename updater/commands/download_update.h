#ifndef UPDATER_COMMANDS_DOWNLOAD_UPDATE_H_
#define UPDATER_COMMANDS_DOWNLOAD_UPDATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "updater/commands/command.h"
#include "updater/data/update_description.h"
#include "updater/http/http_client.h"
#include "updater/native/data/enums/operating_system.h"
#include "updater/native/util/files/path.h"

namespace com::quorvex::updater::commands {

// download-update: fetches and verifies the files of the pending update.
class DownloadUpdate : public Command {
 public:
  DownloadUpdate();
  ~DownloadUpdate() override;

  void declareOptions(CLI::App& app) override;
  void run() override;

  const std::string& updateDir() const { return update_dir_; }
  const std::string& updateUrl() const { return update_url_; }
  int32_t tryCount() const { return try_count_; }
  const std::optional<std::string>& logDir() const { return log_dir_; }
  bool sslCertCheck() const { return ssl_cert_check_; }
  const std::optional<std::string>& proxyUrl() const { return proxy_url_; }
  const std::optional<std::string>& proxyUser() const { return proxy_user_; }
  const std::optional<std::string>& proxyPassword() const { return proxy_password_; }
  const std::optional<std::string>& serviceUpdateDir() const { return service_update_dir_; }
  native::data::enums::OperatingSystem os() const { return os_; }

 protected:
  // Writes the line to standard output, then hands it to the logger.
  void log(const std::string& message, bool err = false);

  std::unique_ptr<http::HttpClient> client_;
  int32_t attempt_number_ = 0;

 private:
  // Sets the state and writes update.json; a description that cannot be written ends the command.
  void writeState(data::enums::UpdateState state);
  // --serviceUpdateDir when given, else --updateDir.
  std::string downloadFolder() const;
  std::string fileUrl(const data::UpdateAction& action) const;
  // Every attempt for one file; ends the command after the last one failed.
  void downloadFile(const data::UpdateAction& action);
  // Logs the final failure line, leaves the update ready for downloading again and ends the
  // command.
  [[noreturn]] void failDownload(const std::string& name);
  // Whether the file has exactly the action's size and hash; logs one CHECK line.
  bool checkFile(const native::util::files::Path& path, const data::UpdateAction& action);

  std::string info_path_;
  data::UpdateDescription description_;
  std::string update_dir_;
  std::string update_url_;
  int32_t try_count_ = 3;
  std::optional<std::string> log_dir_;
  bool ssl_cert_check_ = true;
  std::optional<std::string> proxy_url_;
  std::optional<std::string> proxy_user_;
  std::optional<std::string> proxy_password_;
  std::optional<std::string> service_update_dir_;
  native::data::enums::OperatingSystem os_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_DOWNLOAD_UPDATE_H_
