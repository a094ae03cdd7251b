#pragma once
// The device behind the mixer: a sound card through SDL2_mixer, or a silent stand-in.
#include <functional>
#include <memory>
#include <string>

namespace zv {

class AudioOutput {
 public:
  // Fills `frames` interleaved stereo frames; called on the device's own thread.
  using RenderFn = std::function<void(float* stereo, int frames)>;

  virtual ~AudioOutput() = default;
  // Nothing reaches a speaker; the mixer then advances its voices with frame time itself.
  virtual bool Silent() const = 0;
  virtual int SampleRate() const = 0;
  virtual std::string Describe() const = 0;
  // Starts pulling sound from `render`.
  virtual void Start(RenderFn render) = 0;
  // After this returns, `render` is not called again.
  virtual void Stop() = 0;
};

std::unique_ptr<AudioOutput> MakeSilentOutput(int sampleRate = 44100);
// The sound card through SDL2_mixer; null, with the reason in `why`, when none can be opened
// (no device, no driver, or another world of this process holds it).
std::unique_ptr<AudioOutput> OpenSdlOutput(std::string& why);

}  // namespace zv
