#include "tests/support/http_test_server.h"

#include <strings.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::optional<std::string> HttpTestServer::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return std::nullopt;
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
  spawn.stderrMode = StreamMode::kFile;
  spawn.stderrFile = dir_.file("stderr.txt");
  process_ = ChildProcess::start(spawn);
  const std::optional<std::string> line = process_->readLine(30s);
  if (!line || line->rfind("PORT ", 0) != 0) {
    process_->stop(5s);
    std::string errors;
    try {
      errors = readFile(dir_.file("stderr.txt"));
    } catch (const std::exception&) {
    }
    throw std::runtime_error("HTTP test server did not start: " + errors);
  }
  port_ = static_cast<uint16_t>(std::stoi(line->substr(5)));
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
    if (line.rfind("REQUEST ", 0) == 0) {
      requests.emplace_back();
      current = &requests.back();
      std::istringstream words(line.substr(8));
      words >> current->method >> current->target >> current->version;
      continue;
    }
    if (line.empty() || !current) {
      current = line.empty() ? nullptr : current;
      continue;
    }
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
    process_.reset();
  }
}

}  // namespace test_support
