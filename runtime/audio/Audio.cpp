/*
 * Plays a world's sounds: each play request becomes a voice in one list, which the output's
 * callback mixes into stereo samples. Start adds voices, Pump copies the sources' current settings
 * into them and erases the ended ones, and Render reads them under the same mutex. Stopping a
 * voice just marks it finished, so it stays in the list until the next Pump or until a new voice
 * takes its place. Clips come from a map held per world, filled up front by AddAudio or on demand
 * from a library shared by the process.
 */
#include "platform/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "runtime/audio/AudioOutput.h"
#include "runtime/audio/AudioRuntime.h"
#include "runtime/audio/Synth.h"

#ifndef ZV_SOUNDS_DIR
// Used when the build names no directory; DefaultSoundsDirectory lets the environment override it
// at run time.
#define ZV_SOUNDS_DIR "content/sounds"
#endif

namespace zv {
namespace {

// The values index the gains array in Render, so its order must match.
enum Group { kMaster = 0, kMusic = 1, kSounds = 2 };

// An unknown or empty name falls to the master group, so only the master volume affects it.
Group GroupOf(std::string_view name) {
  if (name == kMusicGroup) return kMusic;
  if (name == kSoundsGroup) return kSounds;
  return kMaster;
}

// Keeps a loud moment (many voices at once) from clipping hard: unchanged up to 0.8, then a
// smooth knee towards 1.
float SoftLimit(float x) {
  // An input of 1.0 gives 0.8 + 0.2 * tanh(1), about 0.95. The slope is 1 where the knee begins,
  // so the curve has no corner there, and the sign is put back at the end.
  const float a = std::fabs(x);
  if (a <= 0.8f) return x;
  const float y = 0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f);
  return x < 0 ? -y : y;
}

// Past this many plays the oldest records are dropped, so PlayCount covers recent plays only.
constexpr size_t kHistoryLimit = 4096;

// --- the game's clips ---

std::vector<AudioClipPtr> Synthesise(const std::string& directory, std::vector<std::string>& errors) {
  // Renders every description at once and leaves the shared library untouched; AddAudio uses it
  // for a directory of the caller's choice.
  synth::LoadedDescriptions loaded = synth::LoadDirectory(directory);
  errors = std::move(loaded.errors);
  std::vector<AudioClipPtr> clips;
  for (const auto& d : loaded.sounds) clips.push_back(std::make_shared<const AudioClip>(synth::Render(d)));
  return clips;
}

// The game's descriptions, read once per process; each clip is made the first time it is asked
// for, so a test world that plays two sounds does not pay for the music.
struct GameLibrary {
  // Guards the clips map, which grows as clips are asked for. The descriptions and errors are
  // filled once, inside Library.
  std::mutex mutex;
  std::map<std::string, synth::SoundDescription, std::less<>> descriptions;
  std::map<std::string, AudioClipPtr, std::less<>> clips;
  std::vector<std::string> errors;
};

// The directory is read on the first call only, so changing the environment variable later has no
// effect in this process.
GameLibrary& Library() {
  static GameLibrary library;
  static std::once_flag once;
  std::call_once(once, [] {
    synth::LoadedDescriptions loaded = synth::LoadDirectory(DefaultSoundsDirectory());
    library.errors = std::move(loaded.errors);
    // When two descriptions share a name, the first one stays.
    for (auto& d : loaded.sounds) library.descriptions.emplace(d.name, std::move(d));
  });
  return library;
}

// The lock is held while rendering, so worlds asking for the same clip at once get one shared
// render, and other callers wait meanwhile. An unknown name gives null.
AudioClipPtr GameClip(std::string_view name) {
  GameLibrary& lib = Library();
  std::lock_guard lock(lib.mutex);
  if (auto it = lib.clips.find(name); it != lib.clips.end()) return it->second;
  auto d = lib.descriptions.find(name);
  if (d == lib.descriptions.end()) return nullptr;
  auto clip = std::make_shared<const AudioClip>(synth::Render(d->second));
  lib.clips.emplace(std::string(name), clip);
  return clip;
}
}  // namespace

// --- mixer ---

float AudioMixer::DecibelsToGain(float db) {
  // The floor means true silence, not merely a very small gain. Above it each 20 dB is a factor of
  // ten: -20 gives 0.1.
  if (db <= kSilentDecibels) return 0;
  return std::pow(10.0f, std::min(db, kMaxDecibels) / 20.0f);
}

bool AudioMixer::SetFloat(std::string_view parameter, float decibels) {
  // Clamping would let a NaN through, and it would then spread into the mixed samples.
  if (!std::isfinite(decibels)) return false;
  const float v = std::clamp(decibels, kSilentDecibels, kMaxDecibels);
  if (parameter == "MasterVolume") master_ = v;
  else if (parameter == "MusicVolume") music_ = v;
  else if (parameter == "SoundsVolume") sounds_ = v;
  else return false;
  return true;
}

// For an unknown parameter the caller's value is left as it was.
bool AudioMixer::GetFloat(std::string_view parameter, float& decibels) const {
  if (parameter == "MasterVolume") decibels = master_;
  else if (parameter == "MusicVolume") decibels = music_;
  else if (parameter == "SoundsVolume") decibels = sounds_;
  else return false;
  return true;
}

// Group gains multiply: master at 0.5 and music at 0.5 play music at 0.25.
float AudioMixer::GroupGain(std::string_view group) const {
  const float master = DecibelsToGain(master_);
  switch (GroupOf(group)) {
    case kMusic: return master * DecibelsToGain(music_);
    case kSounds: return master * DecibelsToGain(sounds_);
    case kMaster: break;
  }
  return master;
}

// --- the system ---

struct Audio::Impl {
  // Holds copies of the source's settings, so Render never has to read an AudioSource, which
  // belongs to the game.
  struct Voice {
    uint64_t id = 0;
    AudioClipPtr clip;
    double position = 0;  // in clip samples
    float volume = 1, pitch = 1, scale = 1;
    // Negative means not rendered yet: the first block then starts at its target gain instead of
    // fading in.
    float appliedGain = -1;  // the gain of the last rendered sample, for smooth changes
    bool loop = false, mute = false, finished = false, main = false;
    Group group = kSounds;
    std::string groupName;
    Ref<AudioSource> source;
    // Tells a voice whose source has gone, which Pump ends, from one that never had a source,
    // which plays on.
    bool bound = false;  // started by a source (which may since have gone)
  };

  std::unique_ptr<AudioOutput> output;
  int deviceRate = 44100;
  std::map<std::string, AudioClipPtr, std::less<>> clips;
  mutable std::mutex mutex;  // voices are shared with the device thread
  std::vector<Voice> voices;
  uint64_t nextId = 1;
  const AudioMixer* mixer = nullptr;
  bool lazyGameClips = false;  // the game's clips are made when first asked for

  // Call with the mutex held; the pointer is good only until the list changes. Ids start at 1, so
  // 0 finds nothing.
  Voice* Find(uint64_t id) {
    for (auto& v : voices)
      if (v.id == id) return &v;
    return nullptr;
  }
  const Voice* Find(uint64_t id) const { return const_cast<Impl*>(this)->Find(id); }

  // Moves a voice without making sound, for silent outputs. In a looping clip of 1000 samples,
  // position 900 plus 300 wraps to 200; a one-shot is marked finished instead.
  static void Advance(Voice& v, double samples) {
    const double n = double(v.clip->samples.size());
    v.position += samples;
    if (v.position < n) return;
    if (v.loop && n > 0) v.position = std::fmod(v.position, n);
    else v.finished = true;
  }

  // Device thread.
  void Render(float* out, int frames) {
    // The buffer holds left and right interleaved, two floats per frame. It is cleared first
    // because voices are added into it.
    std::fill(out, out + 2 * frames, 0.0f);
    const float gains[3] = {mixer->GroupGain(kMasterGroup), mixer->GroupGain(kMusicGroup),
                            mixer->GroupGain(kSoundsGroup)};
    std::lock_guard lock(mutex);
    for (Voice& v : voices) {
      if (v.finished || !v.clip || v.clip->samples.empty()) continue;
      const std::vector<float>& s = v.clip->samples;
      const double n = double(s.size());
      // Clip samples per output frame: a 22050 Hz clip on a 44100 Hz device at pitch 1 moves 0.5.
      // At pitch 0 the voice stands still and does not end.
      const double step = double(v.pitch) * v.clip->sampleRate / deviceRate;
      const float target = v.mute ? 0.0f : v.volume * gains[v.group];
      // A changed volume or mute is spread over the block, since a sudden jump would click. From 0
      // to 1 over four frames the gain runs 0.25, 0.5, 0.75, 1.
      const float from = v.appliedGain < 0 ? target : v.appliedGain;
      for (int i = 0; i < frames; ++i) {
        const auto index = static_cast<size_t>(v.position);
        const double frac = v.position - double(index);
        const float a = s[index];
        // The last sample blends towards the first in a loop, so the seam is smooth, and towards
        // silence in a one-shot.
        const float b = index + 1 < s.size() ? s[index + 1] : (v.loop ? s[0] : 0.0f);
        const float g = from + (target - from) * float(i + 1) / float(frames);
        const float x = (a + (b - a) * float(frac)) * g;
        out[2 * i] += x;
        out[2 * i + 1] += x;
        v.position += step;
        if (v.position >= n) {
          // The remainder keeps the fraction past the end, so a loop does not drift in pitch or
          // time.
          if (v.loop) v.position = std::fmod(v.position, n);
          else {
            v.finished = true;
            break;
          }
        }
      }
      v.appliedGain = target;
    }
    // Applied to the sum, since several quiet voices can together pass 1.
    for (int i = 0; i < 2 * frames; ++i) out[i] = SoftLimit(out[i]);
  }
};

Audio::Audio(World& world, std::unique_ptr<AudioOutput> output) : world_(world), impl_(std::make_unique<Impl>()) {
  impl_->output = output ? std::move(output) : MakeSilentOutput();
  // The rate and mixer must be set before Start, because the device thread may call Render
  // straight away. The callback holds a plain pointer to the Impl.
  impl_->deviceRate = impl_->output->SampleRate();
  impl_->mixer = &mixer_;
  Impl* impl = impl_.get();
  impl_->output->Start([impl](float* out, int frames) { impl->Render(out, frames); });
}

// The output must stop before the Impl is freed, as its callback still uses it.
Audio::~Audio() { impl_->output->Stop(); }

// A clip taken from the shared library is kept in this world's map, so later lookups skip the
// library's lock.
AudioClipPtr Audio::Clip(std::string_view name) const {
  auto it = impl_->clips.find(name);
  if (it != impl_->clips.end()) return it->second;
  if (!impl_->lazyGameClips) return nullptr;
  AudioClipPtr clip = GameClip(name);
  if (clip) impl_->clips.emplace(std::string(name), clip);
  return clip;
}

// Replaces a clip of the same name; voices already playing keep the one they started with.
void Audio::AddClip(AudioClipPtr clip) {
  if (clip) impl_->clips[clip->name] = std::move(clip);
}

// Lists library names without rendering them. Names already in the world's map are skipped so that
// none appears twice.
std::vector<std::string> Audio::ClipNames() const {
  std::vector<std::string> names;
  for (const auto& [name, clip] : impl_->clips) names.push_back(name);
  if (impl_->lazyGameClips) {
    GameLibrary& lib = Library();
    std::lock_guard lock(lib.mutex);
    for (const auto& [name, d] : lib.descriptions)
      if (!impl_->clips.count(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
  }
  return names;
}

bool Audio::silent() const { return impl_->output->Silent(); }

// Returns the voice's id, or 0 for a missing or empty clip. With a source the settings come from
// it, otherwise from the request.
uint64_t Audio::Start(const VoiceStart& start) {
  if (!start.clip || start.clip->samples.empty()) return 0;
  Impl::Voice v;
  v.clip = start.clip;
  v.scale = start.scale;
  if (start.source) {
    const AudioSource& s = *start.source;
    v.source = start.source;
    v.bound = true;
    // The scale applies after the clamp, so a one-shot can go above full volume: 1.0 scaled by 2
    // gives 2.
    v.volume = std::clamp(s.volume, 0.0f, 1.0f) * start.scale;
    v.pitch = std::clamp(s.pitch, 0.0f, 3.0f);
    v.mute = s.mute;
    v.groupName = s.outputAudioMixerGroup;
    v.main = start.main;
  } else {
    v.volume = std::clamp(start.volume, 0.0f, 1.0f);
    v.pitch = std::clamp(start.pitch, 0.0f, 3.0f);
    v.mute = start.mute;
    v.groupName = start.group;
  }
  v.loop = start.loop;
  v.group = GroupOf(v.groupName);

  AudioPlayRecord record{v.clip->name, v.groupName, v.volume, v.pitch, v.loop, world_.time().unscaledTime,
                         start.source ? start.source->gameObject().name() : std::string()};
  history_.push_back(std::move(record));
  if (history_.size() > kHistoryLimit) history_.pop_front();

  std::lock_guard lock(impl_->mutex);
  v.id = impl_->nextId++;
  auto& voices = impl_->voices;
  if (voices.size() >= kMaxVoices) {
    // A loop (music, lava) outlasts any one-shot, so the oldest one-shot goes first.
    auto victim = std::find_if(voices.begin(), voices.end(), [](const Impl::Voice& x) { return !x.loop; });
    // New voices go to the back, so the first match is the oldest. If all are loops, the oldest
    // loop goes.
    voices.erase(victim != voices.end() ? victim : voices.begin());
  }
  voices.push_back(std::move(v));
  return voices.back().id;
}

uint64_t Audio::PlayOneShot(std::string_view clipName, float volume, float pitch, std::string_view group) {
  AudioClipPtr clip = Clip(clipName);
  if (!clip) {
    world_.log().Warning("Audio: no clip named \"" + std::string(clipName) + "\"");
    return 0;
  }
  VoiceStart s;
  s.clip = std::move(clip);
  s.volume = volume;
  s.pitch = pitch;
  s.group = std::string(group);
  // No source is attached, so Pump never changes this voice's settings.
  return Start(s);
}

void Audio::StopVoice(uint64_t voice) {
  std::lock_guard lock(impl_->mutex);
  if (auto* v = impl_->Find(voice)) v->finished = true;
}

bool Audio::IsVoicePlaying(uint64_t voice) const {
  std::lock_guard lock(impl_->mutex);
  const auto* v = impl_->Find(voice);
  return v && !v->finished;
}

double Audio::VoicePosition(uint64_t voice) const {
  std::lock_guard lock(impl_->mutex);
  const auto* v = impl_->Find(voice);
  // Seconds within the clip, whatever the pitch: sample 22050 of a 44100 Hz clip is 0.5.
  return v && !v->finished ? v->position / v->clip->sampleRate : 0.0;
}

void Audio::StopAll() {
  std::lock_guard lock(impl_->mutex);
  for (auto& v : impl_->voices) v.finished = true;
}

// Ends the source's one-shots as well as its main voice.
void Audio::StopSource(const AudioSource& source) {
  std::lock_guard lock(impl_->mutex);
  for (auto& v : impl_->voices)
    if (v.bound && v.source.Get() == &source) v.finished = true;
}

bool Audio::IsSourcePlaying(const AudioSource& source) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& v : impl_->voices)
    if (v.bound && !v.finished && v.source.Get() == &source) return true;
  return false;
}

std::vector<AudioVoiceInfo> Audio::Voices() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<AudioVoiceInfo> out;
  for (const auto& v : impl_->voices) {
    if (v.finished) continue;
    AudioVoiceInfo info;
    info.id = v.id;
    info.clip = v.clip->name;
    info.group = v.groupName;
    info.volume = v.volume;
    info.pitch = v.pitch;
    info.loop = v.loop;
    info.position = v.position / v.clip->sampleRate;
    // The gain the voice is heading for, without Render's ramp or the final limiter.
    info.gain = v.mute ? 0.0f : v.volume * mixer_.GroupGain(v.groupName);
    info.source = v.source;
    out.push_back(std::move(info));
  }
  return out;
}

bool Audio::IsPlaying(std::string_view clipName) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& v : impl_->voices)
    if (!v.finished && v.clip->name == clipName) return true;
  return false;
}

size_t Audio::PlayCount(std::string_view clipName) const {
  return static_cast<size_t>(
      std::count_if(history_.begin(), history_.end(), [&](const AudioPlayRecord& r) { return r.clip == clipName; }));
}

void Audio::Pump(World& world) {
  const double dt = world.time().unscaledDeltaTime;
  // With a device, Render moves the voices, and moving them here too would run them twice as fast.
  // When silent, 0.5 s at pitch 2 moves a 44100 Hz clip by 44100 samples.
  const bool advance = silent();
  std::lock_guard lock(impl_->mutex);
  for (auto& v : impl_->voices) {
    if (v.bound) {
      // Follow the source's settings, as a sound card would hear them changed.
      if (AudioSource* s = v.source.Get()) {
        v.volume = std::clamp(s->volume, 0.0f, 1.0f) * v.scale;
        v.pitch = std::clamp(s->pitch, 0.0f, 3.0f);
        v.mute = s->mute;
        // One-shots keep their own loop setting, so one played on a looping source still ends.
        if (v.main) v.loop = s->loop;
        if (s->outputAudioMixerGroup != v.groupName) {
          v.groupName = s->outputAudioMixerGroup;
          v.group = GroupOf(v.groupName);
        }
      } else {
        v.finished = true;
      }
    }
    // Without a device the voices keep time with the frames, so a clip ends when it would have.
    if (advance && !v.finished) Impl::Advance(v, dt * v.pitch * v.clip->sampleRate);
  }
  std::erase_if(impl_->voices, [](const Impl::Voice& v) { return v.finished; });
}

// Runs before the object is freed, so its voices end now instead of at the next Pump.
void Audio::ObjectDestroyed(World&, GameObject& obj) {
  std::lock_guard lock(impl_->mutex);
  for (auto& v : impl_->voices)
    if (AudioSource* s = v.source.Get(); s && &s->gameObject() == &obj) v.finished = true;
}

// Creates a silent system on first use. To get a sound device, AddAudio must run before this,
// since it returns any system already there.
Audio& Audio::Of(World& world) {
  if (auto* a = world.GetSystem<Audio>()) return *a;
  auto* a = world.AddSystem(std::make_unique<Audio>(world, MakeSilentOutput()));
  a->impl_->lazyGameClips = true;
  return *a;
}

// --- sources ---

void AudioSource::Play() {
  if (!clip) return;
  if (!isActiveAndEnabled()) {
    world().log().Warning("Audio: cannot play a disabled audio source on \"" + gameObject().name() + "\"");
    return;
  }
  Audio& audio = Audio::Of(world());
  // Playing again restarts the main voice; one-shots from this source carry on.
  audio.StopVoice(mainVoice_);
  Audio::VoiceStart s;
  s.clip = clip;
  s.loop = loop;
  s.source = this;
  s.main = true;
  mainVoice_ = audio.Start(s);
}

// The voice's id is not kept, so time() never reports a one-shot. A negative scale counts as 0.
void AudioSource::PlayOneShot(AudioClipPtr oneShot, float volumeScale) {
  if (!oneShot || !isActiveAndEnabled()) return;
  Audio::VoiceStart s;
  s.clip = std::move(oneShot);
  s.source = this;
  s.scale = std::max(0.0f, volumeScale);
  Audio::Of(world()).Start(s);
}

void AudioSource::Stop() {
  // Looks the system up without creating one, so stopping, including from OnDestroy, never adds a
  // system to the world.
  if (auto* audio = world().GetSystem<Audio>()) audio->StopSource(*this);
}

// Also true while just a one-shot of this source is playing.
bool AudioSource::isPlaying() const {
  auto* audio = world().GetSystem<Audio>();
  return audio && audio->IsSourcePlaying(*this);
}

double AudioSource::time() const {
  auto* audio = world().GetSystem<Audio>();
  return audio ? audio->VoicePosition(mainVoice_) : 0.0;
}

void AudioSource::OnEnable() {
  // Runs on every enabling, so switching the object off and on starts the clip again from the
  // beginning.
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

// --- start-up ---

std::string DefaultSoundsDirectory() {
  // A variable set to an empty string counts as not set.
  if (const char* dir = std::getenv("ZIDOVEZI_SOUNDS"); dir && *dir) return dir;
  return std::filesystem::path(ZV_SOUNDS_DIR).lexically_normal().string();
}

// The first call renders the whole library; later calls, from any world, return the same clips.
const std::vector<AudioClipPtr>& GameClips(std::vector<std::string>* errors) {
  static const std::vector<AudioClipPtr> clips = [] {
    std::vector<std::string> names;
    {
      // The names are copied in their own scope because GameClip takes the same mutex, and locking
      // it twice on one thread would deadlock.
      GameLibrary& lib = Library();
      std::lock_guard lock(lib.mutex);
      for (const auto& [name, d] : lib.descriptions) names.push_back(name);
    }
    std::vector<AudioClipPtr> all;
    for (const auto& name : names) all.push_back(GameClip(name));
    return all;
  }();
  if (errors) {
    GameLibrary& lib = Library();
    std::lock_guard lock(lib.mutex);
    *errors = lib.errors;
  }
  return clips;
}

Audio* AddAudio(World& world, const AudioOptions& options) {
  // A world keeps its first audio system, and the new options are then ignored.
  if (auto* existing = world.GetSystem<Audio>()) {
    world.log().Warning("Audio: the world already has its audio");
    return existing;
  }
  std::unique_ptr<AudioOutput> output;
  if (!options.headless) {
    std::string why;
    output = OpenSdlOutput(why);
    if (!output) world.log().Warning("Audio: no sound device (" + why + "); playing silently");
  }
  if (!output) output = MakeSilentOutput();
  // Taken now because the output is moved into the system on the next line.
  const std::string description = output->Describe();
  auto* audio = world.AddSystem(std::make_unique<Audio>(world, std::move(output)));

  std::vector<std::string> errors;
  // Declared out here because clips may point to it until the end of the function.
  std::vector<AudioClipPtr> custom;
  const std::vector<AudioClipPtr>* clips = nullptr;
  if (options.soundsDirectory.empty()) {
    clips = &GameClips(&errors);
  } else {
    custom = Synthesise(options.soundsDirectory, errors);
    clips = &custom;
  }
  // Errors do not stop the set-up: the clips that did load are still added.
  for (const auto& e : errors) world.log().Error("Audio: " + e);
  for (const auto& clip : *clips) audio->AddClip(clip);
  world.log().Info("Audio: " + std::to_string(clips->size()) + " clips, " + description);
  return audio;
}

}  // namespace zv
