/*
 * SDL events, world time and drawing meet here in a loop that Host::Open sets up and Host::Frame
 * advances. Open makes a window or an offscreen surface, picks a renderer for it and hands the
 * world two systems, one that draws and one that answers screen questions. Frame then polls
 * events, passes on the output size, steps the world, saves a requested screenshot, presents and
 * waits, in that order. Impl keeps the SDL handles and the state these steps share; a null window
 * in it marks a headless run. Impl::Close must unlink the two systems before the SDL objects go,
 * because the world keeps them.
 */
#include "runtime/render/Host.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "platform/Window.h"
#include "runtime/render/DesktopApplication.h"
#include "runtime/render/SdlRenderer.h"

namespace zv {

namespace {

KeyCode FromSdl(SDL_Keycode k) {
  // These three ranges are computed by offset, so KeyCode must keep its letters, digits and F-keys
  // in unbroken runs in SDL's order. SDLK_c, for example, is 2 past SDLK_a and becomes KeyCode::A
  // + 2.
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_SPACE: return KeyCode::Space;
    // The keypad's Enter shares Return's code, so KeySources gives both one bit, and letting go of
    // either ends the press.
    case SDLK_RETURN: case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    case SDLK_MINUS: return KeyCode::Minus;
    case SDLK_EQUALS: return KeyCode::Equals;
    case SDLK_COMMA: return KeyCode::Comma;
    case SDLK_PERIOD: return KeyCode::Period;
    case SDLK_SLASH: return KeyCode::Slash;
    // Callers test for None and drop the key, so unmapped keys never reach KeySources.
    default: return KeyCode::None;
  }
}

// A key can be held by the keyboard, a controller button and the stick at once; the game sees
// one key that goes down with the first source and up with the last.
class KeySources {
 public:
  // One bit per source, so a key's sources fit in one byte and can be set or cleared
  // independently.
  enum Source : uint8_t { Keyboard = 1, PadButton = 2, PadStick = 4 };
  // Only the change between zero and non-zero is reported. With Space held on the keyboard the
  // mask is 1; adding the pad button makes it 3 without a second Press; letting the keyboard go
  // leaves 2 without a Release; letting the button go gives 0 and releases the key. Setting a bit
  // that is already set, or clearing one that is not, reports nothing.
  void Set(Input& in, KeyCode key, Source src, bool on) {
    auto& m = mask_[static_cast<size_t>(key)];
    const bool was = m != 0;
    m = on ? (m | src) : (m & ~src);
    if (!was && m) in.Press(key);
    if (was && !m) in.Release(key);
  }
  void ClearSource(Input& in, Source src) {
    // Index 0 is KeyCode::None, so the scan starts at 1. Going through Set keeps a key down if
    // another source still holds it.
    for (size_t i = 1; i < mask_.size(); ++i)
      if (mask_[i] & src) Set(in, static_cast<KeyCode>(i), src, false);
  }
  // Drops all sources of a key at once, with one Release for each key that was down. A key-up
  // event that arrives later finds the mask at zero and does nothing.
  void ClearAll(Input& in) {
    for (size_t i = 1; i < mask_.size(); ++i)
      if (mask_[i]) {
        mask_[i] = 0;
        in.Release(static_cast<KeyCode>(i));
      }
  }

 private:
  // Indexed by the KeyCode value; zero means that no source holds the key.
  std::array<uint8_t, static_cast<size_t>(KeyCode::Count)> mask_{};
};

KeyCode FromPadButton(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return KeyCode::LeftArrow;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return KeyCode::RightArrow;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return KeyCode::UpArrow;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return KeyCode::DownArrow;
    case SDL_CONTROLLER_BUTTON_A: return KeyCode::Space;       // south
    case SDL_CONTROLLER_BUTTON_B: return KeyCode::S;           // east
    case SDL_CONTROLLER_BUTTON_X: return KeyCode::LeftShift;   // west
    case SDL_CONTROLLER_BUTTON_START: return KeyCode::Escape;  // the pause control
    default: return KeyCode::None;
  }
}

// A GL driver that rasterises on the processor (Mesa's llvmpipe, softpipe or swrast: no GPU
// driver, a virtual display) draws this game on every core for little gain; SDL's own software
// renderer draws it on one with the pictures kept at their drawn sizes.
bool RasterisesOnTheProcessor(SDL_Renderer* renderer) {
  // Needs the renderer's GL context to be current, which holds right after SDL_CreateRenderer,
  // where Open calls it.
  SDL_RendererInfo info;
  // Comparing six characters accepts "opengl" as well as "opengles" and "opengles2". Other drivers
  // have no GL string to ask for and count as not rasterising on the processor.
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  // The function is looked up at run time, so the program needs neither GL headers nor a GL
  // library at link time.
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// The link exists on Linux; where it cannot be read the result is empty and FindContentRoot skips
// the paths relative to the program.
std::string ExeDir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.parent_path().string();
}

}  // namespace

// With a 60 Hz display, a target of 120 gives 60 with vsync on and 120 with it off; a target of 0
// gives 60 either way. An unknown rate of 0 or below is raised to 1, so the result is at least 1
// and can be divided by.
int FrameLimit(int targetFrameRate, int vsync, int refreshRate) {
  refreshRate = std::max(refreshRate, 1);
  if (targetFrameRate <= 0) return refreshRate;  // "as fast as possible" is as fast as the display shows
  return vsync > 0 ? std::min(targetFrameRate, refreshRate) : targetFrameRate;
}

std::string FindContentRoot(const std::string& given) {
  namespace fs = std::filesystem;
  // A folder counts as content if it has either the font list or the art folder, so a partial set
  // is accepted too.
  auto ok = [](const fs::path& p) { return fs::exists(p / "fonts" / "fonts.json") || fs::exists(p / "art"); };
  // An explicit folder, here or from the environment, is returned without the check, so a mistyped
  // path shows up as missing files later and does not silently fall back to another folder.
  if (!given.empty()) return given;
  if (const char* env = std::getenv("ZV_CONTENT_DIR"); env && *env) return env;
  if (ok("content")) return fs::absolute("content").string();
  const std::string exe = ExeDir();
  // Tried from the nearest parent outwards, then the installed layout; the first match wins, so
  // the order decides when several exist.
  for (const char* up : {"/../content", "/../../content", "/../../../content", "/../share/zidovezi/content"})
    if (!exe.empty() && ok(exe + up)) return fs::weakly_canonical(exe + up).string();
#ifdef ZV_SOURCE_CONTENT_DIR
  if (ok(ZV_SOURCE_CONTENT_DIR)) return ZV_SOURCE_CONTENT_DIR;
#endif
  // The last resort is returned even though it failed the check above; callers get a non-empty
  // path but no promise that it exists.
  return "content";
}

// The screen as the game sees it; it outlives the host in the world and goes quiet when the host closes.
class HostScreen : public WorldSystem, public Screen {
 public:
  // Points back into the host without owning it. Impl::Close sets it to null, and the methods test
  // it before use.
  Host::Impl* impl = nullptr;
  int width() const override;
  int height() const override;
  int refreshRate() const override;
  bool fullScreen() const override { return fullScreenMode() != FullScreenMode::Windowed && fullScreenMode() != FullScreenMode::MaximizedWindow; }
  FullScreenMode fullScreenMode() const override;
  void SetFullScreenMode(FullScreenMode mode) override;
  void SetNeverSleep(bool on) override;
  void SetFullScreenKey(bool enabled) override;
};

struct Host::Impl {
  World& world;
  HostOptions opt;
  SDL_Window* window = nullptr;
  // Draws to the window, or into the surface in a headless run, so Close destroys it before either
  // of them.
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;
  // This and the screen below belong to the world; the host keeps plain pointers and must not
  // delete them.
  SdlRenderer* draw = nullptr;
  HostScreen* screen = nullptr;
  // The SDL subsystems this host started, for Close to stop. It stays 0 in headless runs and when
  // the start fails.
  Uint32 subsystems = 0;
  bool ttf = false;
  // Keyed by joystick instance id, which button, axis and removal events carry.
  std::map<SDL_JoystickID, SDL_GameController*> pads;
  // Maps SDL's finger ids to small indices from 0 upwards; an entry lives from finger down to
  // finger up.
  std::map<SDL_FingerID, int> fingers;
  KeySources keys;
  bool stickLeft = false, stickRight = false, stickUp = false, stickDown = false;
  // Counter reading from which the next windowed frame measures its time step.
  Uint64 last = 0;
  Uint64 nextFrameAt = 0;  // the frame limit's deadline for the end of this frame
  int refreshRate = 60;    // of the window's display, read when the window opens or moves
  // The setting last passed to the renderer, so that Frame calls SDL only when the game's value
  // changes.
  int appliedVsync = -2;
  bool fullScreenKey = true;
  FullScreenMode mode = FullScreenMode::Windowed;
  // Frames stepped so far, compared with the requested frame count.
  int frame = 0;
  int width = 1280, height = 720;
  bool shotFailed = false;

  explicit Impl(World& w, HostOptions o) : world(w), opt(std::move(o)) {}
  ~Impl() { Close(); }

  // Can run more than once, and after a partly failed Open, because each handle is tested first
  // and cleared afterwards. Users go before what they use: the drawing system lets go of the
  // renderer, then the renderer, surface and window are destroyed, and the SDL subsystems stop
  // last.
  void Close() {
    if (draw) draw->Detach();
    draw = nullptr;
    if (screen) screen->impl = nullptr;
    screen = nullptr;
    for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
    pads.clear();
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (ttf) TTF_Quit();
    ttf = false;
    if (subsystems) SDL_QuitSubSystem(subsystems);
    subsystems = 0;
  }

  void ApplyMode(FullScreenMode m) {
    // Stored before the window test, so a headless game still reads back the mode it asked for.
    mode = m;
    if (!window) return;
    switch (m) {
      case FullScreenMode::ExclusiveFullScreen: SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN); break;
      case FullScreenMode::FullScreenWindow: SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP); break;
      case FullScreenMode::MaximizedWindow:
        // Full screen has to end first, as maximizing or restoring acts on the ordinary window.
        SDL_SetWindowFullscreen(window, 0);
        SDL_MaximizeWindow(window);
        break;
      case FullScreenMode::Windowed:
        SDL_SetWindowFullscreen(window, 0);
        SDL_RestoreWindow(window);
        break;
    }
  }

  // F3: the developer's debug drawing, collider outlines included.
  void ToggleDebug() { ShowDebug(!draw->debugDraw()); }
  // The drawing flag and the physics flag are set together so that they cannot drift apart through
  // this path; a world without physics changes just the first.
  void ShowDebug(bool on) {
    draw->SetDebugDraw(on);
    if (auto* physics = world.GetSystem<Physics2D>()) physics->SetCollidersShown(on);
  }

  int RefreshRate() const { return refreshRate; }
  void ReadRefreshRate() {
    SDL_DisplayMode dm;
    refreshRate = 60;
    // A failed display lookup gives a negative index, which is raised to 0, the first display. SDL
    // reports a rate of 0 when it does not know it, and then the 60 set above stands.
    if (window && SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &dm) == 0 && dm.refresh_rate > 0)
      refreshRate = dm.refresh_rate;
  }

  // Vsync cannot be trusted to pace the loop (a software renderer or a virtual display presents
  // at once), so the limit is always kept by waiting; with a working vsync the wait is nil.
  void WaitForFrameLimit() {
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const int limit = FrameLimit(world.app().TargetFrameRate(), world.app().VSync(), RefreshRate());
    // Length of a frame in counter ticks: a counter of 1,000,000,000 ticks a second and a limit of
    // 60 give 16,666,666.
    const Uint64 period = freq / static_cast<Uint64>(std::max(limit, 1));
    const Uint64 now = SDL_GetPerformanceCounter();
    // Deadlines follow each other, so the rate holds on average; a frame late by more than one
    // period starts the count again instead of rushing to catch up.
    nextFrameAt = nextFrameAt == 0 || now > nextFrameAt + period ? now + period : nextFrameAt + period;
    // Also protects the subtraction below, which is unsigned and would wrap to a huge wait.
    if (now >= nextFrameAt) return;
    // Multiplying before dividing keeps the precision. The wait is at most one period, so even at
    // one frame a second on a 1 GHz counter the product is 10^18 and fits in 64 bits.
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<int64_t>((nextFrameAt - now) * 1'000'000'000ull / freq)));
  }

  int FingerIndex(SDL_FingerID id, bool create) {
    if (auto it = fingers.find(id); it != fingers.end()) return it->second;
    // -1 is taken by the mouse as a pointer number, so an unknown finger gets -2. The caller drops
    // negative results, which discards moves and lifts of a finger whose touch was not seen.
    if (!create) return -2;
    // Finds the smallest free index. With fingers 0 and 1 down, lifting 0 makes the next touch 0
    // again while the other stays 1.
    int n = 0;
    while (std::any_of(fingers.begin(), fingers.end(), [&](auto& kv) { return kv.second == n; })) ++n;
    fingers[id] = n;
    return n;
  }

  void Stick(Input& in, float x, float y) {
    // Pressed past half way, let go below a third, so a resting stick does not flicker.
    auto axis = [&](bool& state, float v, KeyCode key) {
      // The threshold depends on the current state: a stick pushed to 0.6 presses the key, falling
      // back to 0.4 keeps it, and 0.3 releases it. A push to 0.4 from rest does nothing.
      const bool on = state ? v > 0.35f : v > 0.5f;
      if (on != state) {
        state = on;
        keys.Set(in, key, KeySources::PadStick, on);
      }
    };
    // An axis feeds two opposite keys by flipping its sign. SDL's vertical axis grows downwards,
    // so positive y is the down arrow.
    axis(stickLeft, -x, KeyCode::LeftArrow);
    axis(stickRight, x, KeyCode::RightArrow);
    axis(stickUp, -y, KeyCode::UpArrow);
    axis(stickDown, y, KeyCode::DownArrow);
  }

  void PollEvents() {
    Input& in = Input::Of(world);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: world.app().Quit(); break;
        case SDL_KEYDOWN: {
          const KeyCode k = FromSdl(e.key.keysym.sym);
          // A repeat skips KeySources, since the key is already down there, and skips the F11 and
          // F3 tests, so holding those keys does not toggle back and forth.
          if (e.key.repeat) {
            if (k != KeyCode::None) in.Queue(InputEvent::Key(InputEvent::Kind::KeyRepeat, k));
            break;
          }
          if (k == KeyCode::F11 && fullScreenKey)
            ApplyMode(mode == FullScreenMode::Windowed || mode == FullScreenMode::MaximizedWindow ? FullScreenMode::FullScreenWindow
                                                                                                  : FullScreenMode::Windowed);
          // F3, like F11 above, still goes on to the game as an ordinary key press.
          if (k == KeyCode::F3) ToggleDebug();
          if (k != KeyCode::None) keys.Set(in, k, KeySources::Keyboard, true);
          break;
        }
        case SDL_KEYUP: {
          const KeyCode k = FromSdl(e.key.keysym.sym);
          if (k != KeyCode::None) keys.Set(in, k, KeySources::Keyboard, false);
          break;
        }
        case SDL_TEXTINPUT: in.Type(e.text.text); break;
        case SDL_MOUSEBUTTONDOWN:
          // SDL also makes mouse events out of touches. They are skipped here and in the two cases
          // below because the finger events already deliver the same touch. The mouse itself is
          // pointer -1.
          if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            in.PointerDown({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, -1);
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            in.PointerUp({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, -1);
          break;
        case SDL_MOUSEMOTION:
          if (e.motion.which != SDL_TOUCH_MOUSEID)
            in.PointerMove({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}, -1);
          break;
        case SDL_MOUSEWHEEL: {
          // Some systems report the wheel reversed; flipping the sign back gives the game one
          // direction whatever the desktop setting.
          const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
          in.Scroll({e.wheel.preciseX * flip, e.wheel.preciseY * flip});
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          // SDL gives finger positions as fractions of the window, so 0.5 on a width of 1280
          // becomes 640. The size is the one read in the previous frame, as Frame updates it after
          // polling.
          const Vector2 p{e.tfinger.x * static_cast<float>(width), e.tfinger.y * static_cast<float>(height)};
          // Only a finger going down may take a new index.
          const int id = FingerIndex(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
          if (id < 0) break;
          if (e.type == SDL_FINGERDOWN) in.PointerDown(p, id);
          else if (e.type == SDL_FINGERMOTION) in.PointerMove(p, id);
          else {
            in.PointerUp(p, id);
            // Erased after the lift is queued, which frees the index for the next touch.
            fingers.erase(e.tfinger.fingerId);
          }
          break;
        }
        case SDL_CONTROLLERDEVICEADDED:
          if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
            // The added event names the device by its index, unlike the later events, so the
            // instance id is asked for here.
            pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            world.log().Info(std::string("Game controller connected: ") + (SDL_GameControllerName(pad) ? SDL_GameControllerName(pad) : "?"));
          }
          break;
        case SDL_CONTROLLERDEVICEREMOVED:
          if (auto it = pads.find(e.cdevice.which); it != pads.end()) {
            SDL_GameControllerClose(it->second);
            pads.erase(it);
            // All pads share the two pad bits, so they are cleared only when the last pad is gone.
            // The stick flags are reset with them; otherwise a stick held at removal would count
            // as still pushed and its next press would be missed.
            if (pads.empty()) {
              keys.ClearSource(in, KeySources::PadButton);
              keys.ClearSource(in, KeySources::PadStick);
              stickLeft = stickRight = stickUp = stickDown = false;
            }
          }
          break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
          if (KeyCode k = FromPadButton(e.cbutton.button); k != KeyCode::None)
            keys.Set(in, k, KeySources::PadButton, e.type == SDL_CONTROLLERBUTTONDOWN);
          break;
        case SDL_CONTROLLERAXISMOTION:
          if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            auto it = pads.find(e.caxis.which);
            // Motion from a pad that was not opened is ignored.
            if (it == pads.end()) break;
            // The event carries one axis but Stick needs both, so both are read from the pad.
            // Dividing by 32767 maps the range to about -1 to 1.
            const float x = SDL_GameControllerGetAxis(it->second, SDL_CONTROLLER_AXIS_LEFTX) / 32767.f;
            const float y = SDL_GameControllerGetAxis(it->second, SDL_CONTROLLER_AXIS_LEFTY) / 32767.f;
            Stick(in, x, y);
          }
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Keys let go while another window has the focus would otherwise stay held.
            keys.ClearAll(in);
            // Also lets go of the mouse button and the fingers, which KeySources does not track. A
            // second release of the same key is harmless, since Input::Apply ignores a key-up for
            // a key that is not held.
            in.ReleaseAll();
            world.SendApplicationPause(true);
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            world.SendApplicationPause(false);
          } else if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED) {
            // Moving to another display can change the rate, and the frame limit depends on it.
            ReadRefreshRate();
          }
          break;
        default: break;
      }
    }
  }
};

// After the host has closed, these getters answer with fixed values: a size of 0, 60 Hz and
// windowed mode.
int HostScreen::width() const { return impl ? impl->width : 0; }
int HostScreen::height() const { return impl ? impl->height : 0; }
int HostScreen::refreshRate() const { return impl ? impl->RefreshRate() : 60; }
FullScreenMode HostScreen::fullScreenMode() const { return impl ? impl->mode : FullScreenMode::Windowed; }
void HostScreen::SetFullScreenMode(FullScreenMode mode) {
  if (impl) impl->ApplyMode(mode);
}
void HostScreen::SetNeverSleep(bool on) {
  // The screen saver setting belongs to the desktop, so a headless run leaves it alone.
  if (!impl || !impl->window) return;
  if (on) SDL_DisableScreenSaver();
  else SDL_EnableScreenSaver();
}
void HostScreen::SetFullScreenKey(bool enabled) {
  if (impl) impl->fullScreenKey = enabled;
}

Host::Host(World& world, std::unique_ptr<Impl> impl) : world_(world), impl_(std::move(impl)) {}
// Defined here, where Impl is complete; unique_ptr could not delete the incomplete type seen in
// the header.
Host::~Host() = default;

std::unique_ptr<Host> Host::Open(World& world, const HostOptions& options) {
  auto impl = std::make_unique<Impl>(world, options);
  Impl& h = *impl;
  // A floor of 16 keeps zero or negative sizes away from SDL.
  h.width = std::max(options.width, 16);
  h.height = std::max(options.height, 16);
  if (options.headless) {
    // No subsystem is started on this path: a software renderer on a memory surface needs no
    // display.
    h.surface = SDL_CreateRGBSurfaceWithFormat(0, h.width, h.height, 32, SDL_PIXELFORMAT_ARGB8888);
    h.renderer = h.surface ? SDL_CreateSoftwareRenderer(h.surface) : nullptr;
  } else {
    // Set before the video start, because SDL reads this hint while starting; SetNeverSleep can
    // change the state later.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
      world.log().Error(std::string("Cannot start the display: ") + SDL_GetError());
      return nullptr;
    }
    // Recorded only once the start has succeeded, so Close stops exactly what was started.
    h.subsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    h.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, h.width, h.height, flags);
    if (h.window) {
      h.mode = options.fullscreen ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed;
      h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
      // Whether the accelerated renderer was never made or is thrown away here, the pointer ends
      // up null and the software fallback below takes over.
      if (h.renderer && RasterisesOnTheProcessor(h.renderer)) {
        SDL_DestroyRenderer(h.renderer);
        h.renderer = nullptr;
        world.log().Info("No GPU driver: drawing with the software renderer");
      }
      if (!h.renderer) {
        // Presented straight through the window system, not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
      }
      SDL_SetWindowMinimumSize(h.window, 320, 240);
      h.ReadRefreshRate();
      SDL_StartTextInput();
    }
  }
  // Catches a failed surface, window or renderer alike, because each leaves this pointer null.
  // Returning destroys impl, and its Close frees whatever was made.
  if (!h.renderer) {
    world.log().Error(std::string("Cannot create the renderer: ") + SDL_GetError());
    return nullptr;
  }
  // A failure is remembered for Close but does not stop the host from opening.
  if (TTF_Init() == 0) h.ttf = true;
  IMG_Init(IMG_INIT_PNG);
  const std::string content = FindContentRoot(options.contentRoot);
  auto draw = std::make_unique<SdlRenderer>(world, h.renderer, RendererPaths{content + "/art", content + "/fonts/fonts.json"});
  h.draw = world.AddSystem(std::move(draw));
  world.ExposeSystem<RenderService>(h.draw);
  if (options.showColliders) h.ShowDebug(true);
  auto screen = std::make_unique<HostScreen>();
  // The address stays valid when impl is moved into the Host below, since moving a unique_ptr does
  // not move the object.
  screen->impl = &h;
  h.screen = world.AddSystem(std::move(screen));
  world.ExposeSystem<Screen>(h.screen);
  // Applies to the desktop application type alone; others are left as they are. Headless runs do
  // not get the system clipboard.
  if (auto* app = dynamic_cast<DesktopApplication*>(&world.app())) app->SetSystemClipboard(h.window != nullptr);

  Input& in = Input::Of(world);
  UiSystem::Of(world);
  in.SetMobileControls(options.mobile);
  // From here on a failure happens after the systems joined the world; Close then detaches the
  // drawing system and clears the screen's back pointer.
  if (!options.replayPath.empty() && !in.StartReplay(options.replayPath)) {
    world.log().Error("Cannot read the input recording " + options.replayPath);
    return nullptr;
  }
  // Replay and recording can both be on; Input::Pump then writes the replayed events to the new
  // file.
  if (!options.recordPath.empty() && !in.StartRecording(options.recordPath)) {
    world.log().Error("Cannot write the input recording " + options.recordPath);
    return nullptr;
  }
  // Taken last, so that the time spent loading does not count in the first frame's step.
  h.last = SDL_GetPerformanceCounter();
  return std::make_unique<Host>(world, std::move(impl));
}

bool Host::screenshotFailed() const { return impl_->shotFailed; }

// False when there is no drawing system or the file cannot be written.
bool Host::Screenshot(const std::string& path) { return impl_->draw && impl_->draw->Screenshot(path); }

bool Host::Frame() {
  Impl& h = *impl_;
  World& w = world_;
  if (h.window) {
    h.PollEvents();
    const int vs = w.app().VSync();
    // Runs on the first frame and whenever the game changes the setting; any positive value just
    // means on.
    if (vs != h.appliedVsync) {
      SDL_RenderSetVSync(h.renderer, vs > 0 ? 1 : 0);
      h.appliedVsync = vs;
    }
    // Read after the events, so a resize takes effect in the same frame. The result is in pixels,
    // which on high-density displays can exceed the window's size.
    SDL_GetRendererOutputSize(h.renderer, &h.width, &h.height);
  }
  h.draw->SetOutputSize(h.width, h.height);
  UiSystem::Of(w).SetScreenSize({static_cast<float>(h.width), static_cast<float>(h.height)});

  // A headless run keeps this fixed step, so its timing does not depend on the machine's speed;
  // with a window the measured time replaces it.
  double dt = h.opt.headlessFrameTime;
  const Uint64 freq = SDL_GetPerformanceFrequency();
  if (h.window) {
    const Uint64 now = SDL_GetPerformanceCounter();
    dt = static_cast<double>(now - h.last) / static_cast<double>(freq);
    h.last = now;
  }
  w.Step(dt);
  ++h.frame;
  const bool stop = h.opt.onFrame && !h.opt.onFrame(w);
  // With frames set to 3, the third call makes the counter 3, so it is still drawn and presented
  // before Frame returns false.
  const bool last = stop || (h.opt.frames > 0 && h.frame >= h.opt.frames) || w.app().QuitRequested();
  if (last && !h.opt.screenshotPath.empty()) {
    // Read before presenting: after a present the back buffer's content is undefined.
    h.shotFailed = !h.draw->Screenshot(h.opt.screenshotPath);
    // Cleared so that another call to Frame does not write the file again.
    h.opt.screenshotPath.clear();
  }
  SDL_RenderPresent(h.renderer);
  // Headless runs go as fast as they can.
  if (h.window) h.WaitForFrameLimit();
  return !last;
}

int RunHost(World& world, const HostOptions& options) {
  auto host = Host::Open(world, options);
  if (!host) return 1;
  while (host->Frame()) {
  }
  // Read before the reset below, which destroys the state it comes from.
  const bool shotFailed = host->screenshotFailed();
  Input::Of(world).StopRecording();
  // Sent while the host is still open, so code that reacts to quitting can still reach the
  // renderer and the screen.
  world.SendApplicationQuit();
  host.reset();
  return shotFailed ? 1 : 0;
}

}  // namespace zv
