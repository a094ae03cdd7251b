#pragma once
// Command-line options of the game.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct GameOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  int frames = -1;              // headless: frames to run; -1 runs until the game quits
  uint64_t seed = 0;            // 0: seeded from the clock
  bool seedGiven = false;
  std::string dataDir;          // device store folder
  std::string screenshot;       // PNG written after the last frame
  bool mobile = false;          // phone controls on the desktop
  bool verbose = false;         // echo the log's debug lines too
  std::string platform;         // emulate another platform: android, ios, windows
  std::string lang;             // system language override
  std::string backend;          // backend server URL; embedded when empty
  bool offline = false;         // no backend at all: single-player only
  std::string store;            // zidovezi-sandbox URL (store and ads); in process when empty
  bool desktopAds = true;       // rewarded ads on the desktop too
  std::string rooms;            // room server HOST:PORT
  std::string record, replay;   // input recording
  double autoplay = -1;         // headless bot seconds
  int raceBots = 0;             // a race against this many bots, played by the bot (a demo)
  int killBot = 0;              // this bot racer (1..raceBots) stops dead killAt seconds into its race
  double killAt = -1;
  int width = 1280, height = 720;
};

// The largest window (and screenshot) the renderer is asked for: an 8K screen. Past it the frame
// buffers alone would take gigabytes.
inline constexpr int kMinWidth = 320, kMinHeight = 240;
inline constexpr int kMaxWidth = 7680, kMaxHeight = 4320;

// Empty when the address can be used; else what is wrong with it, for the user.
std::string CheckBackendUrl(std::string_view url);
std::string CheckRoomsAddress(std::string_view address);

// The word after the option at args[i], for options that take a value: moves i on to it. False,
// with `error` saying so, when the option is the last word.
bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error);

// Parses argv; on a bad option returns nothing and sets `error`.
std::optional<GameOptions> ParseGameOptions(const std::vector<std::string>& args, std::string& error);
const char* GameUsage();

}  // namespace zv
