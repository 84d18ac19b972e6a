/*
 * Runs a scripted HTTP server over a temporary folder and steers it through files alone. The
 * constructor creates the root folder and starts the server with the path of a faults file;
 * publish() writes below the root and setFaults() replaces the faults file. dir_ is declared
 * before server_, so the server is destroyed before its folder is removed.
 */
#include "tests/support/update_server.h"

#include <cstdio>
#include <filesystem>

namespace test_support {

namespace {

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string UpdateServer::script() {
  return std::string(WVN_TEST_SUPPORT_DIR) + "/update_server.py";
}

UpdateServer::UpdateServer(Options options) {
  std::filesystem::create_directory(dir_.file("root"));
  HttpTestServer::Options server;
  server.tlsCert = std::move(options.tlsCert);
  server.tlsKey = std::move(options.tlsKey);
  server.root = dir_.file("root");
  server.script = script();
  server.extraArgs = {"--faults", dir_.file("faults.json")};
  server_ = std::make_unique<HttpTestServer>(server);
}

void UpdateServer::publish(const std::string& path, const std::string& content) {
  // Joined as strings because path starts with "/": the path operator "/" would drop the root
  // before an absolute path.
  const std::filesystem::path file = dir_.file("root") + path;
  std::filesystem::create_directories(file.parent_path());
  writeFile(file.string(), content);
}

void UpdateServer::setFaults(const std::vector<Fault>& faults) {
  std::string json = "[";
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& fault = faults[i];
    json += i ? ",\n" : "\n";
    json += "{\"path\": " + jsonText(fault.path) + ", \"kind\": " + jsonText(fault.kind);
    if (fault.status) {
      json += ", \"status\": " + std::to_string(fault.status);
    }
    // Here 0 is a real value and is written; only a negative count is left out, unlike status and
    // extra, where 0 is left out.
    if (fault.times >= 0) {
      json += ", \"times\": " + std::to_string(fault.times);
    }
    if (fault.extra) {
      json += ", \"extra\": " + std::to_string(fault.extra);
    }
    json += "}";
  }
  // An empty list gives "[\n]", a valid empty array, so setFaults({}) clears every fault.
  json += "\n]\n";
  // Replaced in one step: the server reads the file at every request.
  writeFile(dir_.file("faults.json.tmp"), json);
  std::filesystem::rename(dir_.file("faults.json.tmp"), dir_.file("faults.json"));
}

}  // namespace test_support
