// The game's own sound descriptions: every one reads, every sound the game asks for by name exists
// and sounds, the emerald chimes rise with the kind, and the music sits under the effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "runtime/audio/AudioRuntime.h"
#include "runtime/audio/Synth.h"

namespace zv {
namespace {

const std::map<std::string, AudioClipPtr>& Clips() {
  static const std::map<std::string, AudioClipPtr> clips = [] {
    std::map<std::string, AudioClipPtr> m;
    for (const auto& c : GameClips()) m[c->name] = c;
    return m;
  }();
  return clips;
}

double Rms(const AudioClip& c) {
  double sum = 0;
  for (float s : c.samples) sum += double(s) * s;
  return std::sqrt(sum / double(c.samples.size()));
}

TEST(GameSounds, EveryDescriptionReads) {
  const auto loaded = synth::LoadDirectory(DefaultSoundsDirectory());
  for (const auto& e : loaded.errors) ADD_FAILURE() << e;
  EXPECT_GE(loaded.sounds.size(), 15u);
  std::vector<std::string> errors;
  GameClips(&errors);
  EXPECT_TRUE(errors.empty());
}

TEST(GameSounds, EveryNamedSoundExistsAndSounds) {
  // The names the game plays, plus the countdown, comet flight and music clips its scenes use.
  const char* names[] = {"button01Sound", "popSound", "dieSound", "emeraldSound", "emeraldblueSound",
                         "emeraldredSound", "emeraldgoldSound", "lavaSound", "fallSound", "itemrouletteSound",
                         "cometdestroySound", "pickupEgg", "jumpSound", "cometSound", "countdownSound",
                         "countdownGoSound", "menuMusic", "runMusic"};
  for (const char* name : names) {
    auto it = Clips().find(name);
    if (it == Clips().end()) {
      ADD_FAILURE() << "no clip " << name;
      continue;
    }
    const AudioClip& c = *it->second;
    EXPECT_GT(c.length(), 0.01) << name;
    EXPECT_LT(c.length(), 40.0) << name;
    EXPECT_GT(Rms(c), 0.01) << name;
    float peak = 0;
    for (float s : c.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 1.0f) << name;
    EXPECT_FALSE(std::any_of(c.samples.begin(), c.samples.end(), [](float s) { return !std::isfinite(s); }))
        << name;
  }
}

TEST(GameSounds, LoopsAndGroupsSuitTheirUse) {
  for (const char* loop : {"lavaSound", "menuMusic", "runMusic"}) EXPECT_TRUE(Clips().at(loop)->loop) << loop;
  float quietestEffect = 1;
  for (const auto& [name, clip] : Clips()) {
    if (clip->group == kMusicGroup) continue;
    EXPECT_EQ(clip->group, kSoundsGroup) << name;
    if (name != "lavaSound") {
      EXPECT_FALSE(clip->loop) << name;
    }
    quietestEffect = std::min(quietestEffect, clip->volume);
  }
  for (const char* music : {"menuMusic", "runMusic"}) {
    const AudioClip& m = *Clips().at(music);
    EXPECT_EQ(m.group, kMusicGroup);
    EXPECT_LT(m.volume, quietestEffect) << music;
    EXPECT_LT(Rms(m), Rms(*Clips().at("jumpSound"))) << music;
    // Seamless: the last sample runs into the first without a jump.
    EXPECT_LT(std::fabs(m.samples.back() - m.samples.front()), 0.05f) << music;
  }
}

// The chime rises with the worth of the emerald: green, blue, red, gold.
TEST(GameSounds, EmeraldChimesRiseWithTheKind) {
  auto pitch = [](const AudioClip& c) {
    // The first note alone (the second starts 75 ms in).
    const auto end = static_cast<size_t>(0.06 * c.sampleRate);
    int crossings = 0;
    for (size_t i = 1; i < end; ++i)
      if (c.samples[i - 1] < 0 && c.samples[i] >= 0) ++crossings;
    return crossings / 0.06;
  };
  double previous = 0;
  for (const char* kind : {"emeraldSound", "emeraldblueSound", "emeraldredSound", "emeraldgoldSound"}) {
    const double p = pitch(*Clips().at(kind));
    EXPECT_GT(p, previous * 1.1) << kind;
    previous = p;
  }
}

}  // namespace
}  // namespace zv
