#include "services/backend/core/Sql.h"

#include <cctype>
#include <string>
#include <vector>

namespace zv::backend {

namespace {
thread_local bool conflicted = false;

// Where the password sits in a URL: "scheme://user:PASSWORD@host..." and "...?password=PASSWORD&...".
std::vector<std::pair<size_t, size_t>> PasswordSpans(std::string_view url) {
  std::vector<std::pair<size_t, size_t>> spans;
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return spans;
  size_t start = scheme + 3;
  // User information ends at the last "@" before the path or the query (taking the last one
  // masks too much rather than too little when a password holds an unencoded "@").
  size_t path = url.find_first_of("/?", start);
  size_t at = url.rfind('@', path == std::string_view::npos ? std::string_view::npos : path);
  if (at != std::string_view::npos && at >= start) {
    size_t colon = url.find(':', start);
    if (colon < at) spans.push_back({colon + 1, at});
  }
  size_t query = url.find('?', start);
  while (query != std::string_view::npos) {
    size_t key = query + 1;
    size_t next = url.find('&', key);
    std::string_view param = url.substr(key, next == std::string_view::npos ? std::string_view::npos : next - key);
    if (param.rfind("password=", 0) == 0) spans.push_back({key + 9, key + param.size()});
    query = next;
  }
  return spans;
}
std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}
}  // namespace

void NoteConflict() { conflicted = true; }

bool TakeConflict() {
  bool was = conflicted;
  conflicted = false;
  return was;
}

bool IsPostgresUrl(std::string_view database) {
  return database.rfind("postgres://", 0) == 0 || database.rfind("postgresql://", 0) == 0;
}

std::string RedactedDatabase(std::string_view database) {
  if (!IsPostgresUrl(database)) return std::string(database);
  std::string out(database);
  auto spans = PasswordSpans(database);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->second > it->first) out.replace(it->first, it->second - it->first, "***");
  // The password's text elsewhere in the URL is masked as well.
  return WithoutSecrets(out, database);
}

std::string WithoutSecrets(std::string message, std::string_view database) {
  for (auto [from, to] : PasswordSpans(database)) {
    if (to <= from) continue;
    std::string raw(database.substr(from, to - from));
    for (const std::string& secret : {raw, PercentDecoded(raw)}) {
      if (secret.empty()) continue;
      for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
        message.replace(at, secret.size(), "***");
    }
  }
  return message;
}

}  // namespace zv::backend
