#pragma once
// The screen the game draws on: its size, windowed or full screen, and whether it may sleep.
// Reached as world.GetSystem<Screen>(); a world without a host has none.
namespace zv {

enum class FullScreenMode { ExclusiveFullScreen, FullScreenWindow, MaximizedWindow, Windowed };

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int refreshRate() const = 0;
  virtual bool fullScreen() const = 0;
  virtual FullScreenMode fullScreenMode() const = 0;
  virtual void SetFullScreenMode(FullScreenMode mode) = 0;
  void SetFullScreen(bool on) {
    SetFullScreenMode(on ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed);
  }
  // Keeps the display awake while the game runs.
  virtual void SetNeverSleep(bool on) = 0;
  // F11 toggles full screen in the host; a game component that handles F11 itself turns this off.
  virtual void SetFullScreenKey(bool enabled) = 0;
};

}  // namespace zv
