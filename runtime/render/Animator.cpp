// Animators: named states with sprite frames or transform tracks, driven by parameters.
#include <algorithm>
#include <cmath>

#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

float AnimationCurve::Evaluate(float t) const {
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  for (size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].time) {
      const Keyframe& a = keys[i - 1];
      const Keyframe& b = keys[i];
      const float span = b.time - a.time;
      return span <= 0 ? b.value : Mathf::LerpUnclamped(a.value, b.value, (t - a.time) / span);
    }
  return keys.back().value;
}

AnimationClip AnimationClip::Frames(std::vector<Sprite> frames, float frameRate, bool loop) {
  AnimationClip c;
  c.length = frameRate > 0 ? static_cast<float>(frames.size()) / frameRate : 1;
  c.frames = std::move(frames);
  c.loop = loop;
  return c;
}

AnimatorController& AnimatorController::AddParameter(std::string name, AnimatorParameterType type, float def) {
  parameters.push_back({std::move(name), type, def});
  return *this;
}

AnimatorController& AnimatorController::AddState(std::string name, AnimationClip clip, float speed) {
  states.push_back({std::move(name), std::move(clip), speed});
  return *this;
}

AnimatorController& AnimatorController::AddTransition(AnimatorTransition t) {
  transitions.push_back(std::move(t));
  return *this;
}

const AnimatorState* Animator::FindState(std::string_view name) const {
  if (!controller) return nullptr;
  for (auto& s : controller->states)
    if (s.name == name) return &s;
  return nullptr;
}

bool Animator::HasState(std::string_view state) const { return FindState(state) != nullptr; }

void Animator::Prepare() {
  if (prepared_ == controller.get()) return;
  prepared_ = controller.get();
  params_.clear();
  current_ = nullptr;
  time_ = 0;
  if (!controller) return;
  for (auto& p : controller->parameters) params_[p.name] = p.type == AnimatorParameterType::Trigger ? 0 : p.defaultValue;
  const AnimatorState* first = controller->defaultState.empty() ? nullptr : FindState(controller->defaultState);
  if (!first && !controller->states.empty()) first = &controller->states.front();
  Enter(first, 0);
}

float* Animator::Param(std::string_view name, AnimatorParameterType type) {
  Prepare();
  if (auto it = params_.find(std::string(name)); it != params_.end()) return &it->second;
  std::string n(name);
  if (std::find(warned_.begin(), warned_.end(), n) == warned_.end()) {
    warned_.push_back(n);
    world().log().Warning("Parameter '" + n + "' does not exist.");
  }
  (void)type;
  return nullptr;
}

const float* Animator::Param(std::string_view name) const {
  auto it = params_.find(std::string(name));
  return it == params_.end() ? nullptr : &it->second;
}

void Animator::SetBool(std::string_view name, bool value) {
  if (float* p = Param(name, AnimatorParameterType::Bool)) *p = value ? 1.f : 0.f;
}
bool Animator::GetBool(std::string_view name) const {
  const float* p = Param(name);
  return p && *p != 0;
}
void Animator::SetInteger(std::string_view name, int value) {
  if (float* p = Param(name, AnimatorParameterType::Int)) *p = static_cast<float>(value);
}
int Animator::GetInteger(std::string_view name) const {
  const float* p = Param(name);
  return p ? static_cast<int>(*p) : 0;
}
void Animator::SetFloat(std::string_view name, float value) {
  if (float* p = Param(name, AnimatorParameterType::Float)) *p = value;
}
float Animator::GetFloat(std::string_view name) const {
  const float* p = Param(name);
  return p ? *p : 0.f;
}
void Animator::SetTrigger(std::string_view name) {
  if (float* p = Param(name, AnimatorParameterType::Trigger)) *p = 1;
}
void Animator::ResetTrigger(std::string_view name) {
  if (float* p = Param(name, AnimatorParameterType::Trigger)) *p = 0;
}

void Animator::Enter(const AnimatorState* s, float normalizedTime) {
  current_ = s;
  time_ = s ? normalizedTime * std::max(s->clip.length, 1e-4f) : 0;
}

void Animator::Play(std::string_view state, float normalizedTime) {
  Prepare();
  const AnimatorState* s = FindState(state);
  if (!s) {
    world().log().Warning("Animator.Play: state '" + std::string(state) + "' could not be found.");
    return;
  }
  Enter(s, normalizedTime);
  ApplyPose();
}

Animator::StateInfo Animator::GetCurrentStateInfo() const {
  StateInfo info;
  if (!current_) return info;
  info.name = current_->name;
  info.length = current_->clip.length;
  info.normalizedTime = current_->clip.length > 0 ? time_ / current_->clip.length : 0;
  return info;
}

bool Animator::TryTransition() {
  if (!controller || !current_) return false;
  const float normalized = current_->clip.length > 0 ? time_ / current_->clip.length : 1;
  auto passes = [&](const AnimatorTransition& t) {
    if (t.hasExitTime && normalized < t.exitTime) return false;
    if (!t.hasExitTime && t.conditions.empty()) return false;  // would fire every frame
    for (auto& c : t.conditions) {
      const float* v = Param(c.parameter);
      if (!v) return false;
      switch (c.mode) {
        case ConditionMode::If: if (*v == 0) return false; break;
        case ConditionMode::IfNot: if (*v != 0) return false; break;
        case ConditionMode::Greater: if (!(*v > c.threshold)) return false; break;
        case ConditionMode::Less: if (!(*v < c.threshold)) return false; break;
        case ConditionMode::Equals: if (*v != c.threshold) return false; break;
        case ConditionMode::NotEqual: if (*v == c.threshold) return false; break;
      }
    }
    return true;
  };
  // Transitions from any state are checked before those of the current state.
  for (int pass = 0; pass < 2; ++pass)
    for (auto& t : controller->transitions) {
      const bool any = t.from.empty();
      if (any != (pass == 0)) continue;
      if (!any && t.from != current_->name) continue;
      if (any && t.to == current_->name && !t.canTransitionToSelf) continue;
      if (!passes(t)) continue;
      const AnimatorState* to = FindState(t.to);
      if (!to) continue;
      for (auto& c : t.conditions)
        for (auto& p : controller->parameters)
          if (p.name == c.parameter && p.type == AnimatorParameterType::Trigger) params_[p.name] = 0;
      Enter(to, 0);
      return true;
    }
  return false;
}

void Animator::Advance(float dt) {
  Prepare();
  if (!current_) return;
  const float before = time_;
  time_ += dt * speed * current_->speed;
  const AnimationClip& clip = current_->clip;
  if (!clip.events.empty() && clip.length > 0 && time_ > before) {
    // Events between the last time and now, once per pass of a looping clip.
    const AnimatorState* state = current_;
    for (auto& ev : clip.events) {
      if (!ev.call) continue;
      if (clip.loop) {
        float k = std::ceil((before - ev.time) / clip.length);
        for (float at = ev.time + k * clip.length; at <= time_; at += clip.length)
          if (at > before || (before == 0 && at == 0)) ev.call(*this);
      } else if ((ev.time > before || (before == 0 && ev.time == 0)) && ev.time <= time_) {
        ev.call(*this);
      }
      if (current_ != state) return;  // an event changed the state
    }
  }
  TryTransition();
  ApplyPose();
}

void Animator::ApplyPose() {
  if (!current_) return;
  const AnimationClip& clip = current_->clip;
  const float len = std::max(clip.length, 1e-4f);
  const float t = clip.loop ? Mathf::Repeat(time_, len) : Mathf::Clamp(time_, 0, len);
  auto target = [&](const std::string& path) -> GameObject* {
    if (path.empty()) return &gameObject();
    Transform* tr = transform().Find(path);
    return tr ? &tr->gameObject() : nullptr;
  };
  if (!clip.frames.empty()) {
    size_t idx = static_cast<size_t>(t / len * static_cast<float>(clip.frames.size()));
    idx = std::min(idx, clip.frames.size() - 1);
    if (GameObject* o = target(clip.spritePath)) {
      if (auto* sr = o->GetComponent<SpriteRenderer>()) sr->sprite = clip.frames[idx];
      else if (auto* img = o->GetComponent<Image>()) img->sprite = clip.frames[idx];
    }
  }
  for (auto& track : clip.tracks) {
    GameObject* o = target(track.path);
    if (!o) continue;
    const float v = track.curve.Evaluate(t);
    Transform& tr = o->transform();
    Vector3 p = tr.localPosition(), s = tr.localScale();
    auto colour = [&](auto set) {
      if (auto* sr = o->GetComponent<SpriteRenderer>()) set(sr->color);
      else if (auto* g = o->GetComponent<Graphic>()) set(g->color);
    };
    switch (track.property) {
      case TrackProperty::PositionX: p.x = v; tr.SetLocalPosition(p); break;
      case TrackProperty::PositionY: p.y = v; tr.SetLocalPosition(p); break;
      case TrackProperty::PositionZ: p.z = v; tr.SetLocalPosition(p); break;
      case TrackProperty::ScaleX: s.x = v; tr.SetLocalScale(s); break;
      case TrackProperty::ScaleY: s.y = v; tr.SetLocalScale(s); break;
      case TrackProperty::RotationZ: tr.SetLocalEulerZ(v); break;
      case TrackProperty::ColorR: colour([&](Color& c) { c.r = v; }); break;
      case TrackProperty::ColorG: colour([&](Color& c) { c.g = v; }); break;
      case TrackProperty::ColorB: colour([&](Color& c) { c.b = v; }); break;
      case TrackProperty::ColorA: colour([&](Color& c) { c.a = v; }); break;
    }
  }
}

void Animator::OnEnable() {
  Prepare();
  ApplyPose();
}

void Animator::LateUpdate() {
  const Time& t = world().time();
  Advance(static_cast<float>(unscaledTime ? t.unscaledDeltaTime : t.deltaTime));
}

// --- particles ---

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Play() {
  playing_ = true;
  clock_ = 0;
  emitCarry_ = 0;
  nextBurst_ = 0;
}

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  if (clear) particles_.clear();
}

void ParticleSystem::Emit(int count) {
  const Vector3 origin = transform().position();
  const float base = std::atan2(direction.y, direction.x) + transform().eulerZ() * Mathf::Deg2Rad;
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) {
    Particle p;
    const float a = base + random_.Range(-coneAngle, coneAngle) * Mathf::Deg2Rad;
    const float speed = random_.Range(speedMin, speedMax);
    p.velocity = {std::cos(a) * speed, std::sin(a) * speed};
    p.position = origin;
    if (shapeRadius > 0) {
      const float r = shapeRadius * std::sqrt(random_.Value()), b = random_.Range(0.f, 2 * Mathf::PI);
      p.position += Vector3{std::cos(b) * r, std::sin(b) * r, 0};
    }
    p.lifetime = random_.Range(lifetimeMin, lifetimeMax);
    p.size = random_.Range(sizeMin, sizeMax);
    p.rotation = randomRotation ? random_.Range(0.f, 360.f) : 0.f;
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0) return;
  for (auto& p : particles_) {
    p.age += dt;
    p.velocity.y += -9.81f * gravityModifier * dt;
    p.position += Vector3{p.velocity.x * dt, p.velocity.y * dt, 0};
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (!playing_) return;
  const float before = clock_;
  clock_ += dt;
  emitCarry_ += rateOverTime * dt;
  const int n = static_cast<int>(emitCarry_);
  emitCarry_ -= static_cast<float>(n);
  Emit(n);
  for (; nextBurst_ < bursts.size(); ++nextBurst_) {
    if (bursts[nextBurst_].time > clock_) break;
    if (bursts[nextBurst_].time >= before || before == 0) Emit(bursts[nextBurst_].count);
  }
  if (clock_ >= duration) {
    if (looping) {
      clock_ -= duration;
      nextBurst_ = 0;
    } else {
      playing_ = false;
    }
  }
}

void ParticleSystem::Update() {
  const Time& t = world().time();
  Simulate(static_cast<float>(unscaledTime ? t.unscaledDeltaTime : t.deltaTime));
}

}  // namespace zv
