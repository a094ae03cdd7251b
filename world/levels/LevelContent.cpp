/*
 * Turns the JSON files of the levels folder into a checked LevelCatalogue and tests whether a part
 * can be run. LoadLevelCatalogue reads the catalogue, passes each stage file to ParseStage, and
 * resolves the stage groups only afterwards, since they name stages by their text. Field access
 * goes through a Reader that remembers the first problem; parsing may carry on with placeholder
 * values, but the result is then thrown away. CheckRunnable is a separate step that loading does
 * not call, and it relies on what ParsePart enforces: at least one ground span, each with `to`
 * greater than `from`.
 */
#include "world/levels/LevelContent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace zv {

using nlohmann::json;

namespace {

// Reads fields with their path, keeping the first problem as the error.
class Reader {
 public:
  // Holds a reference to the caller's error text, which must outlive the Reader and stays
  // untouched while nothing fails.
  Reader(std::string file, std::string& error) : file_(std::move(file)), error_(error) {}
  bool ok() const { return !failed_; }
  void Fail(const std::string& path, const std::string& what) {
    // Later problems are dropped, as they may only follow from the placeholder value returned for
    // the first one.
    if (failed_) return;
    failed_ = true;
    error_ = file_ + ": " + path + ": " + what;
  }

  // Without `def` the field is required. The default covers only a missing field: one of the wrong
  // type is an error, not a reason to use the default.
  float Number(const json& obj, const char* key, const std::string& path, std::optional<float> def = {}) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (!def) Fail(path + "." + key, "missing");
      return def.value_or(0);
    }
    if (!it->is_number()) {
      Fail(path + "." + key, "must be a number");
      return 0;
    }
    const float v = it->get<float>();
    if (!std::isfinite(v)) Fail(path + "." + key, "must be finite");
    return v;
  }
  int Int(const json& obj, const char* key, const std::string& path, std::optional<int> def = {}) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (!def) Fail(path + "." + key, "missing");
      return def.value_or(0);
    }
    // A value written as 3.0 is stored as a floating-point number by the JSON library and is
    // refused here; it has to be written as 3.
    if (!it->is_number_integer()) {
      Fail(path + "." + key, "must be a whole number");
      return 0;
    }
    return it->get<int>();
  }
  std::string String(const json& obj, const char* key, const std::string& path, std::optional<std::string> def = {}) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (!def) Fail(path + "." + key, "missing");
      return def.value_or("");
    }
    // An empty text is refused even where a default exists, so an empty result means that reading
    // failed or that the default itself was empty.
    if (!it->is_string() || it->get<std::string>().empty()) {
      Fail(path + "." + key, "must be a non-empty text");
      return "";
    }
    return it->get<std::string>();
  }
  Vector2 Point(const json& obj, const char* key, const std::string& path) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      Fail(path + "." + key, "missing");
      return {};
    }
    return PointValue(*it, path + "." + key);
  }
  Vector2 PointValue(const json& v, const std::string& path) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
      Fail(path, "must be [x, y]");
      return {};
    }
    return {v[0].get<float>(), v[1].get<float>()};
  }
  // An optional array of objects; each is handed to `each` with its path.
  template <class F>
  void Array(const json& obj, const char* key, const std::string& path, F each) {
    // A missing list is allowed and leaves the caller's vector empty.
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_array()) {
      Fail(path + "." + key, "must be a list");
      return;
    }
    // Checking ok() on each pass ends the list at the first broken element.
    for (size_t i = 0; i < it->size() && ok(); ++i) each((*it)[i], path + "." + key + "[" + std::to_string(i) + "]");
  }
  bool Object(const json& v, const std::string& path) {
    if (v.is_object()) return true;
    Fail(path, "must be an object");
    return false;
  }

 private:
  std::string file_;
  std::string& error_;
  bool failed_ = false;
};

LandKind ParseKind(Reader& r, const json& part, const std::string& path) {
  const std::string k = r.String(part, "kind", path);
  if (k == "up") return LandKind::Up;
  if (k == "down") return LandKind::Down;
  if (k == "straight") return LandKind::Straight;
  // If String has already failed, k is empty and the earlier message is the useful one.
  if (r.ok()) r.Fail(path + ".kind", "must be \"up\", \"down\" or \"straight\", not \"" + k + "\"");
  return LandKind::Straight;
}

LevelPartDef ParsePart(Reader& r, const json& j, const std::string& path) {
  LevelPartDef p;
  if (!r.Object(j, path)) return p;
  p.name = r.String(j, "name", path);
  p.kind = ParseKind(r, j, path);
  p.end = r.Point(j, "end", path);
  r.Array(j, "ground", path, [&](const json& g, const std::string& gp) {
    if (!r.Object(g, gp)) return;
    GroundSpan s;
    s.from = r.Number(g, "from", gp);
    s.to = r.Number(g, "to", gp);
    s.top = r.Number(g, "top", gp);
    // Read after `top`, which is its default: a span that gives only top 0.5 is flat at 0.5.
    s.topEnd = r.Number(g, "topEnd", gp, s.top);
    s.depth = r.Number(g, "depth", gp, 6.f);
    // The strict comparison also keeps the span's length above zero, and CheckRunnable divides by
    // that length.
    if (r.ok() && s.to <= s.from) r.Fail(gp + ".to", "must be greater than from");
    if (r.ok() && s.depth <= 0) r.Fail(gp + ".depth", "must be positive");
    p.ground.push_back(s);
  });
  r.Array(j, "platforms", path, [&](const json& v, const std::string& vp) {
    if (!r.Object(v, vp)) return;
    PlatformDef d;
    d.position = r.Point(v, "at", vp);
    d.width = r.Number(v, "width", vp, 2.f);
    if (r.ok() && d.width <= 0) r.Fail(vp + ".width", "must be positive");
    p.platforms.push_back(d);
  });
  r.Array(j, "movingPlatforms", path, [&](const json& v, const std::string& vp) {
    if (!r.Object(v, vp)) return;
    MovingPlatformDef d;
    d.from = r.Point(v, "from", vp);
    d.to = r.Point(v, "to", vp);
    d.width = r.Number(v, "width", vp, 2.f);
    d.period = r.Number(v, "period", vp, 4.f);
    if (r.ok() && d.period <= 0) r.Fail(vp + ".period", "must be positive");
    p.movingPlatforms.push_back(d);
  });
  r.Array(j, "lava", path, [&](const json& v, const std::string& vp) {
    if (!r.Object(v, vp)) return;
    LavaDef d;
    d.from = r.Number(v, "from", vp);
    d.to = r.Number(v, "to", vp);
    d.top = r.Number(v, "top", vp, -0.4f);
    if (r.ok() && d.to <= d.from) r.Fail(vp + ".to", "must be greater than from");
    p.lava.push_back(d);
  });
  // A hazard can be a bare [x, y], which takes the default size, or an object that may override
  // it. For a cactus, [3, -0.5] is 0.25 wide and 0.22 high; an object giving only width 0.3 keeps
  // the height 0.22.
  auto hazards = [&](const char* key, std::vector<HazardDef>& out, float w, float h) {
    r.Array(j, key, path, [&](const json& v, const std::string& vp) {
      HazardDef d;
      if (v.is_array()) {
        d.position = r.PointValue(v, vp);
        d.width = w;
        d.height = h;
      } else if (r.Object(v, vp)) {
        d.position = r.Point(v, "at", vp);
        d.width = r.Number(v, "width", vp, w);
        d.height = r.Number(v, "height", vp, h);
      }
      out.push_back(d);
    });
  };
  hazards("cactus", p.cactus, 0.25f, 0.22f);
  hazards("flytraps", p.flytraps, 0.3f, 0.25f);
  r.Array(j, "emeralds", path, [&](const json& v, const std::string& vp) {
    if (!r.Object(v, vp)) return;
    EmeraldRowDef d;
    d.position = r.Point(v, "at", vp);
    d.count = r.Int(v, "count", vp, 1);
    // Point has no default, so it is called only when the field is there; otherwise the step of
    // the struct stays in place.
    if (v.contains("step")) d.step = r.Point(v, "step", vp);
    if (r.ok() && (d.count < 1 || d.count > 20)) r.Fail(vp + ".count", "must be 1..20");
    p.emeralds.push_back(d);
  });
  auto points = [&](const char* key, std::vector<Vector2>& out) {
    r.Array(j, key, path, [&](const json& v, const std::string& vp) { out.push_back(r.PointValue(v, vp)); });
  };
  points("itemBoxes", p.itemBoxes);
  points("eggSpots", p.eggSpots);
  points("decorations", p.decorations);
  // CheckRunnable takes the first and last span without testing for an empty list.
  if (r.ok() && p.ground.empty()) r.Fail(path + ".ground", "a part needs at least one stretch of ground");
  return p;
}

std::string ReadFile(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  // Tells only whether the file could be opened. An empty file counts as readable and is refused
  // later as invalid JSON.
  ok = static_cast<bool>(f);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

constexpr float kPlatformThickness = 0.3f;  // as the part builder makes them

std::string Fmt(float v) {
  // A stream prints 1.2 as "1.2", where std::to_string would give "1.200000".
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// The pointer leads into the `stages` vector, so it is valid only until that vector is changed or
// destroyed.
const StageDef* LevelCatalogue::FindStage(const std::string& name) const {
  for (auto& s : stages)
    if (s.NameOfStage == name) return &s;
  return nullptr;
}

const LevelPartDef* LevelCatalogue::FindPart(const std::string& name) const {
  for (auto& s : stages)
    for (auto& p : s.parts)
      if (p.name == name) return &p;
  return nullptr;
}

std::optional<StageDef> ParseStage(const std::string& text, const std::string& file, std::string& error) {
  // The last argument turns exceptions off: broken text comes back as a discarded value, tested on
  // the next line.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    error = file + ": not valid JSON";
    return std::nullopt;
  }
  Reader r(file, error);
  StageDef s;
  if (!r.Object(j, "(top)")) return std::nullopt;
  s.NameOfStage = r.String(j, "NameOfStage", "(top)");
  s.art = r.String(j, "art", "(top)");
  s.StageMinMeterLength = r.Number(j, "StageMinMeterLength", "(top)", 100.f);
  s.StageMaxMeterLength = r.Number(j, "StageMaxMeterLength", "(top)", 150.f);
  s.RarenessMultiBlue = r.Int(j, "RarenessMultiBlue", "(top)", 10);
  s.RarenessMultiRed = r.Int(j, "RarenessMultiRed", "(top)", 20);
  s.RarenessMultiGold = r.Int(j, "RarenessMultiGold", "(top)", 50);
  // The defaults take part in this check: a file that sets only the minimum, to 200, fails because
  // the maximum stays at 150. Equal values are accepted.
  if (r.ok() && (s.StageMinMeterLength <= 0 || s.StageMaxMeterLength < s.StageMinMeterLength))
    r.Fail("(top).StageMaxMeterLength", "the stage length range must be positive and ordered");
  if (r.ok() && (s.RarenessMultiBlue < 1 || s.RarenessMultiRed < 1 || s.RarenessMultiGold < 1))
    r.Fail("(top).RarenessMulti", "emerald odds must be at least 1");
  if (auto it = j.find("decorationArt"); it != j.end()) {
    if (!it->is_array()) r.Fail("(top).decorationArt", "must be a list of file names");
    else
      for (auto& d : *it) {
        if (d.is_string()) s.decorationArt.push_back(d.get<std::string>());
        else r.Fail("(top).decorationArt", "must be a list of file names");
      }
  }
  r.Array(j, "parts", "(top)", [&](const json& pj, const std::string& pp) { s.parts.push_back(ParsePart(r, pj, pp)); });
  if (!r.ok()) return std::nullopt;
  // Runs after the failure check, so the kinds are real ones and not the Straight placeholder that
  // ParseKind returns for a bad text.
  for (auto& p : s.parts) {
    (p.kind == LandKind::Up ? s.LandUp : p.kind == LandKind::Down ? s.LandDown : s.LandStraight).push_back(p.name);
  }
  if (s.LandUp.empty() || s.LandDown.empty() || s.LandStraight.empty()) {
    error = file + ": parts: a stage needs rising, falling and level parts";
    return std::nullopt;
  }
  return s;
}

std::optional<LevelCatalogue> LoadLevelCatalogue(const std::string& levelsDir, std::string& error) {
  const std::string catalogueFile = levelsDir + "/catalogue.json";
  bool readable = false;
  const std::string text = ReadFile(catalogueFile, readable);
  if (!readable) {
    error = catalogueFile + ": cannot be read";
    return std::nullopt;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    error = catalogueFile + ": not valid JSON";
    return std::nullopt;
  }
  Reader r(catalogueFile, error);
  LevelCatalogue cat;
  if (!r.Object(j, "(top)")) return std::nullopt;
  std::vector<std::string> stageFiles;
  if (!j.contains("stageFiles") || !j["stageFiles"].is_array() || j["stageFiles"].empty()) {
    r.Fail("(top).stageFiles", "must list the stage files");
    return std::nullopt;
  }
  for (auto& f : j["stageFiles"]) {
    if (!f.is_string()) {
      r.Fail("(top).stageFiles", "must list file names");
      return std::nullopt;
    }
    stageFiles.push_back(f.get<std::string>());
  }
  for (auto& f : stageFiles) {
    // Stage files live beside the catalogue; a name may not climb out of the folder.
    if (f.find('/') != std::string::npos || f.find("..") != std::string::npos) {
      r.Fail("(top).stageFiles", "\"" + f + "\" must be a plain file name");
      return std::nullopt;
    }
    const std::string path = levelsDir + "/" + f;
    bool ok = false;
    const std::string stageText = ReadFile(path, ok);
    if (!ok) {
      error = path + ": cannot be read";
      return std::nullopt;
    }
    // ParseStage writes the stage file's own path into `error`, so its message is passed on
    // unchanged.
    auto stage = ParseStage(stageText, path, error);
    if (!stage) return std::nullopt;
    cat.stages.push_back(std::move(*stage));
  }
  r.Array(j, "StageGroups", "(top)", [&](const json& g, const std::string& gp) {
    if (!r.Object(g, gp)) return;
    StageGroupDef d;
    d.SpawnAtMeterMin = r.Int(g, "SpawnAtMeterMin", gp);
    // The contains test has to come first: `g` is const, and operator[] on a const JSON object
    // must not be given a missing key.
    if (!g.contains("Stages") || !g["Stages"].is_array() || g["Stages"].empty()) {
      r.Fail(gp + ".Stages", "must list at least one stage");
      return;
    }
    for (auto& s : g["Stages"]) {
      // Searches the stages loaded above, so this block cannot move before the loop over the stage
      // files.
      if (!s.is_string() || !cat.FindStage(s.get<std::string>())) {
        r.Fail(gp + ".Stages", "names a stage no stage file defines: " + s.dump());
        return;
      }
      d.stages.push_back(s.get<std::string>());
    }
    cat.groups.push_back(d);
  });
  if (!r.ok()) return std::nullopt;
  if (cat.groups.empty()) {
    error = catalogueFile + ": (top).StageGroups: at least one stage group is needed";
    return std::nullopt;
  }
  // Only a falling value is refused: 0, 100, 100 passes, while 0, 200, 100 fails at index 2.
  for (size_t i = 1; i < cat.groups.size(); ++i)
    if (cat.groups[i].SpawnAtMeterMin < cat.groups[i - 1].SpawnAtMeterMin) {
      error = catalogueFile + ": StageGroups[" + std::to_string(i) + "].SpawnAtMeterMin: groups must be in rising order";
      return std::nullopt;
    }
  // Names must differ across all stages, not just within one, because FindPart searches every
  // stage and returns the first match.
  std::set<std::string> names;
  for (auto& s : cat.stages)
    for (auto& p : s.parts)
      if (!names.insert(p.name).second) {
        error = catalogueFile + ": the part name \"" + p.name + "\" is used twice";
        return std::nullopt;
      }
  return cat;
}

// Returns the first problem found, with the ground checked before the hazards, lava and platforms
// that depend on it.
std::string CheckRunnable(const LevelPartDef& part, const Runnability& rules) {
  const std::string where = "part \"" + part.name + "\": ";
  // Works on a sorted copy, so the part keeps its order and the designer may list spans in any
  // order.
  std::vector<GroundSpan> spans = part.ground;
  std::sort(spans.begin(), spans.end(), [](auto& a, auto& b) { return a.from < b.from; });
  if (spans.front().from > 0.01f || std::fabs(spans.front().top) > 0.01f)
    return where + "ground[0] must start at the attach point (from 0, top 0)";
  // A pit is a short, sunken span between two higher ones: it is jumped over like a gap.
  auto isPit = [&](size_t i) {
    // The first and last spans have a neighbour on one side only, so they never count as pits.
    // This also makes the i - 1 and i + 1 lookups valid wherever isPit returned true.
    if (i == 0 || i + 1 >= spans.size()) return false;
    const GroundSpan& s = spans[i];
    const float rim = std::min(spans[i - 1].topEnd, spans[i + 1].top);
    // With ground at height 0 on both sides, a span from 4 to 5 at top -0.6 is a pit: its width 1
    // is within 1.2 and -0.6 lies below -0.3.
    return s.to - s.from <= rules.maxGap && std::max(s.top, s.topEnd) < rim - 0.3f;
  };
  for (size_t i = 0; i < spans.size(); ++i) {
    const GroundSpan& s = spans[i];
    // Falling slopes are held to the same limit as rising ones. A change of 0.9 over a run of 2
    // gives 0.45 and passes; 1.5 over 2 gives 0.75 and fails.
    const float slope = std::fabs(s.topEnd - s.top) / (s.to - s.from);
    if (slope > rules.maxSlope) return where + "ground span from " + Fmt(s.from) + " is too steep";
    if (i == 0) continue;
    const GroundSpan& prev = spans[i - 1];
    if (s.from - prev.to < -0.01f)
      return where + "ground spans from " + Fmt(prev.from) + " and " + Fmt(s.from) + " overlap";
    if (isPit(i)) continue;
    // Coming out of a pit, the jump starts from the rim before it.
    const GroundSpan& takeoff = isPit(i - 1) ? spans[i - 2] : prev;
    if (s.from - takeoff.to > rules.maxGap) return where + "the gap at x " + Fmt(takeoff.to) + " is wider than a jump";
    // Only rises are limited; a drop gives a negative difference and passes.
    if (s.top - takeoff.topEnd > rules.maxStep) return where + "the step up at x " + Fmt(s.from) + " is higher than a jump";
  }
  const GroundSpan& last = spans.back();
  // The next part attaches at `end` and must itself start at height 0 there, so a mismatch would
  // leave a gap or a step at the seam. The 0.01 allows for rounding.
  if (std::fabs(last.to - part.end.x) > 0.01f || std::fabs(last.topEnd - part.end.y) > 0.01f)
    return where + "end must sit on the end of the last ground span";
  // A cactus or flytrap stands in a pit, its top below both rims, so it is jumped like the pit.
  auto hazardOk = [&](const std::vector<HazardDef>& hs, const char* what) -> std::string {
    for (auto& h : hs) {
      const std::string at = where + what + " at x " + Fmt(h.position.x);
      if (h.width > rules.maxHazardWidth || h.height > rules.maxHazardHeight) return at + " is too big to jump over";
      // The index one past the last span stands for "no pit found".
      size_t pit = spans.size();
      for (size_t i = 0; i < spans.size(); ++i)
        if (h.position.x >= spans[i].from && h.position.x <= spans[i].to && isPit(i)) pit = i;
      if (pit == spans.size()) return at + " must stand in a pit";
      const float rim = std::min(spans[pit - 1].topEnd, spans[pit + 1].top);
      // With the rim at 0, a cactus at y -0.6 and 0.22 high reaches -0.38, well under the limit of
      // -0.1.
      if (h.position.y + h.height > rim - 0.1f) return at + " reaches above the rim of its pit";
    }
    return "";
  };
  if (auto e = hazardOk(part.cactus, "cactus"); !e.empty()) return e;
  if (auto e = hazardOk(part.flytraps, "flytrap"); !e.empty()) return e;
  for (auto& l : part.lava)
    if (l.to - l.from > rules.maxGap) return where + "the lava pool at x " + Fmt(l.from) + " is wider than a jump";
  // A platform's underside must clear the rider wherever it hangs over the ground.
  auto clears = [&](Vector2 top, float width) {
    for (auto& s : spans) {
      // Cuts the platform's width down to the stretch above this span; the spans it does not reach
      // are skipped.
      const float from = std::max(s.from, top.x - width / 2), to = std::min(s.to, top.x + width / 2);
      if (from > to) continue;
      // The ground is a straight line, so its highest point under the platform is at one end of
      // the overlap, and the larger of the two is taken.
      const float ground = std::max(s.top + (s.topEnd - s.top) * (from - s.from) / (s.to - s.from),
                                    s.top + (s.topEnd - s.top) * (to - s.from) / (s.to - s.from));
      // Over flat ground at 0, a platform top at 1.5 leaves 1.2 of room and passes; a top at 1.2
      // leaves 0.9, under the headroom of 1.
      if (top.y - kPlatformThickness - ground < rules.headroom) return false;
    }
    return true;
  };
  for (auto& p : part.platforms)
    if (!clears(p.position, p.width)) return where + "the platform at x " + Fmt(p.position.x) + " hangs too low to pass under";
  for (auto& m : part.movingPlatforms)
    if (!clears(m.from, m.width) || !clears(m.to, m.width))
      return where + "the moving platform at x " + Fmt(m.from.x) + " hangs too low to pass under";
  return "";
}

}  // namespace zv
