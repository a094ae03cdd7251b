#pragma once
// Application services for a world without a window: tests, bots and the headless game.
#include <string>

#include "platform/Application.h"

namespace zv {

class HeadlessApplication : public Application {
 public:
  PlatformKind Platform() const override { return platform_; }
  void SetPlatform(PlatformKind p) { platform_ = p; }
  std::string SystemLanguage() const override { return language_; }
  void SetSystemLanguage(std::string lang) override { language_ = std::move(lang); }
  std::string Version() const override;
  void Quit() override { quit_ = true; }
  bool QuitRequested() const override { return quit_; }
  void SetTargetFrameRate(int fps) override { targetFrameRate_ = fps; }
  int TargetFrameRate() const override { return targetFrameRate_; }
  void SetVSync(int count) override { vsync_ = count; }
  int VSync() const override { return vsync_; }
  std::string DeviceModel() const override { return "headless"; }
  std::string DeviceId() const override { return deviceId_; }
  void SetDeviceId(std::string id) { deviceId_ = std::move(id); }
  // Headless worlds never open anything; the last address is kept for tests.
  void OpenUrl(const std::string& url) override { lastOpenedUrl_ = url; }
  const std::string& LastOpenedUrl() const { return lastOpenedUrl_; }
  void SetClipboard(const std::string& text) override { clipboard_ = text; }
  std::string Clipboard() const override { return clipboard_; }

 private:
  PlatformKind platform_ = PlatformKind::Linux;
  std::string language_ = "English";
  bool quit_ = false;
  int targetFrameRate_ = -1;
  int vsync_ = 0;
  std::string deviceId_ = "headless-device";
  std::string lastOpenedUrl_;
  std::string clipboard_;
};

// The system language named by a locale string such as "de_DE.UTF-8" ("German"); "English" otherwise.
std::string LanguageFromLocale(const std::string& locale);

}  // namespace zv
