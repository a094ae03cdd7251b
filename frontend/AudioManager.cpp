/*
 * Awake gives each effect its own source and all music one shared source, then starts the active
 * scene's music and does so again after each scene load. Lookups walk the list by name and the
 * first match wins. currentMusic_ records which piece holds the shared source; Play, Stop,
 * IsPlaying and PlayMusicFor rely on it to tell the pieces apart.
 */
#include "frontend/AudioManager.h"

#include "platform/World.h"

namespace zv {

void AudioManager::Awake() {
  // A manager that fails the claim leaves before it adds sources or a scene listener of its own.
  if (!world().ClaimSingleton(this)) return;
  Audio& audio = Audio::Of(world());
  for (auto& s : sounds) {
    // Fill in the group first, since IsMusic tests it below.
    if (s.mixerGroup.empty()) s.mixerGroup = mixerGroup;
    if (!s.clip) s.clip = audio.Clip(s.name);
    // The pieces of music share one source, so muting the music is one switch whatever plays.
    if (IsMusic(s) && musicSource_) {
      s.source = musicSource_;
      continue;
    }
    auto* src = gameObject().AddComponent<AudioSource>();
    src->clip = s.clip;
    src->loop = s.loop;
    src->volume = s.volume;
    src->pitch = s.pitch;
    src->outputAudioMixerGroup = s.mixerGroup;
    s.source = src;
    if (IsMusic(s)) musicSource_ = src;
  }
  PlayMusicFor(world().ActiveSceneName());
  world().AddSceneLoadedListener(this, [this](const std::string& scene) { PlayMusicFor(scene); });
}

AudioManager::Sound* AudioManager::Find(std::string_view name) {
  for (auto& s : sounds)
    if (s.name == name) return &s;
  return nullptr;
}

const AudioManager::Sound* AudioManager::Find(std::string_view name) const {
  for (auto& s : sounds)
    if (s.name == name) return &s;
  return nullptr;
}

void AudioManager::Play(std::string_view name) {
  Sound* s = Find(name);
  if (!s || !s->source) {
    world().log().Warning("Sound: " + std::string(name) + " not found!");
    return;
  }
  Random& rnd = world().random();
  // With a variance of 0.1, r lies between -0.05 and 0.05, so a volume of 0.75 plays at 0.7125 to
  // 0.7875.
  float r = rnd.Range(-s->volumeVariance / 2, s->volumeVariance / 2);
  float p = rnd.Range(-s->pitchVariance / 2, s->pitchVariance / 2);
  AudioSource* src = s->source.Get();
  if (IsMusic(*s)) {
    // The shared source may still hold another piece, so clip and loop are swapped before it
    // plays.
    src->clip = s->clip;
    src->loop = s->loop;
    currentMusic_ = s->name;
  }
  src->volume = s->volume * (1 + r);
  src->pitch = s->pitch * (1 + p);
  src->Play();
}

void AudioManager::Stop(std::string_view name) {
  Sound* s = Find(name);
  if (!s || !s->source) return;
  // The shared music source plays one piece at a time; stop it only for the piece it plays.
  if (IsMusic(*s) && currentMusic_ != s->name) return;
  s->source->Stop();
  if (IsMusic(*s)) currentMusic_.clear();
}

AudioClipPtr AudioManager::FindClip(std::string_view name) const {
  const Sound* s = Find(name);
  return s ? s->clip : nullptr;
}

AudioSource* AudioManager::SourceOf(std::string_view name) const {
  const Sound* s = Find(name);
  return s ? s->source.Get() : nullptr;
}

void AudioManager::PlayMusicFor(std::string_view scene) {
  auto it = sceneMusic.find(scene);
  const std::string& want = it != sceneMusic.end() ? it->second : defaultMusic;
  Sound* next = Find(want);
  AudioSource* src = musicSource_.Get();
  // If the wanted piece is unknown, has no clip or is not music, whatever plays now goes on.
  if (!next || !src || !IsMusic(*next) || !next->clip) return;
  // Two scenes with the same music pass without a restart.
  if (currentMusic_ == want && src->isPlaying()) return;
  // Keep the volume the hub gave the source: 0 means the player turned the music off.
  const bool muted = !currentMusic_.empty() && src->volume <= 0;
  src->clip = next->clip;
  src->loop = next->loop;
  // While currentMusic_ is empty, as at the first start, muted is false and the piece gets its own
  // volume.
  src->volume = muted ? 0.f : next->volume;
  src->pitch = next->pitch;
  currentMusic_ = want;
  src->Play();
}

void AudioManager::SetSoundEffectsEnabled(bool on) {
  SoundEffectsEnabled = on;
  for (auto& s : sounds)
    if (s.source && !IsMusic(s)) s.source->mute = !on;
}

void AudioManager::PlayEffect(AudioSource& source) const {
  // Set at each play, because SetSoundEffectsEnabled reaches just the manager's own sources.
  source.mute = !SoundEffectsEnabled;
  source.Play();
}

bool AudioManager::IsPlaying(std::string_view name) const {
  const Sound* s = Find(name);
  if (!s || !s->source) return false;
  if (IsMusic(*s)) return currentMusic_ == s->name && s->source->isPlaying();
  return s->source->isPlaying();
}

}  // namespace zv
