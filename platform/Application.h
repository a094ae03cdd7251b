#pragma once
// Application services: what the device is and what the process may do with it.
#include <string>

namespace zv {

enum class PlatformKind { Linux, Windows, Android, IPhone };

class Application {
 public:
  virtual ~Application() = default;
  virtual PlatformKind Platform() const = 0;
  bool IsMobile() const { return Platform() == PlatformKind::Android || Platform() == PlatformKind::IPhone; }
  // The system language as an English name ("English", "German", ...), or the one the player
  // chose in the settings instead.
  virtual std::string SystemLanguage() const = 0;
  virtual void SetSystemLanguage(std::string language) = 0;
  virtual std::string Version() const = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() const = 0;
  // Frames per second the host aims for; -1 means as fast as the display allows.
  virtual void SetTargetFrameRate(int fps) = 0;
  virtual int TargetFrameRate() const = 0;
  virtual void SetVSync(int count) = 0;
  virtual int VSync() const = 0;
  virtual std::string DeviceModel() const = 0;
  virtual std::string DeviceId() const = 0;
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void SetClipboard(const std::string& text) = 0;
  virtual std::string Clipboard() const = 0;
};

}  // namespace zv
