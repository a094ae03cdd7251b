#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>

#include "runtime/audio/AudioOutput.h"

namespace zv {
namespace {

class SilentOutput : public AudioOutput {
 public:
  explicit SilentOutput(int rate) : rate_(rate) {}
  bool Silent() const override { return true; }
  int SampleRate() const override { return rate_; }
  std::string Describe() const override { return "silent"; }
  void Start(RenderFn) override {}
  void Stop() override {}

 private:
  int rate_;
};

// SDL2_mixer is one device per process; a second world that asks for sound gets a silent one.
std::atomic<bool> deviceTaken{false};

class SdlOutput : public AudioOutput {
 public:
  SdlOutput(int rate, std::string driver) : rate_(rate), driver_(std::move(driver)) {}
  ~SdlOutput() override {
    Stop();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceTaken = false;
  }
  bool Silent() const override { return false; }
  int SampleRate() const override { return rate_; }
  std::string Describe() const override { return "SDL2_mixer on " + driver_ + " at " + std::to_string(rate_) + " Hz"; }
  void Start(RenderFn render) override {
    render_ = std::move(render);  // the hook is not set yet, so the device thread cannot see this
    // Our own mixer feeds the music hook, so pitch, groups and voice tracking are ours.
    Mix_HookMusic(&SdlOutput::Hook, this);
  }
  void Stop() override {
    Mix_HookMusic(nullptr, nullptr);  // takes the audio lock: no callback runs after it
    render_ = nullptr;
  }

 private:
  static void Hook(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlOutput*>(self);
    const int frames = bytes / static_cast<int>(2 * sizeof(float));
    if (out->render_) out->render_(reinterpret_cast<float*>(stream), frames);
  }
  int rate_;
  std::string driver_;
  RenderFn render_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSilentOutput(int sampleRate) { return std::make_unique<SilentOutput>(sampleRate); }

std::unique_ptr<AudioOutput> OpenSdlOutput(std::string& why) {
  if (deviceTaken.exchange(true)) {
    why = "the sound device is in use by another world";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    deviceTaken = false;
    return nullptr;
  }
  // Float stereo at 44.1 kHz; SDL converts if the card wants something else. 1024 frames keep
  // the latency near 23 ms.
  if (Mix_OpenAudioDevice(44100, AUDIO_F32SYS, 2, 1024, nullptr, 0) != 0) {
    why = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceTaken = false;
    return nullptr;
  }
  int rate = 44100, channels = 2;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  const char* driver = SDL_GetCurrentAudioDriver();
  return std::make_unique<SdlOutput>(rate, driver ? driver : "unknown driver");
}

}  // namespace zv
