#ifndef UPDATER_UTIL_REDACTION_H_
#define UPDATER_UTIL_REDACTION_H_

#include <string>
#include <string_view>
#include <vector>

namespace com::quorvex::updater::util {

inline constexpr std::string_view kRedacted = "***";

// Hides the user information of every URL in `text`: "http://user:pass@host" becomes
// "http://***@host". Texts and URLs without credentials stay as they are.
std::string redactUrlCredentials(std::string_view text);

// Replaces every occurrence of each non-empty secret with "***", then hides URL credentials.
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_REDACTION_H_
