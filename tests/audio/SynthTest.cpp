// The synthesiser: reading descriptions (and naming what is wrong with a broken one) and what the
// oscillators, sweeps, envelopes, filters, sequences and loops actually produce.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/audio/Synth.h"

namespace zv::synth {
namespace {

constexpr int kRate = 44100;

// A description that does not parse throws, which fails the calling test.
AudioClip Make(const std::string& json) { return Render(ParseDescription("test", json, "test.json"), kRate); }

// Upward zero crossings per second between two times: the frequency of a plain tone.
double Frequency(const AudioClip& c, double from, double to) {
  // Times become sample indices, so 0.05 s is sample 2205. The end is not clamped: the window must
  // lie inside the clip.
  const auto a = static_cast<size_t>(from * kRate), b = static_cast<size_t>(to * kRate);
  int crossings = 0;
  for (size_t i = a + 1; i < b; ++i)
    if (c.samples[i - 1] < 0 && c.samples[i] >= 0) ++crossings;
  // One crossing more or less shifts the result by 1 / (to - from): 20 Hz for a 0.05 s window but
  // 1 Hz for a whole second. The tolerances in the tests depend on this.
  return crossings / (to - from);
}

double Rms(const AudioClip& c, double from, double to) {
  const auto a = static_cast<size_t>(from * kRate);
  // Clamped to the clip, so a window reaching past the end measures what is there, and one wholly
  // past it gives 0 rather than a division by zero.
  const auto b = std::min(c.samples.size(), static_cast<size_t>(to * kRate));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(c.samples[i]) * c.samples[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Energy of the sample-to-sample differences relative to the energy: high for bright sounds.
double Brightness(const AudioClip& c) {
  double diff = 0, energy = 0;
  for (size_t i = 1; i < c.samples.size(); ++i) {
    const double d = c.samples[i] - c.samples[i - 1];
    diff += d * d;
    energy += double(c.samples[i]) * c.samples[i];
  }
  // Neighbouring samples of white noise are independent, so their differences carry twice the
  // energy and the ratio is near 2; a slow, smooth wave comes close to 0. The clip must not be
  // silent, or this divides zero by zero.
  return diff / energy;
}

// A fragment without outer braces, to be spliced into a layer. Full level from start to end with
// no release keeps the clip as long as its duration and the level steady for measuring.
constexpr const char* kFlat = R"("envelope": {"attack": 0, "decay": 0, "sustain": 1, "release": 0})";

TEST(NoteNames, GiveEqualTemperedFrequencies) {
  EXPECT_DOUBLE_EQ(NoteFrequency("A4"), 440.0);
  EXPECT_NEAR(NoteFrequency("C4"), 261.626, 1e-3);
  EXPECT_NEAR(NoteFrequency("A5"), 880.0, 1e-9);
  EXPECT_DOUBLE_EQ(NoteFrequency("A#4"), NoteFrequency("Bb4"));
  EXPECT_NEAR(NoteFrequency("C#4") / NoteFrequency("C4"), std::pow(2.0, 1 / 12.0), 1e-12);
  // Zero stands for an unknown name. These cover a letter outside A to G, lower case, a missing
  // octave, an octave out of range and one with too many digits.
  for (const char* bad : {"H4", "A", "a4", "A9", "A44", "", "C#"}) EXPECT_EQ(NoteFrequency(bad), 0) << bad;
}

// Each broken description is refused with the file, the field and the problem.
TEST(Descriptions, BrokenOnesNameTheFileAndField) {
  // The fields of a valid layer without braces, so that a case built on it has just the one
  // mistake it adds.
  const std::string tone = R"("wave": "sine", "frequency": 440, "duration": 0.1)";
  struct Case {
    std::string json, expected;
  };
  // Each expected text is only a part of the message. Layers are counted from 0 and note tokens
  // from 1, so layers[1] and token 2 both mean the second one. In the last case 1000 repeats one
  // second apart would run for about 999 s.
  const Case cases[] = {
      {"{", "(top level): not valid JSON"},
      {"[1, 2]", "(top level): expected an object"},
      {"{}", "layers: missing"},
      {R"({"layers": []})", "layers: expected a list of at least one layer"},
      {R"({"volum": 1, "layers": [{)" + tone + "}]}", "volum: unknown field"},
      {R"({"volume": 1.5, "layers": [{)" + tone + "}]}", "volume: 1.5 is outside 0..1"},
      {R"({"group": "Musik", "layers": [{)" + tone + "}]}", "group: unknown group \"Musik\""},
      {R"({"loop": "yes", "layers": [{)" + tone + "}]}", "loop: expected true or false"},
      {R"({"layers": [{"wave": "sqare", "frequency": 440, "duration": 0.1}]})",
       "layers[0].wave: unknown wave \"sqare\""},
      {R"({"layers": [{"frequency": 440, "duration": 0.1}]})", "layers[0].wave: missing"},
      {R"({"layers": [{)" + tone + R"(}, {"wave": "saw", "duration": 0.1}]})", "layers[1].frequency: missing"},
      {R"({"layers": [{"wave": "sine", "frequency": 440}]})", "layers[0].duration: missing"},
      {R"({"layers": [{"wave": "sine", "note": "H4", "duration": 0.1}]})", "layers[0].note: unknown note \"H4\""},
      {R"({"layers": [{)" + tone + R"(, "envelope": {"attack": "fast"}}]})",
       "layers[0].envelope.attack: expected a number"},
      {R"({"layers": [{)" + tone + R"(, "envelope": {"atack": 0.1}}]})", "layers[0].envelope.atack: unknown field"},
      {R"({"layers": [{)" + tone + R"(, "filter": {"type": "notch", "cutoff": 100}}]})",
       "layers[0].filter.type: unknown filter \"notch\""},
      {R"({"layers": [{)" + tone + R"(, "filter": {"type": "lowpass"}}]})", "layers[0].filter.cutoff: missing"},
      {R"({"layers": [{"wave": "sine", "frequencyEnd": 880, "duration": 0.1}]})",
       "layers[0].frequencyEnd: a sweep needs a starting frequency or note"},
      {R"({"layers": [{"wave": "sine", "notes": "A4:1 H4:1", "tempo": 120}]})",
       "layers[0].notes: token 2 \"H4:1\": unknown note \"H4\""},
      {R"({"layers": [{"wave": "sine", "notes": "A4:0", "tempo": 120}]})",
       "layers[0].notes: token 1 \"A4:0\": beats must be a number above 0"},
      {R"({"layers": [{"wave": "sine", "notes": "A4", "tempo": 120}]})",
       "layers[0].notes: token 1 \"A4\": expected PITCH:BEATS"},
      {R"({"layers": [{"wave": "sine", "notes": "A4:1"}]})", "layers[0].tempo: missing"},
      {R"({"layers": [{"wave": "sine", "notes": "x:1", "tempo": 120}]})",
       "layers[0].notes: \"x\" needs the layer's frequency or note"},
      {R"({"layers": [{)" + tone + R"(, "tempo": 120}]})", "layers[0].tempo: only used with notes"},
      {R"({"layers": [{)" + tone + R"(, "repeat": {"count": 1000, "interval": 1}}]})",
       "layers: the clip would last"},
  };
  for (const Case& c : cases) {
    try {
      ParseDescription("broken", c.json, "content/sounds/broken.json");
      // Reached only when the parser did not throw.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const DescriptionError& e) {
      const std::string what = e.what();
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the file.
      EXPECT_EQ(what.rfind("content/sounds/broken.json: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << "expected \"" << c.expected << "\" in: " << what;
    }
  }
}

TEST(Rendering, ToneHasItsPitchLengthAndPeak) {
  const AudioClip c = Make(R"({"peak": 0.5, "group": "Music", "volume": 0.3, "loop": false, "layers": [
      {"wave": "sine", "frequency": 440, "duration": 1, )" + std::string(kFlat) + "}]}");
  EXPECT_EQ(c.name, "test");
  EXPECT_EQ(c.group, "Music");
  EXPECT_FLOAT_EQ(c.volume, 0.3f);
  // One sample of slack for rounding the duration to whole samples.
  EXPECT_NEAR(double(c.samples.size()), kRate, 1);
  float peak = 0;
  for (float s : c.samples) peak = std::max(peak, std::fabs(s));
  // The samples reach the described peak of 0.5 although the volume is 0.3: volume travels with
  // the clip and is not multiplied into the samples.
  EXPECT_NEAR(peak, 0.5f, 1e-6);
  EXPECT_NEAR(Frequency(c, 0, 1), 440, 2);
}

// Every wave sounds at the asked pitch (band-limited saw and square included).
TEST(Rendering, EveryWaveKeepsItsPitch) {
  for (const char* wave : {"sine", "square", "triangle", "saw"}) {
    const AudioClip c = Make(std::string(R"({"layers": [{"wave": ")") + wave +
                             R"(", "frequency": 220, "duration": 0.5, )" + kFlat + "}]}");
    // The window skips the first and last 0.05 s; over its 0.4 s one crossing is worth 2.5 Hz, so
    // 6 Hz allows about two miscounts.
    EXPECT_NEAR(Frequency(c, 0.05, 0.45), 220, 6) << wave;
  }
}

TEST(Rendering, SweepsGoFromStartToEndFrequency) {
  // Left open after the duration so that each variant can add its own fields and close the layer.
  const std::string base = R"({"layers": [{"wave": "sine", "frequency": 200, "frequencyEnd": 800, "duration": 1, )";
  const AudioClip expo = Make(base + kFlat + "}]}");
  // The frequency follows 200 x 4^t, which is about 207 Hz at 0.025 s, the middle of this window.
  // The tolerance is wide because a 0.05 s window counts in steps of 20 Hz.
  EXPECT_NEAR(Frequency(expo, 0, 0.05), 207, 25);
  EXPECT_NEAR(Frequency(expo, 0.95, 1.0), 790, 40);
  // Exponential: halfway in time is halfway in pitch (400 Hz), not in hertz (500 Hz).
  EXPECT_NEAR(Frequency(expo, 0.475, 0.525), 400, 30);
  const AudioClip linear = Make(base + R"("sweep": "linear", )" + kFlat + "}]}");
  EXPECT_NEAR(Frequency(linear, 0.475, 0.525), 500, 30);
}

TEST(Rendering, EnvelopeShapesTheLoudnessAndAddsTheRelease) {
  const AudioClip c = Make(R"({"layers": [{"wave": "sine", "frequency": 440, "duration": 0.5,
      "envelope": {"attack": 0.1, "decay": 0.1, "sustain": 0.25, "release": 0.2}}]})");
  EXPECT_NEAR(c.length(), 0.7, 1e-3);  // gate plus release
  // The windows follow the envelope: the start of the attack, the top at 0.1 s, and the sustain
  // between the end of the decay at 0.2 s and the end of the gate at 0.5 s.
  const double rising = Rms(c, 0, 0.02), top = Rms(c, 0.09, 0.11), held = Rms(c, 0.3, 0.45);
  EXPECT_LT(rising, top * 0.3);
  // The sustain level is a share of the top, so the ratio of the two loudnesses gives 0.25 back.
  EXPECT_NEAR(held / top, 0.25, 0.05);
  EXPECT_LT(Rms(c, 0.66, 0.7), held * 0.2);  // fading out at the end
}

TEST(Rendering, LowPassDarkensAndHighPassBrightensNoise) {
  // The same seed in all three clips means the same noise, so any difference in brightness comes
  // from the filter.
  const std::string noise = R"({"seed": 3, "layers": [{"wave": "noise", "duration": 0.5, )" + std::string(kFlat);
  const double raw = Brightness(Make(noise + "}]}"));
  const double low = Brightness(Make(noise + R"(, "filter": {"type": "lowpass", "cutoff": 500}}]})"));
  const double high = Brightness(Make(noise + R"(, "filter": {"type": "highpass", "cutoff": 8000}}]})"));
  EXPECT_GT(raw, 1.5);  // white noise: about 2
  EXPECT_LT(low, raw * 0.05);
  EXPECT_GT(high, raw);
}

TEST(Rendering, FilterSweepMovesTheCutoff) {
  const AudioClip c = Make(R"({"seed": 5, "layers": [{"wave": "noise", "duration": 1, )" + std::string(kFlat) +
                           R"(, "filter": {"type": "lowpass", "cutoff": 8000, "cutoffEnd": 200}}]})");
  // Whole clips are copied because Brightness takes a clip; the samples are then cut to the first
  // and last fifth of a second, 8820 each.
  AudioClip early = c, late = c;
  early.samples.assign(c.samples.begin(), c.samples.begin() + kRate / 5);
  late.samples.assign(c.samples.end() - kRate / 5, c.samples.end());
  // The cutoff falls from 8000 Hz to 200 Hz, so the end must be far duller than the beginning.
  EXPECT_GT(Brightness(early), Brightness(late) * 10);
}

TEST(Rendering, SequencesPlayNotesRestsAndChordsInTime) {
  // At tempo 60 a beat lasts a second: A4 fills 0 to 1, the rest 1 to 2, A5 2 to 2.5 and "x" 2.5
  // to 3, then the second pass starts at 3. The windows below sit slightly inside these bounds to
  // keep neighbouring notes out.
  const AudioClip c = Make(R"({"layers": [{"wave": "sine", "tempo": 60, "gate": 1, "times": 2,
      "notes": "A4:1 R:1 A5:0.5 x:0.5", "frequency": 110, )" + std::string(kFlat) + "}]}");
  EXPECT_NEAR(c.length(), 6.0, 1e-3);  // 3 beats at one a second, twice
  EXPECT_NEAR(Frequency(c, 0.1, 0.9), 440, 3);
  EXPECT_LT(Rms(c, 1.05, 1.95), 1e-6);
  EXPECT_NEAR(Frequency(c, 2.05, 2.45), 880, 8);
  EXPECT_NEAR(Frequency(c, 2.55, 2.95), 110, 6);  // "x" is the layer's own pitch
  EXPECT_NEAR(Frequency(c, 3.1, 3.9), 440, 3);    // second time round

  // Twelve semitones are an octave, so the written A4 sounds at 880 Hz.
  const AudioClip transposed = Make(R"({"layers": [{"wave": "sine", "tempo": 60, "transpose": 12,
      "notes": "A4:1", )" + std::string(kFlat) + "}]}");
  EXPECT_NEAR(Frequency(transposed, 0.1, 0.8), 880, 8);
}

TEST(Rendering, RepeatsAreJitteredButReproducible) {
  const std::string d = R"({"seed": 9, "layers": [{"wave": "sine", "frequency": 300, "duration": 0.05,
      "repeat": {"count": 5, "interval": 0.2, "jitter": 0.05, "pitchJitter": 3}}]})";
  const AudioClip a = Make(d), b = Make(d);
  // Exact equality, not closeness: the jitter must depend on the description alone.
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_GT(a.length(), 0.85);
  // Bursts are nominally 0.2 s apart and 0.05 s long. The window is twice that length, so a burst
  // that starts up to 0.05 s late still falls inside it.
  for (int k = 0; k < 5; ++k) EXPECT_GT(Rms(a, k * 0.2, k * 0.2 + 0.1), 0.05) << "burst " << k;
  std::string other = d;
  // The text replaced is nine characters long, and so is its replacement; only the seed changes.
  other.replace(other.find("\"seed\": 9"), 9, "\"seed\": 8");
  EXPECT_NE(Make(other).samples, a.samples);
}

// A loop's tail rings on at its start, so the loop point is seamless.
TEST(Rendering, LoopsWrapTheirTailsToTheStart) {
  // The note starts at 0.9 s, is held to 0.95 s and releases until 1.25 s, so 0.25 s of it lies
  // beyond the one-second length.
  const std::string layer = R"({"wave": "sine", "frequency": 440, "start": 0.9, "duration": 0.05,
      "envelope": {"attack": 0.001, "decay": 0, "sustain": 1, "release": 0.3}})";
  const AudioClip loop = Make(R"({"loop": true, "length": 1, "layers": [)" + layer + "]}");
  // The tail must not lengthen a loop, or the repeat would drift out of time.
  EXPECT_EQ(loop.samples.size(), size_t(kRate));
  EXPECT_TRUE(loop.loop);
  EXPECT_GT(Rms(loop, 0.0, 0.2), 0.01);
  // The wrapped tail is over by 0.25 s and the note itself begins at 0.9 s, so nothing may sound
  // between.
  EXPECT_LT(Rms(loop, 0.4, 0.8), 1e-6);
  // The same layer without the loop flag: what lies past the length is dropped, so the start stays
  // silent.
  const AudioClip cut = Make(R"({"length": 1, "layers": [)" + layer + "]}");
  EXPECT_LT(Rms(cut, 0.0, 0.2), 1e-6);
  EXPECT_LT(std::fabs(cut.samples.back()), 1e-3);  // faded, not clicked off
}

}  // namespace
}  // namespace zv::synth
