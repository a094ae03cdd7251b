#pragma once
// The sound synthesiser: a clip is described in JSON as layers of oscillators (sine, square,
// triangle, saw, noise) with pitch sweeps, ADSR envelopes, a resonant filter and either one note,
// a burst of jittered repeats (bubbles, ticks) or a sequence of notes at a tempo (music).
//
// Description (every field but "layers" is optional):
//   { "group": "Sounds"|"Music", "volume": 0.75, "loop": false, "length": 0, "peak": 0.8, "seed": 7,
//     "layers": [ {
//       "wave": "square", "volume": 1, "start": 0, "duration": 0.1,
//       "frequency": 440 | "note": "A4",  "frequencyEnd": 880 | "noteEnd": "A5",
//       "sweepTime": 0.1, "sweep": "exponential"|"linear", "duty": 0.5,
//       "vibrato": {"rate": 6, "depth": 0.3}, "tremolo": {"rate": 8, "depth": 0.5},
//       "envelope": {"attack": 0.005, "decay": 0.05, "sustain": 1, "release": 0.05},
//       "filter": {"type": "lowpass"|"highpass"|"bandpass", "cutoff": 2000, "cutoffEnd": 400,
//                  "resonance": 0.7},
//       "repeat": {"count": 8, "interval": 0.2, "jitter": 0.05, "pitchJitter": 2, "volumeJitter": 0.5},
//       "notes": "C4:1 E4+G4:0.5 R:0.5 x:1", "tempo": 120, "gate": 0.85, "times": 2, "transpose": 0
//     } ] }
// "notes" tokens are PITCH:BEATS, PITCH a note name (C4, F#3, Bb5), chords joined by '+', "R" a
// rest and "x" the layer's own frequency (drums). A sweep in a sequence is relative: each note
// bends by frequencyEnd / frequency. A loop's tails wrap to its start so it repeats seamlessly; its
// length defaults to the end of the last note (sequences) rather than the end of the last release.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Audio.h"

namespace zv::synth {

enum class Wave { Sine, Square, Triangle, Saw, Noise };
enum class FilterType { None, LowPass, HighPass, BandPass };

struct Envelope {
  double attack = 0.005, decay = 0.05, sustain = 1, release = 0.05;
};
struct Filter {
  FilterType type = FilterType::None;
  double cutoff = 0, cutoffEnd = 0, resonance = 0.707;
};
struct Repeat {
  int count = 1;
  double interval = 0, jitter = 0, pitchJitter = 0, volumeJitter = 0;
};
// One step of a sequence; no pitches is a rest, a pitch of 0 the layer's own frequency.
struct Note {
  std::vector<double> pitches;
  double beats = 0;
};

struct Layer {
  Wave wave = Wave::Sine;
  double volume = 1, start = 0, duration = 0;
  double frequency = 0, frequencyEnd = 0, sweepTime = 0;
  bool linearSweep = false;
  double duty = 0.5;
  double vibratoRate = 0, vibratoDepth = 0;  // depth in semitones
  double tremoloRate = 0, tremoloDepth = 0;  // depth 0..1
  Envelope envelope;
  Filter filter;
  Repeat repeat;
  std::vector<Note> notes;
  double tempo = 0, gate = 0.85, transpose = 0;
  int times = 1;
};

struct SoundDescription {
  std::string name;
  std::string source;  // the file it came from, for messages
  std::string group = std::string(kSoundsGroup);
  float volume = 0.75f;
  bool loop = false;
  double length = 0;
  double peak = 0.8;
  uint64_t seed = 0;
  std::vector<Layer> layers;
};

// "<source>: <field>: <problem>", e.g. "jumpSound.json: layers[0].wave: unknown wave \"sqare\"".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest clip a description may make, so a typo cannot eat the memory.
inline constexpr double kMaxClipSeconds = 90;

// Reads a description; throws DescriptionError naming the source and the field.
SoundDescription ParseDescription(std::string_view name, std::string_view jsonText, std::string_view source);
AudioClip Render(const SoundDescription& description, int sampleRate = 44100);

// Every "*.json" in a folder, named by file stem, in name order. Broken files are reported in
// `errors` and skipped.
struct LoadedDescriptions {
  std::vector<SoundDescription> sounds;
  std::vector<std::string> errors;
};
LoadedDescriptions LoadDirectory(const std::string& directory);

// The frequency of a note name ("A4" is 440 Hz); 0 for a name that is not a note.
double NoteFrequency(std::string_view note);

}  // namespace zv::synth
