// 300 sprites and 50 texts at 1280x720 in SDL's software renderer, drawn through our layer (a
// world with sprite renderers, a follow camera and a canvas of texts) and by a bare SDL2 loop
// with the same textures and the same rectangles. Prints both frame rates and their ratio.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Render.h"
#include "platform/UI.h"
#include "runtime/render/Host.h"

using namespace zv;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kSprites = 300, kTexts = 50;

// Gives the pictures to draw: up to 12 SVG files from the content folders, or five test pictures
// when those yield none. The list must not be empty, as main picks indexes from it.
std::vector<std::string> PickArt() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  const fs::path art = fs::path(ZV_BENCH_CONTENT_DIR) / "art";
  for (const char* dir : {"characters", "pickups", "hazards"})
    if (fs::exists(art / dir))
      for (auto& e : fs::directory_iterator(art / dir))
        if (e.path().extension() == ".svg") files.push_back(e.path().string());
  // directory_iterator promises no order, so without sorting the cut to 12 could keep different
  // pictures from one machine to the next.
  std::sort(files.begin(), files.end());
  if (files.size() > 12) files.resize(12);
  if (files.empty())
    for (const char* f : {"red.svg", "green.svg", "blue.svg", "white.svg", "halves.svg"})
      files.push_back(std::string(ZV_BENCH_TEST_ART_DIR) + "/" + f);
  return files;
}

// One sprite, shared by both runs so that they draw the same scene. art is an index into the list
// from PickArt, position the centre in world units, size the side of its square and angle in
// degrees.
struct Item {
  size_t art;
  Vector3 position;
  float size, angle;
  Color color;
  bool flip;
};

struct Label {
  std::string text;
  Vector2 topLeft;
  float fontSize;
};

// Needs a to be the earlier reading: the counters are unsigned, so a swapped pair would wrap to a
// huge time.
double Seconds(Uint64 a, Uint64 b) { return static_cast<double>(b - a) / static_cast<double>(SDL_GetPerformanceFrequency()); }

// Level of the SVG cache for a size in pixels, as the renderer picks it.
int LevelSide(float pixels) {
  // Doubles from 32 until the size is covered, up to 4096: 50 pixels give 64, 64 stays 64, and
  // 5000 gives 4096.
  int side = 32;
  while (side < 4096 && static_cast<float>(side) < pixels) side *= 2;
  return side;
}

// Builds the scene in the world, draws it through a headless host and returns frames per second,
// or 0 when the host cannot open. The camera handed out through camOut lives in the world, so the
// world must outlast its use in RunBare.
double RunOurs(const std::vector<std::string>& art, const std::vector<Item>& items, const std::vector<Label>& labels,
               int frames, FollowCamera** camOut, World& world) {
  auto* cam = world.CreateObject("Main Camera")->AddComponent<FollowCamera>();
  cam->fieldOfView = 50;
  cam->framing.cameraDistance = 12;
  *camOut = cam;
  for (auto& it : items) {
    auto* o = world.CreateObject("sprite");
    o->transform().SetPosition(it.position);
    o->transform().SetEulerZ(it.angle);
    auto* sr = o->AddComponent<SpriteRenderer>(Sprite::File(art[it.art], {it.size, it.size}));
    sr->color = it.color;
    sr->flipX = it.flip;
  }
  auto* canvasObj = world.CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>();
  for (auto& l : labels) {
    auto* o = world.CreateObject("label", &canvasObj->transform());
    o->AddComponent<RectTransform>()->Place({0, 0}, l.topLeft, {400, 60}, {0, 0});
    auto* t = o->AddComponent<Text>(l.text);
    t->fontSize = l.fontSize;
    t->alignment = TextAlignment::TopLeft;
  }
  HostOptions o;
  o.headless = true;
  o.width = kWidth;
  o.height = kHeight;
  o.contentRoot = ZV_BENCH_CONTENT_DIR;
  auto host = Host::Open(world, o);
  if (!host) return 0;
  for (int i = 0; i < 30; ++i) host->Frame();  // warm the caches
  const Uint64 a = SDL_GetPerformanceCounter();
  for (int i = 0; i < frames; ++i) host->Frame();
  const Uint64 b = SDL_GetPerformanceCounter();
  // Taken after the second clock reading, so the capture does not count as drawing time.
  host->Screenshot("/tmp/zidovezi-bench-render.png");
  return frames / Seconds(a, b);
}

// Draws the same items and labels with direct SDL calls and returns frames per second. Textures
// and rectangles are prepared once before the clock starts, using the camera from RunOurs, so the
// timed loop holds only SDL's drawing.
double RunBare(const std::vector<std::string>& art, const std::vector<Item>& items, const std::vector<Label>& labels,
               int frames, FollowCamera& cam) {
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
  TTF_Init();
  TTF_Font* font = nullptr;
  // All items lie at z 0, so one scale serves for every sprite.
  const float ppu = cam.PixelsPerUnit(0);
  // The same rasterisations the layer made: one texture per picture and cache level.
  struct Draw {
    SDL_Texture* tex;
    SDL_FRect dst;
    float angle;
    Color color;
    bool flip;
  };
  // A list searched from the front is enough, since lookups happen during setup and not in the
  // timed frames.
  std::vector<std::pair<std::string, SDL_Texture*>> cache;
  auto texture = [&](const std::string& file, int side) {
    const std::string key = file + "@" + std::to_string(side);
    for (auto& [k, t] : cache)
      if (k == key) return t;
    // The longest side at the level's size, scaled smoothly: what the layer does.
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    // Sets the width and leaves the height at 0, which makes SDL_image derive it from the
    // picture's proportions.
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, side, 0);
    SDL_RWclose(rw);
    // A tall picture is loaded again by height. At side 64, one twice as tall as wide first comes
    // out 64x128 and then 32x64.
    if (s && s->h > s->w) {
      SDL_FreeSurface(s);
      rw = SDL_RWFromFile(file.c_str(), "rb");
      s = IMG_LoadSizedSVG_RW(rw, 0, side);
      SDL_RWclose(rw);
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    SDL_FreeSurface(s);
    cache.push_back({key, t});
    return t;
  };
  std::vector<Draw> draws;
  for (auto& it : items) {
    const Vector3 c = cam.WorldToScreenPoint(it.position);
    const float px = it.size * ppu;
    // Turns the centre into a top-left corner: a centre at 100, 80 with 40 pixels starts at 80,
    // 60. SDL takes positive angles as clockwise, hence the minus sign.
    draws.push_back({texture(art[it.art], LevelSide(px)), {c.x - px / 2, c.y - px / 2, px, px}, -it.angle, it.color, it.flip});
  }
  std::vector<Draw> texts;
  for (auto& l : labels) {
    font = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", static_cast<int>(l.fontSize));
    if (!font) break;
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, l.text.c_str(), {255, 255, 255, 255});
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    // Uses the rendered text's own size, so the copy is not scaled.
    texts.push_back({t, {l.topLeft.x, l.topLeft.y, static_cast<float>(s->w), static_cast<float>(s->h)}, 0, Color::White(), false});
    SDL_FreeSurface(s);
    TTF_CloseFont(font);
  }
  auto frame = [&] {
    SDL_SetRenderDrawColor(r, 135, 190, 235, 255);
    SDL_RenderClear(r);
    for (auto& d : draws) {
      SDL_SetTextureColorMod(d.tex, 255, 255, 255);
      // Items share textures through the cache, so opacity is set before each copy; otherwise the
      // previous item's would carry over. An alpha of 0.6 becomes 153.
      SDL_SetTextureAlphaMod(d.tex, static_cast<Uint8>(d.color.a * 255));
      if (d.angle == 0 && !d.flip)
        SDL_RenderCopyF(r, d.tex, nullptr, &d.dst);
      else
        SDL_RenderCopyExF(r, d.tex, nullptr, &d.dst, d.angle, nullptr, d.flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    }
    for (auto& d : texts) SDL_RenderCopyF(r, d.tex, nullptr, &d.dst);
    SDL_RenderPresent(r);
  };
  // The same 30 untimed frames as in RunOurs, so both measurements start after a warm-up.
  for (int i = 0; i < 30; ++i) frame();
  const Uint64 a = SDL_GetPerformanceCounter();
  for (int i = 0; i < frames; ++i) frame();
  const Uint64 b = SDL_GetPerformanceCounter();
  // Textures belong to the renderer and must go before it; the surface it draws into goes after
  // it.
  for (auto& [k, t] : cache) SDL_DestroyTexture(t);
  for (auto& d : texts) SDL_DestroyTexture(d.tex);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(target);
  TTF_Quit();
  return frames / Seconds(a, b);
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument sets the timed frames, with a minimum of 10. Text that is not a number
  // reads as 0 and so gives 10 as well.
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const std::vector<std::string> art = PickArt();
  // The fixed seed repeats the same scene on each run. Adding or reordering random calls below
  // changes the scene and makes older figures hard to compare.
  Random rnd(42);
  std::vector<Item> items;
  for (int i = 0; i < kSprites; ++i) {
    Item it;
    it.art = static_cast<size_t>(rnd.Range(0, static_cast<int>(art.size()) - 1));
    it.position = {rnd.Range(-10.f, 10.f), rnd.Range(-5.5f, 5.5f), 0};
    it.size = rnd.Range(0.4f, 1.4f);
    it.angle = rnd.Chance(0.1f) ? rnd.Range(-30.f, 30.f) : 0.f;  // a few comets and pickups turn
    it.color = {1, 1, 1, rnd.Chance(0.2f) ? 0.6f : 1.f};
    it.flip = rnd.Chance(0.3f);
    items.push_back(it);
  }
  std::vector<Label> labels;
  // Lays the labels out in five columns and ten rows. Label 7 reads "Bank: 1259", sits at 510, 75
  // and has font size 32.
  for (int i = 0; i < kTexts; ++i)
    labels.push_back({"Bank: " + std::to_string(1000 + i * 37), {static_cast<float>((i % 5) * 250 + 10), static_cast<float>((i / 5) * 70 + 5)},
                      static_cast<float>(24 + (i % 3) * 8)});

  World world;
  world.log().SetEchoLevel(LogLevel::Warning);
  FollowCamera* cam = nullptr;
  // Must come before RunBare, which dereferences the camera pointer filled in here.
  const double ours = RunOurs(art, items, labels, frames, &cam, world);
  const double bare = RunBare(art, items, labels, frames, *cam);
  std::printf("render bench: %d sprites, %d texts, %dx%d, software renderer, %d frames\n", kSprites, kTexts, kWidth,
              kHeight, frames);
  std::printf("  our layer : %8.1f fps (%.2f ms/frame)\n", ours, 1000.0 / ours);
  std::printf("  bare SDL2 : %8.1f fps (%.2f ms/frame)\n", bare, 1000.0 / bare);
  // Frame rates are inverse to time, so bare over ours is the layer's time per frame relative to
  // bare SDL: 120 against 100 fps gives 1.20x.
  std::printf("  ratio     : %.2fx (bare / ours; goal <= 1.3x)\n", bare / ours);
  // The exit code tells whether both runs gave a frame rate; the ratio has no effect on it.
  return ours > 0 && bare > 0 ? 0 : 1;
}
