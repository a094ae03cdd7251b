// The audio of a world: mixer volumes, sources and one-shots, what the silent device tracks, and
// what the mixer actually sends to a device.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/Audio.h"
#include "runtime/audio/AudioOutput.h"
#include "runtime/audio/AudioRuntime.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::TestWorld;

// A device the test pulls sound from itself.
class PulledOutput : public AudioOutput {
 public:
  bool Silent() const override { return false; }
  int SampleRate() const override { return 1000; }
  std::string Describe() const override { return "pulled"; }
  void Start(RenderFn render) override { render_ = std::move(render); }
  void Stop() override { render_ = nullptr; }
  // Left channel of `frames` frames.
  std::vector<float> Pull(int frames) {
    std::vector<float> stereo(static_cast<size_t>(2 * frames));
    render_(stereo.data(), frames);
    std::vector<float> left(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      EXPECT_EQ(stereo[size_t(2 * i)], stereo[size_t(2 * i + 1)]);
      left[size_t(i)] = stereo[size_t(2 * i)];
    }
    return left;
  }

 private:
  RenderFn render_;
};

// A clip of `seconds` at 1000 samples a second whose samples are `f(i)`.
template <class F>
AudioClipPtr MakeClip(std::string name, double seconds, F f) {
  auto c = std::make_shared<AudioClip>();
  c->name = std::move(name);
  c->sampleRate = 1000;
  c->samples.resize(size_t(seconds * 1000));
  for (size_t i = 0; i < c->samples.size(); ++i) c->samples[i] = f(i);
  return c;
}
AudioClipPtr Flat(std::string name, double seconds, float level = 0.5f) {
  return MakeClip(std::move(name), seconds, [level](size_t) { return level; });
}

TEST(Mixer, VolumesAreDecibelsOnTopOfTheMaster) {
  AudioMixer m;
  float db = 1;
  ASSERT_TRUE(m.GetFloat("MusicVolume", db));
  EXPECT_EQ(db, 0);
  EXPECT_FALSE(m.SetFloat("EffectsVolume", -10));
  EXPECT_FALSE(m.GetFloat("EffectsVolume", db));
  EXPECT_FLOAT_EQ(m.GroupGain(kSoundsGroup), 1);

  ASSERT_TRUE(m.SetFloat("MasterVolume", -6));
  ASSERT_TRUE(m.SetFloat("SoundsVolume", -6));
  EXPECT_NEAR(m.GroupGain(kSoundsGroup), std::pow(10.0, -12.0 / 20), 1e-5);
  EXPECT_NEAR(m.GroupGain(kMusicGroup), std::pow(10.0, -6.0 / 20), 1e-5);
  EXPECT_NEAR(m.GroupGain("Voices"), std::pow(10.0, -6.0 / 20), 1e-5);  // unknown: master only

  ASSERT_TRUE(m.SetFloat("MusicVolume", -80));
  EXPECT_EQ(m.GroupGain(kMusicGroup), 0);
  ASSERT_TRUE(m.SetFloat("MusicVolume", -200));
  m.GetFloat("MusicVolume", db);
  EXPECT_EQ(db, kSilentDecibels);
  ASSERT_TRUE(m.SetFloat("MasterVolume", 40));
  m.GetFloat("MasterVolume", db);
  EXPECT_EQ(db, kMaxDecibels);
  EXPECT_FALSE(m.SetFloat("MasterVolume", std::nanf("")));
}

// The silent device of a test world: one-shots and sources play, last as long as their clips and
// are recorded.
class SilentAudio : public ::testing::Test {
 protected:
  SilentAudio() : audio(Audio::Of(w.world())) {
    audio.AddClip(Flat("beep", 0.5));
    audio.AddClip(Flat("hum", 0.3));
  }
  AudioSource* Speaker(const char* clip, const char* name = "Speaker") {
    auto* s = w->CreateObject(name)->AddComponent<AudioSource>(audio.Clip(clip));
    return s;
  }
  TestWorld w{1, 0.1};
  Audio& audio;
};

TEST_F(SilentAudio, OfGivesOneSilentAudioWithTheGameClips) {
  EXPECT_EQ(&Audio::Of(w.world()), &audio);
  EXPECT_TRUE(audio.silent());
  EXPECT_NE(audio.Clip("jumpSound"), nullptr);
  EXPECT_EQ(audio.Clip("noSuchSound"), nullptr);
}

TEST_F(SilentAudio, OneShotsPlayForTheirLengthAndAreRecorded) {
  const uint64_t v = audio.PlayOneShot("beep", 0.5f, 2.0f);
  ASSERT_NE(v, 0u);
  EXPECT_TRUE(audio.IsPlaying("beep"));
  ASSERT_EQ(audio.History().size(), 1u);
  EXPECT_EQ(audio.History()[0].clip, "beep");
  EXPECT_EQ(audio.History()[0].group, kSoundsGroup);
  EXPECT_FLOAT_EQ(audio.History()[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(audio.History()[0].pitch, 2.0f);
  w.StepFrames(2);  // 0.2 s at double speed: 0.4 of 0.5 s
  EXPECT_TRUE(audio.IsVoicePlaying(v));
  w.StepFrames(1);
  EXPECT_FALSE(audio.IsVoicePlaying(v));
  EXPECT_TRUE(audio.Voices().empty());
  EXPECT_EQ(audio.PlayCount("beep"), 1u);

  EXPECT_EQ(audio.PlayOneShot("boop"), 0u);
  EXPECT_TRUE(w.log().Contains(LogLevel::Warning, "Audio: no clip named \"boop\""));
  EXPECT_EQ(audio.History().size(), 1u);
}

TEST_F(SilentAudio, VoicesFollowTheMixerAndTheirSource) {
  AudioSource* s = Speaker("hum");
  s->loop = true;
  s->volume = 0.8f;
  s->outputAudioMixerGroup = std::string(kMusicGroup);
  s->Play();
  w.StepFrames(5);  // 0.5 s: past the end of the 0.3 s clip
  ASSERT_TRUE(s->isPlaying());
  ASSERT_EQ(audio.Voices().size(), 1u);
  AudioVoiceInfo v = audio.Voices()[0];
  EXPECT_NEAR(v.position, 0.2, 1e-6);
  EXPECT_NEAR(s->time(), 0.2, 1e-6);
  EXPECT_EQ(v.source.Get(), s);
  EXPECT_FLOAT_EQ(v.gain, 0.8f);

  audio.mixer().SetFloat("MusicVolume", -80);  // silenced, but still playing
  s->volume = 0.4f;
  w.StepFrames(1);
  v = audio.Voices()[0];
  EXPECT_FLOAT_EQ(v.volume, 0.4f);
  EXPECT_EQ(v.gain, 0);
  audio.mixer().SetFloat("MusicVolume", 0);
  s->mute = true;
  w.StepFrames(1);
  EXPECT_EQ(audio.Voices()[0].gain, 0);

  s->loop = false;  // the loop ends at the clip's end instead
  w.StepFrames(3);
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(SilentAudio, PlayRestartsStopEndsOneShotsToo) {
  AudioSource* s = Speaker("beep");
  s->Play();
  w.StepFrames(2);
  s->Play();
  ASSERT_EQ(audio.Voices().size(), 1u);  // the first Play was replaced
  EXPECT_EQ(audio.Voices()[0].position, 0);
  s->PlayOneShot(audio.Clip("hum"), 0.5f);
  ASSERT_EQ(audio.Voices().size(), 2u);
  EXPECT_FLOAT_EQ(audio.Voices()[1].volume, 0.5f);
  EXPECT_EQ(audio.History().back().objectName, "Speaker");
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(audio.Voices().empty());
}

TEST_F(SilentAudio, DisablingOrDestroyingASourceStopsIt) {
  AudioSource* a = Speaker("beep", "A");
  AudioSource* b = Speaker("beep", "B");
  a->loop = b->loop = true;
  a->Play();
  b->Play();
  a->gameObject().SetActive(false);
  EXPECT_FALSE(a->isPlaying());
  a->Play();  // an inactive source does not play
  EXPECT_FALSE(a->isPlaying());
  EXPECT_TRUE(w.log().Contains(LogLevel::Warning, "cannot play a disabled audio source on \"A\""));
  w->Destroy(&b->gameObject());
  w.StepFrames(1);
  EXPECT_TRUE(audio.Voices().empty());
}

TEST_F(SilentAudio, PlayOnAwakePlaysWhenEnabled) {
  auto* obj = w->CreateObject("Ambience");
  obj->SetActive(false);
  auto* s = obj->AddComponent<AudioSource>(audio.Clip("hum"));
  s->playOnAwake = true;
  EXPECT_FALSE(s->isPlaying());
  obj->SetActive(true);
  EXPECT_TRUE(s->isPlaying());
}

TEST_F(SilentAudio, TooManyVoicesEndTheOldestOneShotNotTheLoops) {
  AudioSource* lava = Speaker("hum", "Lava");
  lava->loop = true;
  lava->Play();
  for (size_t i = 0; i < Audio::kMaxVoices + 10; ++i) audio.PlayOneShot("beep");
  const auto voices = audio.Voices();
  EXPECT_EQ(voices.size(), Audio::kMaxVoices);
  EXPECT_TRUE(lava->isPlaying());
}

// What the mixer hands a real device: clip × volume × group gain, resampled by pitch.
TEST(MixerOutput, SendsEachVoiceScaledAndResampled) {
  TestWorld w;
  auto out = std::make_unique<PulledOutput>();
  PulledOutput* device = out.get();
  Audio* audio = w->AddSystem(std::make_unique<Audio>(w.world(), std::move(out)));
  ASSERT_FALSE(audio->silent());
  audio->AddClip(MakeClip("ramp", 1.0, [](size_t i) { return float(i) / 1000.0f; }));
  audio->AddClip(Flat("flat", 0.01, 0.25f));

  audio->PlayOneShot("ramp", 0.5f, 2.0f);
  std::vector<float> got = device->Pull(4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], 0.5f * 2 * i / 1000.0f, 1e-6) << i;
  audio->StopAll();
  w.StepFrames(1);

  audio->PlayOneShot("ramp", 1.0f, 0.5f);  // half speed reads between samples
  got = device->Pull(4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], 0.5f * i / 1000.0f, 1e-6) << i;
  audio->StopAll();
  w.StepFrames(1);

  // Two voices add up; the music group's attenuation only touches the music.
  audio->mixer().SetFloat("MusicVolume", -6.0206f);  // half
  audio->PlayOneShot("flat", 1.0f, 1.0f, kMusicGroup);
  audio->PlayOneShot("flat", 1.0f, 1.0f, kSoundsGroup);
  got = device->Pull(12);
  EXPECT_NEAR(got[0], 0.25f * 0.5f + 0.25f, 1e-4);
  EXPECT_EQ(got[11], 0);  // both clips are 10 samples long
  w.StepFrames(1);
  EXPECT_TRUE(audio->Voices().empty());

  // A loud pile-up is limited rather than clipped.
  for (int i = 0; i < 8; ++i) audio->PlayOneShot("flat", 1.0f);
  got = device->Pull(1);
  EXPECT_GT(got[0], 0.8f);
  EXPECT_LT(got[0], 1.0f);
}

// With SDL's dummy driver the whole path to a device runs (no sound card needed); with a driver
// that does not exist the world falls back to silence and says so.
TEST(SoundDevice, OpensThroughSdlOrFallsBackToSilence) {
  {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestWorld w;
    Audio* audio = AddAudio(w.world(), false);
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(audio->silent());
    EXPECT_TRUE(w.log().Contains("Audio: " + std::to_string(GameClips().size()) + " clips, SDL2_mixer on dummy"));
    EXPECT_EQ(AddAudio(w.world(), false), audio);
    audio->PlayOneShot("button01Sound");  // about 20 ms; the device thread plays it out
    EXPECT_TRUE(w.StepUntil(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return audio->Voices().empty();
        },
        2000));
    TestWorld other;  // one device per process: a second world is silent
    EXPECT_TRUE(AddAudio(other.world(), false)->silent());
    EXPECT_TRUE(other.log().Contains(LogLevel::Warning, "in use by another world"));
  }
  {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    TestWorld w;
    Audio* audio = AddAudio(w.world(), false);
    EXPECT_TRUE(audio->silent());
    EXPECT_TRUE(w.log().Contains(LogLevel::Warning, "Audio: no sound device ("));
    EXPECT_NE(audio->Clip("popSound"), nullptr);
  }
  unsetenv("SDL_AUDIODRIVER");
}

TEST(SoundDevice, HeadlessNeverOpensOneAndReportsBrokenDescriptions) {
  test::TempDir dir;
  {
    std::ofstream(dir.Path() + "/good.json")
        << R"({"layers": [{"wave": "sine", "frequency": 440, "duration": 0.05}]})";
    std::ofstream(dir.Path() + "/bad.json") << R"({"layers": [{"wave": "sine", "duration": 0.05}]})";
  }
  TestWorld w;
  Audio* audio = AddAudio(w.world(), AudioOptions{true, dir.Path()});
  EXPECT_TRUE(audio->silent());
  EXPECT_EQ(audio->ClipNames(), std::vector<std::string>{"good"});
  EXPECT_TRUE(w.log().Contains(LogLevel::Error, "bad.json: layers[0].frequency: missing"));
  EXPECT_TRUE(w.log().Contains("Audio: 1 clips, silent"));
}

}  // namespace
}  // namespace zv
