#pragma once
// The start countdown of a run: after a second of silence it counts down once a second, shows the
// last three digits and then "go", plays a tick for each and runs `goEvent` when it is over.
#include <vector>

#include "platform/Audio.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class CountdownTimer : public Component {
 public:
  Callbacks<> goEvent;  // what the scene does when the countdown is over
  bool timerIsRunning = false;
  Ref<GameObject> CountdownGO;  // the picture's object, shown from the first digit on
  int CountdownStartTime = 8;
  int timeRemaining = 0;
  double GoShownSeconds = 1;  // how long "go" stays up, real seconds
  Ref<Image> CountdownNumber;
  std::vector<Sprite> numbers;  // [0] the "go" picture, [1]..[3] the digits
  AudioClipPtr numberSounds, goSound;
  Ref<Animator> anim;  // trigger "NumberTrigger" pops the picture

  void Start() override;
  // Starts the countdown again from `CountdownStartTime`.
  void StartCountdown();

  Routine Countdown();
  Routine HideLater();

 private:
  void ShowNumber(size_t index);
  void PlayClip(const AudioClipPtr& clip);
  void EndCountdown();
  Ref<AudioSource> audioSource_;
};

}  // namespace zv
