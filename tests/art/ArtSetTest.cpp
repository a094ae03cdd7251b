// Checks the art set in content/art: the manifest describes every file, every file is an SVG the
// game's rasteriser can draw, and the pieces the game needs are all there with sizes that fit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/art/SvgLint.h"

namespace fs = std::filesystem;
using nlohmann::json;
using zv::arttest::ParseViewBox;
using zv::arttest::ParseXml;
using zv::arttest::RasteriserProblems;

namespace {

// Compares three views of the art with each other: the manifest, the SVG files on disk and a fixed
// list of the pieces the game needs. The manifest is parsed once and read through EntriesByFile,
// for lookup by name, or Files, for the raw list. Both turn a broken manifest into an empty
// result, so a test has to assert that there is something to check before it loops. The SvgLint
// tests come first and try the checker on tiny drawings, since the file tests rely on its verdict.
// Sizes are in world units, 100 SVG pixels each.
const fs::path kArtDir = ZV_ART_DIR;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so callers that care check for existence first.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Parsed on the first call and shared by the tests after that. A missing file gives a null value,
// and the false passed to parse turns exceptions off, so bad JSON gives a discarded value. Neither
// is an object, which is what the callers test for.
const json& Manifest() {
  static const json manifest = [] {
    const fs::path path = kArtDir / "manifest.json";
    if (!fs::exists(path)) return json();
    return json::parse(ReadFile(path), nullptr, false);
  }();
  return manifest;
}

// Sorted by file name. Entries without a string name are left out, and of two entries with one
// name the later replaces the earlier, so duplicates cannot be seen here; the test for them goes
// through Files.
std::map<std::string, json> EntriesByFile() {
  std::map<std::string, json> out;
  const json& m = Manifest();
  if (m.is_object() && m.contains("files") && m["files"].is_array()) {
    for (const json& e : m["files"]) {
      if (e.contains("file") && e["file"].is_string()) out[e["file"].get<std::string>()] = e;
    }
  }
  return out;
}

// Keeps the manifest's order and its duplicates. Without a usable list it returns an empty array,
// so a loop over it is valid but checks nothing.
json Files() {
  const json& m = Manifest();
  if (m.is_object() && m.contains("files") && m["files"].is_array()) return m["files"];
  return json::array();
}

// The length is tested before the elements are touched. Callers put this first in an && chain and
// may then index 0 and 1 and read numbers.
bool IsPair(const json& v) { return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number(); }

// Doubling turns halves into whole numbers: 1.5 gives 3 and passes, 0.75 gives 1.5 and is 0.5 away
// from the nearest one. The tolerance absorbs rounding in decimal input. Zero is refused, as no
// tile has that size.
bool IsMultipleOfHalf(double v) { return std::fabs(v * 2.0 - std::round(v * 2.0)) < 1e-6 && v > 0.0; }

}  // namespace

// ---------------------------------------------------------------- the checker itself

TEST(SvgLint, AcceptsAPlainDrawing) {
  const auto doc = ParseXml(
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
      "<!-- a note --><defs><linearGradient id=\"a\" x1=\"0%\" y2=\"100%\"><stop offset=\"0\" stop-color=\"#fff\"/></linearGradient></defs>"
      "<g transform=\"translate(1,1)\"><path d=\"M0,0 L5,5 Z\" fill=\"url(#a)\"/></g></svg>\n");
  ASSERT_TRUE(doc.ok) << doc.error;
  // svg, defs, linearGradient, stop, g and path. The XML declaration and the comment are not
  // elements.
  EXPECT_EQ(doc.elements.size(), 6u);
  EXPECT_EQ(doc.comments.size(), 1u);
  EXPECT_TRUE(RasteriserProblems(doc).empty());
}

// In order: a group closed by the wrong tag, a path left open, an attribute given twice, a value
// without quotes, a second root, loose text and an unfinished comment.
TEST(SvgLint, RejectsBrokenXml) {
  EXPECT_FALSE(ParseXml("<svg viewBox=\"0 0 1 1\"><g></svg>").ok);
  EXPECT_FALSE(ParseXml("<svg viewBox=\"0 0 1 1\"><path d=\"M0,0\"></svg>").ok);
  EXPECT_FALSE(ParseXml("<svg viewBox=\"0 0 1 1\" viewBox=\"0 0 2 2\"/>").ok);
  EXPECT_FALSE(ParseXml("<svg viewBox=0/>").ok);
  EXPECT_FALSE(ParseXml("<svg/><svg/>").ok);
  EXPECT_FALSE(ParseXml("<svg>hello</svg>").ok);
  EXPECT_FALSE(ParseXml("<svg><!-- open </svg>").ok);
}

TEST(SvgLint, FlagsWhatTheRasteriserCannotDraw) {
  // One problem containing the word is enough. A snippet may draw other complaints as well, so an
  // added rule in the checker does not break these cases.
  const auto expectFlag = [](const std::string& text, const std::string& word) {
    const auto problems = RasteriserProblems(ParseXml(text));
    bool found = false;
    for (const auto& p : problems) found = found || p.find(word) != std::string::npos;
    EXPECT_TRUE(found) << "expected a problem mentioning '" << word << "' for " << text;
  };
  expectFlag("<svg viewBox=\"0 0 1 1\"><text>a</text></svg>", "text");
  expectFlag("<svg viewBox=\"0 0 1 1\"><use href=\"#a\"/></svg>", "use");
  expectFlag("<svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"/></svg>", "clipPath");
  expectFlag("<svg viewBox=\"0 0 1 1\"><path style=\"fill:red\"/></svg>", "style");
  // The fill refers to an id that nothing in the drawing defines; the message has to name that id.
  expectFlag("<svg viewBox=\"0 0 1 1\"><path fill=\"url(#nope)\"/></svg>", "nope");
  expectFlag("<svg><path/></svg>", "viewBox");
  expectFlag("<svg viewBox=\"0 0 1 1\"><!-- a > b --></svg>", "comment");
  expectFlag("<g viewBox=\"0 0 1 1\"/>", "root");
  // The plain drawing above writes its gradient ends as 0% and 100% and passes; bare 0 and 1 are
  // what gets flagged here.
  expectFlag("<svg viewBox=\"0 0 1 1\"><defs><linearGradient id=\"a\" x1=\"0\" y2=\"1\"/></defs></svg>", "percentage");
}

// ---------------------------------------------------------------- the manifest

TEST(ArtManifest, IsReadableAndListsFiles) {
  const json& m = Manifest();
  // Fatal, because the lines below index into the value, which is valid only for an object with a
  // files array.
  ASSERT_TRUE(m.is_object()) << "content/art/manifest.json is missing or not valid JSON";
  ASSERT_TRUE(m.contains("files") && m["files"].is_array()) << "manifest has no files array";
  EXPECT_GT(m["files"].size(), 100u);
  // The fallback of 0 makes an absent unit_px fail like a wrong one.
  EXPECT_EQ(m.value("unit_px", 0), 100) << "manifest unit_px must be 100 (100 SVG px = 1 world unit)";
}

TEST(ArtManifest, EveryEntryHasSizePivotAndPurpose) {
  std::set<std::string> seen;
  // An empty list would skip the loop and pass without checking anything.
  ASSERT_FALSE(Files().empty()) << "manifest.json lists no files";
  for (const json& e : Files()) {
    const std::string file = e.value("file", std::string());
    EXPECT_FALSE(file.empty()) << "entry without a file name: " << e.dump();
    // insert reports false for a name already in the set, which catches the duplicates that
    // EntriesByFile would merge.
    EXPECT_TRUE(seen.insert(file).second) << file << ": listed twice";
    // An absent size becomes null, which IsPair refuses, so the && stops before e["size"] is
    // indexed.
    EXPECT_TRUE(IsPair(e.value("size", json())) && e["size"][0].get<double>() > 0 && e["size"][1].get<double>() > 0)
        << file << ": size must be two positive numbers";
    const json pivot = e.value("pivot", json());
    // A pivot is a fraction of the canvas, not pixels, with y counted from the bottom: 0.5, 0 is
    // the bottom centre.
    EXPECT_TRUE(IsPair(pivot) && pivot[0].get<double>() >= 0 && pivot[0].get<double>() <= 1 &&
                pivot[1].get<double>() >= 0 && pivot[1].get<double>() <= 1)
        << file << ": pivot must be two numbers in 0..1";
    EXPECT_FALSE(e.value("purpose", std::string()).empty()) << file << ": no purpose";
    EXPECT_FALSE(e.value("group", std::string()).empty()) << file << ": no group";
    // Anchors are optional here; the pieces that must have one are checked by the dinosaur test
    // further down.
    if (e.contains("anchors")) {
      for (const auto& [name, point] : e["anchors"].items()) {
        EXPECT_TRUE(IsPair(point) && point[0].get<double>() >= 0 && point[0].get<double>() <= 1 &&
                    point[1].get<double>() >= 0 && point[1].get<double>() <= 1)
            << file << ": anchor " << name << " must be two numbers in 0..1";
      }
    }
  }
}

TEST(ArtManifest, EverySvgOnDiskIsListed) {
  const auto entries = EntriesByFile();
  // Fatal, because the directory iterator throws when the folder does not exist.
  ASSERT_TRUE(fs::is_directory(kArtDir)) << kArtDir << " is not a folder";
  for (const auto& item : fs::recursive_directory_iterator(kArtDir)) {
    if (item.path().extension() != ".svg") continue;
    // Manifest names are relative to the art folder and use forward slashes; generic_string gives
    // that form on Windows too.
    const std::string rel = fs::relative(item.path(), kArtDir).generic_string();
    EXPECT_EQ(entries.count(rel), 1u) << rel << ": SVG file not listed in manifest.json";
  }
}

// ---------------------------------------------------------------- the files

TEST(ArtFiles, EveryListedFileIsADrawableSvgOfItsSize) {
  const auto entries = EntriesByFile();
  ASSERT_FALSE(entries.empty());
  for (const auto& [file, e] : entries) {
    const fs::path path = kArtDir / file;
    if (!fs::exists(path)) {
      // Reported without stopping the test, so one run names all the absent files.
      ADD_FAILURE() << file << ": listed in the manifest but missing";
      continue;
    }
    const auto doc = ParseXml(ReadFile(path));
    for (const std::string& problem : RasteriserProblems(doc)) ADD_FAILURE() << file << ": " << problem;
    // Both cases are already reported as rasteriser problems above, and the size checks need a
    // root with a viewBox. doc.ok is tested first, since front() is valid only when there are
    // elements.
    if (!doc.ok || doc.elements.front().attributes.count("viewBox") == 0) continue;
    const auto& attrs = doc.elements.front().attributes;
    double box[4] = {0, 0, 0, 0};
    if (!ParseViewBox(attrs.at("viewBox"), box)) {
      ADD_FAILURE() << file << ": viewBox '" << attrs.at("viewBox") << "' is not four numbers";
      continue;
    }
    EXPECT_EQ(box[0], 0.0) << file << ": viewBox must start at 0 0";
    EXPECT_EQ(box[1], 0.0) << file << ": viewBox must start at 0 0";
    if (IsPair(e.value("size", json()))) {
      // Units times 100 gives pixels. The half pixel of tolerance leaves room for rounded
      // canvases: 17.8333 units is 1783.33 pixels, so a viewBox 1783 wide still agrees.
      EXPECT_NEAR(box[2], e["size"][0].get<double>() * 100.0, 0.5) << file << ": viewBox width disagrees with the manifest size";
      EXPECT_NEAR(box[3], e["size"][1].get<double>() * 100.0, 0.5) << file << ": viewBox height disagrees with the manifest size";
    }
    for (const char* dim : {"width", "height"}) {
      auto it = attrs.find(dim);
      if (it == attrs.end()) {
        ADD_FAILURE() << file << ": root <svg> has no " << dim << " (SDL2_image needs it for the raster size)";
      } else {
        // atof stops at the first character that is not part of a number, so "150px" reads as 150.
        // The viewBox is the reference, which ties these attributes to the manifest size as well.
        EXPECT_NEAR(std::atof(it->second.c_str()), std::string(dim) == "width" ? box[2] : box[3], 0.01)
            << file << ": " << dim << " differs from the viewBox";
      }
    }
  }
}

TEST(ArtFiles, DrawingsCarryTheDarkOutline) {
  for (const auto& [file, e] : EntriesByFile()) {
    // An entry without the field counts as outlined, so a new drawing is checked unless it opts
    // out.
    if (!e.value("outline", true)) continue;  // full-bleed fills and soft lights are marked outline: false
    if (!fs::exists(kArtDir / file)) continue;  // reported by EveryListedFileIsADrawableSvgOfItsSize
    const std::string text = ReadFile(kArtDir / file);
    // A plain text search, so the colour has to be written as exactly this attribute; the same
    // stroke set in another notation would not be found.
    EXPECT_NE(text.find("stroke=\"#333333\""), std::string::npos) << file << ": no #333333 outline";
  }
}

// ---------------------------------------------------------------- what the game needs

TEST(ArtSet, HasEveryPieceTheGameDraws) {
  std::vector<std::string> needed;
  // Five dinosaurs with four running frames, a jump and a crouch each: 30 files.
  for (int d = 0; d <= 4; ++d) {
    const std::string base = "characters/dino" + std::to_string(d);
    for (int f = 0; f < 4; ++f) needed.push_back(base + "_run_" + std::to_string(f) + ".svg");
    needed.push_back(base + "_jump.svg");
    needed.push_back(base + "_crouch.svg");
  }
  for (const char* f : {"rider", "death_marker", "nameplate", "player_light"}) needed.push_back(std::string("characters/") + f + ".svg");
  // Each of the four sets needs the same 8 terrain pieces and 6 backgrounds, 56 files in all.
  // Adding a set means adding its prefix here and in the strip test at the end.
  for (const char* b : {"moss", "desert", "ice", "thorn"}) {
    for (const char* t : {"ground_top", "ground_fill", "edge_top_left", "edge_top_right", "edge_fill_left",
                          "edge_fill_right", "platform", "deco_rock"}) {
      needed.push_back(std::string("terrain/") + b + "_" + t + ".svg");
    }
    for (const char* t : {"mountains", "rocks", "ocean", "start_land", "banner", "sky"}) {
      needed.push_back(std::string("backgrounds/") + b + "_" + t + ".svg");
    }
  }
  // Pieces that belong to a single set, and the clouds, which carry no set's prefix.
  for (const char* f : {"terrain/ice_platform_glass", "terrain/desert_deco_cactus", "terrain/thorn_deco_bramble",
                        "terrain/thorn_deco_flytrap_bud", "backgrounds/cloud_0", "backgrounds/cloud_1", "backgrounds/cloud_2"}) {
    needed.push_back(std::string(f) + ".svg");
  }
  for (const char* f : {"comet", "comet_warning", "lava", "lava_fill", "lava_bubble", "cactus", "flytrap_open",
                        "flytrap_snap_1", "flytrap_closed", "zone_edge", "zone_fill", "explosion_particle", "moving_platform"}) {
    needed.push_back(std::string("hazards/") + f + ".svg");
  }
  for (int k = 0; k < 4; ++k) needed.push_back("pickups/emerald_" + std::to_string(k) + ".svg");
  for (const char* f : {"sparkle", "item_box", "egg", "bubble_shield", "item_carrot", "item_balloons", "item_umbrella",
                        "item_double_jump", "item_lightning", "item_impulse", "item_invert", "item_emeralds", "item_bubble"}) {
    needed.push_back(std::string("pickups/") + f + ".svg");
  }
  for (const char* f : {"panel", "button_normal", "button_pressed", "button_disabled", "icon_emerald", "icon_amber",
                        "pause", "arrow_left", "arrow_right", "arrow_up", "arrow_down", "joystick_base", "joystick_knob",
                        "jump_button", "settings_gear", "close_x", "star", "medal", "loading_bar_frame",
                        "loading_bar_fill", "logo_plate"}) {
    needed.push_back(std::string("ui/") + f + ".svg");
  }
  const auto entries = EntriesByFile();
  for (const std::string& f : needed) {
    // Listing and file are checked apart, so the message tells a forgotten manifest entry from a
    // drawing that was not made.
    EXPECT_EQ(entries.count(f), 1u) << f << ": not in the manifest";
    EXPECT_TRUE(fs::exists(kArtDir / f)) << f << ": file missing";
  }
}

TEST(ArtSet, DinosaurFramesShareOneCanvasAndCarryASaddle) {
  const auto entries = EntriesByFile();
  for (int d = 0; d <= 4; ++d) {
    const std::string base = "characters/dino" + std::to_string(d);
    json firstSize;
    for (const char* frame : {"_run_0", "_run_1", "_run_2", "_run_3", "_jump", "_crouch"}) {
      const std::string file = base + frame + ".svg";
      auto it = entries.find(file);
      if (it == entries.end()) {
        ADD_FAILURE() << file << ": missing";
        continue;
      }
      const json& e = it->second;
      // The first frame found sets the canvas for its dinosaur. If _run_0 is absent, the next one
      // takes its place and the rest are still compared.
      if (firstSize.is_null()) firstSize = e.value("size", json());
      EXPECT_EQ(e.value("size", json()), firstSize) << file << ": canvas differs from the other frames of dinosaur " << d;
      EXPECT_TRUE(e.contains("anchors") && e["anchors"].contains("saddle")) << file << ": no saddle anchor for the rider";
      // The comparison is by numeric value, so a manifest that writes the pivot as [0.5, 0]
      // matches too.
      EXPECT_EQ(e.value("pivot", json()), json::array({0.5, 0.0})) << file << ": characters pivot at the bottom centre";
    }
  }
  auto rider = entries.find("characters/rider.svg");
  // Fatal, since the next line dereferences the iterator.
  ASSERT_NE(rider, entries.end());
  EXPECT_TRUE(rider->second.contains("anchors") && rider->second["anchors"].contains("hat"))
      << "characters/rider.svg: no hat anchor";
}

TEST(ArtSet, TilesSnapToHalfUnitsAndStripsMatchTheirSpacing) {
  const auto entries = EntriesByFile();
  for (const auto& [file, e] : entries) {
    // rfind with position 0 matches only at the start, so this means "begins with terrain/". That
    // keeps hazards/moving_platform out, and decorations such as moss_deco_rock contain none of
    // the three parts and stay free in size.
    const bool tile = file.rfind("terrain/", 0) == 0 &&
                      (file.find("_ground_") != std::string::npos || file.find("_edge_") != std::string::npos ||
                       file.find("_platform") != std::string::npos);
    if (!tile) continue;
    EXPECT_TRUE(IsMultipleOfHalf(e.at("size").at(0).get<double>()) && IsMultipleOfHalf(e.at("size").at(1).get<double>()))
        << file << ": terrain tiles must be whole multiples of 0.5 units, got " << e.at("size").dump();
  }
  // Distance in world units between neighbouring pieces of a strip. These numbers have to change
  // together with the spacing the pieces are laid out with.
  const std::map<std::string, double> spacing = {{"mountains", 10.0}, {"rocks", 17.8333}, {"ocean", 4.187}};
  for (const char* b : {"moss", "desert", "ice", "thorn"}) {
    for (const auto& [strip, width] : spacing) {
      const std::string file = std::string("backgrounds/") + b + "_" + strip + ".svg";
      auto it = entries.find(file);
      if (it == entries.end()) {
        ADD_FAILURE() << file << ": missing";
        continue;
      }
      // Much tighter than the half pixel allowed for the viewBox: a width of 17.83 for the rocks
      // is 0.0033 short and fails.
      EXPECT_NEAR(it->second.at("size").at(0).get<double>(), width, 0.001)
          << file << ": width must equal the piece spacing so the strip joins without gaps";
      EXPECT_EQ(it->second.value("tile", std::string()), "x") << file << ": strip must be marked tile x";
    }
  }
}
