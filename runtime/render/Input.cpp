// Input state of a world, fed by events that enter at the pump; recording and replay.
#include "platform/Input.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace zv {

namespace {

// Indexed by the KeyCode value, so a new key must be added at the same place in both. The check
// below compares just the counts and would not notice a wrong order. Recordings store these names,
// so renaming one makes old files lose that key.
constexpr const char* kKeyNames[] = {
    "none", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "space", "return",
    "escape", "backspace", "tab", "delete", "insert", "home", "end", "pageup", "pagedown", "leftarrow",
    "rightarrow", "uparrow", "downarrow", "leftshift", "rightshift", "leftcontrol", "rightcontrol",
    "leftalt", "rightalt", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "minus", "equals", "comma", "period", "slash"};
static_assert(std::size(kKeyNames) == static_cast<size_t>(KeyCode::Count));

// The first line of a recording; StartReplay refuses a file whose first line differs in any way.
constexpr const char* kHeader = "zidovezi-input 1";

// Typed text may hold spaces or line breaks, which would split a line of the recording, so its
// bytes are written as two digits each: "A" becomes "41". The unsigned type matters, since bytes
// above 127 would otherwise give a negative index.
std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Reverses Hex and expects its lowercase digits: "41" gives 4 * 16 + 1 = 65, which is "A". A
// single digit left at the end is dropped.
std::string Unhex(std::string_view s) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(v(s[i]) * 16 + v(s[i + 1]));
  return out;
}

}  // namespace

const char* KeyName(KeyCode key) {
  auto i = static_cast<size_t>(key);
  return i < std::size(kKeyNames) ? kKeyNames[i] : "none";
}

KeyCode KeyFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeyNames); ++i)
    if (name == kKeyNames[i]) return static_cast<KeyCode>(i);
  return KeyCode::None;
}

// The key lists are compared in order, which works because Snapshot fills them by rising key
// index. Of a touch, the finger, position and phase count, but not its movement.
bool InputSnapshot::operator==(const InputSnapshot& o) const {
  if (held != o.held || pressed != o.pressed || released != o.released || !(mousePosition == o.mousePosition) ||
      !(wheel == o.wheel) || text != o.text || touches.size() != o.touches.size())
    return false;
  for (size_t i = 0; i < touches.size(); ++i)
    if (touches[i].fingerId != o.touches[i].fingerId || !(touches[i].position == o.touches[i].position) ||
        touches[i].phase != o.touches[i].phase)
      return false;
  return true;
}

struct Input::Replay {
  // Holds just the frames that had events; a frame that is absent here is replayed as empty.
  std::map<uint64_t, std::vector<InputEvent>> frames;
  uint64_t last = 0;  // frames in the recording
  uint64_t next = 0;  // frames delivered
};

Input& Input::Of(World& world) {
  // Created on first use and then owned by the world, so the reference is valid as long as the
  // world keeps the system.
  if (auto* in = world.GetSystem<Input>()) return *in;
  return *world.AddSystem(std::make_unique<Input>());
}

bool Input::anyKeyDown() const {
  // Skips index 0, which is None.
  return std::any_of(pressed_.begin() + 1, pressed_.end(), [](bool b) { return b; }) || mousePressed_;
}

// Events wait here until Pump applies them, so the state the game reads does not change in the
// middle of a frame.
void Input::Queue(InputEvent event) { queued_.push_back(std::move(event)); }
void Input::PointerDown(Vector2 p, int pointer) { Queue(InputEvent::Pointer(InputEvent::Kind::PointerDown, pointer, p)); }
void Input::PointerMove(Vector2 p, int pointer) { Queue(InputEvent::Pointer(InputEvent::Kind::PointerMove, pointer, p)); }
void Input::PointerUp(Vector2 p, int pointer) { Queue(InputEvent::Pointer(InputEvent::Kind::PointerUp, pointer, p)); }
// A wheel event carries its travel in the position field; the pointer number is not used.
void Input::Scroll(Vector2 travel) { Queue(InputEvent::Pointer(InputEvent::Kind::Wheel, 0, travel)); }
void Input::Type(std::string text) {
  InputEvent e;
  e.kind = InputEvent::Kind::Text;
  e.text = std::move(text);
  Queue(std::move(e));
}

// Goes by the state after the last Pump and queues the pointer releases like ordinary events, so a
// recording contains them as well. The mouse is also kept as finger -1, which the test for
// negative ids skips because the line above has released it.
void Input::ReleaseAll() {
  for (size_t i = 1; i < kKeys; ++i)
    if (held_[i]) Release(static_cast<KeyCode>(i));
  if (mouseHeld_) PointerUp(mousePosition_, -1);
  for (auto& f : fingers_)
    if (f.phase != TouchPhase::Ended && f.id >= 0) PointerUp(f.position, f.id);
}

// Clears what lasts one frame and leaves held keys alone. A finger that ended stays for the rest
// of that frame, so the game can see the end, and is removed here. Resetting the previous position
// makes the movement count from this frame.
void Input::BeginFrame() {
  pressed_.fill(false);
  released_.fill(false);
  repeated_.fill(false);
  mousePressed_ = mouseReleased_ = false;
  wheel_ = {};
  text_.clear();
  std::erase_if(fingers_, [](const Finger& f) { return f.phase == TouchPhase::Ended; });
  for (auto& f : fingers_) {
    f.phase = TouchPhase::Stationary;
    f.previous = f.position;
  }
}

void Input::Apply(const InputEvent& e) {
  const size_t k = Index(e.key);
  auto finger = [&](int id) -> Finger* {
    for (auto& f : fingers_)
      if (f.id == id && f.phase != TouchPhase::Ended) return &f;
    return nullptr;
  };
  switch (e.kind) {
    case InputEvent::Kind::KeyDown:
      // A second key-down while the key is held changes nothing. A tap that goes down and up
      // within one frame leaves held false but sets both pressed and released, so it is not lost.
      if (k && !held_[k]) {
        held_[k] = true;
        pressed_[k] = true;
      }
      break;
    case InputEvent::Kind::KeyUp:
      if (k && held_[k]) {
        held_[k] = false;
        released_[k] = true;
      }
      break;
    case InputEvent::Kind::KeyRepeat:
      if (k && held_[k]) repeated_[k] = true;
      break;
    case InputEvent::Kind::PointerDown:
      if (e.pointer < 0) {
        if (!mouseHeld_) mousePressed_ = true;
        mouseHeld_ = true;
        mousePosition_ = e.position;
      }
      if (!finger(e.pointer)) fingers_.push_back({e.pointer, e.position, e.position, TouchPhase::Began});
      break;
    case InputEvent::Kind::PointerMove:
      if (e.pointer < 0) mousePosition_ = e.position;
      if (Finger* f = finger(e.pointer)) {
        f->position = e.position;
        // A finger that moves in the frame it began keeps the Began phase, or the game would miss
        // its start.
        if (f->phase != TouchPhase::Began) f->phase = TouchPhase::Moved;
      }
      break;
    case InputEvent::Kind::PointerUp:
      if (e.pointer < 0) {
        if (mouseHeld_) mouseReleased_ = true;
        mouseHeld_ = false;
        mousePosition_ = e.position;
      }
      if (Finger* f = finger(e.pointer)) {
        f->position = e.position;
        f->phase = TouchPhase::Ended;
      }
      break;
    case InputEvent::Kind::Wheel:
      // Adds up, since several wheel events can arrive in one frame.
      wheel_ += e.position;
      break;
    case InputEvent::Kind::Text:
      text_ += e.text;
      break;
  }
}

void Input::Pump(World&) {
  // Must come first, so that the marks set below belong to this frame alone.
  BeginFrame();
  std::vector<InputEvent> events;
  if (replay_) {
    events.clear();
    queued_.clear();  // live input is ignored while a recording plays
    auto it = replay_->frames.find(replay_->next);
    if (it != replay_->frames.end()) events = it->second;
    // With 3 recorded frames, next runs through 0, 1 and 2, and at 2 the test 3 >= 3 marks the
    // replay as done. Later pumps find no events, and live input stays ignored.
    if (replay_->next + 1 >= replay_->last) replayDone_ = true;
    ++replay_->next;
  } else {
    events.swap(queued_);
  }
  // Uses the frame number before it is raised below, so the first recorded frame is 0.
  if (record_) RecordFrame(events);
  for (auto& e : events) Apply(e);
  touches_.clear();
  for (auto& f : fingers_) touches_.push_back({f.id, f.position, f.position - f.previous, f.phase});
  frameEvents_ = std::move(events);
  ++frame_;
}

bool Input::StartRecording(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::trunc);
  if (!*file) return false;
  *file << kHeader << "\n";
  record_ = std::move(file);
  // Frame numbers in the file count from here, so a recording may start in the middle of a run.
  recordStart_ = frame_;
  return true;
}

void Input::StopRecording() {
  if (record_) {
    *record_ << "end " << (frame_ - recordStart_) << "\n";
    record_->flush();
  }
  record_.reset();
}

// Pressing space in frame 12 gives the lines "f 12", "kd space" and "n 12"; a frame without events
// writes just its "n" line. Flushing after each frame leaves a usable file if the program dies, as
// the "n" lines alone tell StartReplay the length.
void Input::RecordFrame(const std::vector<InputEvent>& events) {
  auto& out = *record_;
  if (!events.empty()) out << "f " << (frame_ - recordStart_) << "\n";
  char buf[96];
  for (auto& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::KeyDown: out << "kd " << KeyName(e.key) << "\n"; break;
      case InputEvent::Kind::KeyUp: out << "ku " << KeyName(e.key) << "\n"; break;
      case InputEvent::Kind::KeyRepeat: out << "kr " << KeyName(e.key) << "\n"; break;
      case InputEvent::Kind::PointerDown:
      case InputEvent::Kind::PointerUp:
      case InputEvent::Kind::PointerMove: {
        const char* tag = e.kind == InputEvent::Kind::PointerDown ? "pd" : e.kind == InputEvent::Kind::PointerUp ? "pu" : "pm";
        // Nine significant digits are enough to read a 32-bit float back exactly, so a replay gets
        // the same positions.
        std::snprintf(buf, sizeof buf, "%s %d %.9g %.9g\n", tag, e.pointer, e.position.x, e.position.y);
        out << buf;
        break;
      }
      case InputEvent::Kind::Wheel:
        std::snprintf(buf, sizeof buf, "w %.9g %.9g\n", e.position.x, e.position.y);
        out << buf;
        break;
      case InputEvent::Kind::Text: out << "t " << Hex(e.text) << "\n"; break;
    }
  }
  out << "n " << (frame_ - recordStart_) << "\n";
  out.flush();
}

bool Input::StartReplay(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return false;
  // Filled on the side and installed at the end, so a file that is refused above leaves the
  // current input state untouched.
  auto r = std::make_shared<Replay>();
  uint64_t frame = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    InputEvent e;
    if (tag == "f") {
      // Applies to the event lines that follow, until the next "f" line.
      ls >> frame;
      continue;
    } else if (tag == "n" || tag == "end") {
      // "n K": frame K was recorded; "end N": N frames were.
      uint64_t n = 0;
      ls >> n;
      // Frames count from 0, so "n 4" means 5 frames, the same as "end 5". The larger value wins,
      // which also covers a file without its "end" line.
      r->last = std::max(r->last, tag == "n" ? n + 1 : n);
      continue;
    } else if (tag == "kd" || tag == "ku" || tag == "kr") {
      std::string name;
      ls >> name;
      e.kind = tag == "kd" ? InputEvent::Kind::KeyDown : tag == "ku" ? InputEvent::Kind::KeyUp : InputEvent::Kind::KeyRepeat;
      e.key = KeyFromName(name);
    } else if (tag == "pd" || tag == "pu" || tag == "pm") {
      e.kind = tag == "pd" ? InputEvent::Kind::PointerDown : tag == "pu" ? InputEvent::Kind::PointerUp : InputEvent::Kind::PointerMove;
      ls >> e.pointer >> e.position.x >> e.position.y;
    } else if (tag == "w") {
      e.kind = InputEvent::Kind::Wheel;
      ls >> e.position.x >> e.position.y;
    } else if (tag == "t") {
      std::string hex;
      ls >> hex;
      e.kind = InputEvent::Kind::Text;
      e.text = Unhex(hex);
    } else {
      continue;  // unknown lines are skipped so newer files still replay what they can
    }
    // A line with a missing or unreadable value is dropped by itself, and the rest of the file
    // still loads.
    if (ls.fail()) continue;
    r->frames[frame].push_back(std::move(e));
  }
  // Whatever was held when the replay starts is let go, so the run starts from the recorded state.
  held_.fill(false);
  mouseHeld_ = false;
  fingers_.clear();
  replay_ = std::move(r);
  replayDone_ = false;
  return true;
}

InputSnapshot Input::Snapshot() const {
  InputSnapshot s;
  // Rising order makes the lists of equal states equal, as the comparison above needs.
  for (size_t i = 1; i < kKeys; ++i) {
    if (held_[i]) s.held.push_back(static_cast<KeyCode>(i));
    if (pressed_[i]) s.pressed.push_back(static_cast<KeyCode>(i));
    if (released_[i]) s.released.push_back(static_cast<KeyCode>(i));
  }
  s.mousePosition = mousePosition_;
  s.wheel = wheel_;
  s.touches = touches_;
  s.text = text_;
  return s;
}

}  // namespace zv
