/*
 * Tracks achievement progress that survives restarts. Start loads each record's count and unlocked
 * flag from the key-value store, AddAchievementProgress raises them, and every counted step is
 * written back at once. PopulateAchievementList draws from the records in memory, so it shows
 * saved progress only once Start has run.
 */
#include "backend/AchievementManager.h"

#include "frontend/AudioManager.h"
#include "platform/Input.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr Color kYellow = Color::Rgb(250, 200, 60);

// Gives null when either the path or the component is missing, so callers test each result and a
// layout lacking a part simply goes without it.
template <class T>
T* Child(GameObject& root, const char* path) {
  Transform* t = root.transform().Find(path);
  return t ? t->gameObject().GetComponent<T>() : nullptr;
}
}  // namespace

AchievementManager* AchievementManager::achievementManagerInstance(World& world) {
  return world.Instance<AchievementManager>().Get();
}

void AchievementManager::Awake() {
  auto& slot = world().Instance<AchievementManager>();
  // The first manager to wake keeps the slot; a later one leaves it alone and is not reached
  // through achievementManagerInstance.
  if (!slot) slot = this;
}

void AchievementManager::Start() {
  const KeyValueStore& store = world().store();
  for (Achievement& a : achievements) {
    a.current = store.GetInt(CurrentKey(a.ID), 0);
    // A key never written reads as 0, so a new achievement starts locked.
    a.unlocked = store.GetInt(UnlockedKey(a.ID), 0) == 1;
  }
  if (!achievementUnlockedNotification) achievementUnlockedNotification = world().Find("AchievementUnlockMessage");
}

void AchievementManager::AddAchievementProgress(const std::string& ID, int value) {
  for (Achievement& a : achievements) {
    if (a.ID != ID) continue;
    // An unlocked record stops here, so its notification and sound cannot repeat, even after a
    // restart.
    if (a.unlocked) return;
    a.current += value;
    if (a.current >= a.goal) {
      // Caps an overshoot: at 8 of 10, adding 5 gives 13, which is stored and listed as 10/10.
      a.current = a.goal;
      a.unlocked = true;
      Notify(a);
      if (!soundName.empty())
        if (AudioManager* audio = world().FindObjectOfType<AudioManager>()) audio->Play(soundName);
      world().log().Info("Unlocked Achievement: " + a.displayName);
    }
    Store(a);
    return;
  }
  // An id no record has counts nothing.
}

void AchievementManager::Store(const Achievement& a) {
  KeyValueStore& store = world().store();
  store.SetInt(CurrentKey(a.ID), a.current);
  store.SetInt(UnlockedKey(a.ID), a.unlocked ? 1 : 0);
  store.Save();
}

void AchievementManager::Notify(const Achievement& a) {
  GameObject* note = achievementUnlockedNotification.Get();
  if (!note) return;
  if (Transform* ui = note->transform().Find("UI")) {
    GameObject& u = ui->gameObject();
    u.SetActive(true);
    if (auto* icon = Child<Image>(u, "AchievementIcon")) icon->sprite = a.icon;
    if (auto* name = Child<Text>(u, "AchievementName")) name->text = a.displayName;
    if (auto* text = Child<Text>(u, "AchievementDescription")) text->text = a.description;
  }
  // Triggered after the texts and icon are filled in, so the animation shows this achievement and
  // not the previous one.
  if (auto* animator = note->GetComponent<Animator>()) animator->SetTrigger("Unlocked");
}

void AchievementManager::PopulateAchievementList(GameObject& parent) {
  World& w = world();
  // Walks from the last child down, so removing one never shifts those still to visit; with no
  // children the test fails before the unsigned index is used.
  for (size_t i = parent.transform().childCount(); i-- > 0;) w.Destroy(&parent.transform().GetChild(i)->gameObject());
  for (const Achievement& a : achievements) {
    GameObject* row = w.Instantiate(achievementObj, {}, 0, &parent.transform());
    if (!row) return;
    if (auto* name = Child<Text>(*row, "AchievementName")) {
      name->text = a.displayName;
      if (a.unlocked) name->color = kYellow;
    }
    if (auto* text = Child<Text>(*row, "AchievementDescription")) text->text = a.description;
    if (auto* progress = Child<Text>(*row, "AchievementProgress"))
      progress->text = std::to_string(a.current) + "/" + std::to_string(a.goal);
    if (auto* icon = Child<Image>(*row, "AchievementIcon")) icon->sprite = a.icon;
    if (auto* bar = Child<Slider>(*row, "AchievementProgressBar")) {
      bar->maxValue = float(a.goal);
      bar->SetValueWithoutNotify(float(a.current));
    }
    // The cover lies over hidden achievements only while they are locked.
    if (Transform* cover = row->transform().Find("Hidden/HiddenUI")) cover->gameObject().SetActive(a.hidden && !a.unlocked);
    if (a.unlocked)
      if (auto* background = Child<Image>(*row, "Background")) background->color = kYellow;  // the gold frame of a done one
  }
}

void AchievementTester::Update() {
  const Input& in = Input::Of(world());
  // Looked up every frame, so the tester may exist before the manager does.
  AchievementManager* manager = AchievementManager::achievementManagerInstance(world());
  if (!manager) return;
  const KeyCode keys[] = {KeyCode::F1, KeyCode::F2, KeyCode::F3};
  for (int i = 0; i < 3; ++i)
    if (in.GetKeyDown(keys[i])) manager->AddAchievementProgress("FW_AC_" + std::to_string(i + 1), 1);
}

}  // namespace zv
