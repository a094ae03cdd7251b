#include "world/levels/LevelPartBuilder.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/Physics.h"
#include "platform/Render.h"
#include "world/PhysicsLayers.h"

namespace zv {

namespace {

constexpr float kTopTileHeight = 0.5f;
constexpr float kTopSurface = 0.47f;  // walkable line of a top tile above its bottom
constexpr int kTiledFillRows = 3;     // below these the fill is one stretched tile fading to dark
constexpr float kJointOverlap = 0.16f;  // how far a span's end tile reaches over a joint
constexpr float kTileOverlap = 1.02f;   // fill tiles are this much wider (and taller) than their step

std::string Art(const StageDef& stage, const char* piece) { return "terrain/" + stage.art + "_" + piece + ".svg"; }

GameObject* Child(World& w, Transform& parent, const char* name, Vector2 at) {
  GameObject* o = w.CreateObject(name, &parent);
  o->transform().SetLocalPosition({at.x, at.y, 0});
  o->SetLayer(parent.gameObject().layer());
  return o;
}

SpriteRenderer* AddSprite(GameObject& o, std::string path, Vector2 size, Vector2 pivot, int order,
                          Color color = Color::White()) {
  auto* r = o.AddComponent<SpriteRenderer>(Sprite::File(std::move(path), size, pivot));
  r->sortingLayerName = "Default";
  r->sortingOrder = order;
  r->color = color;
  return r;
}

// Tiles a strip evenly: n tiles of equal width covering [from, to], none wider than `maxTile`.
template <class F>
void Tiles(float from, float to, float maxTile, F each) {
  const int n = std::max(1, static_cast<int>(std::ceil((to - from) / maxTile - 1e-3f)));
  const float w = (to - from) / static_cast<float>(n);
  for (int i = 0; i < n; ++i) each(from + w * (static_cast<float>(i) + 0.5f), w);
}

float TopAt(const GroundSpan& s, float x) {
  const float t = (x - s.from) / (s.to - s.from);
  return s.top + (s.topEnd - s.top) * t;
}

void BuildGround(World& w, GameObject& root, const GroundSpan& s, const StageDef& stage, bool capLeft, bool capRight) {
  GameObject* g = Child(w, root.transform(), "Ground", {0, 0});
  const float bottom = std::min(s.top, s.topEnd) - s.depth;
  auto* poly = g->AddComponent<PolygonCollider2D>();
  poly->SetPoints({{s.from, bottom}, {s.to, bottom}, {s.to, s.topEnd}, {s.from, s.top}});
  poly->SetFriction(0);  // the controller sets the run speed itself; friction would stick to walls

  const float angle = std::atan2(s.topEnd - s.top, s.to - s.from) * Mathf::Rad2Deg;
  Tiles(s.from, s.to, 1.0f, [&](float cx, float tw) {
    const float top = TopAt(s, cx);
    GameObject* tile = Child(w, g->transform(), "Top", {cx, top - kTopSurface});
    tile->transform().SetLocalEulerZ(angle);
    // Where the span joins the next one (or the next part), its end tile reaches over the joint,
    // so a change of slope shows no wedge of sky between the two tilted tiles.
    const float reachLeft = !capLeft && cx - tw / 2 <= s.from + 1e-3f ? kJointOverlap : 0.f;
    const float reachRight = !capRight && cx + tw / 2 >= s.to - 1e-3f ? kJointOverlap : 0.f;
    const float width = tw * 1.02f + reachLeft + reachRight;
    AddSprite(*tile, Art(stage, "ground_top"), {width, kTopTileHeight}, {(reachLeft + tw * 0.51f) / width, 0}, 2);
    // Fill below the top tile: a few real rows, then one stretched tile down to the bottom. On a
    // slope the fill reaches up to the tile's higher end, so no sky shows under the tilted tile.
    float y = std::max(TopAt(s, cx - tw / 2), TopAt(s, cx + tw / 2)) - kTopSurface;
    for (int row = 0; row < kTiledFillRows && y - 1.f > bottom; ++row) {
      y -= 1.f;
      AddSprite(*Child(w, g->transform(), "Fill", {cx, y}), Art(stage, "ground_fill"), {tw * kTileOverlap, kTileOverlap}, {0.5f, 0}, 1);
    }
    // Deeper down the ground fades to the biome's dark fill.
    if (y > bottom)
      AddSprite(*Child(w, g->transform(), "Fill", {cx, bottom}), Art(stage, "ground_deep"), {tw * kTileOverlap, y - bottom + (kTileOverlap - 1)},
                {0.5f, 0}, 0);
  });
  // End caps where the ground ends at a gap; joins to the next span or part stay seamless.
  for (bool left : {true, false}) {
    if (!(left ? capLeft : capRight)) continue;
    const float x = left ? s.from : s.to;
    const float top = left ? s.top : s.topEnd;
    const float capX = left ? x + 0.1f : x - 0.1f;
    AddSprite(*Child(w, g->transform(), "Edge", {capX, top - kTopSurface}), Art(stage, left ? "edge_top_left" : "edge_top_right"),
              {0.5f, 0.5f}, {0.5f, 0}, 3);
    AddSprite(*Child(w, g->transform(), "EdgeFill", {capX, bottom}), Art(stage, left ? "edge_fill_left" : "edge_fill_right"),
              {0.5f, top - kTopSurface - bottom}, {0.5f, 0}, 1);
  }
}

// Bubbles that well up through the surface of a stretch of lava and pop; drawn under the lava
// tile, so they rise out of it rather than appear in the air.
void LavaBubbles(World& w, GameObject& pool, Vector2 surface, float width) {
  GameObject* o = Child(w, pool.transform(), "LavaBubbles", {surface.x, surface.y - 0.2f});
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->sprite = Sprite::File("hazards/lava_bubble.svg");
  ps->rateOverTime = 2.5f * width;
  ps->lifetimeMin = 0.5f;
  ps->lifetimeMax = 0.9f;
  ps->speedMin = 0.25f;
  ps->speedMax = 0.7f;
  ps->sizeMin = 0.12f;
  ps->sizeMax = 0.22f;
  ps->endSizeFactor = 0.5f;
  ps->coneAngle = 20;
  ps->shapeRadius = width * 0.3f;
  ps->gravityModifier = 0.08f;
  ps->endColor = {1, 0.8f, 0.5f, 0};
  ps->sortingOrder = 3;
  // Each stretch its own rhythm: the emitters would otherwise bubble in step.
  ps->Seed(static_cast<uint64_t>(std::lround(surface.x * 97.f + surface.y * 13.f)) * 2654435761u + 1);
}

void BuildLava(World& w, GameObject& root, const LavaDef& l) {
  GameObject* pool = Child(w, root.transform(), "Lava", {0, 0});
  pool->SetTag(std::string(tags::Lava));
  pool->SetLayer(layers::Hazards);
  auto* box = pool->AddComponent<BoxCollider2D>();
  const float depth = 6.f;  // as deep as the ground beside it, so no sky shows under the pool
  box->SetSize({l.to - l.from, depth});
  box->SetOffset({(l.from + l.to) / 2, l.top - depth / 2});
  box->SetIsTrigger(true);
  Tiles(l.from, l.to, 1.f, [&](float cx, float tw) {
    AddSprite(*Child(w, pool->transform(), "LavaTop", {cx, l.top - 0.38f}), "hazards/lava.svg", {tw * 1.02f, 0.5f}, {0.5f, 0}, 4);
    AddSprite(*Child(w, pool->transform(), "LavaFill", {cx, l.top - 0.38f - depth}), "hazards/lava_fill.svg",
              {tw * 1.02f, depth + 0.02f}, {0.5f, 0}, 4);
    LavaBubbles(w, *pool, {cx, l.top}, tw);
  });
}

GameObject* BuildHazard(World& w, GameObject& root, const HazardDef& h, std::string_view tag, const char* name,
                        const char* art, Vector2 artSize, bool trigger) {
  GameObject* o = Child(w, root.transform(), name, h.position);
  o->SetTag(std::string(tag));
  o->SetLayer(layers::Hazards);
  auto* box = o->AddComponent<BoxCollider2D>();
  box->SetSize({h.width, h.height});
  box->SetOffset({0, h.height / 2});
  box->SetIsTrigger(trigger);
  AddSprite(*o, art, artSize, {0.5f, 0}, 5);
  return o;
}

// The hooks live in a system so that each world has its own, owned by the world.
struct LevelHooksSystem : WorldSystem {
  LevelFeatureHooks hooks;
};

}  // namespace

LevelFeatureHooks& LevelHooks(World& world) {
  auto* system = world.GetSystem<LevelHooksSystem>();
  if (!system) system = world.AddSystem(std::make_unique<LevelHooksSystem>());
  return system->hooks;
}

GameObject* BuildLevelPart(World& world, const LevelPartDef& part, const StageDef& stage) {
  GameObject* root = world.CreateObject(part.name);
  root->SetTag(std::string(tags::Platforms));
  root->SetLayer(layers::Platforms);
  for (auto& s : part.ground) {
    auto touches = [&](float x) {
      for (auto& o : part.ground)
        if (&o != &s && (std::fabs(o.to - x) < 0.01f || std::fabs(o.from - x) < 0.01f)) return true;
      return false;
    };
    // The part's own ends meet the parts before and after it.
    const bool capLeft = s.from > 0.01f && !touches(s.from);
    const bool capRight = std::fabs(s.to - part.end.x) > 0.01f && !touches(s.to);
    BuildGround(world, *root, s, stage, capLeft, capRight);
  }
  for (auto& l : part.lava) BuildLava(world, *root, l);
  for (auto& c : part.cactus) BuildHazard(world, *root, c, tags::Cactus, "Cactus", "hazards/cactus_small.svg", {0.42f, 0.42f}, false);
  const LevelFeatureHooks& hooks = LevelHooks(world);
  for (auto& f : part.flytraps) {
    GameObject* trap = BuildHazard(world, *root, f, tags::Flytrap, "Flytrap", "hazards/flytrap_open.svg", {0.6f, 0.6f}, true);
    if (hooks.flytrap) hooks.flytrap(*trap, f);
  }
  for (auto& p : part.platforms) {
    GameObject* o = Child(world, root->transform(), "Platform", {p.position.x, p.position.y});
    auto* box = o->AddComponent<BoxCollider2D>();
    box->SetSize({p.width, 0.3f});
    box->SetOffset({0, -0.15f});
    box->SetFriction(0);
    AddSprite(*o, Art(stage, "platform"), {p.width, 0.5f}, {0.5f, 0.94f}, 3);
  }
  for (auto& m : part.movingPlatforms) {
    GameObject* o = Child(world, root->transform(), "MovingPlatform", m.from);
    auto* box = o->AddComponent<BoxCollider2D>();
    box->SetSize({m.width, 0.3f});
    box->SetOffset({0, -0.15f});
    box->SetFriction(0);
    AddSprite(*o, "hazards/moving_platform.svg", {m.width, 0.48f}, {0.5f, 0.92f}, 3);
    if (hooks.movingPlatform) hooks.movingPlatform(*o, m);
  }
  for (auto& e : part.emeralds) {
    GameObject* spawner = Child(world, root->transform(), "EmeraldSpawner", e.position);
    for (int i = 0; i < e.count; ++i) {
      GameObject* em = Child(world, spawner->transform(), "Emerald", e.step * static_cast<float>(i));
      em->SetTag(std::string(tags::Emerald));
      em->SetLayer(layers::Collectables);
    }
    if (hooks.emeraldRow) hooks.emeraldRow(*spawner, e);
  }
  for (auto& b : part.itemBoxes) {
    GameObject* box = Child(world, root->transform(), "ItemBox", b);
    box->SetTag(std::string(tags::ItemBox));
    box->SetLayer(layers::Collectables);
    if (hooks.itemBox) hooks.itemBox(*box);
  }
  for (auto& s : part.eggSpots) {
    GameObject* spot = Child(world, root->transform(), "EggSpot", s);
    spot->SetLayer(layers::Collectables);
    if (hooks.eggSpot) hooks.eggSpot(*spot);
  }
  for (size_t i = 0; i < part.decorations.size() && !stage.decorationArt.empty(); ++i) {
    const Vector2 at = part.decorations[i];
    const std::string& art = stage.decorationArt[i % stage.decorationArt.size()];
    AddSprite(*Child(world, root->transform(), "Decoration", at), "terrain/" + art, {}, {0.5f, 0}, -1);
  }
  Child(world, root->transform(), "EndPosition", part.end);
  return root;
}

GameObject* BuildStartLand(World& world, const StageDef& stage) {
  GameObject* root = world.CreateObject("levelPart_Start");
  root->SetTag(std::string(tags::Platforms));
  root->SetLayer(layers::Platforms);
  // Its first child's first child marks where the first part attaches.
  GameObject* land = Child(world, root->transform(), "Land", {0, 0});
  Child(world, land->transform(), "StartEnd", {3.f, 0});
  auto* box = land->AddComponent<BoxCollider2D>();
  box->SetSize({6.f, 3.f});
  box->SetOffset({0, -1.5f});
  box->SetFriction(0);
  const std::string art = "backgrounds/" + stage.art + "_start_land.svg";
  // The art's walkable surface lies at 78 % of its 3.8 units of height.
  AddSprite(*land, art, {6.f, 3.8f}, {0.5f, 0.7816f}, 2);
  return root;
}

void BlendFromBiome(World& world, GameObject& part, const StageDef& previous, float units) {
  const std::string prefix = "terrain/" + previous.art + "_";
  for (Transform* ground : part.transform().children()) {
    if (ground->gameObject().name() != "Ground") continue;
    // The tiles as built, before the blend adds its own next to them.
    const std::vector<Transform*> tiles = ground->children();
    for (Transform* tile : tiles) {
      const std::string& name = tile->gameObject().name();
      const float x = tile->localPosition().x;
      const bool drawn = name == "Top" || name == "Fill" || name == "Edge";
      if (!drawn || x < 0 || x >= units) continue;
      const auto* own = tile->gameObject().GetComponent<SpriteRenderer>();
      const size_t piece = own ? own->sprite.path.find('_') : std::string::npos;
      if (piece == std::string::npos) continue;
      GameObject* blend = Child(world, *ground, "Blend", tile->localPosition().XY());
      blend->transform().SetLocalEulerZ(tile->localEulerZ());
      const float t = x / units;
      Color fade = own->color;
      fade.a *= 1 - t * t * (3 - 2 * t);  // eased: the old biome lingers, then gives way
      auto* r = AddSprite(*blend, prefix + own->sprite.path.substr(piece + 1), own->sprite.size, own->sprite.pivot,
                          own->sortingOrder, fade);
      r->sortingLayerName = own->sortingLayerName;
    }
  }
}

void RegisterLevelTemplates(World& world, const LevelCatalogue& catalogue) {
  // One shared copy of the catalogue serves every template of this world.
  auto shared = std::make_shared<const LevelCatalogue>(catalogue);
  for (size_t si = 0; si < shared->stages.size(); ++si) {
    const StageDef& stage = shared->stages[si];
    for (size_t pi = 0; pi < stage.parts.size(); ++pi)
      world.RegisterTemplate(stage.parts[pi].name, [shared, si, pi](World& w) {
        return BuildLevelPart(w, shared->stages[si].parts[pi], shared->stages[si]);
      });
    world.RegisterTemplate("StartLand " + stage.NameOfStage,
                           [shared, si](World& w) { return BuildStartLand(w, shared->stages[si]); });
  }
}

}  // namespace zv
