#pragma once
// A world: its scenes, objects, time, random source, log, device store and services. A process
// normally runs one; tests and bots run several side by side, stepped in turn. Nothing in the game
// is a true global: a "process-wide" instance is an instance per world.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/Application.h"
#include "platform/GameObject.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/Random.h"

namespace zv {

struct Time {
  double deltaTime = 0;           // scaled frame time
  double unscaledDeltaTime = 0;   // real frame time
  double fixedDeltaTime = 0.02;   // one physics step of scaled time
  double maximumDeltaTime = 1.0 / 3.0;
  double timeScale = 1;
  double time = 0;                // game time: stops while the time scale is 0
  double fixedTime = 0;
  double unscaledTime = 0;
  double realtimeSinceStartup = 0;
  uint64_t frameCount = 0;
  uint64_t fixedStepCount = 0;
  bool inFixedStep = false;
};

// Where the last frame's time went, in seconds of wall time (for benchmarks and the overlay).
struct FrameProfile {
  double pump = 0;     // posted calls and the systems' pump
  double physics = 0;  // fixed steps: FixedUpdate, the physics step, contacts
  double update = 0;   // Start, Update, routines, LateUpdate
  double render = 0;
  double endOfFrame = 0;
};

// A facility that hooks into the frame: physics, rendering, input, network clients.
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  virtual void Pump(World&) {}                       // start of frame: input, service answers
  virtual void PhysicsStep(World&, double dt) {}      // each fixed step, after FixedUpdate
  virtual void AfterPhysicsStep(World&) {}            // each fixed step, after the contacts
  virtual void Render(World&) {}                      // after LateUpdate
  virtual void EndFrame(World&) {}                    // after the deferred destroys
  virtual void ObjectDestroyed(World&, GameObject&) {}  // before an object is freed
  virtual void SceneLoaded(World&, const std::string& scene) {}  // after a scene is built
};

// Progress of an asynchronous scene load.
struct AsyncOperation {
  float progress = 0;      // rises to 0.9 while loading, 1 when done
  bool isDone = false;
  bool allowSceneActivation = true;
  std::string sceneName;
};

using TemplateFactory = std::function<GameObject*(World&)>;
using SceneBuilder = std::function<void(World&)>;

class World {
 public:
  explicit World(uint64_t seed = 1);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // --- objects ---
  GameObject* CreateObject(std::string name, Transform* parent = nullptr);
  // Active objects only.
  GameObject* Find(std::string_view nameOrPath) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    if (includeInactive) {
      for (auto& o : objects_)
        if (o && !o->IsDestroying())
          if (auto* c = o->GetComponent<T>()) return c;
      return nullptr;
    }
    for (GameObject* o : active_)
      if (!o->IsDestroying())
        if (auto* c = o->GetComponent<T>()) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    if (includeInactive) {
      for (auto& o : objects_)
        if (o && !o->IsDestroying())
          for (auto* c : o->GetComponents<T>()) out.push_back(c);
      return out;
    }
    for (GameObject* o : active_)
      if (!o->IsDestroying())
        for (auto* c : o->GetComponents<T>()) out.push_back(c);
    return out;
  }
  // Destroyed at the end of the frame (or after `delay` seconds of game time), with its children.
  void Destroy(GameObject* obj, double delay = 0);
  void Destroy(Component* c);
  // The object's root is kept when a scene is loaded.
  void DontDestroyOnLoad(GameObject* obj);
  size_t ObjectCount() const { return objects_.size(); }
  const FrameProfile& lastFrameProfile() const { return profile_; }

  // --- templates ---
  void RegisterTemplate(std::string name, TemplateFactory factory);
  bool HasTemplate(std::string_view name) const;
  // Builds the named template at a position and rotation (degrees about z), under a parent.
  GameObject* Instantiate(std::string_view name, Vector3 position = {}, float rotation = 0,
                          Transform* parent = nullptr);

  // Objects built inside a construction scope get Awake and OnEnable when the scope closes, so
  // each component sees its siblings (as a template or scene is built whole before it wakes).
  class Construction {
   public:
    explicit Construction(World& w) : w_(w) { ++w_.constructionDepth_; }
    ~Construction() { w_.EndConstruction(); }
    Construction(const Construction&) = delete;
    Construction& operator=(const Construction&) = delete;

   private:
    World& w_;
  };

  // --- scenes ---
  void RegisterScene(std::string name, SceneBuilder builder);
  bool HasScene(std::string_view name) const;
  std::string SceneNameByIndex(int buildIndex) const;
  // Switches at the end of this frame.
  void LoadScene(std::string_view name);
  // Builds the scene now (start-up and tests).
  void LoadSceneNow(std::string_view name);
  // Loads over a few frames with progress; switches once allowSceneActivation is true.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
  const std::string& ActiveSceneName() const { return activeScene_; }
  int ActiveSceneIndex() const;
  // Called after every scene load with the new scene's name. The listener ends with its owner.
  void AddSceneLoadedListener(Object* owner, std::function<void(const std::string&)> listener);

  // --- frame ---
  // One frame: pump, fixed steps, Start/Update/routines/LateUpdate, render, end of frame.
  // `realDelta` is the real time since the previous frame.
  void Step(double realDelta);
  Time& time() { return time_; }
  const Time& time() const { return time_; }

  // Callbacks run on the main thread in the next pump; safe to call from any thread.
  void Post(std::function<void()> call);

  // --- facilities ---
  Random& random() { return random_; }
  Log& log() { return log_; }
  KeyValueStore& store() { return *store_; }
  void SetStore(std::unique_ptr<KeyValueStore> store);
  Application& app() { return *app_; }
  void SetApplication(std::unique_ptr<Application> app);

  template <class T>
  T* AddSystem(std::unique_ptr<T> system) {
    T* raw = system.get();
    systemsByType_[typeid(T)] = raw;
    systems_.push_back(std::move(system));
    return raw;
  }
  template <class T>
  T* GetSystem() const {
    auto it = systemsByType_.find(typeid(T));
    return it == systemsByType_.end() ? nullptr : static_cast<T*>(it->second);
  }
  // Registers an already added system under a further type (its interface).
  template <class Interface, class T>
  void ExposeSystem(T* system) { systemsByType_[typeid(Interface)] = static_cast<Interface*>(system); }

  // The per-world "static instance" slot of a type.
  template <class T>
  Ref<T>& Instance() {
    auto& slot = instances_[typeid(T)];
    if (!slot) slot = std::make_shared<Ref<T>>();
    return *std::static_pointer_cast<Ref<T>>(slot);
  }

  // The kept-singleton pattern: the first component of its type claims the per-world slot and keeps
  // its object across scene loads; a later copy (a scene bringing another) destroys its object and
  // gets false.
  template <class T>
  bool ClaimSingleton(T* self) {
    auto& slot = Instance<T>();
    if (slot && slot.Get() != self) {
      Destroy(&self->gameObject());
      return false;
    }
    slot = self;
    DontDestroyOnLoad(&self->gameObject());
    return true;
  }

  // Routines (used through Component).
  RoutineHandle StartRoutine(Component& owner, std::string name, Routine routine);
  void StopRoutines(const Component& owner, std::string_view name);
  void StopRoutine(uint64_t id);
  void StopAllRoutines(const Component& owner);
  bool IsRoutineRunning(const Component& owner, std::string_view name) const;
  bool IsRoutineAlive(uint64_t id) const;
  size_t RoutineCount() const;

  void Schedule(Component& owner, std::string name, double delay, double interval,
                std::function<void()> call);
  void CancelSchedules(const Component& owner, std::string_view name);
  void CancelAllSchedules(const Component& owner);
  bool IsScheduled(const Component& owner, std::string_view name) const;

  // The component lists in frame order (for systems that dispatch their own callbacks).
  const std::vector<Component*>& Components() const { return components_; }

  // Runs `OnApplicationPause` / `OnApplicationQuit` on every active component.
  void SendApplicationPause(bool paused);
  void SendApplicationQuit();

 private:
  friend class GameObject;
  friend class Component;
  struct RoutineRecord;
  struct ScheduledCall;
  struct PendingDestroy {
    Ref<GameObject> obj;
    double at;
  };
  struct SceneLoadedListener {
    std::shared_ptr<LifeToken> owner;
    std::function<void(const std::string&)> call;
  };

  void RegisterComponent(Component* c);
  void Wake(Component* c);
  void EndConstruction();
  void RunPendingStarts();
  void QueueParkedStart(Component* c);
  void ActiveChanged(GameObject* obj, bool active);
  void RunFixedStep();
  void ResumeRoutines(int phase);
  bool RoutineReady(RoutineRecord& r, int phase) const;
  void ResumeRecord(size_t index);
  void FinishRecord(RoutineRecord& r);
  void RunScheduledCalls();
  void ProcessDestroys(bool all);
  void DestroyNow(GameObject* obj);
  void SwitchScene(const std::string& name);
  void CompactLists();
  void DrainPosted();
  void MarkDestroying(GameObject* obj);
  void CollectSubtree(GameObject* obj, std::vector<GameObject*>& out);

  Time time_;
  FrameProfile profile_;
  double fixedAccumulator_ = 0;
  Random random_;
  Log log_;
  std::unique_ptr<KeyValueStore> store_;
  std::unique_ptr<Application> app_;

  std::vector<std::unique_ptr<GameObject>> objects_;
  // The objects active in the hierarchy, in creation order: what the finds look through, so
  // thousands of switched-off objects cost them nothing.
  std::vector<GameObject*> active_;
  std::vector<Component*> components_;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<Ref<Component>> pendingWake_;
  bool draining_ = false;
  int resumeDepth_ = 0;
  std::vector<GameObject*> toDestroy_;
  std::vector<Ref<Component>> toDestroyComponents_;
  int constructionDepth_ = 0;
  std::vector<PendingDestroy> pendingDestroy_;
  bool listsDirty_ = false;

  std::map<std::string, TemplateFactory, std::less<>> templates_;
  std::vector<std::pair<std::string, SceneBuilder>> scenes_;
  std::string activeScene_;
  std::string pendingScene_;
  std::shared_ptr<AsyncOperation> pendingAsync_;
  int asyncFramesLeft_ = 0;
  std::vector<SceneLoadedListener> sceneLoaded_;

  std::vector<std::unique_ptr<RoutineRecord>> routines_;
  uint64_t nextRoutineId_ = 1;
  std::vector<std::unique_ptr<ScheduledCall>> scheduled_;

  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;

  std::vector<std::unique_ptr<WorldSystem>> systems_;
  std::unordered_map<std::type_index, void*> systemsByType_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> instances_;
};

}  // namespace zv
