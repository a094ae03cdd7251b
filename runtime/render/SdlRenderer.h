#pragma once
// The SDL2 renderer of a world: sprites by sorting layer, world canvases, screen UI and the
// developer overlay. SVG art is rasterised at a few fixed sizes and scaled when drawn; a text is
// rendered to a texture once and again only when its content, size or colour changes.
#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Render.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

struct RendererPaths {
  std::string artRoot;    // relative sprite paths start here
  std::string fontsFile;  // the font description (content/fonts/fonts.json)
};

// One draw of a frame as SDL saw it, so a benchmark can replay a scene's own draws bare.
struct DrawRecord {
  SDL_Texture* texture = nullptr;  // null: a filled rectangle
  bool wholeTexture = true;
  SDL_Rect src{};
  SDL_FRect dst{};
  double angle = 0;
  int flip = 0;
  SDL_Color color{255, 255, 255, 255};  // colour and alpha modulation, or the fill colour
};

class SdlRenderer : public WorldSystem, public RenderService {
 public:
  SdlRenderer(World& world, SDL_Renderer* renderer, RendererPaths paths);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  void SetOutputSize(int width, int height);
  // Frees every texture and font; the renderer draws nothing afterwards (its window is gone).
  void Detach();
  void Render(World& world) override;
  void EndFrame(World& world) override;

  // RenderService
  Vector2 ScreenSize() const override { return {static_cast<float>(width_), static_cast<float>(height_)}; }
  bool Screenshot(const std::string& path) override;
  Vector2 SpriteSize(const Sprite& sprite) override;
  void RegisterSpriteAsset(std::string name, std::vector<Sprite> sprites) override;
  void SetDefaultSpriteAsset(std::string name) override { defaultAsset_ = std::move(name); }
  void AddDebugDrawer(Object* owner, std::function<void(DebugDraw&)> drawer) override;
  void SetDebugDraw(bool on) override { debugDraw_ = on; }
  bool debugDraw() const override { return debugDraw_; }
  RenderStats Stats() const override { return stats_; }

  // The texture of a sprite for a wanted size in pixels (longest side); null when it cannot load.
  SDL_Texture* SpriteTexture(const Sprite& sprite, float pixels);
  // Resolves a sprite path against the art folder.
  std::string Resolve(const std::string& path) const;
  // While set, the draws of each frame are appended to `out` (benchmarks); null stops recording.
  void CaptureDraws(std::vector<DrawRecord>* out) { capture_ = out; }
  SDL_Renderer* sdl() const { return renderer_; }

 private:
  struct SvgEntry {
    bool loaded = false, ok = false, vector = true;
    float naturalW = 0, naturalH = 0;
    std::array<SDL_Texture*, 8> levels{};
    std::array<uint64_t, 8> lastUsed{};  // frame each level was last asked for
  };
  struct FontFace {
    TTF_Font* measure = nullptr;  // no outline: the layout of fill and outline copies is the same
    TTF_Font* render = nullptr;   // == measure when the font has no outline
    int outline = 0;
  };
  struct FontDesc {
    std::string file;
    float outline = 0;
  };
  struct TextKey {
    std::string text, font, asset;
    int px = 0;
    int wrap = 0;
    uint32_t rgb = 0;
    int align = 0;
    bool operator==(const TextKey&) const = default;
  };
  struct TextEntry {
    std::shared_ptr<LifeToken> life;
    TextKey key;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;        // texture size
    int blockW = 0, blockH = 0;  // laid-out block without outline padding
    int pad = 0;             // outline padding on each side
    std::vector<std::pair<std::string, Rect>> links;  // in block pixels
    uint64_t lastUsed = 0;
  };
  struct Laid;
  struct WorldItem;
  // A picture scaled (and mirrored) once to the size it is drawn at. SDL's software renderer
  // otherwise scales it again on every draw, through a temporary surface of the whole size.
  struct SizedKey {
    SDL_Texture* source = nullptr;
    int w = 0, h = 0, flip = 0;
    int srcX = 0, srcY = 0, srcW = -1, srcH = -1;  // srcW -1: the whole texture
    auto operator<=>(const SizedKey&) const = default;
  };
  struct SizedCopyEntry {
    SDL_Texture* texture = nullptr;  // null until it has been asked for twice
    uint64_t lastUsed = 0;
    size_t bytes = 0;
    bool opaque = false;
  };

  SvgEntry& Svg(const std::string& resolved);
  void LoadSvgInfo(const std::string& resolved, SvgEntry& e);
  SDL_Surface* RasterSurface(const std::string& resolved, int w, int h);
  FontFace* Face(const std::string& name, int px);
  const FontDesc& Desc(const std::string& name);
  void LoadFonts();
  bool LayoutText(const Text& t, FontFace& face, int px, int wrapPx, Laid& out);
  TextEntry* TextTexture(const void* owner, const std::shared_ptr<LifeToken>& life, const TextKey& key,
                         FontFace& face, int wrapPx, const Text* text);
  int FitTextSize(const Text& t, float unitsToPx, Rect screenRect, bool quantise);

  void DrawWorld(World& world, FollowCamera* cam);
  void DrawSprite(FollowCamera& cam, const SpriteRenderer& sr);
  void DrawParticles(FollowCamera& cam, const ParticleSystem& ps);
  void DrawWorldCanvas(FollowCamera& cam, Canvas& canvas);
  void DrawCanvasTree(GameObject& obj, Canvas& canvas, FollowCamera* cam, bool world);
  void DrawGraphic(Graphic& g, Rect screen, float unitsToPx, bool world);
  void DrawImage(Image& img, Rect screen);
  void DrawText(Text& t, Rect screen, float unitsToPx, bool world);
  void DrawCaret(InputField& field, Rect screen, float unitsToPx);
  void DrawQuad(SDL_Texture* tex, const SDL_FRect* src, FollowCamera& cam, const Vector3 corners[4], Color c,
                bool flipX, bool flipY);
  void DrawOverlay(World& world);
  void DrawDebug(World& world, FollowCamera* cam);
  void SetClip(const Rect* clip);
  // `picture`: the texture is a cached picture (alive until Detach), so a copy of it at the drawn
  // size may be kept.
  void Copy(SDL_Texture* tex, const SDL_Rect* src, const SDL_FRect& dst, double angle = 0, int flip = 0,
            bool picture = false);
  SDL_Texture* SizedCopy(SDL_Texture* tex, const SDL_Rect* src, int w, int h, int flip, bool& opaque);
  void ReleaseSizedCopies(bool all);
  void Fill(const SDL_FRect& rect, SDL_Color color);
  Rect CanvasToScreen(FollowCamera& cam, Canvas& canvas, Rect r, bool& ok) const;

  World& world_;
  SDL_Renderer* renderer_;
  RendererPaths paths_;
  int width_ = 1280, height_ = 720;
  std::unordered_map<std::string, SvgEntry> svgs_;
  std::unordered_map<std::string, FontDesc> fontDescs_;
  std::vector<std::string> fontDirs_;
  bool fontsLoaded_ = false;
  std::map<std::pair<std::string, int>, FontFace> faces_;
  std::unordered_map<const void*, TextEntry> texts_;
  std::unordered_map<const Text*, std::pair<std::string, int>> fitMemo_;  // auto-size results
  std::array<char, 256> overlaySlots_{};  // addresses that key the overlay's label textures
  std::map<std::string, std::vector<Sprite>> assets_;
  std::string defaultAsset_;
  struct Drawer {
    std::shared_ptr<LifeToken> owner;
    std::function<void(DebugDraw&)> draw;
  };
  std::vector<Drawer> drawers_;
  bool debugDraw_ = false;
  std::vector<std::string> warned_;
  RenderStats stats_;
  std::vector<DrawRecord>* capture_ = nullptr;
  bool software_ = false;  // SDL's software renderer: sized copies pay off
  std::map<SizedKey, SizedCopyEntry> sized_;
  size_t sizedBytes_ = 0;
  uint64_t frame_ = 0;
  void WarnOnce(const std::string& text);
};

}  // namespace zv
