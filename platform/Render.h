#pragma once
// Sprite rendering: sprites with sorting layers, the follow camera, animators and a small particle
// emitter. Game code describes what to draw; the runtime rasterises the SVG art and draws it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Random.h"
#include "platform/World.h"

namespace zv {

// A picture from an SVG file under content/art/ (or an absolute path), drawn at a size in world
// units. A zero size means the file's own size divided by pixelsPerUnit.
struct Sprite {
  std::string path;
  Vector2 size{};
  Vector2 pivot{0.5f, 0.5f};  // 0..1 from the bottom-left corner
  float pixelsPerUnit = 100;
  bool empty() const { return path.empty(); }
  bool operator==(const Sprite&) const = default;
  static Sprite File(std::string path, Vector2 size = {}, Vector2 pivot = {0.5f, 0.5f}) {
    Sprite s;
    s.path = std::move(path);
    s.size = size;
    s.pivot = pivot;
    return s;
  }
};

// Sorting layers in drawing order; the UI comes after all of them.
inline constexpr std::array<std::string_view, 12> kSortingLayers = {
    "Background", "Default", "Player",  "Player1", "Player2", "Player3",
    "Player4",    "Player5", "Player6", "Player7", "Player8", "MyPlayer"};
// Position of a layer in the drawing order; an unknown name counts as "Default".
int SortingLayerIndex(std::string_view name);

class SpriteRenderer : public Component {
 public:
  SpriteRenderer() = default;
  explicit SpriteRenderer(Sprite s) : sprite(std::move(s)) {}
  Sprite sprite;
  Color color = Color::White();  // multiplies the picture; alpha is transparency
  bool flipX = false, flipY = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
};

// Framing of the follow camera: where on screen the target sits and how far away the camera is.
struct CameraFraming {
  float screenX = 0.5f;  // 0 the left edge, 1 the right edge
  float screenY = 0.5f;  // 0 the top edge, 1 the bottom edge
  float cameraDistance = 10;
  // Seconds to close most of a gap to the wanted position; 0 follows at once.
  float xDamping = 0, yDamping = 0, zDamping = 0;
};

// A perspective camera that follows a target and looks at the plane z = 0 from z = -distance, so
// that objects at larger z are farther away and scroll slower. Screen coordinates are pixels with
// the origin at the top-left corner and y down.
class FollowCamera : public Component {
 public:
  Ref<GameObject> Follow;
  Ref<GameObject> LookAt;  // framed when nothing is followed
  float fieldOfView = 60;  // vertical, degrees
  CameraFraming framing;
  Color backgroundColor = Color::Rgb(135, 190, 235);

  void SetFollow(GameObject* target) { Follow = target; }
  void SetLookAt(GameObject* target) { LookAt = target; }
  GameObject* followed() const { return Follow.Get(); }

  // Local rotation in degrees about x, y and z, on top of the framing (the shake).
  void SetLocalRotation(Vector3 eulerDegrees) { localRotation_ = eulerDegrees; }
  Vector3 localRotation() const { return localRotation_; }

  // The camera's position this frame; also written to its transform while it follows a target.
  Vector3 position() const { return position_; }
  Vector2 screenSize() const { return screenSize_; }
  void SetScreenSize(Vector2 size) { screenSize_ = size; }

  // x, y in screen pixels, z the depth in front of the camera (<= 0: behind it).
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The point of the plane z = planeZ seen at a screen position.
  Vector3 ScreenToWorldPoint(Vector2 screen, float planeZ = 0) const;
  // World units per screen height at the plane z = planeZ: 2 x depth x tan(fov / 2).
  float VisibleHeight(float planeZ = 0) const;
  float PixelsPerUnit(float planeZ = 0) const { return screenSize_.y / VisibleHeight(planeZ); }

  // Moves the camera to its framed position without damping.
  void SnapToTarget() { UpdatePosition(0, true); }
  // Advances the follow by dt seconds (called late in each frame; tests call it directly).
  void UpdatePosition(double dt, bool snap = false);

  // The first enabled camera of a world, or null.
  static FollowCamera* Main(World& world);

  void Start() override { SnapToTarget(); }
  void LateUpdate() override;

 private:
  Vector3 TargetPoint(bool& has) const;
  Vector3 WantedPosition(Vector3 target) const;
  Vector3 localRotation_{};
  Vector3 position_{0, 0, -10};
  Vector2 screenSize_{1280, 720};
  bool placed_ = false;
};

// --- animation ---

class Animator;

struct Keyframe {
  float time = 0;
  float value = 0;
};

// Linear between keys, held before the first and after the last.
struct AnimationCurve {
  std::vector<Keyframe> keys;
  float Evaluate(float time) const;
};

enum class TrackProperty { PositionX, PositionY, PositionZ, ScaleX, ScaleY, RotationZ, ColorR, ColorG, ColorB, ColorA };

// Animates one property of the animator's object or of a child found by path ("" = itself).
struct TransformTrack {
  std::string path;
  TrackProperty property = TrackProperty::PositionY;
  AnimationCurve curve;
};

struct AnimationEvent {
  float time = 0;  // seconds into the clip
  std::function<void(Animator&)> call;
};

struct AnimationClip {
  float length = 1;  // seconds; for sprite frames without tracks: frames / frameRate
  bool loop = true;
  // Sprite frames, shown evenly over the clip on the sprite renderer (or image) at spritePath.
  std::vector<Sprite> frames;
  std::string spritePath;
  std::vector<TransformTrack> tracks;
  std::vector<AnimationEvent> events;
  static AnimationClip Frames(std::vector<Sprite> frames, float frameRate, bool loop = true);
};

enum class AnimatorParameterType { Bool, Int, Float, Trigger };
enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
  ConditionMode mode = ConditionMode::If;
  std::string parameter;
  float threshold = 0;
};

struct AnimatorTransition {
  std::string from;  // "" = from any state
  std::string to;
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;  // normalized time of the source state
  bool canTransitionToSelf = false;

  // From `from` to `to` once `from` has played through.
  static AnimatorTransition AfterPlaying(std::string from, std::string to) {
    AnimatorTransition t;
    t.from = std::move(from);
    t.to = std::move(to);
    t.hasExitTime = true;
    t.exitTime = 1;
    return t;
  }
};

struct AnimatorState {
  std::string name;
  AnimationClip clip;
  float speed = 1;
};

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Bool;
  float defaultValue = 0;
};

// Shared description of states, parameters and transitions; many animators use one.
struct AnimatorController {
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;
  std::string defaultState;  // empty: the first state
  AnimatorController& AddParameter(std::string name, AnimatorParameterType type, float def = 0);
  AnimatorController& AddState(std::string name, AnimationClip clip, float speed = 1);
  AnimatorController& AddTransition(AnimatorTransition t);
};

class Animator : public Component {
 public:
  Animator() = default;
  explicit Animator(std::shared_ptr<const AnimatorController> c) : controller(std::move(c)) {}
  std::shared_ptr<const AnimatorController> controller;
  float speed = 1;
  bool unscaledTime = false;  // runs on while the game's time scale is 0

  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  // Jumps to a state at a normalized time (0 the start, 1 the end of one cycle).
  void Play(std::string_view state, float normalizedTime = 0);
  bool HasState(std::string_view state) const;

  struct StateInfo {
    std::string name;
    float normalizedTime = 0;  // grows past 1 on looping clips
    float length = 0;
    bool IsName(std::string_view n) const { return name == n; }
  };
  StateInfo GetCurrentStateInfo() const;

  // Advances by dt seconds and applies the clip (called late in each frame).
  void Advance(float dt);
  void LateUpdate() override;
  void OnEnable() override;

 private:
  const AnimatorState* FindState(std::string_view name) const;
  float* Param(std::string_view name, AnimatorParameterType type);
  const float* Param(std::string_view name) const;
  void Prepare();
  void Enter(const AnimatorState* s, float normalizedTime);
  void ApplyPose();
  bool TryTransition();
  std::unordered_map<std::string, float> params_;
  std::vector<std::string> warned_;
  const AnimatorController* prepared_ = nullptr;
  const AnimatorState* current_ = nullptr;
  float time_ = 0;  // seconds in the current state
};

// A small emitter of sprite (or plain coloured square) particles.
class ParticleSystem : public Component {
 public:
  struct Particle {
    Vector3 position;
    Vector2 velocity;
    float age = 0, lifetime = 1, size = 0.1f, rotation = 0;
  };
  struct Burst {
    float time = 0;
    int count = 10;
  };

  Sprite sprite;  // empty: a plain square in the particle colour
  bool playOnAwake = true;
  bool looping = true;
  float duration = 1;
  float rateOverTime = 10;
  std::vector<Burst> bursts;
  float lifetimeMin = 0.5f, lifetimeMax = 1;
  float speedMin = 1, speedMax = 2;
  float sizeMin = 0.1f, sizeMax = 0.15f;
  float endSizeFactor = 1;  // size at the end of life relative to the start
  Color startColor = Color::White();
  Color endColor = {1, 1, 1, 0};
  Vector2 direction{0, 1};
  float coneAngle = 30;  // degrees either side of direction
  bool randomRotation = true;  // false: every particle upright (clouds, drops)
  float shapeRadius = 0;
  float gravityModifier = 0;
  int maxParticles = 200;
  bool unscaledTime = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  void Play();
  void Stop(bool clear = false);
  void Clear() { particles_.clear(); }
  void Emit(int count);
  bool isPlaying() const { return playing_; }
  bool isAlive() const { return playing_ || !particles_.empty(); }
  const std::vector<Particle>& particles() const { return particles_; }
  void Seed(uint64_t seed) { random_.Seed(seed); }

  void Simulate(float dt);
  void Awake() override;
  void Update() override;

 private:
  std::vector<Particle> particles_;
  Random random_{0x5eed};  // its own source: particles must not shift the game's draws
  bool playing_ = false;
  float clock_ = 0, emitCarry_ = 0;
  size_t nextBurst_ = 0;
};

// Lines in world coordinates drawn over the sprites (collider outlines and the like).
class DebugDraw {
 public:
  virtual ~DebugDraw() = default;
  virtual void Line(Vector2 a, Vector2 b, Color color) = 0;
  void Polygon(const std::vector<Vector2>& points, Color color);
  void Circle(Vector2 center, float radius, Color color, int segments = 24);
  void Box(Vector2 center, Vector2 size, float degrees, Color color);
};

struct RenderStats {
  uint64_t rasterisations = 0;  // SVG pictures rasterised so far
  uint64_t textRenders = 0;     // text textures made so far
  uint64_t drawCalls = 0;       // in the last frame
  uint64_t frames = 0;
  // Wall seconds of the last frame by kind of drawing; texts are counted apart from the UI around them.
  double spriteSeconds = 0, particleSeconds = 0, textSeconds = 0, uiSeconds = 0;
};

// The renderer of a world, as the game sees it (world.GetSystem<RenderService>()).
class RenderService {
 public:
  virtual ~RenderService() = default;
  virtual Vector2 ScreenSize() const = 0;
  // Writes the last drawn frame as a PNG.
  virtual bool Screenshot(const std::string& path) = 0;
  // The natural size of a sprite in world units.
  virtual Vector2 SpriteSize(const Sprite& sprite) = 0;
  // Named lists of sprites for inline `<sprite=N>` and `<sprite="Name" index=N>` in texts.
  virtual void RegisterSpriteAsset(std::string name, std::vector<Sprite> sprites) = 0;
  virtual void SetDefaultSpriteAsset(std::string name) = 0;
  // Drawers run every frame while debug drawing is on; a drawer ends with its owner.
  virtual void AddDebugDrawer(Object* owner, std::function<void(DebugDraw&)> drawer) = 0;
  virtual void SetDebugDraw(bool on) = 0;
  virtual bool debugDraw() const = 0;
  virtual RenderStats Stats() const = 0;
};

}  // namespace zv
