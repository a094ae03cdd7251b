#pragma once
// Sound: named clips, audio sources on scene objects, and a mixer with volumes in decibels for the
// whole game ("MasterVolume"), the music ("MusicVolume") and the sound effects ("SoundsVolume").
//
// Every clip is synthesised from a short description when the audio starts, so no recorded audio
// ships with the game. Without a sound card (headless, CI) the same bookkeeping runs on a silent
// device that advances with real frame time: what plays, how loud and for how long can be asserted.
//
//   Audio::Of(world).PlayOneShot("popSound");
//   auto* src = obj->AddComponent<AudioSource>();
//   src->clip = Audio::Of(world).Clip("lavaSound"); src->loop = true; src->Play();
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GameObject.h"
#include "platform/World.h"

namespace zv {

// Attenuation at or below which a group is silent.
inline constexpr float kSilentDecibels = -80.0f;
inline constexpr float kMaxDecibels = 20.0f;

// Output groups. "Music" and "Sounds" sit under "Master"; a source names the group it feeds.
inline constexpr std::string_view kMasterGroup = "Master";
inline constexpr std::string_view kMusicGroup = "Music";
inline constexpr std::string_view kSoundsGroup = "Sounds";

// A mono clip. `group`, `volume` and `loop` are what the clip's description suggests for a source
// that plays it; the source's own settings decide.
struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<float> samples;  // -1..1
  std::string group = std::string(kSoundsGroup);
  float volume = 0.75f;
  bool loop = false;
  double length() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0.0; }
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;

// The exposed mixer parameters, in decibels (0 is full volume, -80 silence, at most +20).
// Read by the audio thread, hence atomic.
class AudioMixer {
 public:
  // False (and nothing changes) for a parameter the mixer does not expose.
  bool SetFloat(std::string_view parameter, float decibels);
  bool GetFloat(std::string_view parameter, float& decibels) const;
  // The linear gain a source in `group` gets: its group's attenuation on top of the master's.
  // An unknown group goes through the master only.
  float GroupGain(std::string_view group) const;
  static float DecibelsToGain(float decibels);

 private:
  std::atomic<float> master_{0}, music_{0}, sounds_{0};
};

// Plays clips from a scene object. Settings changed while a clip plays take effect the next frame.
// Disabling or destroying the source stops what it plays.
class AudioSource : public Component {
 public:
  AudioSource() = default;
  explicit AudioSource(AudioClipPtr c) : clip(std::move(c)) {}

  AudioClipPtr clip;
  float volume = 1;      // 0..1
  float pitch = 1;       // playback speed; 1 is the clip as made, 0 holds it still, at most 3
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;  // plays `clip` whenever the source is enabled
  std::string outputAudioMixerGroup = std::string(kSoundsGroup);

  // Plays `clip` from its start, replacing what Play started before.
  void Play();
  // Plays another clip once over whatever plays, at volume × volumeScale; Stop ends it too.
  void PlayOneShot(AudioClipPtr oneShot, float volumeScale = 1);
  void Stop();
  // Something this source started is still sounding.
  bool isPlaying() const;
  // Seconds into the clip that Play started (0 when it is not playing).
  double time() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Audio;
  uint64_t mainVoice_ = 0;
};

// A sounding voice, as tests and tools see it.
struct AudioVoiceInfo {
  uint64_t id = 0;
  std::string clip;
  std::string group;
  float volume = 0;  // the source's volume (times the one-shot scale)
  float pitch = 1;
  bool loop = false;
  double position = 0;  // seconds into the clip
  float gain = 0;       // what reaches the speakers: volume × group gain (0 when muted)
  Ref<AudioSource> source;  // empty for a one-shot started on the system
};

// One start of a clip, kept for tests and the developer overlay.
struct AudioPlayRecord {
  std::string clip;
  std::string group;
  float volume = 0;
  float pitch = 1;
  bool loop = false;
  double at = 0;          // the world's unscaled time
  std::string objectName;  // the source's object, empty for a one-shot on the system
};

class AudioOutput;  // the device behind the mixer (runtime/audio)

// The audio of a world. The application adds it with AddAudio (runtime/audio/AudioRuntime.h);
// anywhere else Of() makes a silent one on first use, with the game's clips.
class Audio : public WorldSystem {
 public:
  static Audio& Of(World& world);

  Audio(World& world, std::unique_ptr<AudioOutput> output);
  ~Audio() override;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // --- clips ---
  // Null when there is no clip of that name.
  AudioClipPtr Clip(std::string_view name) const;
  // Adds or replaces the clip of the same name.
  void AddClip(AudioClipPtr clip);
  std::vector<std::string> ClipNames() const;

  AudioMixer& mixer() { return mixer_; }
  const AudioMixer& mixer() const { return mixer_; }

  // Plays a clip once, not tied to any object. Returns the voice, or 0 (with a warning) when no
  // clip has that name.
  uint64_t PlayOneShot(std::string_view clipName, float volume = 1, float pitch = 1,
                       std::string_view group = kSoundsGroup);
  void StopVoice(uint64_t voice);
  bool IsVoicePlaying(uint64_t voice) const;
  // Stops everything (quitting, tests).
  void StopAll();

  // --- what sounds ---
  // True when nothing reaches a speaker (headless, or no device could be opened).
  bool silent() const;
  std::vector<AudioVoiceInfo> Voices() const;
  bool IsPlaying(std::string_view clipName) const;
  // The latest starts, oldest first (the oldest are dropped beyond a few thousand).
  const std::deque<AudioPlayRecord>& History() const { return history_; }
  size_t PlayCount(std::string_view clipName) const;
  void ClearHistory() { history_.clear(); }

  // At most this many voices sound at once; a new one ends the oldest one-shot.
  static constexpr size_t kMaxVoices = 48;

  void Pump(World& world) override;
  void ObjectDestroyed(World& world, GameObject& obj) override;

 private:
  friend class AudioSource;
  struct Impl;
  // A voice bound to a source follows the source's settings; `scale` is a one-shot's volume scale.
  struct VoiceStart {
    AudioClipPtr clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool mute = false;
    std::string group;
    AudioSource* source = nullptr;
    float scale = 1;
    bool main = false;  // started by Play(): follows the source's loop setting
  };
  uint64_t Start(const VoiceStart& start);
  void StopSource(const AudioSource& source);
  bool IsSourcePlaying(const AudioSource& source) const;
  double VoicePosition(uint64_t voice) const;

  World& world_;
  AudioMixer mixer_;
  std::deque<AudioPlayRecord> history_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv
