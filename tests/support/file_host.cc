/*
 * Runs file_host.py through a WebSocketHost and reads back what it recorded. Instructions reach
 * the script through script.json in one temporary directory, while the files it serves lie in
 * another. Results come back through the host's record file, which requests(), replies() and
 * events() parse anew on each call; the two wait methods simply poll the first two.
 */
#include "tests/support/file_host.h"

#include <cstdio>
#include <utility>

#include "tests/support/record_file.h"

namespace test_support {

namespace {

// A missing key or a value of another type gives "", so a record without the field does not throw.
std::string stringOf(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename T>
T numberOf(const nlohmann::json& record, const char* key) {
  // Same rule as stringOf(): anything but a number reads as zero.
  const auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<T>() : T{};
}

}  // namespace

// Relies on the member order: state_ and root_ are declared before host_, so both directories
// exist when their paths are passed and outlast the host.
FileHost::FileHost(WebSocketHost::Options options)
    : host_(withFiles(std::move(options), root_.path(), state_.file("script.json"))) {}

// static
WebSocketHost::Options FileHost::withFiles(WebSocketHost::Options options,
                                           const std::string& root,
                                           const std::string& script) {
  // Replaces a script the caller may have set, whereas the caller's extra arguments are kept and
  // come first.
  options.script = std::string(WVN_TEST_SUPPORT_DIR) + "/file_host.py";
  options.extraArgs.insert(options.extraArgs.end(),
                           {"--remote-root", root, "--files-script", script});
  return options;
}

void FileHost::setScript(const nlohmann::json& script) {
  // Written beside and renamed, so that the host never reads half a script.
  const std::string path = state_.file("script.json");
  // The new file lies in the same directory, as rename() cannot move across file systems.
  writeFile(path + ".new", script.dump());
  std::rename((path + ".new").c_str(), path.c_str());
}

std::vector<FileHost::Request> FileHost::requests() const {
  std::vector<Request> requests;
  for (const nlohmann::json& record : readJsonLines(host_.recordPath())) {
    if (stringOf(record, "event") != "file_request")
      continue;
    requests.push_back({numberOf<int>(record, "connection"), stringOf(record, "kind"),
                        stringOf(record, "path"), numberOf<uint32_t>(record, "flags"),
                        numberOf<size_t>(record, "size")});
  }
  return requests;
}

std::vector<FileHost::Reply> FileHost::replies() const {
  std::vector<Reply> replies;
  for (const nlohmann::json& record : readJsonLines(host_.recordPath())) {
    if (stringOf(record, "event") != "file_reply")
      continue;
    replies.push_back({numberOf<int>(record, "connection"), stringOf(record, "kind"),
                       numberOf<int>(record, "error")});
  }
  return replies;
}

std::vector<FileHost::Event> FileHost::events() const {
  std::vector<Event> events;
  for (const nlohmann::json& record : readJsonLines(host_.recordPath())) {
    const std::string event = stringOf(record, "event");
    // One pass over both kinds keeps their order, which tells request, request, reply from
    // request, reply, request; the separate lists cannot.
    if (event == "file_request" || event == "file_reply")
      events.push_back({event == "file_request", stringOf(record, "kind")});
  }
  return events;
}

bool FileHost::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  // Counts from the host's start, not from this call: after three earlier requests, waiting for
  // one more takes a count of 4.
  return waitUntil([&] { return requests().size() >= count; }, timeout);
}

bool FileHost::waitForReplies(size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return replies().size() >= count; }, timeout);
}

}  // namespace test_support
