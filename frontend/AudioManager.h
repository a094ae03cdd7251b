#pragma once
// Every sound of the game is played by name through this manager: named sounds, each with its own
// audio source on the manager's object, with a little random variation of volume and pitch so
// repeated sounds do not tire the ear. One per world, kept across scene loads; a later one
// removes itself. It also plays the music that belongs to the active scene.
#include <map>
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
    AudioClipPtr clip;  // empty: the clip of the same name
    float volume = 0.75f;
    float volumeVariance = 0.1f;
    float pitch = 1;
    float pitchVariance = 0.1f;
    bool loop = false;
    std::string mixerGroup;  // empty: the manager's mixerGroup
    Ref<AudioSource> source;
  };

  std::vector<Sound> sounds;
  Ref<MainReferences> mr;
  // The output group of every source whose sound names none.
  std::string mixerGroup = std::string(kSoundsGroup);
  bool SoundEffectsEnabled = true;
  // The music of a scene: scenes named here play their music, every other scene defaultMusic.
  std::map<std::string, std::string, std::less<>> sceneMusic{{"levelStart", "runMusic"}};
  std::string defaultMusic = "menuMusic";

  void Awake() override;
  void Play(std::string_view name);
  void Stop(std::string_view name);
  AudioClipPtr FindClip(std::string_view name) const;
  // The source of the first sound of that name.
  AudioSource* SourceOf(std::string_view name) const;
  // The one source every piece of music plays on (the hub's `Music`, which it mutes).
  AudioSource* MusicSource() const { return musicSource_.Get(); }
  // Sound effects follow the hub's setting; the music keeps playing.
  void SetSoundEffectsEnabled(bool on);
  // A sound effect on another object's own source (the character's jump, the countdown) follows
  // the setting like the manager's own sounds.
  void PlayEffect(AudioSource& source) const;
  bool IsPlaying(std::string_view name) const;
  // Starts the music of a scene on the music source, unless it already plays.
  void PlayMusicFor(std::string_view scene);
  const std::string& currentMusic() const { return currentMusic_; }

 private:
  Sound* Find(std::string_view name);
  const Sound* Find(std::string_view name) const;
  bool IsMusic(const Sound& s) const { return s.mixerGroup == kMusicGroup; }
  Ref<AudioSource> musicSource_;
  std::string currentMusic_;
};

}  // namespace zv
