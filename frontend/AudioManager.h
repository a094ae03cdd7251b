#pragma once
// Stand-in for the audio manager until the front end builds it: named sounds, each with its own
// audio source on the manager's object, played and stopped by name. It keeps one instance per
// world across scene loads, as the real one will.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Audio.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class AudioManager : public Component {
 public:
  struct Sound {
    std::string name;
    float volume = 0.75f;
    float volumeVariance = 0.1f;
    float pitch = 1;
    float pitchVariance = 0.1f;
    bool loop = false;
    std::string mixerGroup = std::string(kSoundsGroup);
    Ref<AudioSource> source;
  };

  std::vector<Sound> sounds;
  Ref<MainReferences> mr;
  bool SoundEffectsEnabled = true;

  void Awake() override;
  void Play(std::string_view name);
  void Stop(std::string_view name);
  AudioClipPtr FindClip(std::string_view name) const;
  // The source of the first sound of that name (the hub takes the music's as its `Music`).
  AudioSource* SourceOf(std::string_view name) const;
  // Sound effects follow the hub's setting; the music keeps playing.
  void SetSoundEffectsEnabled(bool on);
  bool IsPlaying(std::string_view name) const;

 private:
  Sound* Find(std::string_view name);
  const Sound* Find(std::string_view name) const;
};

}  // namespace zv
