#include "runtime/render/DesktopApplication.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "runtime/core/HeadlessApplication.h"

namespace zv {

bool ParsePlatformKind(const std::string& name, PlatformKind& out) {
  if (name == "android") out = PlatformKind::Android;
  else if (name == "ios") out = PlatformKind::IPhone;
  else if (name == "windows") out = PlatformKind::Windows;
  else if (name == "linux") out = PlatformKind::Linux;
  else return false;
  return true;
}

std::string ResolveLanguage(const std::string& given) {
  if (!given.empty()) {
    // A name such as "German" is taken as it is; a code or locale is translated.
    if (given.size() > 2 && std::isupper(static_cast<unsigned char>(given[0])) && given.find('_') == std::string::npos)
      return given;
    std::string lower;
    for (char c : given) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return LanguageFromLocale(lower);
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v && std::string(v) != "C" && std::string(v) != "POSIX") return LanguageFromLocale(v);
  }
  return "English";
}

DesktopApplication::DesktopApplication(DesktopOptions options)
    : options_(std::move(options)), language_(ResolveLanguage(options_.language)) {}

std::string DesktopApplication::DeviceModel() const {
  auto read = [](const char* path) {
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
  };
  const std::string vendor = read("/sys/devices/virtual/dmi/id/sys_vendor");
  const std::string product = read("/sys/devices/virtual/dmi/id/product_name");
  std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
  return model.empty() ? "Linux PC" : model;
}

std::string DesktopApplication::DeviceId() const {
  if (!deviceId_.empty()) return deviceId_;
  namespace fs = std::filesystem;
  const fs::path file = fs::path(options_.dataDir.empty() ? "." : options_.dataDir) / "device-id";
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && id.size() == 32) return deviceId_ = id;
  }
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[rd() & 15];
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Written to a new file and renamed, so a crash never leaves half an id.
  const fs::path tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    const std::string line = id + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (ok) fs::rename(tmp, file, ec);
  }
  return deviceId_ = id;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The grandchild runs the program; the child exits at once so nothing is left to reap.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DesktopApplication::OpenUrl(const std::string& url) {
  lastUrl_ = url;
  // A web address only: other schemes (file:, and anything xdg-open could run) are refused.
  const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
  bool clean = web;
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) clean = false;
  if (!clean) return;
  if (opener_) {
    opener_(url);
    return;
  }
  SpawnDetached({"xdg-open", url});
}

void DesktopApplication::SetClipboard(const std::string& text) {
  clipboard_ = text;
  if (systemClipboard_ && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(text.c_str());
}

std::string DesktopApplication::Clipboard() const {
  if (systemClipboard_ && SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
    char* t = SDL_GetClipboardText();
    std::string s = t ? t : "";
    SDL_free(t);
    return s;
  }
  return clipboard_;
}

}  // namespace zv
