/*
 * Runs the game world one frame at a time: Step drains posted calls, takes fixed steps, starts and
 * updates components, resumes routines, renders, and last frees what was destroyed and switches
 * scene. objects_ owns the objects, while active_ and components_ only point at them and their
 * parts, so destroying has two phases: a mark at once, the freeing in ProcessDestroys. Loops that
 * call into components go by index up to a count taken beforehand, because a callback may append
 * to the list. Freed slots become null until CompactLists closes the gaps.
 */
#include "platform/World.h"

#include <algorithm>
#include <chrono>

#include "runtime/core/HeadlessApplication.h"
#include "runtime/core/MemoryKeyValueStore.h"

namespace zv {

struct World::RoutineRecord {
  uint64_t id = 0;
  Component* owner = nullptr;
  std::string name;
  Routine::Handle handle;
  uint64_t parent = 0;  // the routine that awaits this one directly
  // Set while the coroutine body is on the stack. Its frame must not be destroyed or resumed again
  // then, so StopRoutine only sets `stopped` and ResumeRecord finishes the record afterwards.
  bool running = false;
  // The frame is gone but the record stays in routines_, so indexes held by callers remain valid
  // until the outermost ResumeRoutines erases it.
  bool done = false;
  bool stopped = false;
};

struct World::ScheduledCall {
  Component* owner = nullptr;
  std::string name;
  double due = 0;
  double interval = -1;  // below 0: once
  std::function<void()> call;
  // Marked rather than erased, because a cancel may come from inside the loop of
  // RunScheduledCalls, which sweeps the marked entries at its end.
  bool cancelled = false;
};

namespace {
// The points in a frame at which ResumeRoutines is called; RoutineReady matches each wait kind
// against them.
constexpr int kPhaseFixed = 0;
constexpr int kPhaseFrame = 1;
constexpr int kPhaseEndOfFrame = 2;
// Absorbs rounding in summed times: ten additions of 0.1 give slightly less than 1.0, and a wait
// due at 1.0 must still end on that frame.
constexpr double kTimeEpsilon = 1e-9;

using ProfileClock = std::chrono::steady_clock;
// Moves `mark` to now as it measures, so successive calls in Step time adjoining sections with no
// gap between them.
double SecondsSince(ProfileClock::time_point& mark) {
  const auto now = ProfileClock::now();
  const double s = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return s;
}
}  // namespace

World::World(uint64_t seed)
    : random_(seed),
      store_(std::make_unique<MemoryKeyValueStore>()),
      app_(std::make_unique<HeadlessApplication>()) {}

World::~World() {
  // Tear down in a defined order: routines first (their frames may hold handles), then objects.
  for (auto& r : routines_)
    if (r->handle) r->handle.destroy();
  // With the records gone, the StopAllRoutines calls made during the teardown below find nothing
  // to stop, and no frame is destroyed twice.
  routines_.clear();
  scheduled_.clear();
  std::vector<GameObject*> all;
  // Roots are enough, since MarkDestroying covers the whole subtree.
  for (auto& o : objects_)
    if (o && !o->transform().parent()) all.push_back(o.get());
  for (auto* o : all) MarkDestroying(o);
  ProcessDestroys(true);
}

// --- objects ---

GameObject* World::CreateObject(std::string name, Transform* parent) {
  auto obj = std::make_unique<GameObject>(*this, std::move(name));
  GameObject* raw = obj.get();
  // The index is the slot the object is about to take. ActiveChanged searches active_ by it, so it
  // must be set before anything can change the active state.
  raw->worldIndex_ = objects_.size();
  objects_.push_back(std::move(obj));
  active_.push_back(raw);  // the newest, so the list stays in creation order
  if (parent) raw->transform().SetParent(parent, false);
  return raw;
}

// Keeps active_ sorted by worldIndex_, which is creation order, so a binary search finds the
// place. With indexes 0, 2 and 5 listed, activating object 3 inserts it before 5. Repeated calls
// with the same state change nothing.
void World::ActiveChanged(GameObject* obj, bool active) {
  auto at = std::lower_bound(active_.begin(), active_.end(), obj->worldIndex_,
                             [](const GameObject* o, size_t index) { return o->worldIndex_ < index; });
  const bool listed = at != active_.end() && *at == obj;
  if (active && !listed) active_.insert(at, obj);
  if (!active && listed) active_.erase(at);
  if (!active && !listed) std::erase(active_, obj);  // never left behind, whatever its index says
}

// Only the part before the first slash is matched here, against active objects at any depth; the
// rest goes to that object's transform. "Menu/Panel/Title" looks for an object "Menu" and then
// "Panel/Title" below it. If that fails, the search goes on with the next object called "Menu".
GameObject* World::Find(std::string_view nameOrPath) const {
  size_t slash = nameOrPath.find('/');
  std::string_view first = nameOrPath.substr(0, slash);
  for (GameObject* o : active_) {
    if (o->IsDestroying() || !o->activeInHierarchy() || o->name() != first) continue;
    if (slash == std::string_view::npos) return o;
    Transform* t = o->transform().Find(nameOrPath.substr(slash + 1));
    if (t && t->gameObject().activeInHierarchy()) return &t->gameObject();
  }
  return nullptr;
}

// With several matches the one created first wins, because active_ is in creation order.
GameObject* World::FindWithTag(std::string_view tag) const {
  for (GameObject* o : active_)
    if (!o->IsDestroying() && o->activeInHierarchy() && o->tag() == tag) return o;
  return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (GameObject* o : active_)
    if (!o->IsDestroying() && o->activeInHierarchy() && o->tag() == tag) out.push_back(o);
  return out;
}

void World::Destroy(GameObject* obj, double delay) {
  if (!obj || obj->IsDestroying()) return;
  if (delay > 0) {
    // The due time is in game time, so a time scale of 0 holds the countdown. The Ref lets the
    // entry lapse if the object dies earlier by another route.
    pendingDestroy_.push_back({Ref<GameObject>(obj), time_.time + delay});
    return;
  }
  MarkDestroying(obj);
}

void World::Destroy(Component* c) {
  if (!c || c->destroying_) return;
  // Set at once, so the update loops skip the component for the rest of the frame and a second
  // Destroy does nothing.
  c->destroying_ = true;
  // A lone component goes at the end of the frame like an object; its object stays.
  toDestroyComponents_.emplace_back(c);
}

// Flags the whole subtree now, so lookups and updates ignore it from here on, but queues only the
// top object: DestroyNow collects the subtree again when it frees it.
void World::MarkDestroying(GameObject* obj) {
  std::vector<GameObject*> subtree;
  CollectSubtree(obj, subtree);
  for (auto* o : subtree) {
    o->destroying_ = true;
    for (auto& c : o->components_) c->destroying_ = true;
  }
  toDestroy_.push_back(obj);
}

// Lists a parent before its children. DestroyNow depends on that order when it walks the list
// backwards to free it.
void World::CollectSubtree(GameObject* obj, std::vector<GameObject*>& out) {
  out.push_back(obj);
  for (auto* child : obj->transform().children()) CollectSubtree(&child->gameObject(), out);
}

void World::DontDestroyOnLoad(GameObject* obj) {
  // The flag goes on the root because SwitchScene looks at roots only; the whole tree is kept with
  // it.
  if (obj) obj->transform().root().gameObject().keepAcrossLoads_ = true;
}

// Works in passes over the subtree: disable and stop everything, then OnDestroy, then tell the
// systems, and only then free memory. The callbacks therefore run while the objects of the subtree
// still exist and are linked to each other.
void World::DestroyNow(GameObject* obj) {
  if (!obj || !obj->Life()->alive) return;
  std::vector<GameObject*> subtree;
  CollectSubtree(obj, subtree);
  for (auto* o : subtree) {
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (c->enableNotified_) {
        // Cleared before the call, so each OnEnable is answered by one OnDisable even if the
        // handler leads back here.
        c->enableNotified_ = false;
        c->OnDisable();
      }
      StopAllRoutines(*c);
      CancelAllSchedules(*c);
    }
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      // OnDestroy pairs with Awake: a component that was never awake gets neither.
      if (c->awoken_) c->OnDestroy();
      StopAllRoutines(*c);  // OnDestroy may have started one
      CancelAllSchedules(*c);
    }
  }
  for (auto* o : subtree)
    for (auto& s : systems_) s->ObjectDestroyed(*this, *o);
  // Unlinks the top object from a parent outside the subtree, which lives on and must not keep a
  // freed child.
  obj->transform().SetParent(nullptr, true);
  // Free children before parents so no transform points at a freed parent.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    GameObject* o = *it;
    for (auto& c : o->components_) {
      // Refs to the component read empty from here on, before its memory goes.
      c->MarkDead();
      if (c->worldIndex_ < components_.size() && components_[c->worldIndex_] == c.get())
        components_[c->worldIndex_] = nullptr;
    }
    // Must come before the object leaves its slot, as the search in active_ reads worldIndex_ from
    // live objects.
    ActiveChanged(o, false);
    o->MarkDead();
    if (o->worldIndex_ < objects_.size() && objects_[o->worldIndex_].get() == o) {
      // Moving the pointer out leaves the slot null before the destructor runs, and keeps the
      // other slots in place until CompactLists.
      std::unique_ptr<GameObject> dying = std::move(objects_[o->worldIndex_]);
      // The children were freed earlier in this backward walk, so these pointers are stale and are
      // dropped before the transform is destroyed. For A with child B and grandchild C the order
      // is C, B, A.
      dying->transform_.children_.clear();
      dying->transform_.parent_ = nullptr;
      dying.reset();
    }
  }
  listsDirty_ = true;
}

// With `all` false, delayed destroys that have come due are queued first. With `all` true, the
// delayed list is left alone and only what is already marked gets freed.
void World::ProcessDestroys(bool all) {
  if (!all) {
    for (auto& p : pendingDestroy_)
      if (p.obj && time_.time + kTimeEpsilon >= p.at) MarkDestroying(p.obj.Get()), p.obj.Reset();
    // Removes the entries just queued, which were reset, together with those whose object died in
    // the meantime.
    std::erase_if(pendingDestroy_, [](const PendingDestroy& p) { return !p.obj; });
  }
  // Destroying may destroy more (OnDestroy of a component): loop until nothing is left.
  while (!toDestroy_.empty() || !toDestroyComponents_.empty()) {
    // The queue is emptied before the work starts, so anything a callback destroys lands in a new
    // batch for the next turn of the loop.
    auto batch = std::move(toDestroy_);
    toDestroy_.clear();
    // Freeing one entry may also free a later one that lies in its subtree. The refs are made
    // while both are alive, so the later one then reads empty and is skipped.
    std::vector<Ref<GameObject>> refs(batch.begin(), batch.end());
    for (auto& r : refs)
      if (r) DestroyNow(r.Get());
    // Taken after the objects, so a lone component whose object has just been freed reads empty
    // below.
    auto comps = std::move(toDestroyComponents_);
    toDestroyComponents_.clear();
    for (auto& ref : comps) {
      Component* c = ref.Get();
      if (!c) continue;
      if (c->enableNotified_) {
        c->enableNotified_ = false;
        c->OnDisable();
      }
      if (c->awoken_) c->OnDestroy();
      StopAllRoutines(*c);
      CancelAllSchedules(*c);
      GameObject& o = c->gameObject();
      c->MarkDead();
      if (c->worldIndex_ < components_.size() && components_[c->worldIndex_] == c) components_[c->worldIndex_] = nullptr;
      // Erasing the owning pointer frees the component, so its refs and its slot in components_
      // are cleared first and `o` is fetched beforehand.
      std::erase_if(o.components_, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
      listsDirty_ = true;
    }
  }
}

// Closes the gaps and renumbers. The relative order is kept, so active_ stays sorted by the new
// indexes: slots 0, null, 2 become 0, 1.
void World::CompactLists() {
  if (!listsDirty_) return;
  listsDirty_ = false;
  std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return !o; });
  for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->worldIndex_ = i;
  std::erase(components_, nullptr);
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->worldIndex_ = i;
}

// --- component moments ---

void World::RegisterComponent(Component* c) {
  c->worldIndex_ = components_.size();
  components_.push_back(c);
  pendingStart_.emplace_back(c);
  // While an object tree or a scene is being built, Awake is held back until EndConstruction, so
  // it sees the finished tree.
  if (constructionDepth_ > 0)
    pendingWake_.emplace_back(c);
  else
    Wake(c);
}

// Brings a component up to date with its active state and may be called repeatedly: the flags make
// Awake run once and OnEnable once per enabling. On an inactive object it does nothing, so Awake
// waits for the first activation.
void World::Wake(Component* c) {
  if (c->destroying_ || !c->gameObject().activeInHierarchy()) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
  }
  // Everything is checked again because Awake may have disabled, deactivated or destroyed the
  // component.
  if (c->enabled_ && !c->enableNotified_ && !c->destroying_ && c->gameObject().activeInHierarchy()) {
    c->enableNotified_ = true;
    c->OnEnable();
  }
  QueueParkedStart(c);
}

// Puts back a component that RunPendingStarts took off the list. startParked_ is set only there
// and cleared here, so several enablings in a row queue it once.
void World::QueueParkedStart(Component* c) {
  if (!c->startParked_ || c->started_ || c->destroying_ || !c->awoken_ || !c->isActiveAndEnabled()) return;
  c->startParked_ = false;
  pendingStart_.emplace_back(c);
}

// Only the outermost construction wakes components: an Instantiate inside a scene builder lowers
// the depth from 2 to 1 and returns. draining_ does the same for constructions opened by an Awake;
// their components join pendingWake_, and the loop reaches them because it reads the size on each
// turn.
void World::EndConstruction() {
  if (--constructionDepth_ > 0 || draining_) return;
  draining_ = true;
  for (size_t i = 0; i < pendingWake_.size(); ++i) {
    // A copy, because Wake may append to pendingWake_ and move its elements.
    Ref<Component> c = pendingWake_[i];
    if (c) Wake(c.Get());
  }
  pendingWake_.clear();
  draining_ = false;
}

// Step calls this before the fixed steps and again before Update, so no component gets either
// callback before its Start.
void World::RunPendingStarts() {
  std::vector<Ref<Component>> waiting;
  const size_t n = pendingStart_.size();
  for (size_t i = 0; i < n; ++i) {
    Ref<Component> ref = pendingStart_[i];
    Component* c = ref.Get();
    if (!c || c->started_) continue;
    if (c->awoken_ && !c->destroying_ && c->isActiveAndEnabled()) {
      // Set before the call, so Start is not repeated if it is reached again from within.
      c->started_ = true;
      c->Start();
    } else if (!c->destroying_) {
      // Inactive, disabled or not yet awake: it leaves the list, so thousands of switched-off
      // objects cost nothing a frame, and comes back when it is woken or enabled.
      c->startParked_ = true;
    }
  }
  // Components created during these Starts wait for the next pass.
  for (size_t i = n; i < pendingStart_.size(); ++i) waiting.push_back(pendingStart_[i]);
  pendingStart_ = std::move(waiting);
}

// --- templates and scenes ---

void World::RegisterTemplate(std::string name, TemplateFactory factory) { templates_[std::move(name)] = std::move(factory); }

bool World::HasTemplate(std::string_view name) const { return templates_.find(name) != templates_.end(); }

GameObject* World::Instantiate(std::string_view name, Vector3 position, float rotation, Transform* parent) {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    log_.Error("No template named \"" + std::string(name) + "\"");
    return nullptr;
  }
  // Holds Awake back until the parent, position and rotation below are set; the scope closes on
  // return, or later if an outer construction is open.
  Construction scope(*this);
  GameObject* obj = it->second(*this);
  if (!obj) return nullptr;
  if (parent) obj->transform().SetParent(parent, false);
  obj->transform().SetPosition(position);
  obj->transform().SetEulerZ(rotation);
  return obj;
}

void World::RegisterScene(std::string name, SceneBuilder builder) {
  for (auto& s : scenes_)
    if (s.first == name) {
      // Replaced in place, so the scene keeps the index that SceneNameByIndex and ActiveSceneIndex
      // use.
      s.second = std::move(builder);
      return;
    }
  scenes_.emplace_back(std::move(name), std::move(builder));
}

bool World::HasScene(std::string_view name) const {
  return std::any_of(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.first == name; });
}

std::string World::SceneNameByIndex(int buildIndex) const {
  if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= scenes_.size()) return {};
  return scenes_[static_cast<size_t>(buildIndex)].first;
}

int World::ActiveSceneIndex() const {
  for (size_t i = 0; i < scenes_.size(); ++i)
    if (scenes_[i].first == activeScene_) return static_cast<int>(i);
  return -1;
}

// Only notes the name; Step switches at the end of the frame, so running callbacks keep their
// objects until then. A second call in the same frame replaces the first.
void World::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    log_.Error("No scene named \"" + std::string(name) + "\"");
    return;
  }
  pendingScene_ = std::string(name);
}

// Switches inside the call: the old scene's objects are freed before it returns, apart from trees
// marked to be kept.
void World::LoadSceneNow(std::string_view name) {
  if (!HasScene(name)) {
    log_.Error("No scene named \"" + std::string(name) + "\"");
    return;
  }
  SwitchScene(std::string(name));
}

std::shared_ptr<AsyncOperation> World::LoadSceneAsync(std::string_view name) {
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName = std::string(name);
  if (!HasScene(name)) {
    log_.Error("No scene named \"" + std::string(name) + "\"");
    // Reported as done, so a caller that waits on the operation does not wait forever for an
    // unknown scene.
    op->isDone = true;
    return op;
  }
  pendingAsync_ = op;
  asyncFramesLeft_ = 3;  // a few frames of progress so a loading bar can move
  return op;
}

void World::AddSceneLoadedListener(Object* owner, std::function<void(const std::string&)> listener) {
  // The life token ties the listener to its owner: SwitchScene drops it once the owner is dead.
  // Without an owner it stays for the life of the world.
  sceneLoaded_.push_back({owner ? owner->Life() : nullptr, std::move(listener)});
}

// Frees the old scene completely before building the new one, then tells the systems and finally
// the listeners. Trees marked to be kept are passed over.
void World::SwitchScene(const std::string& name) {
  std::vector<GameObject*> doomed;
  for (auto& o : objects_)
    if (o && !o->transform().parent() && !o->keepAcrossLoads_ && !o->IsDestroying()) doomed.push_back(o.get());
  for (auto* o : doomed) MarkDestroying(o);
  ProcessDestroys(true);
  CompactLists();
  activeScene_ = name;
  for (auto& s : scenes_)
    if (s.first == name) {
      // Closes when this block is left, so the new objects are awake before the systems and
      // listeners hear of the scene.
      Construction scope(*this);
      auto builder = s.second;  // the builder may register scenes
      builder(*this);
      break;
    }
  for (auto& s : systems_) s->SceneLoaded(*this, name);
  std::erase_if(sceneLoaded_, [](const SceneLoadedListener& l) { return l.owner && !l.owner->alive; });
  // A copy, as a listener may add another while this loop runs. The owner is checked again before
  // each call because an earlier listener may have ended it.
  auto listeners = sceneLoaded_;
  for (auto& l : listeners)
    if (!l.owner || l.owner->alive) l.call(name);
}

// --- frame ---

void World::Post(std::function<void()> call) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(call));
}

// Swaps the list out under the lock and runs the calls without it, so a call may itself Post. What
// it posts runs in the next Step.
void World::DrainPosted() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(postedMutex_);
    calls.swap(posted_);
  }
  for (auto& c : calls) c();
}

void World::Step(double realDelta) {
  if (realDelta < 0) realDelta = 0;
  time_.unscaledDeltaTime = realDelta;
  time_.unscaledTime += realDelta;
  time_.realtimeSinceStartup += realDelta;
  // A long stall is cut to maximumDeltaTime before scaling, while the unscaled clocks take the
  // full delta. With a maximum of 0.1 and a time scale of 0.5, a 2 second stall moves game time by
  // 0.05.
  const double frameDelta = std::min(realDelta, time_.maximumDeltaTime) * time_.timeScale;
  time_.deltaTime = frameDelta;
  time_.time += frameDelta;
  ++time_.frameCount;

  auto mark = ProfileClock::now();
  // 1. pump
  DrainPosted();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->Pump(*this);
  profile_.pump = SecondsSince(mark);

  // 2. fixed steps
  RunPendingStarts();
  if (time_.timeScale > 0) {
    // Carries the unused remainder to the next frame. With a fixed step of 0.02, 0.005 left over
    // and a frame of 0.05 make 0.055: two steps run and 0.015 remains. The cap bounds how many
    // steps one frame can take.
    fixedAccumulator_ = std::min(fixedAccumulator_ + frameDelta, time_.maximumDeltaTime + kTimeEpsilon);
    while (fixedAccumulator_ + kTimeEpsilon >= time_.fixedDeltaTime) {
      fixedAccumulator_ -= time_.fixedDeltaTime;
      RunFixedStep();
    }
  }
  // RunFixedStep leaves deltaTime at the fixed step, so the frame's value is put back for Update.
  time_.deltaTime = frameDelta;
  profile_.physics = SecondsSince(mark);

  // 3. Start, Update, routines, LateUpdate
  RunPendingStarts();
  // Components added during these updates lie past n and wait for the next frame; slots freed
  // meanwhile are null.
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && !(c->unusedMoments_ & Component::kNoUpdate) && c->started_ && !c->destroying_ && c->enabled_ &&
        c->gameObject_->activeInHierarchy_)
      c->Update();
  }
  RunScheduledCalls();
  ResumeRoutines(kPhaseFrame);
  const size_t m = components_.size();
  for (size_t i = 0; i < m; ++i) {
    Component* c = components_[i];
    if (c && !(c->unusedMoments_ & Component::kNoLateUpdate) && c->started_ && !c->destroying_ && c->enabled_ &&
        c->gameObject_->activeInHierarchy_)
      c->LateUpdate();
  }
  profile_.update = SecondsSince(mark);

  // 4. render
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->Render(*this);
  profile_.render = SecondsSince(mark);

  // 5. end of frame
  ResumeRoutines(kPhaseEndOfFrame);
  ProcessDestroys(false);
  CompactLists();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->EndFrame(*this);
  if (!pendingScene_.empty()) {
    std::string next = std::move(pendingScene_);
    // A moved-from string may still hold text. It must be empty before the switch, so that a
    // LoadScene made while the new scene is built is kept for the next frame.
    pendingScene_.clear();
    SwitchScene(next);
  } else if (pendingAsync_) {
    auto op = pendingAsync_;
    // Starting from 3, progress reads 0.3, 0.6 and 0.9 on successive frames. The switch comes on
    // the next frame, or when allowSceneActivation is set; until then progress stays at 0.9.
    if (asyncFramesLeft_ > 0) {
      --asyncFramesLeft_;
      op->progress = 0.9f * (1.f - static_cast<float>(asyncFramesLeft_) / 3.f);
    } else if (op->allowSceneActivation) {
      // Released before the switch, so an asynchronous load started by the new scene is not wiped.
      pendingAsync_.reset();
      SwitchScene(op->sceneName);
      op->progress = 1.f;
      op->isDone = true;
    }
  }
  profile_.endOfFrame = SecondsSince(mark);
}

// During the step `time` and `deltaTime` show the fixed clock, so code shared with Update reads
// matching values. `time` is restored here, `deltaTime` by Step after the last step.
void World::RunFixedStep() {
  const double savedTime = time_.time;
  time_.inFixedStep = true;
  time_.fixedTime += time_.fixedDeltaTime;
  time_.time = time_.fixedTime;
  time_.deltaTime = time_.fixedDeltaTime;
  ++time_.fixedStepCount;
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && !(c->unusedMoments_ & Component::kNoFixedUpdate) && c->started_ && !c->destroying_ && c->enabled_ &&
        c->gameObject_->activeInHierarchy_)
      c->FixedUpdate();
  }
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->PhysicsStep(*this, time_.fixedDeltaTime);
  // A separate loop, so every system has finished its physics before any of them reacts to the
  // result.
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->AfterPhysicsStep(*this);
  ResumeRoutines(kPhaseFixed);
  time_.inFixedStep = false;
  time_.time = savedTime;
}

void World::SetStore(std::unique_ptr<KeyValueStore> store) { store_ = std::move(store); }
void World::SetApplication(std::unique_ptr<Application> app) { app_ = std::move(app); }

void World::SendApplicationPause(bool paused) {
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i)
    if (Component* c = components_[i]; c && c->isActiveAndEnabled() && !c->destroying_) c->OnApplicationPause(paused);
}

void World::SendApplicationQuit() {
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i)
    if (Component* c = components_[i]; c && c->isActiveAndEnabled() && !c->destroying_) c->OnApplicationQuit();
}

// --- routines ---

RoutineHandle World::StartRoutine(Component& owner, std::string name, Routine routine) {
  if (!routine.Valid()) return {};
  if (owner.destroying_ || !owner.gameObject().activeInHierarchy()) {
    // A routine cannot start on an inactive object; it would never run.
    log_.Warning("Routine \"" + name + "\" not started: \"" + owner.name() + "\" is inactive");
    return {};
  }
  auto rec = std::make_unique<RoutineRecord>();
  rec->id = nextRoutineId_++;
  rec->owner = &owner;
  rec->name = std::move(name);
  // The record now owns the coroutine frame; FinishRecord or the destructor of the world destroys
  // it.
  rec->handle = routine.Release();
  RoutineRecord* raw = rec.get();
  routines_.push_back(std::move(rec));
  ++owner.routineCount_;
  // Like a direct call, a routine runs at once up to its first wait.
  ++resumeDepth_;
  // A routine that never waits has already finished when the handle is returned, and its id then
  // counts as not alive.
  const uint64_t id = raw->id;
  ResumeRecord(routines_.size() - 1);
  --resumeDepth_;
  return RoutineHandle{id};
}

void World::ResumeRecord(size_t index) {
  // The pointer stays good when the body starts more routines, because the vector may move its
  // owning pointers but not the records.
  RoutineRecord* r = routines_[index].get();
  if (r->done || r->running) return;
  r->running = true;
  r->handle.resume();
  r->running = false;
  auto& promise = r->handle.promise();
  // A failure is logged and ends this routine only. One that awaits it sees it as no longer alive
  // and goes on.
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      log_.Error("Routine \"" + r->name + "\" failed: " + e.what());
    } catch (...) {
      log_.Error("Routine \"" + r->name + "\" failed");
    }
    FinishRecord(*r);
    return;
  }
  if (r->handle.done() || r->stopped) {
    FinishRecord(*r);
    return;
  }
  WaitState& w = promise.wait;
  // Stamps when the wait began, so RoutineReady can require a later frame or fixed step. A wait of
  // 0.5 game seconds begun at time 10 is due at 10.5; real seconds use the unscaled clock and pass
  // even at a time scale of 0.
  w.sinceFrame = time_.frameCount;
  w.sinceFixedStep = time_.fixedStepCount;
  if (w.kind == WaitKind::GameSeconds) w.until = time_.time + w.seconds;
  if (w.kind == WaitKind::RealSeconds) w.until = time_.realtimeSinceStartup + w.seconds;
  w.armed = true;
  // An awaited routine becomes a record of its own and runs at once to its first wait. The parent
  // stays suspended until routineId is no longer alive.
  if (promise.pendingChild) {
    auto child = std::make_unique<RoutineRecord>();
    child->id = nextRoutineId_++;
    child->owner = r->owner;
    child->name = r->name;
    child->handle = std::exchange(promise.pendingChild, {});
    child->parent = r->id;
    w.routineId = child->id;
    ++r->owner->routineCount_;
    routines_.push_back(std::move(child));
    ++resumeDepth_;
    ResumeRecord(routines_.size() - 1);
    --resumeDepth_;
  }
}

void World::FinishRecord(RoutineRecord& r) {
  if (r.done) return;
  // Set first, so the recursion through StopRoutine below cannot finish the same record twice.
  r.done = true;
  if (r.handle) r.handle.destroy();
  r.handle = {};
  if (r.owner && r.owner->routineCount_ > 0) --r.owner->routineCount_;
  // A nested routine dies with the routine that awaits it.
  for (size_t i = 0; i < routines_.size(); ++i) {
    RoutineRecord& c = *routines_[i];
    if (c.parent == r.id && !c.done) StopRoutine(c.id);
  }
}

// Time and condition waits need a later frame, so even a wait of 0 seconds skips one. EndOfFrame
// does not: a wait begun in Update ends in the same frame.
bool World::RoutineReady(RoutineRecord& r, int phase) const {
  const WaitState& w = r.handle.promise().wait;
  const bool laterFrame = time_.frameCount > w.sinceFrame;
  switch (w.kind) {
    case WaitKind::None: return phase == kPhaseFrame;
    case WaitKind::FixedUpdate: return phase == kPhaseFixed && time_.fixedStepCount > w.sinceFixedStep;
    case WaitKind::EndOfFrame: return phase == kPhaseEndOfFrame;
    case WaitKind::GameSeconds: return phase == kPhaseFrame && laterFrame && time_.time + kTimeEpsilon >= w.until;
    case WaitKind::RealSeconds:
      return phase == kPhaseFrame && laterFrame && time_.realtimeSinceStartup + kTimeEpsilon >= w.until;
    case WaitKind::NextFrame: return phase == kPhaseFrame && laterFrame;
    // Without a condition, Until never ends and While ends on the next frame.
    case WaitKind::Until: return phase == kPhaseFrame && laterFrame && w.condition && w.condition();
    case WaitKind::While: return phase == kPhaseFrame && laterFrame && !(w.condition && w.condition());
    case WaitKind::Routine: return !IsRoutineAlive(w.routineId);
  }
  return false;
}

void World::ResumeRoutines(int phase) {
  ++resumeDepth_;
  // Routines started during this pass lie past n, so their waits are first checked in a later one.
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineRecord* r = routines_[i].get();
    if (!r->done && !r->running && RoutineReady(*r, phase)) ResumeRecord(i);
  }
  // A routine that awaited one that just ended goes on in the same pass.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < routines_.size(); ++i) {
      RoutineRecord* r = routines_[i].get();
      if (r->done || r->running) continue;
      const WaitState& w = r->handle.promise().wait;
      if (w.kind == WaitKind::Routine && !IsRoutineAlive(w.routineId)) {
        ResumeRecord(i);
        progress = true;
      }
    }
  }
  --resumeDepth_;
  // Only the outermost call erases, since callers further up the stack still use indexes into
  // routines_.
  if (resumeDepth_ == 0) std::erase_if(routines_, [](const std::unique_ptr<RoutineRecord>& r) { return r->done; });
}

void World::StopRoutine(uint64_t id) {
  for (size_t i = 0; i < routines_.size(); ++i) {
    RoutineRecord& r = *routines_[i];
    if (r.id != id || r.done) continue;
    if (r.running) {
      r.stopped = true;  // finished when it next suspends
    } else {
      FinishRecord(r);
    }
    return;
  }
}

void World::StopRoutines(const Component& owner, std::string_view name) {
  if (owner.routineCount_ == 0) return;
  // The ids are gathered first because stopping a routine destroys its frame and ends the routines
  // nested in it. Nested ones share the name but have a parent, so they are left to go with it.
  std::vector<uint64_t> ids;
  for (auto& r : routines_)
    if (r->owner == &owner && !r->done && r->parent == 0 && r->name == name) ids.push_back(r->id);
  for (auto id : ids) StopRoutine(id);
}

void World::StopAllRoutines(const Component& owner) {
  if (owner.routineCount_ == 0) return;
  std::vector<uint64_t> ids;
  for (auto& r : routines_)
    if (r->owner == &owner && !r->done) ids.push_back(r->id);
  // Includes nested routines; StopRoutine ignores an id that has already ended with its parent.
  for (auto id : ids) StopRoutine(id);
}

bool World::IsRoutineRunning(const Component& owner, std::string_view name) const {
  if (owner.routineCount_ == 0) return false;
  for (auto& r : routines_)
    if (r->owner == &owner && !r->done && !r->stopped && r->parent == 0 && r->name == name) return true;
  return false;
}

bool World::IsRoutineAlive(uint64_t id) const {
  for (auto& r : routines_)
    if (r->id == id) return !r->done && !r->stopped;
  return false;
}

size_t World::RoutineCount() const {
  return static_cast<size_t>(std::count_if(routines_.begin(), routines_.end(), [](auto& r) { return !r->done; }));
}

// --- scheduled calls ---

void World::Schedule(Component& owner, std::string name, double delay, double interval, std::function<void()> call) {
  // Dropped without a log entry, unlike a routine started on an inactive object.
  if (owner.destroying_ || !owner.gameObject().activeInHierarchy()) return;
  auto s = std::make_unique<ScheduledCall>();
  s->owner = &owner;
  s->name = std::move(name);
  s->due = time_.time + std::max(0.0, delay);
  s->interval = interval;
  s->call = std::move(call);
  ++owner.scheduleCount_;
  scheduled_.push_back(std::move(s));
}

void World::RunScheduledCalls() {
  // A call scheduled by one of these calls waits for the next frame, even with no delay.
  const size_t n = scheduled_.size();
  for (size_t i = 0; i < n; ++i) {
    ScheduledCall* s = scheduled_[i].get();
    // A repeating call with a tiny interval runs at most once a frame.
    if (s->cancelled || time_.time + kTimeEpsilon < s->due) continue;
    if (s->interval >= 0) {
      s->due += std::max(s->interval, 1e-6);
      // Keeps the rhythm but drops missed calls. With interval 0.1 and due 1.0, running at 1.05
      // gives 1.1; running at 1.35 finds 1.1 already past and sets 1.45.
      if (s->due < time_.time) s->due = time_.time + std::max(s->interval, 1e-6);
    } else {
      // Marked before the call runs, so the call may schedule the same name again and IsScheduled
      // no longer counts this entry.
      s->cancelled = true;
      if (s->owner->scheduleCount_ > 0) --s->owner->scheduleCount_;
    }
    auto call = s->call;  // the call may cancel itself
    call();
  }
  std::erase_if(scheduled_, [](const std::unique_ptr<ScheduledCall>& s) { return s->cancelled; });
}

void World::CancelSchedules(const Component& owner, std::string_view name) {
  if (owner.scheduleCount_ == 0) return;
  for (auto& s : scheduled_)
    if (s->owner == &owner && !s->cancelled && s->name == name) {
      s->cancelled = true;
      --s->owner->scheduleCount_;
    }
}

void World::CancelAllSchedules(const Component& owner) {
  if (owner.scheduleCount_ == 0) return;
  for (auto& s : scheduled_)
    if (s->owner == &owner && !s->cancelled) {
      s->cancelled = true;
      --s->owner->scheduleCount_;
    }
}

bool World::IsScheduled(const Component& owner, std::string_view name) const {
  if (owner.scheduleCount_ == 0) return false;
  return std::any_of(scheduled_.begin(), scheduled_.end(),
                     [&](auto& s) { return s->owner == &owner && !s->cancelled && s->name == name; });
}

}  // namespace zv
