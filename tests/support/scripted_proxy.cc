/*
 * Starts a Python script as a proxy and turns the JSON lines it records into typed results. Each
 * constructor translates its script struct into command-line options, and start() adds the record
 * file, launches the peer and keeps its process and port. Nothing is cached: exchanges(),
 * tunnels() and closedConnections() reread the record file on each call, so their results can grow
 * between calls, and the wait methods poll them. The file lives in dir_, so the record can still
 * be read after stop().
 */
#include "tests/support/scripted_proxy.h"

#include <stdexcept>
#include <utility>

#include "tests/support/record_file.h"

namespace test_support {

namespace {

// The texts are the values passed with --after. The return behind the switch covers a value that
// is no enumerator.
const char* afterName(ScriptedProxy::After after) {
  switch (after) {
    case ScriptedProxy::After::kAuto:
      return "auto";
    case ScriptedProxy::After::kTunnel:
      return "tunnel";
    case ScriptedProxy::After::kClose:
      return "close";
    case ScriptedProxy::After::kHold:
      return "hold";
  }
  return "auto";
}

const char* answerName(ScriptedProxy::HttpScript::Answer answer) {
  switch (answer) {
    case ScriptedProxy::HttpScript::Answer::kStatus:
      return "status";
    case ScriptedProxy::HttpScript::Answer::kRaw:
      return "raw";
    case ScriptedProxy::HttpScript::Answer::kClose:
      return "close";
    case ScriptedProxy::HttpScript::Answer::kSilence:
      return "silence";
  }
  return "status";
}

// A record without "event" gives an empty string, which matches none of the kinds looked for here.
std::string event(const nlohmann::json& record) {
  return record.value("event", std::string());
}

}  // namespace

std::string ScriptedProxy::script() {
  return std::string(WVN_TEST_SUPPORT_DIR) + "/scripted_proxy.py";
}

ScriptedProxy::ScriptedProxy(HttpScript script) {
  std::vector<std::string> args = {"--kind",        "http",
                                   "--answer",      answerName(script.answer),
                                   "--status-line", script.statusLine,
                                   "--big-header",  std::to_string(script.bigHeaderBytes),
                                   "--raw-hex",     toHex(script.raw),
                                   "--after",       afterName(script.after),
                                   "--target-port", std::to_string(script.targetPort)};
  for (const std::string& header : script.headers) {
    // One --header option per line, in the order given, since a header may itself contain spaces
    // or commas.
    args.insert(args.end(), {"--header", header});
  }
  start(std::move(args));
}

ScriptedProxy::ScriptedProxy(SocksScript script) {
  std::vector<std::string> args = {"--kind",         "socks",
                                   "--version",      std::to_string(script.version),
                                   "--method",       std::to_string(script.method),
                                   "--auth-version", std::to_string(script.authVersion),
                                   "--auth-status",  std::to_string(script.authStatus),
                                   "--reply-code",   std::to_string(script.replyCode),
                                   "--address-type", std::to_string(script.addressType),
                                   "--reply-domain", script.replyDomain,
                                   "--after",        afterName(script.after),
                                   "--target-port",  std::to_string(script.targetPort)};
  if (script.closeAfterGreeting) {
    args.push_back("--close-after-greeting");
  }
  // The three optional replies are tested for presence, not for content: one that is set but empty
  // still passes its option, with empty hex text. An unset one passes nothing, which leaves the
  // reply to the numeric fields above.
  if (script.methodReply) {
    args.insert(args.end(), {"--method-reply-hex", toHex(*script.methodReply)});
  }
  if (script.authReply) {
    args.insert(args.end(), {"--auth-reply-hex", toHex(*script.authReply)});
  }
  if (script.reply) {
    args.insert(args.end(), {"--reply-hex", toHex(*script.reply)});
  }
  start(std::move(args));
}

void ScriptedProxy::start(std::vector<std::string> args) {
  SpawnOptions spawn;
  // The file name must match the one that exchanges(), tunnels() and closedConnections() read.
  spawn.argv = {kPython, script(), "--record", dir_.file("record.jsonl")};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  // The stderr file named here is the one errors() reads.
  ListeningPeer peer = startListeningPeer(spawn, dir_.file("stderr.txt"), "scripted proxy");
  process_ = std::move(peer.process);
  port_ = peer.port;
}

ScriptedProxy::~ScriptedProxy() {
  stop();
}

pid_t ScriptedProxy::pid() const {
  return process_ ? process_->pid() : -1;
}

std::vector<ScriptedProxy::Exchange> ScriptedProxy::exchanges() const {
  std::vector<Exchange> exchanges;
  for (const nlohmann::json& record : readJsonLines(dir_.file("record.jsonl"))) {
    const std::string kind = event(record);
    // The same file also carries "tunnel" and "closed" records, which have readers of their own.
    if (kind != "received" && kind != "sent") {
      continue;
    }
    Exchange exchange;
    exchange.connection = record.value("connection", 0);
    exchange.received = kind == "received";
    exchange.step = record.value("step", std::string());
    // fromHex throws on malformed text, so a damaged record fails the test instead of yielding
    // wrong bytes.
    exchange.bytes = fromHex(record.value("hex", std::string()));
    // A missing field counts as a complete step; only an explicit false marks one that was cut
    // off.
    exchange.complete = record.value("complete", true);
    exchanges.push_back(std::move(exchange));
  }
  return exchanges;
}

// Joins the client's steps of one connection in file order and leaves out the proxy's answers. A
// connection with no records gives an empty string.
std::string ScriptedProxy::received(int connection) const {
  std::string bytes;
  for (const Exchange& exchange : exchanges()) {
    if (exchange.received && exchange.connection == connection) {
      bytes += exchange.bytes;
    }
  }
  return bytes;
}

std::vector<ScriptedProxy::Tunnel> ScriptedProxy::tunnels() const {
  std::vector<Tunnel> tunnels;
  for (const nlohmann::json& record : readJsonLines(dir_.file("record.jsonl"))) {
    if (event(record) == "tunnel") {
      // A record without "ok" counts as a failed tunnel.
      tunnels.push_back({record.value("connection", 0), record.value("target", std::string()),
                         record.value("ok", false)});
    }
  }
  return tunnels;
}

int ScriptedProxy::closedConnections() const {
  int closed = 0;
  for (const nlohmann::json& record : readJsonLines(dir_.file("record.jsonl"))) {
    closed += event(record) == "closed" ? 1 : 0;
  }
  return closed;
}

// Counts steps over all connections together, including incomplete ones. One SOCKS client with
// authentication reaches 3 by itself: greeting, auth and connect. Every poll parses the whole
// record file again.
bool ScriptedProxy::waitForReceived(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil(
      [&] {
        size_t received = 0;
        for (const Exchange& exchange : exchanges()) {
          received += exchange.received ? 1 : 0;
        }
        return received >= count;
      },
      timeout);
}

// Like waitForReceived, this returns false on timeout and does not throw, so callers have to check
// the result.
bool ScriptedProxy::waitForClosed(int count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return closedConnections() >= count; }, timeout);
}

std::string ScriptedProxy::errors() const {
  return readFileOrEmpty(dir_.file("stderr.txt"));
}

void ScriptedProxy::stop() {
  // The destructor calls this before dir_ is destroyed, so the peer is stopped while its record
  // directory still belongs to this object.
  if (process_) {
    process_->stop(10s);
    process_.reset();
  }
}

}  // namespace test_support
