/*
 * Keeps named secrets as one JSON object in a file. Store and Erase read the whole file into a
 * map, change it and write it all back, while Load only reads; nothing is cached between calls. A
 * missing file counts as empty, but a failed read stops the callers before Write.
 */
#include "runtime/credentials/CredentialStores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zv {

FileCredentialStore::FileCredentialStore(std::string path, Log* log) : path_(std::move(path)), log_(log) {}

bool FileCredentialStore::Read(std::map<std::string, std::string>& out) {
  out.clear();
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT;  // no file yet: no secrets
  // A file that others could read is closed to them before anything is read from it.
  if ((st.st_mode & 077) != 0 && ::chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0) {
    if (log_) log_->Error("The credential file cannot be protected: " + std::string(std::strerror(errno)));
    return false;
  }
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  // The last argument turns exceptions off; bad input yields a discarded value, which is tested
  // next.
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (log_) log_->Error("The credential file is damaged; its secrets are not used");
    return false;
  }
  for (auto& [name, value] : j.items())
    if (value.is_string()) out[name] = value.get<std::string>();
  return true;
}

bool FileCredentialStore::Write(const std::map<std::string, std::string>& all) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // Placed beside the target, so the rename stays within one file system and replaces the old file
  // in one step.
  const std::string temp = path_ + ".tmp";
  ::unlink(temp.c_str());
  // Created 0600 from the first byte: the secret is never in a file others could open.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (log_) log_->Error("The credential file cannot be written: " + std::string(std::strerror(errno)));
    return false;
  }
  nlohmann::json j = nlohmann::json::object();
  for (auto& [name, secret] : all) j[name] = secret;
  const std::string text = j.dump();
  size_t done = 0;
  bool ok = true;
  // One write may take only part of the text: if 60 of 100 bytes go through, the next turn sends
  // the other 40. An interrupted call is repeated.
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even after a failure.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    if (log_) log_->Error("The credential file cannot be written: " + std::string(std::strerror(errno)));
    ::unlink(temp.c_str());
  }
  return ok;
}

bool FileCredentialStore::Store(const std::string& name, const std::string& secret) {
  std::map<std::string, std::string> all;
  if (!Read(all)) return false;  // a damaged file is not overwritten with a partial one
  all[name] = secret;
  return Write(all);
}

std::optional<std::string> FileCredentialStore::Load(const std::string& name) {
  std::map<std::string, std::string> all;
  if (!Read(all)) return std::nullopt;
  auto it = all.find(name);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

bool FileCredentialStore::Erase(const std::string& name) {
  std::map<std::string, std::string> all;
  if (!Read(all)) return false;
  // A name that is not there counts as erased, and the file is left untouched.
  if (all.erase(name) == 0) return true;
  return Write(all);
}

}  // namespace zv
