#include "frontend/AudioManager.h"

#include "platform/World.h"

namespace zv {

void AudioManager::Awake() {
  auto& slot = world().Instance<AudioManager>();
  if (slot && slot.Get() != this) {
    world().Destroy(&gameObject());
    return;
  }
  slot = this;
  world().DontDestroyOnLoad(&gameObject());
  Audio& audio = Audio::Of(world());
  for (auto& s : sounds) {
    auto* src = gameObject().AddComponent<AudioSource>();
    src->clip = audio.Clip(s.name);
    src->loop = s.loop;
    src->outputAudioMixerGroup = s.mixerGroup;
    s.source = src;
  }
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
  float r = rnd.Range(-s->volumeVariance / 2, s->volumeVariance / 2);
  float p = rnd.Range(-s->pitchVariance / 2, s->pitchVariance / 2);
  s->source->volume = s->volume * (1 + r);
  s->source->pitch = s->pitch * (1 + p);
  s->source->Play();
}

void AudioManager::Stop(std::string_view name) {
  if (Sound* s = Find(name); s && s->source) s->source->Stop();
}

AudioClipPtr AudioManager::FindClip(std::string_view name) const {
  const Sound* s = Find(name);
  return s && s->source ? s->source->clip : nullptr;
}

AudioSource* AudioManager::SourceOf(std::string_view name) const {
  const Sound* s = Find(name);
  return s ? s->source.Get() : nullptr;
}

void AudioManager::SetSoundEffectsEnabled(bool on) {
  SoundEffectsEnabled = on;
  for (auto& s : sounds)
    if (s.source && s.mixerGroup != kMusicGroup) s.source->mute = !on;
}

bool AudioManager::IsPlaying(std::string_view name) const {
  const Sound* s = Find(name);
  return s && s->source && s->source->isPlaying();
}

}  // namespace zv
