/*
 * Turns JSON sound descriptions into finished sample buffers by additive software synthesis.
 * Loading reads a folder's files in name order and parses each into a description of layers, with
 * every complaint thrown as a DescriptionError and collected per file. Rendering expands each
 * layer into timed events, runs each event through oscillator, filter, envelope and tremolo, and
 * sums the results into one buffer in double precision. That buffer is then looped or faded,
 * scaled to the wanted peak and converted to float. Randomness comes from the description's seed
 * alone, so the order in which numbers are drawn is part of how a clip sounds.
 */
#include "runtime/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zv::synth {
namespace {

using nlohmann::json;

constexpr double kTwoPi = 2 * std::numbers::pi;

// --- reading ---

// Walks a description, naming the field in every complaint.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  // Builds "source: field: problem", for instance "a.json: layers[0].filter.cutoff: missing". It
  // never returns, which is why ParseWave can end on a call to it without a return value.
  [[noreturn]] void Fail(const std::string& field, const std::string& problem) const {
    throw DescriptionError(source_ + ": " + (field.empty() ? std::string("(top level)") : field) + ": " +
                           problem);
  }

  // Rejects misspelt keys, which would otherwise fall back to a default unnoticed. A new field
  // must therefore be added to the caller's list as well as being read.
  void OnlyKnown(const json& obj, const std::string& path, std::initializer_list<std::string_view> known) const {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (std::find(known.begin(), known.end(), it.key()) == known.end())
        Fail(Join(path, it.key()), "unknown field");
    }
  }

  // The pointer leads into `obj`, so it is valid only as long as the parsed document lives. A key
  // holding JSON null counts as present and then fails the type check of the typed readers.
  const json* Find(const json& obj, const std::string& key) const {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }

  // Bounds are inclusive and apply only to a value that is present. The fallback is returned
  // unchecked, so a caller can use one outside the range as a marker for "not given", as cutoffEnd
  // does with 0 against a range of 20..20000.
  double Number(const json& obj, const std::string& path, const std::string& key, double fallback, double lo,
                double hi) const {
    const json* v = Find(obj, key);
    if (!v) return fallback;
    const std::string field = Join(path, key);
    if (!v->is_number()) Fail(field, "expected a number");
    const double d = v->get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) Fail(field, Range(d, lo, hi));
    return d;
  }

  bool Bool(const json& obj, const std::string& path, const std::string& key, bool fallback) const {
    const json* v = Find(obj, key);
    if (!v) return fallback;
    if (!v->is_boolean()) Fail(Join(path, key), "expected true or false");
    return v->get<bool>();
  }

  // A missing key and an empty text both come back empty, so callers treat the two alike.
  std::string String(const json& obj, const std::string& path, const std::string& key) const {
    const json* v = Find(obj, key);
    if (!v) return {};
    if (!v->is_string()) Fail(Join(path, key), "expected a text");
    return v->get<std::string>();
  }

  const json* Object(const json& obj, const std::string& path, const std::string& key) const {
    const json* v = Find(obj, key);
    if (v && !v->is_object()) Fail(Join(path, key), "expected an object");
    return v;
  }

  // Dotted paths grow from the top level, where the path is empty: "" and "volume" give "volume",
  // "layers[0]" and "wave" give "layers[0].wave".
  static std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }

 private:
  static std::string Range(double d, double lo, double hi) {
    std::ostringstream s;
    s << d << " is outside " << lo << ".." << hi;
    return s.str();
  }
  std::string source_;
};

Wave ParseWave(const Reader& r, const std::string& field, const std::string& text) {
  if (text == "sine") return Wave::Sine;
  if (text == "square") return Wave::Square;
  if (text == "triangle") return Wave::Triangle;
  if (text == "saw") return Wave::Saw;
  if (text == "noise") return Wave::Noise;
  if (text.empty()) r.Fail(field, "missing (sine, square, triangle, saw or noise)");
  r.Fail(field, "unknown wave \"" + text + "\" (sine, square, triangle, saw or noise)");
}

// A pitch given as "frequency" (Hz) or "note" (name); 0 when neither is there.
double ParsePitch(const Reader& r, const json& obj, const std::string& path, const std::string& hzKey,
                  const std::string& noteKey) {
  // Both keys at once is an error rather than a silent preference. The Hz range starts at 10 and
  // NoteFrequency gives 0 only for a bad name, so a 0 result can only mean that neither key was
  // there.
  const bool hasHz = obj.contains(hzKey), hasNote = obj.contains(noteKey);
  if (hasHz && hasNote) r.Fail(Reader::Join(path, noteKey), "give either " + hzKey + " or " + noteKey);
  if (hasHz) return r.Number(obj, path, hzKey, 0, 10, 20000);
  if (hasNote) {
    const std::string name = r.String(obj, path, noteKey);
    const double f = NoteFrequency(name);
    if (f <= 0) r.Fail(Reader::Join(path, noteKey), "unknown note \"" + name + "\"");
    return f;
  }
  return 0;
}

// Reads whitespace-separated PITCH:BEATS tokens. "C4+E4+G4:1.5" becomes one note with three
// pitches lasting 1.5 beats, and "R:1" a note with no pitches, which takes up time but makes no
// sound.
std::vector<Note> ParseNotes(const Reader& r, const std::string& field, const std::string& text) {
  std::vector<Note> notes;
  std::istringstream in(text);
  std::string token;
  int index = 0;
  while (in >> token) {
    ++index;
    const std::string where = "token " + std::to_string(index) + " \"" + token + "\"";
    const auto colon = token.find(':');
    if (colon == std::string::npos) r.Fail(field, where + ": expected PITCH:BEATS");
    Note n;
    const std::string beats = token.substr(colon + 1);
    char* end = nullptr;
    n.beats = std::strtod(beats.c_str(), &end);
    // strtod on an empty text also stops at the terminator, so emptiness needs its own test.
    // Writing !(beats > 0) instead of beats <= 0 rejects NaN too.
    if (beats.empty() || *end != '\0' || !(n.beats > 0) || n.beats > 64)
      r.Fail(field, where + ": beats must be a number above 0");
    const std::string pitch = token.substr(0, colon);
    if (pitch != "R" && pitch != "r") {
      std::istringstream parts(pitch);
      std::string part;
      while (std::getline(parts, part, '+')) {
        // "x" stands for the layer's own pitch. It is stored as 0, which no real note can have,
        // and LayerEvents replaces it with the layer's frequency.
        if (part == "x") {
          n.pitches.push_back(0);
          continue;
        }
        const double f = NoteFrequency(part);
        if (f <= 0) r.Fail(field, where + ": unknown note \"" + part + "\"");
        n.pitches.push_back(f);
      }
      // Catches a token such as ":2", whose empty pitch text yields no parts at all. Without this
      // it would pass as a rest.
      if (n.pitches.empty()) r.Fail(field, where + ": no pitch");
    }
    notes.push_back(std::move(n));
  }
  if (notes.empty()) r.Fail(field, "no notes");
  return notes;
}

// Checks and reads one layer. Besides the range of each field it enforces which fields go
// together, so the renderer can rely on a pitch being there for tonal waves and on a tempo being
// there for notes.
Layer ParseLayer(const Reader& r, const json& obj, const std::string& path) {
  if (!obj.is_object()) r.Fail(path, "expected an object");
  r.OnlyKnown(obj, path,
              {"wave", "volume", "start", "duration", "frequency", "note", "frequencyEnd", "noteEnd", "sweepTime",
               "sweep", "duty", "vibrato", "tremolo", "envelope", "filter", "repeat", "notes", "tempo", "gate",
               "times", "transpose", "comment"});
  Layer l;
  l.wave = ParseWave(r, Reader::Join(path, "wave"), r.String(obj, path, "wave"));
  l.volume = r.Number(obj, path, "volume", 1, 0, 1);
  l.start = r.Number(obj, path, "start", 0, 0, kMaxClipSeconds);
  l.frequency = ParsePitch(r, obj, path, "frequency", "note");
  l.frequencyEnd = ParsePitch(r, obj, path, "frequencyEnd", "noteEnd");
  l.sweepTime = r.Number(obj, path, "sweepTime", 0, 0, kMaxClipSeconds);
  const std::string sweep = r.String(obj, path, "sweep");
  if (!sweep.empty() && sweep != "exponential" && sweep != "linear")
    r.Fail(Reader::Join(path, "sweep"), "unknown sweep \"" + sweep + "\" (exponential or linear)");
  l.linearSweep = sweep == "linear";
  // The sweep is rendered as the ratio of end to start frequency, so an end alone has no meaning.
  if (l.frequencyEnd > 0 && l.frequency <= 0)
    r.Fail(Reader::Join(path, obj.contains("noteEnd") ? "noteEnd" : "frequencyEnd"),
           "a sweep needs a starting frequency or note");
  l.duty = r.Number(obj, path, "duty", 0.5, 0.05, 0.95);

  if (const json* v = r.Object(obj, path, "vibrato")) {
    const std::string p = Reader::Join(path, "vibrato");
    r.OnlyKnown(*v, p, {"rate", "depth"});
    l.vibratoRate = r.Number(*v, p, "rate", 5, 0, 50);
    l.vibratoDepth = r.Number(*v, p, "depth", 0.2, 0, 12);
  }
  if (const json* v = r.Object(obj, path, "tremolo")) {
    const std::string p = Reader::Join(path, "tremolo");
    r.OnlyKnown(*v, p, {"rate", "depth"});
    l.tremoloRate = r.Number(*v, p, "rate", 5, 0, 50);
    l.tremoloDepth = r.Number(*v, p, "depth", 0.5, 0, 1);
  }
  if (const json* v = r.Object(obj, path, "envelope")) {
    const std::string p = Reader::Join(path, "envelope");
    r.OnlyKnown(*v, p, {"attack", "decay", "sustain", "release"});
    // The defaults are the values the Envelope already holds, so a description may give only the
    // parts it changes.
    l.envelope.attack = r.Number(*v, p, "attack", l.envelope.attack, 0, 10);
    l.envelope.decay = r.Number(*v, p, "decay", l.envelope.decay, 0, 10);
    l.envelope.sustain = r.Number(*v, p, "sustain", l.envelope.sustain, 0, 1);
    l.envelope.release = r.Number(*v, p, "release", l.envelope.release, 0, 10);
  }
  if (const json* v = r.Object(obj, path, "filter")) {
    const std::string p = Reader::Join(path, "filter");
    r.OnlyKnown(*v, p, {"type", "cutoff", "cutoffEnd", "resonance"});
    const std::string type = r.String(*v, p, "type");
    if (type == "lowpass" || type.empty()) l.filter.type = FilterType::LowPass;
    else if (type == "highpass") l.filter.type = FilterType::HighPass;
    else if (type == "bandpass") l.filter.type = FilterType::BandPass;
    else r.Fail(Reader::Join(p, "type"), "unknown filter \"" + type + "\" (lowpass, highpass or bandpass)");
    // Tested separately because Number would hand back its fallback of 0 for a missing key, and
    // the filter sweep divides by the cutoff.
    if (!v->contains("cutoff")) r.Fail(Reader::Join(p, "cutoff"), "missing");
    l.filter.cutoff = r.Number(*v, p, "cutoff", 0, 20, 20000);
    l.filter.cutoffEnd = r.Number(*v, p, "cutoffEnd", 0, 20, 20000);
    l.filter.resonance = r.Number(*v, p, "resonance", 0.707, 0.3, 12);
  }

  // A layer is either a sequence, timed by its notes and tempo, or a one-shot with a duration and
  // an optional repeat. Fields of the other kind are refused instead of ignored.
  const bool sequence = obj.contains("notes");
  if (sequence) {
    const std::string field = Reader::Join(path, "notes");
    const json& notes = obj.at("notes");
    if (!notes.is_string()) r.Fail(field, "expected a text of PITCH:BEATS tokens");
    l.notes = ParseNotes(r, field, notes.get<std::string>());
    if (!obj.contains("tempo")) r.Fail(Reader::Join(path, "tempo"), "missing (beats per minute of the notes)");
    l.tempo = r.Number(obj, path, "tempo", 120, 20, 1000);
    l.gate = r.Number(obj, path, "gate", 0.85, 0.05, 1);
    l.times = static_cast<int>(r.Number(obj, path, "times", 1, 1, 256));
    l.transpose = r.Number(obj, path, "transpose", 0, -48, 48);
    if (obj.contains("duration")) r.Fail(Reader::Join(path, "duration"), "notes set the duration");
    if (obj.contains("repeat")) r.Fail(Reader::Join(path, "repeat"), "not allowed with notes");
    // Noise ignores pitch, so it may use "x" without a frequency. For the other waves the 0 would
    // stay 0 Hz and the oscillator would stand still.
    if (l.wave != Wave::Noise && l.frequency <= 0)
      for (const Note& n : l.notes)
        for (double p : n.pitches)
          if (p == 0) r.Fail(field, "\"x\" needs the layer's frequency or note");
  } else {
    if (!obj.contains("duration")) r.Fail(Reader::Join(path, "duration"), "missing (or give notes)");
    l.duration = r.Number(obj, path, "duration", 0, 0.001, kMaxClipSeconds);
    if (l.wave != Wave::Noise && l.frequency <= 0)
      r.Fail(Reader::Join(path, "frequency"), "missing (a frequency or note)");
    for (const char* key : {"tempo", "gate", "times", "transpose"})
      if (obj.contains(key)) r.Fail(Reader::Join(path, key), "only used with notes");
  }
  // Must come after the duration is read, as that is the default interval: copies then follow each
  // other without a gap. Notes were already refused above, so only one-shots get here with a
  // repeat.
  if (const json* v = r.Object(obj, path, "repeat")) {
    const std::string p = Reader::Join(path, "repeat");
    r.OnlyKnown(*v, p, {"count", "interval", "jitter", "pitchJitter", "volumeJitter"});
    l.repeat.count = static_cast<int>(r.Number(*v, p, "count", 1, 1, 1000));
    l.repeat.interval = r.Number(*v, p, "interval", l.duration, 0, kMaxClipSeconds);
    l.repeat.jitter = r.Number(*v, p, "jitter", 0, 0, kMaxClipSeconds);
    l.repeat.pitchJitter = r.Number(*v, p, "pitchJitter", 0, 0, 24);
    l.repeat.volumeJitter = r.Number(*v, p, "volumeJitter", 0, 0, 1);
  }
  return l;
}

// How long a layer's notes hold (before their release), from the clip's start.
double LayerSpanEnd(const Layer& l) {
  if (!l.notes.empty()) {
    double beats = 0;
    for (const Note& n : l.notes) beats += n.beats;
    return l.start + beats * 60.0 / l.tempo * l.times;
  }
  return l.start + (l.repeat.count - 1) * l.repeat.interval + l.repeat.jitter + l.duration;
}

// Gives a clip its default seed from its name, so the same name renders the same noise and jitter
// on each run. The multiplication wraps, which is defined for unsigned integers.
uint64_t HashName(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// --- rendering ---

class Rng {
 public:
  // A xorshift state of 0 would produce 0 forever, so a zero seed is replaced.
  explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // The top 53 bits fit a double exactly, so the result cannot round up to 1.
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Signed() { return Unit() * 2 - 1; }

 private:
  uint64_t s_;
};

// Smooths the discontinuity of a naive saw or square (PolyBLEP), which keeps high notes from
// folding back into harsh aliases.
double Blep(double t, double dt) {
  if (dt <= 0) return 0;
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

// Expects `phase` in [0, 1), which RenderEvent maintains. Only noise draws from `rng`, so tonal
// layers leave its sequence untouched.
double Oscillator(Wave wave, double phase, double dt, double duty, Rng& rng) {
  switch (wave) {
    case Wave::Sine: return std::sin(kTwoPi * phase);
    // Starts at 0 like the sine, reaches -1 at a quarter of the cycle and +1 at three quarters.
    case Wave::Triangle: return 1 - 4 * std::fabs(std::fmod(phase + 0.75, 1.0) - 0.5);
    case Wave::Saw: return 2 * phase - 1 - Blep(phase, dt);
    case Wave::Square: {
      // A square jumps twice per cycle: up at phase 0 and down at `duty`. The second correction is
      // shifted so that its own zero falls on `duty`, and has the opposite sign.
      double v = phase < duty ? 1 : -1;
      v += Blep(phase, dt);
      v -= Blep(std::fmod(phase + 1 - duty, 1.0), dt);
      return v;
    }
    case Wave::Noise: return rng.Signed();
  }
  return 0;
}

// The level of a note `t` seconds after it starts; its gate closes at `gate`.
double EnvelopeLevel(const Envelope& e, double t, double gate) {
  // Level while the gate is open. With an attack or decay of 0 its comparison is false at once, so
  // neither division can be by zero. The decay eases out with a cube: for sustain 0.5, halfway
  // through, it is 1 - 0.5 * (1 - 0.125) = 0.5625.
  auto held = [&e](double u) {
    if (u < e.attack) return u / e.attack;
    u -= e.attack;
    if (u < e.decay) {
      const double x = u / e.decay;
      return 1 - (1 - e.sustain) * (1 - (1 - x) * (1 - x) * (1 - x));
    }
    return e.sustain;
  };
  if (t < gate) return held(t);
  if (e.release <= 0) return 0;
  const double x = (t - gate) / e.release;
  if (x >= 1) return 0;
  // Release starts from the level reached when the gate closed, not from sustain, so a note
  // shorter than its attack does not jump. Attack 0.1 and gate 0.05 give 0.5 at the gate, and 0.5
  // * 0.25 = 0.125 halfway through the release.
  return held(gate) * (1 - x) * (1 - x);
}

// A state-variable filter (trapezoidal), stable while its cutoff moves.
class SvFilter {
 public:
  // Recomputes the coefficients but leaves ic1_ and ic2_ alone, so the cutoff can move in mid-note
  // without a click from a reset state. The clamp keeps the tangent away from half the sample
  // rate, where it goes to infinity; at 44100 Hz the ceiling is 19845 Hz.
  void Set(double cutoff, double q, int sampleRate) {
    cutoff = std::clamp(cutoff, 20.0, 0.45 * sampleRate);
    const double g = std::tan(std::numbers::pi * cutoff / sampleRate);
    k_ = 1 / q;
    a1_ = 1 / (1 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  // Advances the filter by one sample, so it must be called exactly once per sample and in order.
  // All three outputs come from the same step; `type` only picks one.
  double Run(FilterType type, double v0) {
    const double v3 = v0 - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2 * v1 - ic1_;
    ic2_ = 2 * v2 - ic2_;
    switch (type) {
      case FilterType::LowPass: return v2;
      case FilterType::BandPass: return v1;
      case FilterType::HighPass: return v0 - k_ * v1 - v2;
      case FilterType::None: break;
    }
    return v0;
  }

 private:
  double k_ = 1, a1_ = 0, a2_ = 0, a3_ = 0, ic1_ = 0, ic2_ = 0;
};

// One sounding note or repeat: start and gate in seconds, frequency in Hz, volume as a factor on
// top of the layer's.
struct Event {
  double start, gate, frequency, volume;
};

// Adds one event to `out` without clearing it, so chords, overlapping releases and other layers
// sum. The event lasts its gate plus the release, and whatever passes the end of the buffer is
// dropped. Filter and phase are local, so each event starts them fresh.
void RenderEvent(const Layer& l, const Event& ev, int sr, Rng& rng, std::vector<double>& out) {
  const Envelope& env = l.envelope;
  const double total = ev.gate + env.release;
  const auto first = static_cast<int64_t>(std::llround(ev.start * sr));
  const auto count = static_cast<int64_t>(std::ceil(total * sr));
  const double sweepTime = l.sweepTime > 0 ? l.sweepTime : ev.gate;
  // A sequence bends each note by the layer's ratio; a one-shot sweeps to its end frequency.
  const double ratio = (l.frequencyEnd > 0 && l.frequency > 0) ? l.frequencyEnd / l.frequency : 1;
  const bool filtered = l.filter.type != FilterType::None;
  const double cutoffEnd = l.filter.cutoffEnd > 0 ? l.filter.cutoffEnd : l.filter.cutoff;
  SvFilter filter;
  if (filtered) filter.Set(l.filter.cutoff, l.filter.resonance, sr);
  double phase = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t at = first + i;
    if (at < 0) continue;
    if (at >= static_cast<int64_t>(out.size())) break;
    const double t = double(i) / sr;
    double f = ev.frequency;
    if (ratio != 1) {
      // Progress stops at 1, which holds the end pitch once the sweep is over. Halfway from 440 to
      // 880 Hz the exponential sweep is at about 622 Hz, the linear one at 660.
      const double x = std::min(t / sweepTime, 1.0);
      f *= l.linearSweep ? 1 + (ratio - 1) * x : std::pow(ratio, x);
    }
    // Depth is in semitones, hence the division by 12 to get octaves; the pitch swings by that
    // much both ways.
    if (l.vibratoDepth > 0) f *= std::pow(2.0, l.vibratoDepth / 12 * std::sin(kTwoPi * l.vibratoRate * t));
    const double dt = f / sr;
    double v = Oscillator(l.wave, phase, dt, l.duty, rng);
    // Phase is accumulated rather than computed from `t`, so the wave stays continuous while sweep
    // and vibrato change the frequency.
    phase += dt;
    phase -= std::floor(phase);
    if (filtered) {
      // A moving cutoff is updated once per 32 samples, which spares a pow and a tan on the
      // others. It travels over the gate and then rests at its end value during the release; the
      // floor of 1 ms avoids dividing by a vanishing gate.
      if (cutoffEnd != l.filter.cutoff && (i & 31) == 0) {
        const double x = std::min(t / std::max(ev.gate, 1e-3), 1.0);
        filter.Set(l.filter.cutoff * std::pow(cutoffEnd / l.filter.cutoff, x), l.filter.resonance, sr);
      }
      v = filter.Run(l.filter.type, v);
    }
    // Tremolo only lowers the level, between 1 and 1 - depth. It runs on clip time, ev.start + t,
    // so its wave carries on across the notes of a sequence instead of restarting with each.
    double level = EnvelopeLevel(env, t, ev.gate) * ev.volume * l.volume;
    if (l.tremoloDepth > 0)
      level *= 1 - l.tremoloDepth * 0.5 * (1 - std::cos(kTwoPi * l.tremoloRate * (ev.start + t)));
    out[static_cast<size_t>(at)] += v * level;
  }
}

// Expands a layer into events, either notes or repeats. All random draws for the repeats happen
// here, before any noise sample is drawn from the same generator.
std::vector<Event> LayerEvents(const Layer& l, Rng& rng) {
  std::vector<Event> events;
  if (!l.notes.empty()) {
    const double beat = 60.0 / l.tempo;
    const double shift = std::pow(2.0, l.transpose / 12);
    double t = l.start;
    for (int rep = 0; rep < l.times; ++rep)
      for (const Note& n : l.notes) {
        // Time moves on by the full length while the gate closes earlier: one beat at tempo 120 is
        // 0.5 s, and a gate of 0.85 sounds for 0.425 s. The pitches of a chord share one start,
        // and a rest only advances `t`.
        const double length = n.beats * beat;
        for (double p : n.pitches) events.push_back({t, length * l.gate, (p > 0 ? p : l.frequency) * shift, 1});
        t += length;
      }
    return events;
  }
  for (int k = 0; k < l.repeat.count; ++k) {
    Event e{l.start + k * l.repeat.interval, l.duration, l.frequency, 1};
    // Three numbers are drawn per copy even where a jitter is 0, so changing one jitter leaves the
    // random values of the others as they were. A single copy is left exactly as described.
    if (l.repeat.count > 1) {
      e.start += rng.Unit() * l.repeat.jitter;
      e.frequency *= std::pow(2.0, rng.Signed() * l.repeat.pitchJitter / 12);
      e.volume *= 1 - rng.Unit() * l.repeat.volumeJitter;
    }
    events.push_back(e);
  }
  return events;
}

}  // namespace

// Takes a capital letter A to G, an optional # or b, and one octave digit 0 to 8; anything else
// gives 0, which callers treat as an unknown note.
double NoteFrequency(std::string_view note) {
  if (note.size() < 2) return 0;
  static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
  const char letter = note[0];
  if (letter < 'A' || letter > 'G') return 0;
  int semitone = kSemitone[letter - 'A'];
  size_t i = 1;
  if (note[i] == '#') ++semitone, ++i;
  else if (note[i] == 'b') --semitone, ++i;
  // The length test comes first and guards the read of note[i]: for "A#" the index is already past
  // the end.
  if (i + 1 != note.size() || note[i] < '0' || note[i] > '8') return 0;
  const int octave = note[i] - '0';
  // MIDI numbering, where A4 is 69 and 440 Hz: (4 + 1) * 12 + 9 = 69. Accidentals may cross the
  // octave, so B#4 gives 72, the same as C5.
  const int midi = (octave + 1) * 12 + semitone;
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Parses and checks one description, throwing DescriptionError at the first problem. JSON syntax
// errors are rethrown as that type too, so LoadDirectory can report them like any other.
SoundDescription ParseDescription(std::string_view name, std::string_view jsonText, std::string_view source) {
  Reader r{std::string(source)};
  json doc;
  try {
    doc = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    r.Fail("", std::string("not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) r.Fail("", "expected an object");
  r.OnlyKnown(doc, "", {"group", "volume", "loop", "length", "peak", "seed", "layers", "comment"});
  SoundDescription d;
  d.name = std::string(name);
  d.source = std::string(source);
  if (doc.contains("group")) {
    d.group = r.String(doc, "", "group");
    if (d.group != kMusicGroup && d.group != kSoundsGroup && d.group != kMasterGroup)
      r.Fail("group", "unknown group \"" + d.group + "\" (Music, Sounds or Master)");
  }
  d.volume = static_cast<float>(r.Number(doc, "", "volume", 0.75, 0, 1));
  d.loop = r.Bool(doc, "", "loop", false);
  d.length = r.Number(doc, "", "length", 0, 0, kMaxClipSeconds);
  d.peak = r.Number(doc, "", "peak", 0.8, 0.01, 1);
  // The hash is cut to 32 bits so that it passes through a double without loss and stays within
  // the range allowed for a written seed.
  d.seed = static_cast<uint64_t>(r.Number(doc, "", "seed", double(HashName(name) & 0xFFFFFFFF), 0, 4294967295.0));
  const json* layers = r.Find(doc, "layers");
  if (!layers) r.Fail("layers", "missing");
  if (!layers->is_array() || layers->empty()) r.Fail("layers", "expected a list of at least one layer");
  for (size_t i = 0; i < layers->size(); ++i)
    d.layers.push_back(ParseLayer(r, (*layers)[i], "layers[" + std::to_string(i) + "]"));
  // Releases count even when "length" cuts the clip shorter, because Render allocates and fills
  // the buffer up to the end of the longest tail.
  double end = d.length;
  for (const Layer& l : d.layers) end = std::max(end, LayerSpanEnd(l) + l.envelope.release);
  if (end > kMaxClipSeconds)
    r.Fail("layers", "the clip would last " + std::to_string(end) + " s, longer than the limit");
  return d;
}

// Expects a description that keeps the rules of ParseDescription; it does no checks of its own on
// tempo, cutoff or length.
AudioClip Render(const SoundDescription& d, int sampleRate) {
  double spanEnd = 0, tailEnd = 0;
  for (const Layer& l : d.layers) {
    const double s = LayerSpanEnd(l);
    spanEnd = std::max(spanEnd, s);
    tailEnd = std::max(tailEnd, s + l.envelope.release);
  }
  // Without an explicit length, a loop ends where the notes end so that its rhythm stays exact,
  // while a one-shot keeps its release.
  const double length = d.length > 0 ? d.length : (d.loop ? spanEnd : tailEnd);
  // At least one sample, which keeps the modulo below from dividing by zero.
  const auto clipSamples = std::max<size_t>(1, static_cast<size_t>(std::llround(length * sampleRate)));
  const auto renderSamples =
      std::max(clipSamples, static_cast<size_t>(std::ceil(tailEnd * sampleRate)) + 1);

  std::vector<double> mix(renderSamples, 0.0);
  Rng rng(d.seed);
  for (size_t li = 0; li < d.layers.size(); ++li) {
    const Layer& l = d.layers[li];
    // One draw per layer seeds that layer's own generator, so changing the notes or noise of one
    // layer does not alter the random values of the others. Moving a layer in the list does change
    // its seed.
    Rng layerRng(rng.Next() ^ (li + 1));
    for (const Event& e : LayerEvents(l, layerRng)) RenderEvent(l, e, sampleRate, layerRng, mix);
  }

  // A loop with notes up to 2 s and a release of 0.5 s gives a 2 s clip with the last 0.5 s added
  // to its beginning. The modulo also folds tails longer than the whole clip, over as many passes
  // as they need.
  if (d.loop) {
    // What rings past the loop point is heard at the start of the next pass.
    for (size_t i = clipSamples; i < renderSamples; ++i) mix[i % clipSamples] += mix[i];
  } else if (renderSamples > clipSamples) {
    // Cut short by "length": fade the last few milliseconds rather than click.
    const size_t fade = std::min<size_t>(clipSamples, static_cast<size_t>(sampleRate * 0.005));
    // Runs backwards from the last sample, which is multiplied by 0. At 44100 Hz the fade covers
    // 220 samples.
    for (size_t i = 0; i < fade; ++i) mix[clipSamples - 1 - i] *= double(i) / double(fade);
  }
  mix.resize(clipSamples);

  double peak = 0;
  for (double v : mix) peak = std::max(peak, std::fabs(v));
  // Scaling to the wanted peak makes layer volumes matter only relative to each other. A silent
  // mix stays at 0 instead of dividing by zero, and the description's volume is passed on in the
  // clip rather than baked into the samples.
  const double scale = peak > 0 ? d.peak / peak : 0;

  AudioClip clip;
  clip.name = d.name;
  clip.sampleRate = sampleRate;
  clip.group = d.group;
  clip.volume = d.volume;
  clip.loop = d.loop;
  clip.samples.resize(clipSamples);
  for (size_t i = 0; i < clipSamples; ++i) clip.samples[i] = static_cast<float>(mix[i] * scale);
  return clip;
}

// One bad file costs only its own sound: its message goes to `errors` and the loop goes on. The
// file name without its extension becomes the clip's name, and through that its default seed.
LoadedDescriptions LoadDirectory(const std::string& directory) {
  namespace fs = std::filesystem;
  LoadedDescriptions out;
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    out.errors.push_back(directory + ": no such folder");
    return out;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  // Directory iteration has no specified order; sorting makes the order of sounds and errors
  // repeatable.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
      out.errors.push_back(file.string() + ": cannot be read");
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
      out.sounds.push_back(ParseDescription(file.stem().string(), text.str(), file.string()));
    } catch (const DescriptionError& e) {
      out.errors.push_back(e.what());
    }
  }
  return out;
}

}  // namespace zv::synth
