#ifndef TESTS_SUPPORT_RECORD_FILE_H_
#define TESTS_SUPPORT_RECORD_FILE_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// The records that a peer script appends to `path`, one JSON object per line. A last line that
// the peer is still writing (no "\n" yet, or not yet valid) is left for the next read.
std::vector<nlohmann::json> readJsonLines(const std::string& path);

// Evaluates `condition` until it holds or `timeout` passes; true when it held. For events that a
// peer only writes to a file, where there is nothing to block on.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The bytes of a hexadecimal text; throws std::invalid_argument on a malformed one.
std::string fromHex(const std::string& hex);
// Lower-case hexadecimal text of `bytes`.
std::string toHex(const std::string& bytes);

}  // namespace test_support

#endif  // TESTS_SUPPORT_RECORD_FILE_H_
