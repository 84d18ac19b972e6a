/*
 * Runs the Python WebSocket host as a child process and gives tests a typed view of it. The
 * constructor turns Options into command-line arguments and waits until the child listens. After
 * that the child's JSON-lines record file carries what happened: each query reads it afresh and
 * keeps the records of one event, and the wait methods repeat such a query. Orders go the other
 * way over a Unix socket, opened by the first command, as one JSON line answered by one line. A
 * mutex guards that socket and its error text, and stop() closes it before ending the child.
 */
#include "tests/support/websocket_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/record_file.h"

namespace test_support {

namespace {

const char* modeName(WebSocketHost::Mode mode) {
  switch (mode) {
    case WebSocketHost::Mode::kSuccess:
      return "success";
    case WebSocketHost::Mode::kRefusal:
      return "refusal";
    case WebSocketHost::Mode::kGarbage:
      return "garbage";
    case WebSocketHost::Mode::kSilence:
      return "silence";
    case WebSocketHost::Mode::kClose:
      return "close";
    case WebSocketHost::Mode::kTcpDrop:
      return "tcp-drop";
    case WebSocketHost::Mode::kUpgradeStall:
      return "upgrade-stall";
  }
  // Reached only by a value outside the enumerators, which then counts as the default mode.
  return "success";
}

const char* thenName(WebSocketHost::Then then) {
  switch (then) {
    case WebSocketHost::Then::kHold:
      return "hold";
    case WebSocketHost::Then::kEcho:
      return "echo";
    case WebSocketHost::Then::kClose:
      return "close";
    case WebSocketHost::Then::kDrop:
      return "drop";
  }
  return "hold";
}

// A missing key, a value of another type and a record that is not an object all give an empty
// string, so callers need no checks of their own.
std::string stringOr(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename T>
T numberOr(const nlohmann::json& record, const char* key, T fallback = T{}) {
  // The type test comes before get, which would throw on a string or null. A JSON null therefore
  // gives the fallback, just as a missing key does.
  const auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<T>() : fallback;
}

// Keeps the records of one event, each with its position in the whole file added as "order". For a
// file of upgrade, message, sent, message, the two messages get 1 and 3, so they can be compared
// with the upgrade's 0.
std::vector<nlohmann::json> recordsOf(const std::string& path, const std::string& event) {
  std::vector<nlohmann::json> selected;
  size_t order = 0;
  for (nlohmann::json& record : readJsonLines(path)) {
    if (stringOr(record, "event") == event) {
      record["order"] = order;
      selected.push_back(std::move(record));
    }
    // Counts skipped records too; otherwise positions from different events could not be compared.
    ++order;
  }
  return selected;
}

}  // namespace

std::optional<std::string> WebSocketHost::Upgrade::header(const std::string& name) const {
  return findHeader(headers, name);
}

std::string WebSocketHost::script() {
  return std::string(WVN_TEST_SUPPORT_DIR) + "/websocket_host.py";
}

// When the start throws, the object was never complete and its destructor does not run; the
// members built so far, such as the temporary directory, are still destroyed.
WebSocketHost::WebSocketHost(Options options) {
  SpawnOptions spawn;
  spawn.argv = {kPython,          options.script.empty() ? script() : options.script,
                "--proto-python", WVN_TEST_SUPPORT_PYTHON_DIR,
                "--record",       dir_.file("record.jsonl"),
                "--mode",         modeName(options.mode),
                "--port",         std::to_string(options.port),
                "--record-bytes", std::to_string(options.recordBytes),
                "--result",       std::to_string(options.result),
                "--close-code",   std::to_string(options.closeCode),
                "--close-reason", options.closeReason,
                "--send-count",   std::to_string(options.sendCount),
                "--send-size",    std::to_string(options.sendSize),
                "--then",         thenName(options.then),
                "--drop-after",   std::to_string(options.dropAfter),
                "--control",      dir_.file("control.sock")};
  // The certificate alone decides: a key without a certificate is ignored, and url() then says ws.
  if (!options.tlsCert.empty()) {
    tls_ = true;
    spawn.argv.insert(spawn.argv.end(),
                      {"--tls-cert", options.tlsCert, "--tls-key", options.tlsKey});
  }
  // Tests whether the optional is set, not whether it is empty, so an empty id can be asked for
  // and differs from using the request's own. Hex carries NUL and other bytes that an argument
  // could not hold.
  if (options.responseId) {
    spawn.argv.insert(spawn.argv.end(), {"--response-id", toHex(*options.responseId)});
  }
  if (!options.withError) {
    spawn.argv.push_back("--no-error");
  }
  // Set by default, so a caller has to reset the optional to leave the code out.
  if (options.errorCode) {
    spawn.argv.insert(spawn.argv.end(), {"--error-code", std::to_string(*options.errorCode)});
  }
  if (!options.errorMessage.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--error-message", options.errorMessage});
  }
  if (!options.garbage.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--garbage-hex", toHex(options.garbage)});
  }
  if (options.garbageSize != 0) {
    spawn.argv.insert(spawn.argv.end(), {"--garbage-size", std::to_string(options.garbageSize)});
  }
  if (options.reset) {
    spawn.argv.push_back("--reset");
  }
  if (options.holdControl) {
    spawn.argv.push_back("--hold-control");
  }
  // Must stay the last insertion, since these arguments are meant to override the ones before
  // them.
  spawn.argv.insert(spawn.argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  ListeningPeer peer = startListeningPeer(spawn, dir_.file("stderr.txt"), "WebSocket host");
  process_ = std::move(peer.process);
  port_ = peer.port;
}

WebSocketHost::~WebSocketHost() {
  stop();
}

// Gives -1 before a successful start and after stop(), which releases the process object.
pid_t WebSocketHost::pid() const {
  return process_ ? process_->pid() : -1;
}

std::string WebSocketHost::url(const std::string& path) const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<WebSocketHost::Upgrade> WebSocketHost::upgrades() const {
  std::vector<Upgrade> upgrades;
  for (const nlohmann::json& record : recordsOf(dir_.file("record.jsonl"), "upgrade")) {
    Upgrade upgrade;
    upgrade.connection = numberOr<int>(record, "connection");
    upgrade.order = numberOr<size_t>(record, "order");
    upgrade.path = stringOr(record, "path");
    for (const nlohmann::json& header : record.value("headers", nlohmann::json::array())) {
      // Headers are stored as name and value pairs, which keeps their order and repeated names; an
      // entry of another shape is skipped.
      if (header.is_array() && header.size() == 2 && header[0].is_string() &&
          header[1].is_string()) {
        upgrade.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
      }
    }
    upgrades.push_back(std::move(upgrade));
  }
  return upgrades;
}

std::vector<WebSocketHost::Message> WebSocketHost::messages() const {
  std::vector<Message> messages;
  for (const nlohmann::json& record : recordsOf(dir_.file("record.jsonl"), "message")) {
    Message message;
    message.connection = numberOr<int>(record, "connection");
    message.order = numberOr<size_t>(record, "order");
    message.index = numberOr<int>(record, "index");
    message.size = numberOr<size_t>(record, "size");
    message.binary = record.value("binary", true);
    // The key's presence decides, so an empty message has set but empty bytes, while one too large
    // to be recorded has none.
    if (record.contains("hex")) {
      message.bytes = fromHex(stringOr(record, "hex"));
    }
    const auto request = record.find("request");
    if (request != record.end() && request->is_object()) {
      RequestFields fields;
      fields.parsed = request->value("parsed", false);
      fields.id = fromHex(stringOr(*request, "id"));
      fields.data = fromHex(stringOr(*request, "data"));
      fields.role = numberOr<int>(*request, "role");
      fields.param = numberOr<uint32_t>(*request, "param");
      const auto type = request->find("type");
      // Stays unset when the record has no number here, so a missing type can be told from type 0.
      if (type != request->end() && type->is_number()) {
        fields.type = type->get<int>();
      }
      message.request = std::move(fields);
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

// An entry has values just for the fields its kind of record carries; the others read as 0 or
// empty.
std::vector<WebSocketHost::Sent> WebSocketHost::sent() const {
  std::vector<Sent> sent;
  for (const nlohmann::json& record : recordsOf(dir_.file("record.jsonl"), "sent")) {
    Sent entry;
    entry.connection = numberOr<int>(record, "connection");
    entry.what = stringOr(record, "what");
    entry.bytes = fromHex(stringOr(record, "hex"));
    entry.code = numberOr<int>(record, "code");
    entry.count = numberOr<int>(record, "count");
    entry.size = numberOr<size_t>(record, "size");
    sent.push_back(std::move(entry));
  }
  return sent;
}

std::vector<WebSocketHost::Closed> WebSocketHost::closes() const {
  std::vector<Closed> closes;
  for (const nlohmann::json& record : recordsOf(dir_.file("record.jsonl"), "closed")) {
    // 1006 also stands in when the recorded code is null or otherwise not a number.
    closes.push_back({numberOr<int>(record, "connection"), numberOr<int>(record, "code", 1006),
                      stringOr(record, "reason")});
  }
  return closes;
}

// Each probe reads and parses the whole record file again, so the count includes everything since
// the host started, not since this call.
bool WebSocketHost::waitForUpgrades(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return upgrades().size() >= count; }, timeout);
}

bool WebSocketHost::waitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return messages().size() >= count; }, timeout);
}

bool WebSocketHost::waitForSent(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return sent().size() >= count; }, timeout);
}

bool WebSocketHost::waitForCloses(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return closes().size() >= count; }, timeout);
}

std::string WebSocketHost::errors() const {
  return readFileOrEmpty(dir_.file("stderr.txt"));
}

bool WebSocketHost::sendTo(int connection,
                           const std::string& bytes,
                           std::chrono::milliseconds timeout) {
  // Naming the vector type selects the batch overload below.
  return sendTo(connection, std::vector<std::string>{bytes}, timeout);
}

// The messages travel as hex because JSON strings must be UTF-8 and these may be any bytes. The
// host gets its wait in seconds, so 1500 ms is sent as 1.5, and command() then allows 31.5 s for
// the answer.
bool WebSocketHost::sendTo(int connection,
                           const std::vector<std::string>& messages,
                           std::chrono::milliseconds timeout) {
  nlohmann::json hex = nlohmann::json::array();
  for (const std::string& message : messages) {
    hex.push_back(toHex(message));
  }
  const nlohmann::json line = {{"op", "send"},
                               {"connection", connection},
                               {"messages", std::move(hex)},
                               {"timeout", std::chrono::duration<double>(timeout).count()}};
  // The host's own wait, and then the writing itself.
  return command(line.dump(), timeout + 30s);
}

bool WebSocketHost::dropConnection(int connection, bool reset) {
  return command(
      nlohmann::json{{"op", "drop"}, {"connection", connection}, {"reset", reset}}.dump(), 30s);
}

// The reason goes into the JSON as text, so it must be valid UTF-8 or dump() throws.
bool WebSocketHost::closeConnection(int connection, int code, const std::string& reason) {
  return command(
      nlohmann::json{
          {"op", "close"}, {"connection", connection}, {"code", code}, {"reason", reason}}
          .dump(),
      30s);
}

// Waits for a running command to finish, then returns a copy that the next command cannot change.
std::string WebSocketHost::controlError() const {
  std::lock_guard lock(control_lock_);
  return control_error_;
}

// Holds the lock for the whole exchange, so commands from several threads run one after another
// and each reads its own answer.
bool WebSocketHost::command(const std::string& line, std::chrono::milliseconds timeout) {
  std::lock_guard lock(control_lock_);
  control_error_.clear();
  // Closes the socket as well, because a late answer left in it would be taken for the answer to
  // the next command. That command connects again.
  auto fail = [this](const std::string& why) {
    control_error_ = why;
    if (control_fd_ != -1) {
      ::close(control_fd_);
      control_fd_ = -1;
    }
    return false;
  };
  if (control_fd_ == -1) {
    const std::string path = dir_.file("control.sock");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Leaves room for the ending NUL, which the zeroed structure supplies.
    if (path.size() >= sizeof(address.sun_path)) {
      return fail("control socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    // Close-on-exec keeps programs started later from inheriting the descriptor and holding the
    // connection open.
    control_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_fd_ == -1 ||
        ::connect(control_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return fail(std::string("control socket: ") + std::strerror(errno));
    }
  }

  const std::string request = line + "\n";
  size_t written = 0;
  // A stream socket may take part of the line, so the rest is sent from where it stopped.
  // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end the
  // test program.
  while (written < request.size()) {
    const ssize_t n =
        ::send(control_fd_, request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return fail(std::string("control socket: ") + std::strerror(errno));
    }
    written += static_cast<size_t>(n);
  }

  // Fixed once the request is written, so interrupted polls and answers arriving in pieces do not
  // extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The conversion rounds towards zero, so less than a millisecond left already counts as
    // expired.
    if (remaining.count() <= 0) {
      return fail("no answer from the host in time");
    }
    pollfd entry = {control_fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(remaining.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(control_fd_, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return fail("the host closed its control socket");
    }
    reply.append(buffer, static_cast<size_t>(n));
  }

  // With exceptions off, bad JSON gives a discarded value that is not an object, and the call
  // fails with the raw text as its reason.
  const nlohmann::json answer = nlohmann::json::parse(reply.substr(0, reply.find('\n')), nullptr,
                                                      /*allow_exceptions=*/false);
  if (answer.is_object() && answer.value("ok", false)) {
    return true;
  }
  // A refusal by the host leaves the socket open, unlike fail(): the answer was read in full and
  // the next command can use the same connection.
  control_error_ = answer.is_object() ? stringOr(answer, "error") : "unreadable answer: " + reply;
  return false;
}

// Can be called repeatedly, as the destructor does after an explicit stop. The records stay
// readable afterwards, because the temporary directory lives as long as this object.
void WebSocketHost::stop() {
  {
    // The lock ends with this block, before the wait for the child. A command in progress on
    // another thread finishes first.
    std::lock_guard lock(control_lock_);
    if (control_fd_ != -1) {
      ::close(control_fd_);
      control_fd_ = -1;
    }
  }
  if (process_) {
    process_->stop(10s);
    process_.reset();
  }
}

}  // namespace test_support
