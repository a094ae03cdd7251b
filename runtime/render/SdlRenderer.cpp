/*
 * Draws one frame of a world through SDL: the camera's sprites, particles and world canvases in
 * sorted order, then debug lines, screen canvases and overlay labels. Render runs these passes and
 * EndFrame afterwards frees what has gone unused, both reading the shared frame counter. Pictures
 * go through SpriteTexture, which rasterises an SVG at a size step near its drawn size, and texts
 * through LayoutText and TextTexture, which keep one texture per owner. Textures mostly reach the
 * screen through Copy and plain rectangles through Fill. The caches hold textures of the SDL
 * renderer, so Detach must run while that renderer still exists.
 */
#include "runtime/render/SdlRenderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/Physics.h"

namespace zv {

namespace {

constexpr int kBaseLevel = 32;  // level L is rasterised with its longest side at 32 << L pixels
// Levels run from 32 << 0 = 32 to 32 << 7 = 4096 pixels on the longest side, and the level number
// is the index into an entry's levels and lastUsed.
constexpr int kLevels = 8;
constexpr float kMaxLevelPixels = 2048.f * 2048.f;  // the largest raster of a picture
constexpr uint64_t kLevelIdleFrames = 600;  // a picture not drawn for this long gives its memory back
constexpr uint64_t kLevelSwapFrames = 30;   // a level this long unused, while another is drawn, goes

// Clamps before scaling, so values outside 0 to 1 cannot wrap around in the cast. Rounds to
// nearest: 0.5 gives 127.5 and becomes 128.
Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(Mathf::Clamp01(v) * 255.f)); }

Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Adds the wall time of its scope to a phase of the frame's statistics.
class PhaseTimer {
 public:
  // Holds a reference, so the counter must outlive the scope. Nested timers each add their full
  // time, which is why Render later takes the text time out of the UI time.
  explicit PhaseTimer(double& into) : into_(into), start_(std::chrono::steady_clock::now()) {}
  ~PhaseTimer() { into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  double& into_;
  std::chrono::steady_clock::time_point start_;
};

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool FileExists(const std::string& p) {
  std::ifstream f(p);
  return static_cast<bool>(f);
}

// Straight-alpha "over" onto an ARGB8888 surface; SDL's blit would darken edges on a clear target.
void BlitOver(SDL_Surface* src, SDL_Surface* dst, int dx, int dy) {
  // Works on a converted copy when the source has another pixel layout; the target is taken to be
  // ARGB8888 already, because its pixels are read as 32-bit words with alpha in the top byte.
  SDL_Surface* s = src->format->format == SDL_PIXELFORMAT_ARGB8888 ? src
                                                                    : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!s) return;
  SDL_LockSurface(s);
  SDL_LockSurface(dst);
  for (int y = 0; y < s->h; ++y) {
    const int ty = y + dy;
    // Rows and columns that fall outside the target are skipped one by one, so dx and dy may be
    // negative or push the source past the edge.
    if (ty < 0 || ty >= dst->h) continue;
    auto* sp = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    auto* dp = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + ty * dst->pitch);
    for (int x = 0; x < s->w; ++x) {
      const int tx = x + dx;
      if (tx < 0 || tx >= dst->w) continue;
      const Uint32 sv = sp[x];
      const Uint32 sa = sv >> 24;
      if (sa == 0) continue;
      const Uint32 dv = dp[tx];
      const Uint32 da = dv >> 24;
      // An opaque source or a clear target needs no mixing: the source pixel is taken whole,
      // colour and alpha. Past this point sa is above 0, so oa below is too and the division by it
      // is defined.
      if (sa == 255 || da == 0) {
        dp[tx] = sv;
        continue;
      }
      // Two half-transparent pixels of alpha 128 give 128 + 128 * 127 / 255 = 191. White over
      // black then yields 255 * 128 / 191 = 170 per channel: colours are weighted by their alpha
      // and divided by the result's alpha, which keeps them unmultiplied.
      const Uint32 oa = sa + da * (255 - sa) / 255;
      auto ch = [&](int shift) {
        const Uint32 sc = (sv >> shift) & 255, dc = (dv >> shift) & 255;
        return ((sc * sa + dc * da * (255 - sa) / 255) / oa) & 255;
      };
      dp[tx] = (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
  }
  SDL_UnlockSurface(dst);
  SDL_UnlockSurface(s);
  // Only the converted copy belongs to this function; a source used directly stays with the
  // caller.
  if (s != src) SDL_FreeSurface(s);
}

// Clears the destination where the source covers it: an outline keeps only what lies outside the
// fill, so the copy shows as a ring whether it is drawn before or after the fill.
void EraseWith(SDL_Surface* src, SDL_Surface* dst, int dx, int dy) {
  // Both surfaces are read as ARGB8888 without conversion. TTF_RenderUTF8_Blended delivers that
  // layout, and TextTexture creates its target in it.
  SDL_LockSurface(src);
  SDL_LockSurface(dst);
  for (int y = 0; y < src->h; ++y) {
    const int ty = y + dy;
    if (ty < 0 || ty >= dst->h) continue;
    auto* sp = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) + y * src->pitch);
    auto* dp = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + ty * dst->pitch);
    for (int x = 0; x < src->w; ++x) {
      const int tx = x + dx;
      if (tx < 0 || tx >= dst->w) continue;
      const Uint32 sa = sp[x] >> 24;
      if (sa == 0) continue;
      const Uint32 da = dp[tx] >> 24;
      // Scales the target's alpha by what the source leaves open and keeps its colour bits: an
      // opaque target under source alpha 128 drops to 255 * 127 / 255 = 127, and under 255 to 0.
      // Soft glyph edges therefore stay soft on the inner side of the ring.
      dp[tx] = (dp[tx] & 0x00FFFFFFu) | ((da * (255 - sa) / 255) << 24);
    }
  }
  SDL_UnlockSurface(dst);
  SDL_UnlockSurface(src);
}

// Reads width, height or viewBox from the root element of an SVG file.
bool SvgNaturalSize(const std::string& path, float& w, float& h) {
  std::ifstream f(path);
  if (!f) return false;
  // Only the first 4096 bytes are searched for the root tag. The buffer is then cut to the bytes
  // actually read, so a short file leaves no padding behind.
  std::string head(4096, '\0');
  f.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(f.gcount()));
  const size_t svg = head.find("<svg");
  if (svg == std::string::npos) return false;
  const size_t end = head.find('>', svg);
  const std::string tag = head.substr(svg, end == std::string::npos ? std::string::npos : end - svg);
  auto attr = [&](const char* name) -> std::string {
    // The leading space keeps " width=" from matching inside a longer name such as stroke-width.
    // The character after the equals sign is taken as the quote, so single and double quotes both
    // work.
    const std::string key = std::string(" ") + name + "=";
    size_t p = tag.find(key);
    if (p == std::string::npos) return {};
    p += key.size();
    const char q = tag[p];
    const size_t e = tag.find(q, p + 1);
    return tag.substr(p + 1, e - p - 1);
  };
  const std::string sw = attr("width"), sh = attr("height");
  w = sw.empty() ? 0 : std::strtof(sw.c_str(), nullptr);
  h = sh.empty() ? 0 : std::strtof(sh.c_str(), nullptr);
  // strtof stops at a unit, so "24px" reads as 24. A percentage says nothing about pixels, and a
  // side that is absent or not positive is no use either; in these cases the last two numbers of
  // viewBox decide, as in "0 0 64 32", which gives 64 by 32.
  if (w <= 0 || h <= 0 || sw.find('%') != std::string::npos) {
    std::istringstream vb(attr("viewBox"));
    float x = 0, y = 0, vw = 0, vh = 0;
    vb >> x >> y >> vw >> vh;
    if (vw <= 0 || vh <= 0) return false;
    w = vw;
    h = vh;
  }
  return true;
}

// Lowers the case of the string only, so the suffix must be passed in lower case: "A.SVG" matches
// ".svg".
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                                     [](char a, char b) { return std::tolower(a) == b; });
}

// Line segments drawn through the camera.
class CameraDebugDraw : public DebugDraw {
 public:
  CameraDebugDraw(SDL_Renderer* r, FollowCamera& cam) : r_(r), cam_(cam) {}
  // A line with either end at or behind the camera is dropped whole, not cut at the camera plane.
  // The colour's alpha takes effect because DrawDebug sets the blend mode before drawing.
  void Line(Vector2 a, Vector2 b, Color c) override {
    const Vector3 sa = cam_.WorldToScreenPoint(a), sb = cam_.WorldToScreenPoint(b);
    if (sa.z <= 0 || sb.z <= 0) return;
    SDL_SetRenderDrawColor(r_, ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
    SDL_RenderDrawLineF(r_, sa.x, sa.y, sb.x, sb.y);
  }

 private:
  SDL_Renderer* r_;
  FollowCamera& cam_;
};

// One step of a text: a run of characters, a picture, or a line break.
struct Token {
  enum class Kind { Run, Sprite, Break, LinkOpen, LinkClose } kind = Kind::Run;
  std::string text;  // run text, link id
  Sprite sprite;
};

// Splits rich text at line breaks, sprite tags and link tags; the characters between them are
// gathered in run and flushed before each token, so the order of the text is kept. Other tags, and
// a "<" with no ">" after it, stay in the text as they are.
std::vector<Token> Tokenize(const std::string& s, const std::map<std::string, std::vector<Sprite>>& assets,
                            const std::string& defaultAsset) {
  std::vector<Token> out;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out.push_back({Token::Kind::Run, run, {}});
    run.clear();
  };
  auto spriteOf = [&](const std::string& asset, int index) -> const Sprite* {
    // An unknown asset or an index out of range yields null; the tag is then still consumed, so
    // the text shows neither a picture nor the raw tag.
    auto it = assets.find(asset);
    if (it == assets.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) return nullptr;
    return &it->second[static_cast<size_t>(index)];
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\n') {
      flush();
      out.push_back({Token::Kind::Break, {}, {}});
      ++i;
      continue;
    }
    if (s[i] == '<') {
      const size_t close = s.find('>', i);
      if (close != std::string::npos) {
        const std::string tag = s.substr(i + 1, close - i - 1);
        // Two forms are read. A tag of sprite=3 takes picture 3 of the default asset. With
        // sprite="icons" index=2 the name between the quotes selects the asset and the number
        // after index= the picture, 0 if that part is absent.
        if (tag.rfind("sprite=", 0) == 0) {
          std::string asset = defaultAsset;
          int index = 0;
          std::string rest = tag.substr(7);
          if (!rest.empty() && rest[0] == '"') {
            const size_t q = rest.find('"', 1);
            asset = rest.substr(1, q == std::string::npos ? std::string::npos : q - 1);
            const size_t ip = rest.find("index=");
            index = ip == std::string::npos ? 0 : std::atoi(rest.c_str() + ip + 6);
          } else {
            index = std::atoi(rest.c_str());
          }
          flush();
          if (const Sprite* sp = spriteOf(asset, index)) out.push_back({Token::Kind::Sprite, {}, *sp});
          i = close + 1;
          continue;
        }
        if (tag.rfind("link=", 0) == 0) {
          flush();
          std::string id = tag.substr(5);
          // Strips one character at each end when the id begins with a quote, so link="shop" and
          // link=shop give the same id.
          if (id.size() >= 2 && id.front() == '"') id = id.substr(1, id.size() - 2);
          out.push_back({Token::Kind::LinkOpen, id, {}});
          i = close + 1;
          continue;
        }
        if (tag == "/link") {
          flush();
          out.push_back({Token::Kind::LinkClose, {}, {}});
          i = close + 1;
          continue;
        }
      }
    }
    run += s[i++];
  }
  flush();
  return out;
}

}  // namespace

// A text laid out in pixels: items on lines.
struct SdlRenderer::Laid {
  struct Item {
    bool sprite = false;
    std::string text;
    Sprite picture;
    // x counts from the start of the line, in pixels of the laid-out text. Neither the line's
    // alignment nor the outline's padding is in it; TextTexture adds both.
    int x = 0, w = 0, h = 0;
    std::string link;
  };
  struct Line {
    std::vector<Item> items;
    int width = 0;
  };
  std::vector<Line> lines;
  // width is the widest line and height the number of lines times lineSkip, both without the
  // outline.
  int width = 0, height = 0, lineSkip = 0, ascent = 0;
};

SdlRenderer::SdlRenderer(World& world, SDL_Renderer* renderer, RendererPaths paths)
    : world_(world), renderer_(renderer), paths_(std::move(paths)) {
  SDL_GetRendererOutputSize(renderer_, &width_, &height_);
  SDL_RendererInfo info;
  // Sized copies are drawn into target textures, so software_ needs both flags. Copy tests it
  // before asking for a copy; on other renderers textures are scaled as they are drawn.
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
              (info.flags & SDL_RENDERER_TARGETTEXTURE);
  if (!TTF_WasInit()) TTF_Init();
}

SdlRenderer::~SdlRenderer() { Detach(); }

// Destroys what was created with the SDL renderer and closes the fonts. Setting renderer_ to null
// at the end makes a second call, such as the destructor's, return at once, and Render and
// Screenshot do nothing from then on.
void SdlRenderer::Detach() {
  if (!renderer_) return;
  // The sized copies are keyed by the textures destroyed below, so both have to go together.
  ReleaseSizedCopies(true);
  for (auto& [k, e] : svgs_)
    for (auto* t : e.levels)
      if (t) SDL_DestroyTexture(t);
  for (auto& [k, t] : texts_)
    if (t.texture) SDL_DestroyTexture(t.texture);
  for (auto& [k, f] : faces_) {
    // A face without an outline uses one font for render and measure; the comparison keeps it from
    // being closed twice.
    if (f.render && f.render != f.measure) TTF_CloseFont(f.render);
    if (f.measure) TTF_CloseFont(f.measure);
  }
  svgs_.clear();
  texts_.clear();
  faces_.clear();
  renderer_ = nullptr;
}

void SdlRenderer::WarnOnce(const std::string& text) {
  // The full text is what counts as the same warning, so a message naming a path is logged once
  // per path, even if the draw that causes it repeats each frame.
  if (std::find(warned_.begin(), warned_.end(), text) != warned_.end()) return;
  warned_.push_back(text);
  world_.log().Warning(text);
}

void SdlRenderer::SetOutputSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

std::string SdlRenderer::Resolve(const std::string& path) const {
  // Absolute paths and an empty art root leave the path as it is; otherwise "a/b.svg" under the
  // root "art" becomes "art/a/b.svg". The result is also the key of the picture cache, so look-ups
  // must resolve the path first.
  if (path.empty() || path[0] == '/' || paths_.artRoot.empty()) return path;
  return paths_.artRoot + "/" + path;
}

// --- pictures ---

void SdlRenderer::LoadSvgInfo(const std::string& resolved, SvgEntry& e) {
  // Set before anything can fail, so a picture that cannot be read is tried once and not again on
  // each draw.
  e.loaded = true;
  e.vector = EndsWith(resolved, ".svg");
  if (e.vector) {
    e.ok = SvgNaturalSize(resolved, e.naturalW, e.naturalH);
    if (!e.ok && FileExists(resolved)) {
      // No readable size: rasterise once at the library's own size to learn it.
      if (SDL_Surface* s = IMG_Load(resolved.c_str())) {
        e.naturalW = static_cast<float>(s->w);
        e.naturalH = static_cast<float>(s->h);
        e.ok = true;
        SDL_FreeSurface(s);
      }
    }
  } else if (SDL_Surface* s = IMG_Load(resolved.c_str())) {
    e.naturalW = static_cast<float>(s->w);
    e.naturalH = static_cast<float>(s->h);
    e.ok = true;
    // A bitmap has one size, so its single texture is made here and sits at level 0, where
    // SpriteTexture finds it. For an SVG only the natural size is learnt; its levels are
    // rasterised when needed.
    e.levels[0] = SDL_CreateTextureFromSurface(renderer_, s);
    SDL_FreeSurface(s);
    ++stats_.rasterisations;
  }
  if (!e.ok) WarnOnce("Sprite not found: " + resolved);
}

SdlRenderer::SvgEntry& SdlRenderer::Svg(const std::string& resolved) {
  SvgEntry& e = svgs_[resolved];
  if (!e.loaded) LoadSvgInfo(resolved, e);
  return e;
}

// Loads a new ARGB8888 surface that the caller must free. For an SVG a side of 0 follows from the
// other side and the proportions; for other formats w and h are not used and the file's own size
// comes back.
SDL_Surface* SdlRenderer::RasterSurface(const std::string& resolved, int w, int h) {
  SDL_RWops* rw = SDL_RWFromFile(resolved.c_str(), "rb");
  if (!rw) return nullptr;
  // Neither loader closes the stream here (IMG_Load_RW gets 0 for that), so it is closed once
  // below, whether or not loading worked.
  SDL_Surface* s = EndsWith(resolved, ".svg") ? IMG_LoadSizedSVG_RW(rw, w, h) : IMG_Load_RW(rw, 0);
  SDL_RWclose(rw);
  if (!s) return nullptr;
  ++stats_.rasterisations;
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  return conv;
}

// Returns the texture for a picture whose longest drawn side is pixels long. The smallest level
// that reaches this size is chosen: 100 pixels passes 32 and 64 and takes 128, level 2. The
// texture stays owned by the cache and can be freed in a later EndFrame, so callers fetch it again
// for each draw.
SDL_Texture* SdlRenderer::SpriteTexture(const Sprite& sprite, float pixels) {
  if (sprite.empty()) return nullptr;
  SvgEntry& e = Svg(Resolve(sprite.path));
  if (!e.ok) return nullptr;
  if (!e.vector) return e.levels[0];
  int level = 0;
  while (level < kLevels - 1 && static_cast<float>(kBaseLevel << level) < pixels) ++level;
  // A few megapixels at most: a picture drawn larger (a sky, the zone) is scaled up from that.
  const float aspect =
      e.naturalW > 0 && e.naturalH > 0 ? std::min(e.naturalW, e.naturalH) / std::max(e.naturalW, e.naturalH) : 1;
  // The raster's area is its longest side squared times the ratio of short to long side. A square
  // picture at 4096 has 16.8 million pixels and falls back to 2048, while one four times as wide
  // as tall has exactly the 4.2 million allowed and keeps 4096.
  auto levelPixels = [&](int l) { return static_cast<float>(kBaseLevel << l) * static_cast<float>(kBaseLevel << l) * aspect; };
  while (level > 0 && levelPixels(level) > kMaxLevelPixels) --level;
  // Stamped even when the texture already exists: EndFrame judges by this number whether the level
  // is still in use.
  e.lastUsed[static_cast<size_t>(level)] = frame_;
  if (!e.levels[static_cast<size_t>(level)]) {
    const int side = kBaseLevel << level;
    const bool wide = e.naturalW >= e.naturalH;
    // The longest side gets the level's size and the other is passed as 0, so the loader keeps the
    // proportions.
    SDL_Surface* s = RasterSurface(Resolve(sprite.path), wide ? side : 0, wide ? 0 : side);
    if (!s) {
      WarnOnce("Sprite could not be drawn: " + sprite.path);
      // Gives the picture up for good: later calls stop at the ok test instead of rasterising in
      // vain each frame.
      e.ok = false;
      return nullptr;
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
    SDL_FreeSurface(s);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    e.levels[static_cast<size_t>(level)] = t;
  }
  return e.levels[static_cast<size_t>(level)];
}

Vector2 SdlRenderer::SpriteSize(const Sprite& sprite) {
  // Sizes are in world units. Two given sides win without touching the file. With neither given,
  // the natural size is divided by the pixels per unit, 100 if unset, so 256 pixels make 2.56
  // units.
  if (sprite.size.x > 0 && sprite.size.y > 0) return sprite.size;
  if (sprite.empty()) return {};
  SvgEntry& e = Svg(Resolve(sprite.path));
  if (!e.ok) return {};
  const float ppu = sprite.pixelsPerUnit > 0 ? sprite.pixelsPerUnit : 100;
  Vector2 natural{e.naturalW / ppu, e.naturalH / ppu};
  // One given side keeps the picture's proportions.
  if (sprite.size.x > 0) return {sprite.size.x, sprite.size.x * e.naturalH / e.naturalW};
  // A height of 2 for a picture of 300 by 100 gives a width of 2 * 300 / 100 = 6.
  if (sprite.size.y > 0) return {sprite.size.y * e.naturalW / e.naturalH, sprite.size.y};
  return natural;
}

void SdlRenderer::RegisterSpriteAsset(std::string name, std::vector<Sprite> sprites) {
  // The first asset registered becomes the one used by texts that name none. This copies the name
  // and must come before the name is moved into the map below.
  if (defaultAsset_.empty()) defaultAsset_ = name;
  assets_[std::move(name)] = std::move(sprites);
  // Texts showing these sprites are laid out again.
  for (auto& [k, t] : texts_) t.key.text.clear();
}

void SdlRenderer::AddDebugDrawer(Object* owner, std::function<void(DebugDraw&)> drawer) {
  // Keeps the owner's life token rather than the owner, so DrawDebug can drop the drawer once the
  // owner is dead. A drawer added without an owner stays registered.
  drawers_.push_back({owner ? owner->Life() : nullptr, std::move(drawer)});
}

// --- fonts and texts ---

void SdlRenderer::LoadFonts() {
  fontsLoaded_ = true;
  std::ifstream f(paths_.fontsFile);
  // Parsing is told not to throw; broken JSON comes back as a discarded value, which the test
  // below turns into a warning and a built-in default font.
  nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (!f || j.is_discarded() || !j.is_object()) {
    WarnOnce("Font description missing or unreadable: " + paths_.fontsFile);
    fontDirs_ = {"/usr/share/fonts/truetype/dejavu"};
    fontDescs_["default"] = {"DejaVuSans-Bold.ttf", 0};
    return;
  }
  const nlohmann::json dirs = j.value("directories", nlohmann::json::array());
  const nlohmann::json fonts = j.value("fonts", nlohmann::json::object());
  for (auto& d : dirs)
    if (d.is_string()) fontDirs_.push_back(d.get<std::string>());
  for (auto& [name, v] : fonts.items())
    if (v.is_object()) fontDescs_[name] = {v.value("file", std::string()), v.value("outline", 0.f)};
  // Desc falls back to the entry "default", so it has to exist whatever the file lists.
  if (!fontDescs_.count("default")) fontDescs_["default"] = {"DejaVuSans-Bold.ttf", 0};
}

const SdlRenderer::FontDesc& SdlRenderer::Desc(const std::string& name) {
  if (!fontsLoaded_) LoadFonts();
  auto it = fontDescs_.find(name);
  if (it == fontDescs_.end()) {
    WarnOnce("Unknown font \"" + name + "\", using the default font");
    return fontDescs_["default"];
  }
  return it->second;
}

// Returns the font at a pixel size, opened once per name and size and kept until Detach. The
// result is null if the file could not be opened.
SdlRenderer::FontFace* SdlRenderer::Face(const std::string& name, int px) {
  // Clamped before the key is built, so requests for 600 and 512 pixels share one face.
  px = std::clamp(px, 2, 512);
  auto key = std::make_pair(name, px);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second.measure ? &it->second : nullptr;
  const FontDesc& d = Desc(name);
  FontFace face;
  std::string path = d.file;
  if (path.empty() || path[0] != '/') {
    for (auto& dir : fontDirs_)
      if (FileExists(dir + "/" + d.file)) {
        path = dir + "/" + d.file;
        break;
      }
  }
  face.measure = TTF_OpenFont(path.c_str(), px);
  if (!face.measure) {
    WarnOnce("Font file not found: " + d.file);
    // The failure is stored too: a null measure font makes the look-up above return null without
    // searching the directories again.
    faces_[key] = face;
    return nullptr;
  }
  face.render = face.measure;
  // The outline is a fraction of the font size and at least 1 pixel: 0.05 at 40 pixels gives 2, at
  // 8 pixels 0.4 rounds to 0 and is raised to 1. A second font carries it, because setting it on
  // the measuring font would widen the layout.
  if (d.outline > 0) {
    face.outline = std::max(1, static_cast<int>(std::lround(d.outline * static_cast<float>(px))));
    face.render = TTF_OpenFont(path.c_str(), px);
    TTF_SetFontOutline(face.render, face.outline);
  }
  return &(faces_[key] = face);
}

// Breaks a text into placed items on lines, all in pixels of the given face. Widths come from the
// font without outline, so an outlined copy and its fill get the same layout. A wrapPx of 0 means
// no wrapping.
bool SdlRenderer::LayoutText(const Text& t, FontFace& face, int px, int wrapPx, Laid& out) {
  out = {};
  out.lineSkip = TTF_FontLineSkip(face.measure);
  out.ascent = TTF_FontAscent(face.measure);
  const std::string& asset = t.spriteAsset.empty() ? defaultAsset_ : t.spriteAsset;
  const auto tokens = t.richText ? Tokenize(t.text, assets_, asset) : std::vector<Token>{{Token::Kind::Run, t.text, {}}};
  out.lines.emplace_back();
  std::string link;
  auto measure = [&](const std::string& s) {
    int w = 0, h = 0;
    TTF_SizeUTF8(face.measure, s.c_str(), &w, &h);
    return w;
  };
  auto place = [&](Laid::Item item) {
    // Puts an item at the end of the current line, first opening a new one if it would pass
    // wrapPx. An empty line takes any item, so a word wider than the limit stands alone and sticks
    // out instead of wrapping forever.
    Laid::Line* line = &out.lines.back();
    const bool wraps = t.wordWrapping && wrapPx > 0 && line->width > 0 && line->width + item.w > wrapPx;
    if (wraps) {
      out.lines.emplace_back();
      line = &out.lines.back();
      if (!item.sprite) {
        // A wrapped line does not start with the space that separated the words.
        size_t first = item.text.find_first_not_of(' ');
        // A run of spaces alone becomes empty here and is then not stored; the width is measured
        // again because the dropped space was part of it.
        item.text = first == std::string::npos ? std::string() : item.text.substr(first);
        item.w = measure(item.text);
      }
    }
    item.x = line->width;
    // The link open at this moment is noted on each item, so a link that wraps keeps its id on all
    // its lines.
    item.link = link;
    line->width += item.w;
    if (!item.text.empty() || item.sprite) line->items.push_back(std::move(item));
  };
  for (auto& tok : tokens) {
    switch (tok.kind) {
      case Token::Kind::Break: out.lines.emplace_back(); break;
      case Token::Kind::LinkOpen: link = tok.text; break;
      case Token::Kind::LinkClose: link.clear(); break;
      case Token::Kind::Sprite: {
        Laid::Item it;
        it.sprite = true;
        it.picture = tok.sprite;
        it.h = out.ascent;
        SvgEntry& e = Svg(Resolve(tok.sprite.path));
        // A picture is as tall as the font's ascent and keeps its proportions: with an ascent of
        // 20, one of 64 by 32 is 40 wide. If it cannot be read, a square gap is reserved.
        it.w = e.ok && e.naturalH > 0 ? static_cast<int>(std::lround(static_cast<float>(it.h) * e.naturalW / e.naturalH)) : it.h;
        place(std::move(it));
        break;
      }
      case Token::Kind::Run: {
        // Words keep their leading space so that measured widths add up to the line.
        size_t i = 0;
        const std::string& s = tok.text;
        while (i < s.size()) {
          // The search for the next space starts after the leading ones: "aa bb" splits into "aa"
          // and " bb". Spaces at the end of the text find no word, so j becomes the text's length
          // and the loop ends.
          size_t j = s.find(' ', s.find_first_not_of(' ', i));
          if (j == std::string::npos) j = s.size();
          Laid::Item it;
          it.text = s.substr(i, j - i);
          it.w = measure(it.text);
          it.h = out.lineSkip;
          place(std::move(it));
          i = j;
        }
        break;
      }
    }
  }
  // Words of one line are joined again so a line renders in as few runs as possible.
  for (auto& line : out.lines) {
    std::vector<Laid::Item> merged;
    for (auto& it : line.items) {
      // Items join only with the same link id and no picture between them, because the link areas
      // are made per item. The joined width runs from the first word's start to the last word's
      // end.
      if (!merged.empty() && !it.sprite && !merged.back().sprite && merged.back().link == it.link) {
        merged.back().text += it.text;
        merged.back().w = it.x + it.w - merged.back().x;
      } else {
        merged.push_back(std::move(it));
      }
    }
    line.items = std::move(merged);
    out.width = std::max(out.width, line.width);
  }
  out.height = static_cast<int>(out.lines.size()) * out.lineSkip;
  (void)px;
  return true;
}

// Returns the rendered text of an owner, making it again when the key has changed. The owner's
// address is the cache key, so an owner has one texture at a time and a changed text replaces the
// old one. The result can be null, or an entry whose texture is null; callers test both.
SdlRenderer::TextEntry* SdlRenderer::TextTexture(const void* owner, const std::shared_ptr<LifeToken>& life,
                                                 const TextKey& key, FontFace& face, int wrapPx, const Text* text) {
  TextEntry& e = texts_[owner];
  e.lastUsed = frame_;
  // The key holds what the cached picture is matched by, colour included. Alpha is not part of it:
  // glyphs are rendered opaque and the caller fades the finished texture, so a fade needs no new
  // rendering.
  if (e.texture && e.key == key) return &e;
  if (e.texture) SDL_DestroyTexture(e.texture);
  e.texture = nullptr;
  e.life = life;
  e.key = key;
  e.links.clear();
  Text tmp;
  // Overlay labels have no Text object; a temporary one carries their string through the same
  // layout.
  if (!text) {
    tmp.text = key.text;
    tmp.wordWrapping = wrapPx > 0;
    text = &tmp;
  }
  Laid laid;
  LayoutText(*text, face, key.px, wrapPx, laid);
  e.pad = face.outline;
  e.blockW = laid.width;
  e.blockH = laid.height;
  // Room for the outline on both sides: a block 100 wide with an outline of 3 makes a surface of
  // 106. SDL cannot make a texture without area, hence the minimum of 1.
  e.w = std::max(1, laid.width + 2 * e.pad);
  e.h = std::max(1, laid.height + 2 * e.pad);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, e.w, e.h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  SDL_FillRect(surface, nullptr, 0);
  const SDL_Color color{static_cast<Uint8>(key.rgb >> 16), static_cast<Uint8>(key.rgb >> 8), static_cast<Uint8>(key.rgb), 255};
  // Alignment counts columns first, three to a row, so the remainder by 3 gives left, centre and
  // right as 0, 0.5 and 1. The row is applied later by DrawText.
  const float hAlign = (key.align % 3) * 0.5f;
  for (size_t li = 0; li < laid.lines.size(); ++li) {
    const auto& line = laid.lines[li];
    // Aligns a line within the block, not on the screen: a line of 120 in a centred block of 200
    // starts at 40.
    const int lx = static_cast<int>(std::lround(static_cast<float>(laid.width - line.width) * hAlign));
    const int ly = static_cast<int>(li) * laid.lineSkip;
    for (auto& it : line.items) {
      if (it.sprite) {
        if (face.outline > 0) continue;  // the outline copy leaves the pictures to the fill
        const std::string path = Resolve(it.picture.path);
        if (SDL_Surface* s = RasterSurface(path, it.w, it.h)) {
          BlitOver(s, surface, e.pad + lx + it.x, e.pad + ly + (laid.lineSkip - it.h) / 2);
          SDL_FreeSurface(s);
        }
      } else if (SDL_Surface* s = TTF_RenderUTF8_Blended(face.render, it.text.c_str(), color)) {
        // An outlined run is larger by the outline on each side: it starts that much earlier.
        BlitOver(s, surface, e.pad + lx + it.x - face.outline, e.pad + ly - face.outline);
        SDL_FreeSurface(s);
        // The fill of the same run is cut out of its outline at once. The fill has no border of
        // its own, so it lands at the item's position without the outline's shift.
        if (face.outline > 0)
          if (SDL_Surface* fill = TTF_RenderUTF8_Blended(face.measure, it.text.c_str(), color)) {
            EraseWith(fill, surface, e.pad + lx + it.x, e.pad + ly);
            SDL_FreeSurface(fill);
          }
      }
      // Link areas are relative to the text block without padding, in texture pixels. DrawText
      // moves and scales them to the screen each time it draws.
      if (!it.link.empty())
        e.links.push_back({it.link, Rect{static_cast<float>(lx + it.x), static_cast<float>(ly), static_cast<float>(it.w),
                                         static_cast<float>(laid.lineSkip)}});
    }
  }
  e.texture = SDL_CreateTextureFromSurface(renderer_, surface);
  SDL_FreeSurface(surface);
  if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
  ++stats_.textRenders;
  return &e;
}

namespace {
// World texts are rendered at sizes on a ladder of about 12 % steps, so a zooming camera
// re-renders them only when a step is crossed.
int QuantisedPx(float px) {
  // Below 5 pixels the steps would be smaller than a pixel, so sizes up to 4 share one.
  if (px <= 4) return 4;
  const float step = std::log(1.12f);
  // Rounds the logarithm to a whole number of steps. 20 pixels lies at 26.4 steps, goes to 26 and
  // gives 19; 21 and 22 both go to step 27 and give 21. DrawText makes up the difference by
  // scaling the texture.
  return static_cast<int>(std::lround(std::exp(std::round(std::log(px) / step) * step)));
}
}  // namespace

// Returns the font size in pixels for a text. Without auto-sizing it is just the converted font
// size; otherwise a binary search lays the text out at each size tried.
int SdlRenderer::FitTextSize(const Text& t, float unitsToPx, Rect screenRect, bool quantise) {
  auto pxOf = [&](float size) {
    const float px = size * unitsToPx;
    return quantise ? QuantisedPx(px) : std::max(2, static_cast<int>(std::lround(px)));
  };
  if (!t.enableAutoSizing) return pxOf(t.fontSize);
  // Largest size that fits, searched on the font's pixel sizes.
  int lo = pxOf(t.fontSizeMin), hi = std::max(lo, pxOf(t.fontSizeMax)), best = lo;
  // Relies on a larger font needing more room: if mid fits, only larger sizes are tried, else only
  // smaller ones. When nothing fits, best is still the minimum size. Half a pixel of excess is
  // accepted, so that rounding in the rectangle does not cost a size.
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    FontFace* face = Face(t.font, mid);
    if (!face) return best;
    Laid laid;
    LayoutText(t, *face, mid, static_cast<int>(screenRect.width), laid);
    if (static_cast<float>(laid.width) <= screenRect.width + 0.5f && static_cast<float>(laid.height) <= screenRect.height + 0.5f) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

// Draws a text aligned in its screen rectangle. In a world canvas the texture is rendered at a
// stepped size and stretched to the exact one; on the screen it is drawn one to one.
void SdlRenderer::DrawText(Text& t, Rect screen, float unitsToPx, bool world) {
  if (t.text.empty() || unitsToPx <= 0) return;
  PhaseTimer timer(stats_.textSeconds);
  const Color c = Mul(t.color, t.tint);
  if (c.a <= 0) return;
  const float exactPx = t.fontSize * unitsToPx;
  int px = 0;
  if (t.enableAutoSizing) {
    // Remember the fit in the text's entry: same content and rectangle, same size.
    const std::string fitKey = t.text + "\x1f" + std::to_string(static_cast<int>(screen.width)) + "x" +
                               std::to_string(static_cast<int>(screen.height)) + t.font;
    auto& memo = fitMemo_[&t];
    // The layout search is costly, so its result is kept per text and repeated when the content,
    // the font or the rectangle's whole-pixel size differs. EndFrame removes the memo together
    // with the text's cached texture.
    if (memo.first != fitKey) memo = {fitKey, FitTextSize(t, unitsToPx, screen, world)};
    px = memo.second;
  } else {
    px = world ? QuantisedPx(exactPx) : std::max(2, static_cast<int>(std::lround(exactPx)));
  }
  // An exact size of 20 rendered at step 19 is drawn 20 / 19 = 1.05 times as large. An auto-sized
  // text already has its final pixel size, so it is not stretched.
  const float drawScale = world ? (t.enableAutoSizing ? 1.f : exactPx / static_cast<float>(px)) : 1.f;
  t.renderedFontSize_ = static_cast<float>(px) * drawScale / unitsToPx;
  FontFace* face = Face(t.font, px);
  if (!face) return;
  TextKey key;
  key.text = t.text;
  key.font = t.font;
  key.asset = t.spriteAsset;
  key.px = px;
  // Layout happens in texture pixels, so the wrap width has to be brought back from the screen by
  // the same scale.
  key.wrap = t.wordWrapping ? static_cast<int>(screen.width / drawScale) : 0;
  key.rgb = (static_cast<uint32_t>(ToByte(c.r)) << 16) | (static_cast<uint32_t>(ToByte(c.g)) << 8) | ToByte(c.b);
  key.align = static_cast<int>(t.alignment);
  TextEntry* e = TextTexture(&t, t.Life(), key, *face, key.wrap, &t);
  if (!e || !e->texture) return;
  const int a = static_cast<int>(t.alignment);
  // The quotient by 3 is the row and gives top, middle and bottom: alignment 4 is column 1 and row
  // 1, which centres the text both ways.
  const float hf = (a % 3) * 0.5f, vf = (a / 3) * 0.5f;
  const float bw = static_cast<float>(e->blockW) * drawScale, bh = static_cast<float>(e->blockH) * drawScale;
  const float bx = screen.x + (screen.width - bw) * hf, by = screen.y + (screen.height - bh) * vf;
  const float pad = static_cast<float>(e->pad) * drawScale;
  // The block without its padding is what gets aligned; the padding is then added around it, so an
  // outlined text sits exactly over its fill.
  SDL_FRect dst{bx - pad, by - pad, static_cast<float>(e->w) * drawScale, static_cast<float>(e->h) * drawScale};
  SDL_SetTextureAlphaMod(e->texture, ToByte(c.a));
  Copy(e->texture, nullptr, dst);
  t.linkAreas_.clear();
  for (auto& [id, r] : e->links)
    t.linkAreas_.push_back({id, Rect{bx + r.x * drawScale, by + r.y * drawScale, r.width * drawScale, r.height * drawScale}});
}

// Draws the caret of a focused field during the visible half of its blink. It repeats the
// alignment of DrawText for a single line, using widths measured at the same pixel size.
void SdlRenderer::DrawCaret(InputField& field, Rect screen, float unitsToPx) {
  Text* t = field.textComponent.Get();
  if (!t || !field.isFocused() || !field.caretVisible()) return;
  FontFace* face = Face(t->font, std::max(2, static_cast<int>(std::lround(t->fontSize * unitsToPx))));
  if (!face) return;
  const std::string shown = field.DisplayText();
  // Caret position counts code points; find the byte offset.
  size_t bytes = 0;
  // Steps over whole UTF-8 characters: bytes of the form 10xxxxxx continue the character before
  // them. The end of the shown text stops the loop, so a caret position beyond it lands at the
  // end.
  for (int n = 0; bytes < shown.size() && n < field.caretPosition(); ++n) {
    ++bytes;
    while (bytes < shown.size() && (static_cast<unsigned char>(shown[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  int wAll = 0, wPre = 0, h = 0;
  TTF_SizeUTF8(face->measure, shown.c_str(), &wAll, &h);
  TTF_SizeUTF8(face->measure, shown.substr(0, bytes).c_str(), &wPre, &h);
  const int a = static_cast<int>(t->alignment);
  const float hf = (a % 3) * 0.5f, vf = (a / 3) * 0.5f;
  const float lh = static_cast<float>(TTF_FontLineSkip(face->measure));
  // The alignment places the whole text, and the caret follows after the part in front of it. A
  // width of 200 holding a centred text of 100, with 30 before the caret, puts it at 50 + 30 = 80.
  const float x = screen.x + (screen.width - static_cast<float>(wAll)) * hf + static_cast<float>(wPre);
  const float y = screen.y + (screen.height - lh) * vf;
  const Color c = t->color;
  Fill(SDL_FRect{x, y, std::max(1.f, unitsToPx * 2), lh}, SDL_Color{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
}

// --- world ---

struct SdlRenderer::WorldItem {
  int layer = 0, order = 0;
  float depth = 0;
  // Index in the world's component list, the last sort key. It settles ties, which std::sort would
  // otherwise leave in an unspecified order that could flicker.
  size_t seq = 0;
  Component* what = nullptr;
  // Tells DrawWorld which type what points to; its static_cast relies on kind having been set
  // together with the pointer.
  int kind = 0;  // 0 sprite, 1 particles, 2 world canvas
};

// Draws a picture on four world corners. With an untilted camera it becomes one rotated copy
// through Copy; with the camera turned about x or y, two textured triangles are used instead.
void SdlRenderer::DrawQuad(SDL_Texture* tex, const SDL_FRect* src, FollowCamera& cam, const Vector3 corners[4], Color c,
                           bool flipX, bool flipY) {
  // corners: bottom-left, bottom-right, top-right, top-left of the picture.
  Vector3 s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = cam.WorldToScreenPoint(corners[i]);
    // One corner too close to the camera or behind it drops the whole picture, because its
    // projection would not be usable.
    if (s[i].z <= 0.01f) return;
  }
  const SDL_Color col{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
  const Vector3 rot = cam.localRotation();
  const bool tilted = rot.x != 0 || rot.y != 0;
  if (!tilted) {
    // A picture on a plane facing the camera stays a rectangle: draw it as one rotated copy.
    const float w = Vector2::Distance(s[0].XY(), s[1].XY());
    const float h = Vector2::Distance(s[0].XY(), s[3].XY());
    const Vector2 centre = (s[0].XY() + s[2].XY()) * 0.5f;
    // Mirrored corners (negative scale) show as a flip.
    const Vector2 ex = s[1].XY() - s[0].XY(), ey = s[3].XY() - s[0].XY();
    // With x mirrored, ex points left and ey up, so cross is positive and the angle is 180
    // degrees. The half turn plus the vertical flip below is the same as a horizontal mirror.
    const float cross = ex.x * ey.y - ex.y * ey.x;  // screen y is down: an unmirrored quad has cross < 0
    bool fx = flipX, fy = flipY;
    float angle = std::atan2(ex.y, ex.x) * Mathf::Rad2Deg;
    // Off the screen: nothing to draw. A turned picture reaches at most half its diagonal from its centre.
    const bool upright = std::fabs(angle) < 0.01f || std::fabs(std::fabs(angle) - 180.f) < 0.01f;
    // An upright or upside-down picture reaches half its sides. A turned one of 30 by 40 may reach
    // half its diagonal, 25, in any direction.
    const float reachX = upright ? w / 2 : std::sqrt(w * w + h * h) / 2, reachY = upright ? h / 2 : reachX;
    if (centre.x + reachX < 0 || centre.y + reachY < 0 || centre.x - reachX > static_cast<float>(width_) ||
        centre.y - reachY > static_cast<float>(height_))
      return;
    if (cross > 0) fy = !fy;
    SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
    // The tint is stored on the shared texture, so it has to be set before each draw; Copy reads
    // it back from there.
    SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(tex, col.a);
    const int flip = (fx ? SDL_FLIP_HORIZONTAL : 0) | (fy ? SDL_FLIP_VERTICAL : 0);
    SDL_Rect srcI;
    if (src) srcI = {static_cast<int>(src->x), static_cast<int>(src->y), static_cast<int>(src->w), static_cast<int>(src->h)};
    // A tiny angle is passed as exactly 0, because Copy uses sized copies and the plain SDL copy
    // only when the angle is 0.
    Copy(tex, src ? &srcI : nullptr, dst, std::fabs(angle) < 0.01f ? 0.0 : angle, flip, true);
    return;
  }
  int tw = 1, th = 1;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // Texture coordinates run from 0 to 1, so a source rectangle in pixels is divided by the
  // texture's size.
  if (src) {
    u0 = src->x / static_cast<float>(tw);
    v0 = src->y / static_cast<float>(th);
    u1 = (src->x + src->w) / static_cast<float>(tw);
    v1 = (src->y + src->h) / static_cast<float>(th);
  }
  if (flipX) std::swap(u0, u1);
  if (flipY) std::swap(v0, v1);
  // The v coordinate grows downward in the texture, so the two bottom corners take v1. The
  // triangles 0-1-2 and 0-2-3 share the diagonal from bottom-left to top-right.
  SDL_Vertex v[4] = {{{s[0].x, s[0].y}, col, {u0, v1}},
                     {{s[1].x, s[1].y}, col, {u1, v1}},
                     {{s[2].x, s[2].y}, col, {u1, v0}},
                     {{s[3].x, s[3].y}, col, {u0, v0}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, tex, v, 4, idx, 6);
  ++stats_.drawCalls;
}

void SdlRenderer::DrawSprite(FollowCamera& cam, const SpriteRenderer& sr) {
  const Vector2 size = SpriteSize(sr.sprite);
  if (size.x <= 0 || size.y <= 0 || sr.color.a <= 0) return;
  const Transform& tr = sr.transform();
  const Vector3 p = tr.position();
  const Vector3 sc = tr.lossyScale();
  const float rad = tr.eulerZ() * Mathf::Deg2Rad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  // The pivot is a fraction of the size: 0.5 on a width of 2 gives corners from -1 to 1 around the
  // object's position.
  const float x0 = -sr.sprite.pivot.x * size.x, x1 = x0 + size.x;
  const float y0 = -sr.sprite.pivot.y * size.y, y1 = y0 + size.y;
  Vector3 corners[4];
  const float lx[4] = {x0, x1, x1, x0}, ly[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    // Scales before rotating, so the scale acts along the picture's own axes. A negative scale
    // swaps corners, which DrawQuad shows as a flip.
    const float ax = lx[i] * sc.x, ay = ly[i] * sc.y;
    corners[i] = {p.x + ax * cs - ay * sn, p.y + ax * sn + ay * cs, p.z};
  }
  // The longest side on the screen, at the object's depth, selects the raster level in
  // SpriteTexture.
  const float pixels = std::max(std::fabs(size.x * sc.x), std::fabs(size.y * sc.y)) * cam.PixelsPerUnit(p.z);
  SDL_Texture* tex = SpriteTexture(sr.sprite, pixels);
  if (!tex) return;
  DrawQuad(tex, nullptr, cam, corners, sr.color, sr.flipX, sr.flipY);
}

void SdlRenderer::DrawParticles(FollowCamera& cam, const ParticleSystem& ps) {
  const float ppu = cam.PixelsPerUnit(ps.transform().position().z);
  for (auto& p : ps.particles()) {
    // Runs from 0 at birth to 1 at the end of life and drives colour and size. A particle without
    // a lifetime is shown in its final state instead of dividing by zero.
    const float t = p.lifetime > 0 ? Mathf::Clamp01(p.age / p.lifetime) : 1;
    const Color c{Mathf::Lerp(ps.startColor.r, ps.endColor.r, t), Mathf::Lerp(ps.startColor.g, ps.endColor.g, t),
                  Mathf::Lerp(ps.startColor.b, ps.endColor.b, t), Mathf::Lerp(ps.startColor.a, ps.endColor.a, t)};
    const float size = p.size * Mathf::Lerp(1, ps.endSizeFactor, t);
    if (c.a <= 0 || size <= 0) continue;
    // Without a picture a particle is a filled square, facing the screen and not rotated.
    if (ps.sprite.empty()) {
      const Vector3 s = cam.WorldToScreenPoint(p.position);
      if (s.z <= 0) continue;
      const float half = size * cam.PixelsPerUnit(p.position.z) * 0.5f;
      Fill(SDL_FRect{s.x - half, s.y - half, half * 2, half * 2}, SDL_Color{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
      continue;
    }
    SDL_Texture* tex = SpriteTexture(ps.sprite, size * ppu);
    if (!tex) return;
    // The size is the particle's height; a picture wider than tall keeps its proportions.
    int tw = 1, th = 1;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    // Half sides: size 1 with a texture of 64 by 32 gives a half height of 0.5 and a half width of
    // 1.
    const float h = size / 2, hw = th > 0 ? h * static_cast<float>(tw) / static_cast<float>(th) : h;
    const float cs = std::cos(p.rotation * Mathf::Deg2Rad), sn = std::sin(p.rotation * Mathf::Deg2Rad);
    Vector3 corners[4];
    const float lx[4] = {-hw, hw, hw, -hw}, ly[4] = {-h, -h, h, h};
    for (int i = 0; i < 4; ++i)
      corners[i] = {p.position.x + lx[i] * cs - ly[i] * sn, p.position.y + lx[i] * sn + ly[i] * cs, p.position.z};
    DrawQuad(tex, nullptr, cam, corners, c, false, false);
  }
}

// Projects a canvas rectangle to the screen from two opposite corners, so the result is an upright
// rectangle. ok turns false when either corner is at or behind the camera, and the rectangle must
// not be used then.
Rect SdlRenderer::CanvasToScreen(FollowCamera& cam, Canvas& canvas, Rect r, bool& ok) const {
  // Canvas units: origin at the canvas's top-left corner, y down; the canvas is centred on its transform.
  Rect whole = UiSystem::Of(world_).LayoutRect(canvas.gameObject());
  auto toWorld = [&](float u, float v) {
    // Moves the origin to the centre and turns y up. On a canvas of 200 by 100 the point (0, 0)
    // becomes (-100, 50) and (200, 100) becomes (100, -50).
    return canvas.transform().TransformPoint({u - whole.width / 2, whole.height / 2 - v, 0});
  };
  const Vector3 a = cam.WorldToScreenPoint(toWorld(r.x, r.y));
  const Vector3 b = cam.WorldToScreenPoint(toWorld(r.xMax(), r.yMax()));
  ok = a.z > 0.01f && b.z > 0.01f;
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

void SdlRenderer::DrawWorldCanvas(FollowCamera& cam, Canvas& canvas) { DrawCanvasTree(canvas.gameObject(), canvas, &cam, true); }

namespace {
// 67,108,864 bytes, which holds eight copies of 1920 by 1080 at 4 bytes a pixel. Once it is full,
// pictures are scaled while drawing until older copies are freed.
constexpr size_t kSizedCopyBudget = size_t{64} << 20;  // bytes of sized copies kept at most
constexpr uint64_t kSizedCopyFrames = 30;              // a copy unused this many frames is freed
}  // namespace

// Draws a texture, or on the software renderer a copy already scaled to the target size. Callers
// set tint and alpha on the texture beforehand. picture must stay false for text textures:
// TextTexture destroys those without removing sized copies made from them.
void SdlRenderer::Copy(SDL_Texture* tex, const SDL_Rect* src, const SDL_FRect& dst, double angle, int flip,
                       bool picture) {
  SDL_Color mod{255, 255, 255, 255};
  SDL_GetTextureColorMod(tex, &mod.r, &mod.g, &mod.b);
  SDL_GetTextureAlphaMod(tex, &mod.a);
  SDL_FRect at = dst;
  // SDL's software renderer draws to whole pixels, cutting the size the same way.
  const int w = static_cast<int>(dst.w), h = static_cast<int>(dst.h);
  // Turned pictures and those less than a pixel wide or tall are left to SDL. w and h are cut to
  // whole pixels, so small changes of a fraction share one copy.
  if (software_ && picture && angle == 0 && w > 0 && h > 0) {
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    const int sw = src ? src->w : tw, sh = src ? src->h : th;
    bool opaque = false;
    if (sw != w || sh != h || flip != 0)
      if (SDL_Texture* sized = SizedCopy(tex, src, w, h, flip, opaque)) {
        SDL_SetTextureColorMod(sized, mod.r, mod.g, mod.b);
        SDL_SetTextureAlphaMod(sized, mod.a);
        // A picture without a transparent pixel is copied, not blended.
        SDL_SetTextureBlendMode(sized, opaque && mod.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        // Source rectangle and flip are already part of the copy, so both are cleared; applying
        // them again would cut or mirror it twice.
        tex = sized;
        src = nullptr;
        flip = 0;
        at.w = static_cast<float>(w);
        at.h = static_cast<float>(h);
      }
  }
  if (angle == 0 && flip == 0)
    SDL_RenderCopyF(renderer_, tex, src, &at);
  else
    SDL_RenderCopyExF(renderer_, tex, src, &at, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
  ++stats_.drawCalls;
  // While a capture is set, what was really drawn is recorded, including the sized copy in place
  // of the picture.
  if (!capture_) return;
  DrawRecord d;
  d.texture = tex;
  d.wholeTexture = src == nullptr;
  if (src) d.src = *src;
  d.dst = at;
  d.angle = angle;
  d.flip = flip;
  d.color = mod;
  capture_->push_back(d);
}

// Returns a copy of the picture at exactly w by h, or null when the caller should scale the
// original itself. The key holds the texture's address, size, flip and source rectangle, so
// entries must be erased before their source texture is destroyed.
SDL_Texture* SdlRenderer::SizedCopy(SDL_Texture* tex, const SDL_Rect* src, int w, int h, int flip, bool& opaque) {
  SizedKey key{tex, w, h, flip};
  if (src) key.srcX = src->x, key.srcY = src->y, key.srcW = src->w, key.srcH = src->h;
  SizedCopyEntry& e = sized_[key];
  // Made when the size is asked for again in a later frame, so a zoom, which changes the size
  // every frame, makes none.
  const bool askedBefore = e.lastUsed != 0 && e.lastUsed != frame_ + 1;
  // Frames are stored plus one, which leaves 0 for an entry just created. A size first asked for
  // in frame 10 stores 11; asking again in frame 10 still counts as new, and the request in frame
  // 11 makes the copy.
  e.lastUsed = frame_ + 1;  // never 0
  opaque = e.opaque;
  if (e.texture) return e.texture;
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (!askedBefore || sizedBytes_ + bytes > kSizedCopyBudget) return nullptr;
  SDL_Texture* copy = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return nullptr;
  // Drawing into the copy changes the render target and the source's blend mode and tint. They are
  // saved here and put back below, since the caller is in the middle of drawing a frame.
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(tex, &blend);
  Uint8 r = 255, g = 255, b = 255, a = 255;
  SDL_GetTextureColorMod(tex, &r, &g, &b);
  SDL_GetTextureAlphaMod(tex, &a);
  SDL_SetRenderTarget(renderer_, copy);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
  SDL_RenderClear(renderer_);
  // The picture's own pixels, scaled as SDL scales them when it draws: no tint, no blending.
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  // The tint stays out of the copy, so one copy serves all colours; Copy sets the current tint on
  // it at each draw.
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  SDL_RenderCopyEx(renderer_, tex, src, nullptr, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
  // Large pictures are often opaque (skies, ground): those are copied instead of blended.
  bool solid = false;
  // Reading pixels back is slow, so it is done once and only from 262,144 bytes upwards, the area
  // of 256 by 256. Smaller copies are treated as transparent and blended.
  if (bytes >= 256 * 256 * 4) {
    std::vector<Uint32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    solid = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0 &&
            std::all_of(pixels.begin(), pixels.end(), [](Uint32 p) { return (p >> 24) == 255; });
  }
  // The pixels had to be read before this point, while the copy was still the target.
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetTextureBlendMode(tex, blend);
  SDL_SetTextureColorMod(tex, r, g, b);
  SDL_SetTextureAlphaMod(tex, a);
  e.texture = copy;
  e.bytes = bytes;
  e.opaque = solid;
  opaque = solid;
  sizedBytes_ += bytes;
  return copy;
}

void SdlRenderer::ReleaseSizedCopies(bool all) {
  for (auto it = sized_.begin(); it != sized_.end();) {
    // lastUsed is already one ahead, so the current frame is compared plus one as well. A copy
    // last drawn in frame 100 survives the end of frame 130 and goes at the end of frame 131.
    if (all || frame_ + 1 - it->second.lastUsed > kSizedCopyFrames) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      sizedBytes_ -= it->second.bytes;
      it = sized_.erase(it);
    } else {
      ++it;
    }
  }
}

// Draws a plain rectangle with the renderer's current blend mode. When captured it leaves a record
// without a texture.
void SdlRenderer::Fill(const SDL_FRect& rect, SDL_Color color) {
  SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  SDL_RenderFillRectF(renderer_, &rect);
  ++stats_.drawCalls;
  if (!capture_) return;
  DrawRecord d;
  d.dst = rect;
  d.color = color;
  capture_->push_back(d);
}

// Sets the clip rectangle in whole pixels; null switches clipping off. A rectangle without area is
// passed on as an empty one, which is different from null.
void SdlRenderer::SetClip(const Rect* clip) {
  if (!clip) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    return;
  }
  SDL_Rect r{static_cast<int>(std::floor(clip->x)), static_cast<int>(std::floor(clip->y)),
             static_cast<int>(std::ceil(clip->width)), static_cast<int>(std::ceil(clip->height))};
  if (r.w <= 0 || r.h <= 0) r = {0, 0, 0, 0};
  SDL_RenderSetClipRect(renderer_, &r);
}

// Draws an object and then its children, so children appear on top of their parent. For a world
// canvas cam must be set, and rectangles are projected through it; for a screen canvas cam is
// null.
void SdlRenderer::DrawCanvasTree(GameObject& obj, Canvas& canvas, FollowCamera* cam, bool world) {
  if (!obj.activeInHierarchy() || obj.IsDestroying()) return;
  // A nested canvas draws on its own.
  if (&obj != &canvas.gameObject())
    if (auto* nested = obj.GetComponent<Canvas>(); nested && nested->enabled()) return;
  UiSystem& ui = UiSystem::Of(world_);
  Rect r = ui.LayoutRect(obj);
  float unitsToPx = world ? 0 : ui.ScaleFactor(canvas);
  bool visible = true;
  if (world) {
    const Rect layout = r;
    r = CanvasToScreen(*cam, canvas, layout, visible);
    // Derives the scale from the projected rectangle: 200 units shown on 100 pixels give 0.5. The
    // height steps in when the width is 0, and a scale of 0 makes DrawText draw nothing.
    unitsToPx = layout.width > 0 ? r.width / layout.width : (layout.height > 0 ? r.height / layout.height : 0);
  }
  Rect clip;
  const bool clipped = !world && ui.ClipRect(obj, clip);
  if (visible) {
    if (clipped) SetClip(&clip);
    for (auto& c : obj.components()) {
      if (c->IsDestroying() || !c->enabled()) continue;
      if (auto* g = dynamic_cast<Graphic*>(c.get())) DrawGraphic(*g, r, unitsToPx, world);
      if (auto* f = dynamic_cast<InputField*>(c.get())) {
        if (Text* t = f->textComponent.Get()) {
          Rect tr = ui.LayoutRect(t->gameObject());
          if (!world) DrawCaret(*f, tr, unitsToPx);
        }
      }
    }
    // Clipping is lifted before the children are visited; each object asks for its own clip
    // rectangle.
    if (clipped) SetClip(nullptr);
  }
  // Children are visited even when this object was behind the camera, because each is projected on
  // its own.
  for (auto* child : obj.transform().children()) DrawCanvasTree(child->gameObject(), canvas, cam, world);
}

void SdlRenderer::DrawGraphic(Graphic& g, Rect screen, float unitsToPx, bool world) {
  if (auto* img = dynamic_cast<Image*>(&g)) DrawImage(*img, screen);
  if (auto* txt = dynamic_cast<Text*>(&g)) DrawText(*txt, screen, unitsToPx, world);
}

void SdlRenderer::DrawImage(Image& img, Rect r) {
  const Color c = Mul(img.color, img.tint);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0) return;
  // Only the Filled type looks at fillAmount; the others are drawn whole.
  float fill = img.type == Image::Type::Filled ? Mathf::Clamp01(img.fillAmount) : 1.f;
  if (fill <= 0) return;
  if (img.sprite.empty()) {
    SDL_FRect d{r.x, r.y, r.width, r.height};
    // Horizontal keeps the left part. Otherwise the bottom stays: a quarter of a height of 100
    // starts 75 lower and is 25 tall.
    if (img.fillMethod == Image::FillMethod::Horizontal) d.w *= fill;
    else { d.y += d.h * (1 - fill); d.h *= fill; }
    Fill(d, SDL_Color{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
    return;
  }
  SDL_FRect d{r.x, r.y, r.width, r.height};
  if (img.preserveAspect) {
    const Vector2 n = SpriteSize(img.sprite);
    if (n.x > 0 && n.y > 0) {
      // The smaller ratio fits both sides: a square picture of size 1 in 200 by 100 gets the
      // factor 100 and is centred with 50 free on each side.
      const float s = std::min(r.width / n.x, r.height / n.y);
      d.w = n.x * s;
      d.h = n.y * s;
      d.x = r.x + (r.width - d.w) / 2;
      d.y = r.y + (r.height - d.h) / 2;
    }
  }
  // The size is taken before the fill cuts it, so a filling bar keeps the same raster level all
  // the way.
  SDL_Texture* tex = SpriteTexture(img.sprite, std::max(d.w, d.h));
  if (!tex) return;
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  SDL_Rect src{0, 0, tw, th};
  if (fill < 1) {
    if (img.fillMethod == Image::FillMethod::Horizontal) {
      // The texture is cut by the same share as the rectangle, so the picture is uncovered rather
      // than squeezed. At least one pixel row or column remains, since an empty source would show
      // nothing.
      src.w = std::max(1, static_cast<int>(static_cast<float>(tw) * fill));
      d.w *= fill;
    } else {
      const int h = std::max(1, static_cast<int>(static_cast<float>(th) * fill));
      // Vertical filling takes the lower part of the texture: with 64 rows and a quarter filled,
      // rows 48 to 63.
      src.y = th - h;
      src.h = h;
      d.y += d.h * (1 - fill);
      d.h *= fill;
    }
  }
  SDL_SetTextureColorMod(tex, ToByte(c.r), ToByte(c.g), ToByte(c.b));
  SDL_SetTextureAlphaMod(tex, ToByte(c.a));
  Copy(tex, &src, d, 0, 0, true);
}

// Collects the visible world components, sorts them into one back-to-front list and draws them.
// Sprites, particles and canvases share the list, so layer and order work across the three kinds.
// Without a camera nothing is drawn.
void SdlRenderer::DrawWorld(World& world, FollowCamera* cam) {
  if (!cam) return;
  std::vector<WorldItem> items;
  {
    PhaseTimer collecting(stats_.spriteSeconds);
    const auto& comps = world.Components();
    for (size_t i = 0; i < comps.size(); ++i) {
      Component* c = comps[i];
      // The component list can hold null entries, so the pointer is tested first.
      if (!c || c->IsDestroying() || !c->isActiveAndEnabled()) continue;
      WorldItem it;
      it.seq = i;
      it.what = c;
      if (auto* sr = dynamic_cast<SpriteRenderer*>(c)) {
        if (sr->sprite.empty()) continue;
        it.layer = SortingLayerIndex(sr->sortingLayerName);
        it.order = sr->sortingOrder;
        it.kind = 0;
      } else if (auto* ps = dynamic_cast<ParticleSystem*>(c)) {
        if (ps->particles().empty()) continue;
        it.layer = SortingLayerIndex(ps->sortingLayerName);
        it.order = ps->sortingOrder;
        it.kind = 1;
      } else if (auto* cv = dynamic_cast<Canvas*>(c)) {
        if (cv->renderMode != RenderMode::WorldSpace) continue;
        it.layer = SortingLayerIndex(cv->sortingLayerName);
        it.order = cv->sortingOrder;
        it.kind = 2;
      } else {
        continue;
      }
      // Distance along z from the camera. Larger is farther and is drawn earlier within the same
      // layer and order.
      it.depth = c->transform().position().z - cam->position().z;
      items.push_back(it);
    }
    // Layer, then order, then farther first, then creation.
    std::sort(items.begin(), items.end(), [](const WorldItem& a, const WorldItem& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.depth != b.depth) return a.depth > b.depth;
      return a.seq < b.seq;
    });
  }
  for (auto& it : items) {
    if (it.kind == 0) {
      PhaseTimer timer(stats_.spriteSeconds);
      DrawSprite(*cam, *static_cast<SpriteRenderer*>(it.what));
    } else if (it.kind == 1) {
      PhaseTimer timer(stats_.particleSeconds);
      DrawParticles(*cam, *static_cast<ParticleSystem*>(it.what));
    } else {
      PhaseTimer timer(stats_.uiSeconds);
      DrawWorldCanvas(*cam, *static_cast<Canvas*>(it.what));
    }
  }
}

void SdlRenderer::DrawDebug(World& world, FollowCamera* cam) {
  // Runs before the camera test, so drawers of dead owners are dropped in any case and are not
  // called below with an owner that is gone.
  std::erase_if(drawers_, [](const Drawer& d) { return d.owner && !d.owner->alive; });
  if (!cam) return;
  CameraDebugDraw dd(renderer_, *cam);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Collider outlines, while the physics overlay is shown: triggers yellow, static bodies green,
  // kinematic blue, dynamic cyan, sleeping ones grey.
  if (auto* physics = world.GetSystem<Physics2D>(); physics && (debugDraw_ || physics->collidersShown())) {
    for (const ColliderOutline2D& o : physics->ColliderOutlines()) {
      Color c = o.isTrigger ? Color::Rgb(255, 220, 0)
                : o.bodyType == RigidbodyType2D::Static ? Color::Rgb(60, 230, 60)
                : o.bodyType == RigidbodyType2D::Kinematic ? Color::Rgb(80, 120, 255)
                                                           : Color::Rgb(0, 230, 230);
      // Sleep wins over the colour chosen by body type or trigger.
      if (o.sleeping) c = Color::Rgb(150, 150, 150);
      if (o.isCircle) {
        dd.Circle(o.center, o.radius, c);
      } else {
        for (auto& path : o.paths) dd.Polygon(path, c);
      }
    }
  }
  // The physics overlay alone shows colliders; registered drawers need the renderer's own debug
  // switch.
  if (!debugDraw_) return;
  for (auto& d : drawers_) d.draw(dd);
}

void SdlRenderer::DrawOverlay(World& world) {
  GuiOverlay& overlay = GuiOverlay::Of(world);
  size_t labels = 0;
  for (auto& cmd : overlay.commands()) {
    if (cmd.kind == GuiCommand::Kind::Box) {
      Fill(SDL_FRect{cmd.rect.x, cmd.rect.y, cmd.rect.width, cmd.rect.height},
           SDL_Color{ToByte(cmd.color.r), ToByte(cmd.color.g), ToByte(cmd.color.b), ToByte(cmd.color.a)});
      continue;
    }
    // Overlay labels are cached per slot: a counter that changes each frame re-renders only itself.
    FontFace* face = Face("mono", std::max(2, static_cast<int>(std::lround(cmd.fontSize))));
    if (!face) continue;
    TextKey key;
    key.text = cmd.text;
    key.font = "mono";
    key.px = static_cast<int>(std::lround(cmd.fontSize));
    key.rgb = (static_cast<uint32_t>(ToByte(cmd.color.r)) << 16) | (static_cast<uint32_t>(ToByte(cmd.color.g)) << 8) |
              ToByte(cmd.color.b);
    // Only the slot's address is used, as the owner key in the text cache. Labels beyond the last
    // slot share it, so they replace each other's texture and are rendered anew each time.
    const void* slot = &overlaySlots_[std::min<size_t>(labels++, overlaySlots_.size() - 1)];
    // Without a life token the label's texture is freed by EndFrame only after it has gone unused.
    TextEntry* e = TextTexture(slot, nullptr, key, *face, 0, nullptr);
    if (!e || !e->texture) continue;
    SDL_FRect d{cmd.rect.x, cmd.rect.y, static_cast<float>(e->w), static_cast<float>(e->h)};
    SDL_SetTextureAlphaMod(e->texture, ToByte(cmd.color.a));
    Copy(e->texture, nullptr, d);
  }
  // The commands count for one frame; without this the same boxes and labels would pile up.
  overlay.commands().clear();
}

// Draws the whole frame in back-to-front order: world, debug lines, screen canvases, overlay. It
// leaves presenting to the caller, and EndFrame should follow it, because the ages of cached
// textures are counted in these frames.
void SdlRenderer::Render(World& world) {
  if (!renderer_) return;
  ++frame_;
  stats_.drawCalls = 0;
  // Times and draw calls are per frame and start at zero; the counters for rasterisations, text
  // renders and frames run on.
  stats_.spriteSeconds = stats_.particleSeconds = stats_.textSeconds = stats_.uiSeconds = 0;
  UiSystem& ui = UiSystem::Of(world);
  {
    PhaseTimer timer(stats_.uiSeconds);
    // Screen size and layouts have to be settled before anything is drawn, since world canvases
    // read their layout rectangles too.
    ui.SetScreenSize(ScreenSize());
    ui.BeginPass();
    ui.ArrangeLayouts();
  }
  FollowCamera* cam = FollowCamera::Main(world);
  if (cam) cam->SetScreenSize(ScreenSize());
  const Color bg = cam ? cam->backgroundColor : Color::Black();
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, ToByte(bg.r), ToByte(bg.g), ToByte(bg.b), 255);
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  DrawWorld(world, cam);
  DrawDebug(world, cam);
  {
    PhaseTimer timer(stats_.uiSeconds);
    for (Canvas* canvas : ui.ScreenCanvases()) DrawCanvasTree(canvas->gameObject(), *canvas, nullptr, false);
    // The GUI callbacks run after the screen canvases are drawn, and DrawOverlay then draws and
    // clears the overlay's commands, so it ends up on top.
    GuiOverlay::Of(world).RunOnGUI(world);
    DrawOverlay(world);
  }
  // Texts are drawn inside the UI's scopes.
  stats_.uiSeconds -= stats_.textSeconds;
  ++stats_.frames;
}

void SdlRenderer::EndFrame(World&) {
  ReleaseSizedCopies(false);
  // Rasterised levels of pictures gone from the screen (the start's land, a passed biome's art)
  // are freed, with the copies made from them; a picture that comes back is rasterised again.
  // A level left behind by a zoom, while another level of the picture is drawn, goes sooner.
  if (frame_ % 30 == 0)
    for (auto& [path, e] : svgs_) {
      // A bitmap's texture is made only when its entry is loaded, so once freed it would not come
      // back; only SVG levels are released.
      if (!e.vector) continue;
      bool drawn = false;
      // True if some level of the picture was drawn within the last 30 frames.
      for (size_t l = 0; l < e.levels.size(); ++l) drawn |= e.levels[l] && frame_ - e.lastUsed[l] < kLevelSwapFrames;
      for (size_t l = 0; l < e.levels.size(); ++l) {
        if (!e.levels[l]) continue;
        const uint64_t idle = frame_ - e.lastUsed[l];
        // With level 4 on the screen, a level 3 last used 40 frames ago goes now. If the whole
        // picture has left the screen, its levels stay until 600 frames have passed.
        if (idle < kLevelIdleFrames && !(drawn && idle >= kLevelSwapFrames)) continue;
        // Copies made from this level go first. SDL may give a later texture the same address, and
        // a remaining entry would then show the old picture for it.
        for (auto it = sized_.begin(); it != sized_.end();) {
          if (it->first.source != e.levels[l]) {
            ++it;
            continue;
          }
          if (it->second.texture) SDL_DestroyTexture(it->second.texture);
          sizedBytes_ -= it->second.bytes;
          it = sized_.erase(it);
        }
        SDL_DestroyTexture(e.levels[l]);
        e.levels[l] = nullptr;
      }
    }
  // Textures of texts that are gone or unseen for a while are freed.
  for (auto it = texts_.begin(); it != texts_.end();) {
    // An entry without a life token, as overlay labels have, is judged by age alone and goes after
    // more than 120 frames unused.
    const bool dead = it->second.life ? !it->second.life->alive : false;
    if (dead || frame_ - it->second.lastUsed > 120) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      // The address serves only as a key and is not followed, so it does not matter that the text
      // may be gone or that the owner was an overlay slot.
      fitMemo_.erase(static_cast<const Text*>(it->first));
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

// Saves the current render target as a PNG. Call it after Render and before the frame is
// presented, as SDL does not promise the back buffer's content afterwards. Returns false and logs
// an error if reading or writing fails.
bool SdlRenderer::Screenshot(const std::string& path) {
  if (!renderer_) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0;
  // The picture is opaque like the screen it shows.
  if (ok) {
    auto* px = static_cast<Uint32*>(s->pixels);
    // Walks whole rows including any padding, as pitch / 4 is the row length in pixels, and sets
    // the alpha byte to 255.
    for (int i = 0; i < s->h * (s->pitch / 4); ++i) px[i] |= 0xFF000000u;
    ok = IMG_SavePNG(s, path.c_str()) == 0;
  }
  SDL_FreeSurface(s);
  if (!ok) world_.log().Error("Screenshot failed: " + path);
  return ok;
}

}  // namespace zv
