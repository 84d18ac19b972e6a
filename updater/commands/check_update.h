#ifndef UPDATER_COMMANDS_CHECK_UPDATE_H_
#define UPDATER_COMMANDS_CHECK_UPDATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "updater/commands/command.h"
#include "updater/data/distribution.h"
#include "updater/http/http_client.h"
#include "updater/native/data/enums/operating_system.h"

namespace com::quorvex::updater::commands {

// check-update: compares the installed distribution with the server's newest one and records
// what to create, update and remove.
class CheckUpdate : public Command {
 public:
  CheckUpdate();
  ~CheckUpdate() override;

  void declareOptions(CLI::App& app) override;
  void run() override;

  const std::string& appDir() const { return app_dir_; }
  const std::string& updateDir() const { return update_dir_; }
  const std::optional<std::string>& logDir() const { return log_dir_; }
  const std::string& updateUrl() const { return update_url_; }
  int32_t tryCount() const { return try_count_; }
  bool sslCertCheck() const { return ssl_cert_check_; }
  bool partsCheck() const { return parts_check_; }
  const std::optional<std::string>& proxyUrl() const { return proxy_url_; }
  const std::optional<std::string>& proxyUser() const { return proxy_user_; }
  const std::optional<std::string>& proxyPassword() const { return proxy_password_; }
  native::data::enums::OperatingSystem os() const { return os_; }

 protected:
  // Writes the line to standard output, then hands it to the logger. `err` has no effect: every
  // line goes to standard output.
  void log(const std::string& message, bool err = false);

  std::unique_ptr<http::HttpClient> client_;
  int32_t attempt_number_ = 0;

 private:
  // Batch files left directly in the application folder.
  void removeBatchFiles();
  // dist.json with the files found in the bundle after its own entries; none when either
  // cannot be read.
  std::optional<data::Distribution> readInstalledDistribution() const;
  // The server's newest distribution, with retries; ends the command when every attempt failed.
  data::Distribution fetchServerDistribution(const data::Distribution& installed);
  void removeUpdateFolder();
  // Writes update.json and update-dist.json when anything is to be created, updated or removed.
  void recordDifferences(const data::Distribution& installed, const data::Distribution& server);
  void reportResult(const data::Distribution& installed, const data::Distribution& server);

  std::string app_dir_;
  std::string update_dir_;
  std::optional<std::string> log_dir_;
  std::string update_url_;
  int32_t try_count_ = 3;
  bool ssl_cert_check_ = true;
  bool parts_check_ = false;
  std::optional<std::string> proxy_url_;
  std::optional<std::string> proxy_user_;
  std::optional<std::string> proxy_password_;
  native::data::enums::OperatingSystem os_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_CHECK_UPDATE_H_
