#include "tests/e2e/app_side.h"

#include <cstdio>

namespace e2e {

AppSide::AppSide(ClientProcess::Options options)
    : app_(std::make_unique<test_support::DesktopAppStandIn>()) {
  options.args.insert(options.args.begin(), "--channel_id=" + app_->channelId());
  client_ = std::make_unique<ClientProcess>(std::move(options));
  connected_ = app_->accept(30s);
}

AppSide::~AppSide() {
  // The application goes first, as it does when it quits: the client sees the end of stream.
  app_->closeConnection();
  // Gives the client up to 10 s to end by itself; members are destroyed only afterwards, client_
  // before app_, and a client still running then is stopped by its own destructor.
  client_->wait(10s);
}

bool AppSide::send(const proto::client::AppIpcMessage& message) {
  return sendBytes(message.SerializeAsString());
}

bool AppSide::sendBytes(const std::string& payload) {
  return app_->writeFrame(payload);
}

std::optional<proto::client::ClientAgentIpcMessage> AppSide::read(
    std::chrono::milliseconds timeout) {
  const std::optional<std::string> frame = app_->readFrame(timeout);
  if (!frame)
    return std::nullopt;
  proto::client::ClientAgentIpcMessage message;
  if (!message.ParseFromString(*frame))
    return std::nullopt;
  return message;
}

std::optional<proto::client::ClientAgentIpcMessage> AppSide::readUntil(
    const std::function<bool(const proto::client::ClientAgentIpcMessage&)>& match,
    std::chrono::milliseconds timeout,
    std::vector<proto::client::ClientAgentIpcMessage>* skipped) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed on each pass, so skipped messages use up the one timeout instead of restarting
    // it.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0)
      return std::nullopt;
    std::optional<proto::client::ClientAgentIpcMessage> message = read(remaining);
    if (!message)
      return std::nullopt;
    if (match(*message))
      return message;
    if (skipped)
      skipped->push_back(std::move(*message));
  }
}

bool AppSide::sendAndWaitForLog(const proto::client::AppIpcMessage& message,
                                const std::string& line) {
  // Counted before sending, so older copies of the line don't satisfy the wait: with 2 already
  // logged, it waits for 3.
  const size_t before = client_->count(line);
  return send(message) && client_->waitForLog(line, before + 1);
}

proto::client::AppIpcMessage sessionControl(proto::SessionType type,
                                            proto::client::ClientSessionControl::Request request,
                                            const proto::ConnectionConfig* config) {
  proto::client::AppIpcMessage message;
  proto::client::ClientSessionControl* control = message.mutable_session_control();
  control->set_session_type(type);
  control->set_request(request);
  if (config)
    *control->mutable_connection_config() = *config;
  return message;
}

proto::ConnectionConfig hostConfig(uint16_t port, const std::string& id) {
  proto::ConnectionConfig config;
  config.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address("127.0.0.1");
  config.set_server_port(port);
  config.set_secure(false);
  config.mutable_request()->set_id(id);
  config.mutable_request()->set_role(proto::Request::VIEWER);
  return config;
}

std::string guidText(const std::string& id) {
  std::string text;
  for (size_t i = 0; i < id.size(); ++i) {
    // Hyphens go in front of bytes 4, 6, 8 and 10, which gives groups of 4, 2, 2, 2 and 6 bytes.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    char digits[3];
    // Without the cast, a byte such as 0xab could be negative where char is signed and print as
    // ffffffab, cut to "ff" by the buffer.
    std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(id[i]));
    text += digits;
  }
  return text;
}

bool isStatus(const proto::client::ClientAgentIpcMessage& message) {
  return message.has_status_update();
}

}  // namespace e2e
