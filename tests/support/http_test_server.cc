/*
 * Runs a Python HTTP server script as a child process and reports the requests it recorded. The
 * constructor turns the options into arguments and gets the port from startListeningPeer().
 * requests() parses the record file anew on each call, so it also works after stop().
 */
#include "tests/support/http_test_server.h"


#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::optional<std::string> HttpTestServer::Request::header(const std::string& name) const {
  return findHeader(headers, name);
}

std::string HttpTestServer::defaultScript() {
  return std::string(WVN_TEST_SUPPORT_DIR) + "/http_test_server.py";
}

HttpTestServer::HttpTestServer(Options options) {
  SpawnOptions spawn;
  spawn.argv = {kPython, options.script.empty() ? defaultScript() : options.script, "--record",
                dir_.file("requests.txt")};
  if (!options.tlsCert.empty()) {
    tls_ = true;
    spawn.argv.insert(spawn.argv.end(),
                      {"--tls-cert", options.tlsCert, "--tls-key", options.tlsKey});
  }
  if (!options.root.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--root", options.root});
  }
  spawn.argv.insert(spawn.argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  ListeningPeer peer = startListeningPeer(spawn, dir_.file("stderr.txt"), "HTTP test server");
  process_ = std::move(peer.process);
  port_ = peer.port;
}

HttpTestServer::~HttpTestServer() {
  stop();
}

std::string HttpTestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
  std::vector<Request> requests;
  std::ifstream in(dir_.file("requests.txt"));
  std::string line;
  Request* current = nullptr;
  while (std::getline(in, line)) {
    // A record is a line such as "REQUEST GET /a HTTP/1.1", then "Name: value" lines up to a blank
    // one; 8 is the length of "REQUEST ".
    if (line.rfind("REQUEST ", 0) == 0) {
      requests.emplace_back();
      // The pointer stays valid because the vector grows only at the next REQUEST line, which sets
      // it again.
      current = &requests.back();
      std::istringstream words(line.substr(8));
      words >> current->method >> current->target >> current->version;
      continue;
    }
    if (line.empty() || !current) {
      // A blank line ends the record; what follows is skipped until the next REQUEST line.
      current = line.empty() ? nullptr : current;
      continue;
    }
    // Splits at the first ": ", so a value may contain the same characters: "X: a: b" gives "a:
    // b".
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      current->headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  return requests;
}

void HttpTestServer::stop() {
  if (process_) {
    process_->stop(10s);
    // Lets the destructor call stop() again without effect.
    process_.reset();
  }
}

}  // namespace test_support
