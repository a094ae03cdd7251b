#pragma once
// Application services of the desktop program: platform kind (or an emulated one), language,
// opening web addresses, quitting, frame rate, device model and id, clipboard.
#include <functional>
#include <string>
#include <vector>

#include "platform/Application.h"

namespace zv {

struct DesktopOptions {
  PlatformKind platform = PlatformKind::Linux;  // `--platform android|ios|windows` emulates another
  std::string language;  // empty: from LC_ALL, LC_MESSAGES or LANG
  std::string dataDir;   // where the device id is kept
  std::string version = "0.0.0";
};

// "android", "ios", "windows", "linux"; false for anything else.
bool ParsePlatformKind(const std::string& name, PlatformKind& out);
// An English language name from `--lang` ("German", "de", "de_DE.UTF-8") or from the environment.
std::string ResolveLanguage(const std::string& given);

class DesktopApplication : public Application {
 public:
  explicit DesktopApplication(DesktopOptions options);
  PlatformKind Platform() const override { return options_.platform; }
  std::string SystemLanguage() const override { return language_; }
  void SetSystemLanguage(std::string language) override { language_ = std::move(language); }
  std::string Version() const override { return options_.version; }
  void Quit() override { quit_ = true; }
  bool QuitRequested() const override { return quit_; }
  void SetTargetFrameRate(int fps) override { targetFrameRate_ = fps; }
  int TargetFrameRate() const override { return targetFrameRate_; }
  void SetVSync(int count) override { vsync_ = count; }
  int VSync() const override { return vsync_; }
  std::string DeviceModel() const override;
  // A random id made on first use and kept in the data directory.
  std::string DeviceId() const override;
  // Only http and https addresses are opened, by xdg-open without a shell.
  void OpenUrl(const std::string& url) override;
  void SetClipboard(const std::string& text) override;
  std::string Clipboard() const override;

  // The window's clipboard is used once a window exists.
  void SetSystemClipboard(bool on) { systemClipboard_ = on; }
  // The address last passed to xdg-open (or refused), for tests.
  const std::string& LastOpenedUrl() const { return lastUrl_; }
  // Tests replace the opener so nothing starts a browser.
  void SetOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }

 private:
  DesktopOptions options_;
  std::string language_;
  bool quit_ = false;
  int targetFrameRate_ = -1;
  int vsync_ = 1;
  mutable std::string deviceId_;
  std::string clipboard_;
  bool systemClipboard_ = false;
  std::string lastUrl_;
  std::function<bool(const std::string&)> opener_;
};

// Starts a program with arguments, detached, without a shell; false if it could not start.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace zv
