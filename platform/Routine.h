#pragma once
// Resumable routines on C++20 coroutines. A routine belongs to a component, is started by name and
// waits on game time, real time, frames, physics steps, conditions or other routines.
//
//   Routine ZoomOut() { co_await WaitForSeconds(0.5f); ... }
//   StartRoutine("ZoomOut", ZoomOut());
//
// Parameters are taken by value (a reference dangles after the first wait), and a routine is never
// a capturing lambda: its captures die at the first suspension.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace zv {

enum class WaitKind : uint8_t {
  None,         // runs at once (a routine that has just been started)
  GameSeconds,  // until game time has advanced by `seconds` (stops while the time scale is 0)
  RealSeconds,  // until real time has advanced by `seconds`
  NextFrame,    // the next frame, after the every-frame calls
  EndOfFrame,   // the end of this frame
  FixedUpdate,  // after the next physics step
  Until,        // until the condition holds
  While,        // while the condition holds
  Routine,      // until another routine has ended
};

struct WaitState {
  WaitKind kind = WaitKind::None;
  double seconds = 0;           // duration asked for
  double until = 0;             // absolute deadline, set by the scheduler
  uint64_t sinceFrame = 0;      // frame at which the routine suspended
  uint64_t sinceFixedStep = 0;  // physics step at which the routine suspended
  uint64_t routineId = 0;       // for WaitKind::Routine
  std::function<bool()> condition;
  bool armed = false;           // the scheduler has stamped the deadline / frame
};

class Routine {
 public:
  struct promise_type {
    WaitState wait;
    std::coroutine_handle<promise_type> pendingChild;  // a routine awaited directly
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  Handle Release() { return std::exchange(handle_, {}); }
  bool Valid() const { return static_cast<bool>(handle_); }

  // co_await SomeRoutine(): runs it as a nested routine of the same owner and resumes when it ends.
  bool await_ready() const noexcept { return !handle_; }
  void await_suspend(Handle parent) noexcept {
    parent.promise().pendingChild = Release();
    parent.promise().wait = WaitState{};
    parent.promise().wait.kind = WaitKind::Routine;
  }
  void await_resume() const noexcept {}

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
struct WaitAwaiter {
  WaitState state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept { h.promise().wait = std::move(state); }
  void await_resume() const noexcept {}
};
inline WaitAwaiter MakeWait(WaitKind kind, double seconds = 0, std::function<bool()> cond = {},
                            uint64_t routineId = 0) {
  WaitAwaiter a;
  a.state.kind = kind;
  a.state.seconds = seconds;
  a.state.condition = std::move(cond);
  a.state.routineId = routineId;
  return a;
}
}  // namespace detail

inline detail::WaitAwaiter WaitForSeconds(double s) { return detail::MakeWait(WaitKind::GameSeconds, s); }
inline detail::WaitAwaiter WaitForSecondsRealtime(double s) {
  return detail::MakeWait(WaitKind::RealSeconds, s);
}
inline detail::WaitAwaiter NextFrame() { return detail::MakeWait(WaitKind::NextFrame); }
inline detail::WaitAwaiter WaitForEndOfFrame() { return detail::MakeWait(WaitKind::EndOfFrame); }
inline detail::WaitAwaiter WaitForFixedUpdate() { return detail::MakeWait(WaitKind::FixedUpdate); }
inline detail::WaitAwaiter WaitUntil(std::function<bool()> c) {
  return detail::MakeWait(WaitKind::Until, 0, std::move(c));
}
inline detail::WaitAwaiter WaitWhile(std::function<bool()> c) {
  return detail::MakeWait(WaitKind::While, 0, std::move(c));
}

// The id of a started routine; co_await it to wait until that routine has ended.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool await_ready() const noexcept { return id == 0; }
  void await_suspend(Routine::Handle h) noexcept {
    h.promise().wait = WaitState{};
    h.promise().wait.kind = WaitKind::Routine;
    h.promise().wait.routineId = id;
  }
  void await_resume() const noexcept {}
};

}  // namespace zv
