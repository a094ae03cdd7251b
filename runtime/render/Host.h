#pragma once
// The host: opens a window (or an offscreen surface for headless runs), feeds window, keyboard,
// mouse, touch and game-controller events to the world's input, steps the world once per frame
// and presents what it drew.
#include <functional>
#include <memory>
#include <string>

#include "platform/World.h"

namespace zv {

struct HostOptions {
  bool headless = false;        // software renderer on an offscreen surface: no display, no GPU
  int frames = 0;               // stop after this many frames; 0 runs until the game quits
  std::string screenshotPath;   // a PNG of the last frame, written before the host closes
  int width = 1280, height = 720;
  bool fullscreen = false;
  bool mobile = false;          // show the phone controls, driven by the mouse
  std::string recordPath;       // record the input of this run
  std::string replayPath;       // replay recorded input
  bool showColliders = false;   // collider outlines and the debug drawers from the start (F3 toggles)
  double headlessFrameTime = 1.0 / 60.0;  // headless frames advance by this, so runs repeat
  std::string contentRoot;      // empty: found next to the working directory or the program
  std::string title = "Zidovezi";
  // Called after every frame; returning false ends the run.
  std::function<bool(World&)> onFrame;
};

// Frames per second a window draws at most: the player's limit (0 or less: none, so the display's
// rate), and with vsync on never more than the display shows.
int FrameLimit(int targetFrameRate, int vsync, int refreshRate);

// The content folder: the given one, $ZV_CONTENT_DIR, ./content, or the one next to the program.
std::string FindContentRoot(const std::string& given);

class Host {
 public:
  // Null (and an error in the world's log) when no window or renderer can be made.
  static std::unique_ptr<Host> Open(World& world, const HostOptions& options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // One frame: events, world step, present. False once the game asked to quit.
  bool Frame();
  bool Screenshot(const std::string& path);
  World& world() { return world_; }
  // The --screenshot file could not be written.
  bool screenshotFailed() const;

  struct Impl;
  Host(World& world, std::unique_ptr<Impl> impl);

 private:
  World& world_;
  std::unique_ptr<Impl> impl_;
};

// Opens the host and runs frames until the frame count is reached or the game quits; writes the
// screenshot if asked. 0 on success, 1 when the host cannot open or a file cannot be written.
int RunHost(World& world, const HostOptions& options);

}  // namespace zv
