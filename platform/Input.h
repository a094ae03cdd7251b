#pragma once
// Input of a world: keys held, pressed and released this frame, the mouse wheel, pointer and touch.
// Events reach the state only in the pump at the start of a frame, whatever their source (the
// window, a game controller, a script for tests and bots, or a replayed recording), so a frame
// sees one consistent picture and a recording replays it frame by frame.
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"
#include "platform/World.h"

namespace zv {

enum class KeyCode : uint16_t {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Backspace, Tab, Delete, Insert, Home, End, PageUp, PageDown,
  LeftArrow, RightArrow, UpArrow, DownArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, Comma, Period, Slash,
  Count
};

// Stable lower-case names ("space", "leftarrow", "a") for files and logs.
const char* KeyName(KeyCode key);
KeyCode KeyFromName(std::string_view name);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;       // screen pixels, origin at the top-left corner, y down
  Vector2 deltaPosition;  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

// One input event as it enters a frame; also the unit of a recording.
struct InputEvent {
  enum class Kind : uint8_t { KeyDown, KeyUp, KeyRepeat, PointerDown, PointerUp, PointerMove, Wheel, Text };
  Kind kind = Kind::KeyDown;
  KeyCode key = KeyCode::None;
  int pointer = 0;   // -1 the mouse, >= 0 a finger
  Vector2 position;  // pointer position, or wheel travel (x, y)
  std::string text;  // typed text
  bool operator==(const InputEvent&) const = default;
  static InputEvent Key(Kind kind, KeyCode key) {
    InputEvent e;
    e.kind = kind;
    e.key = key;
    return e;
  }
  static InputEvent Pointer(Kind kind, int pointer, Vector2 position) {
    InputEvent e;
    e.kind = kind;
    e.pointer = pointer;
    e.position = position;
    return e;
  }
};

// What a frame saw; used to compare a run with its replay.
struct InputSnapshot {
  std::vector<KeyCode> held, pressed, released;
  Vector2 mousePosition, wheel;
  std::vector<Touch> touches;
  std::string text;
  bool operator==(const InputSnapshot& o) const;
};

class Input : public WorldSystem {
 public:
  // The world's input; created on first use so that headless worlds and tests have one too.
  static Input& Of(World& world);

  // --- reading (valid for the whole frame) ---
  bool GetKey(KeyCode key) const { return held_[Index(key)]; }
  bool GetKeyDown(KeyCode key) const { return pressed_[Index(key)]; }
  bool GetKeyUp(KeyCode key) const { return released_[Index(key)]; }
  // Pressed this frame or repeated by the keyboard's auto-repeat (text editing).
  bool GetKeyRepeat(KeyCode key) const { return pressed_[Index(key)] || repeated_[Index(key)]; }
  bool anyKeyDown() const;
  // Mouse button 0 (the only one the game uses) doubles as the first touch.
  bool GetMouseButton(int button) const { return button == 0 && mouseHeld_; }
  bool GetMouseButtonDown(int button) const { return button == 0 && mousePressed_; }
  bool GetMouseButtonUp(int button) const { return button == 0 && mouseReleased_; }
  Vector2 mousePosition() const { return mousePosition_; }
  // Wheel travel this frame; y > 0 scrolls up (away from the user).
  Vector2 mouseScrollDelta() const { return wheel_; }
  // Text typed this frame (UTF-8).
  const std::string& inputString() const { return text_; }
  // Touches of this frame; the mouse acts as one touch (finger id -1) while its button is held.
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_.at(static_cast<size_t>(index)); }
  const std::vector<Touch>& touches() const { return touches_; }
  // Pointer events applied in this frame's pump, in order (the UI routes them).
  const std::vector<InputEvent>& FrameEvents() const { return frameEvents_; }

  // The phone controls are shown on desktop (`--mobile`), driven by the mouse.
  bool mobileControls() const { return mobileControls_; }
  void SetMobileControls(bool on) { mobileControls_ = on; }

  // --- feeding (applied in the next pump) ---
  void Queue(InputEvent event);
  // Scripted input for tests and bots.
  void Press(KeyCode key) { Queue(InputEvent::Key(InputEvent::Kind::KeyDown, key)); }
  void Release(KeyCode key) { Queue(InputEvent::Key(InputEvent::Kind::KeyUp, key)); }
  void PointerDown(Vector2 position, int pointer = -1);
  void PointerMove(Vector2 position, int pointer = -1);
  void PointerUp(Vector2 position, int pointer = -1);
  void Scroll(Vector2 travel);
  void Type(std::string text);
  // Releases everything held (focus lost); the releases arrive in the next pump.
  void ReleaseAll();

  // --- record and replay ---
  // Every frame's applied events go to the file, flushed each frame so a crash keeps them.
  bool StartRecording(const std::string& path);
  void StopRecording();
  // The file's events replace live input frame by frame; live events are dropped meanwhile.
  bool StartReplay(const std::string& path);
  bool replaying() const { return replay_ != nullptr; }
  // True once a replay has delivered its last recorded frame.
  bool replayFinished() const { return replayDone_; }

  InputSnapshot Snapshot() const;
  uint64_t frame() const { return frame_; }

  void Pump(World& world) override;

 private:
  static size_t Index(KeyCode key) {
    auto i = static_cast<size_t>(key);
    return i < kKeys ? i : 0;
  }
  void Apply(const InputEvent& e);
  void BeginFrame();
  void RecordFrame(const std::vector<InputEvent>& events);
  bool ReadReplayFrame(std::vector<InputEvent>& out);

  static constexpr size_t kKeys = static_cast<size_t>(KeyCode::Count);
  std::array<bool, kKeys> held_{}, pressed_{}, released_{}, repeated_{};
  bool mouseHeld_ = false, mousePressed_ = false, mouseReleased_ = false;
  Vector2 mousePosition_, wheel_;
  std::string text_;
  struct Finger {
    int id;
    Vector2 position, previous;
    TouchPhase phase;
  };
  std::vector<Finger> fingers_;
  std::vector<Touch> touches_;
  std::vector<InputEvent> queued_, frameEvents_;
  bool mobileControls_ = false;
  uint64_t frame_ = 0;
  uint64_t recordStart_ = 0;

  std::unique_ptr<std::ofstream> record_;
  struct Replay;
  std::shared_ptr<Replay> replay_;
  bool replayDone_ = false;
};

}  // namespace zv
