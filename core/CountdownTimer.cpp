/*
 * Runs the start countdown as a routine that shows pictures and plays sounds near its end, then
 * invokes goEvent and starts a second routine to hide the last picture.
 */
#include "core/CountdownTimer.h"

#include "frontend/AudioManager.h"
#include "platform/World.h"

namespace zv {

void CountdownTimer::Start() {
  audioSource_ = GetComponent<AudioSource>();
  StartCountdown();
}

void CountdownTimer::StartCountdown() {
  timerIsRunning = true;
  timeRemaining = CountdownStartTime;
  // A hide still pending from the previous countdown would switch off the new one's picture.
  StopRoutine("HideLater");
  RestartRoutine("Countdown", Countdown());
}

// Real time: the countdown goes on while the game's time stands still.
Routine CountdownTimer::Countdown() {
  co_await WaitForSecondsRealtime(1);
  for (;;) {
    const int t = timeRemaining;
    timeRemaining = t - 1;
    // Reached with a start value of zero or less: the countdown ends after the first second with
    // no picture.
    if (t - 1 < 0) {
      EndCountdown();
      co_return;
    }
    // With a start of 8, t is 8 after one second, 4 after five (numbers[3]), 2 after seven
    // (numbers[1]) and 1 after eight, which is "go".
    if (t >= 2 && t <= 4) {
      ShowNumber(static_cast<size_t>(t - 1));
      if (anim) anim->SetTrigger("NumberTrigger");
      PlayClip(numberSounds);
    } else if (t == 1) {
      ShowNumber(0);
      PlayClip(goSound);
      if (anim) anim->SetTrigger("NumberTrigger");
      EndCountdown();
      co_return;
    }
    co_await WaitForSecondsRealtime(1);
  }
}

Routine CountdownTimer::HideLater() {
  co_await WaitForSecondsRealtime(GoShownSeconds);
  if (CountdownGO) CountdownGO->SetActive(false);
}

void CountdownTimer::ShowNumber(size_t index) {
  if (CountdownGO) CountdownGO->SetActive(true);
  if (!CountdownNumber || index >= numbers.size()) return;
  const Sprite& s = numbers[index];
  CountdownNumber->sprite = s;
  // Each picture at its own size (its world size in canvas units).
  if (auto* rect = CountdownNumber->GetComponent<RectTransform>(); rect && s.size.x > 0 && s.size.y > 0)
    rect->sizeDelta = s.size * s.pixelsPerUnit;
}

void CountdownTimer::PlayClip(const AudioClipPtr& clip) {
  // A clip still playing is not cut off; the new one is skipped.
  if (!clip || !audioSource_ || audioSource_->isPlaying()) return;
  audioSource_->clip = clip;
  if (AudioManager* am = world().Instance<AudioManager>().Get()) am->PlayEffect(*audioSource_);
  else audioSource_->Play();
}

void CountdownTimer::EndCountdown() {
  timerIsRunning = false;
  goEvent.Invoke();
  StartRoutine("HideLater", HideLater());
}

}  // namespace zv
