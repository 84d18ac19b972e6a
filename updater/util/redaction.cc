#include "updater/util/redaction.h"

#include <algorithm>
#include <cctype>

namespace com::quorvex::updater::util {

namespace {

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

std::string redactUrlCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t marker = text.find("://", i);
    if (marker == std::string_view::npos) {
      break;
    }
    size_t scheme = marker;
    while (scheme > i && isSchemeChar(text[scheme - 1])) {
      --scheme;
    }
    const size_t authority = marker + 3;
    size_t end = authority;
    while (end < text.size() && !endsAuthority(text[end])) {
      ++end;
    }
    out.append(text.substr(i, authority - i));
    const size_t at = scheme < marker ? text.substr(authority, end - authority).rfind('@')
                                      : std::string_view::npos;
    if (at == std::string_view::npos) {
      i = authority;
      continue;
    }
    out.append(kRedacted);
    i = authority + at;  // Keeps the "@" and the host.
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty()) {
      continue;
    }
    size_t at = 0;
    while ((at = out.find(secret, at)) != std::string::npos) {
      out.replace(at, secret.size(), kRedacted);
      at += kRedacted.size();
    }
  }
  return redactUrlCredentials(out);
}

}  // namespace com::quorvex::updater::util
