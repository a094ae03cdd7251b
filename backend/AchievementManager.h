#pragma once
// Local achievements: records configured in the scene, their progress and unlocked state kept on
// the device ("<ID>_CURRENT", "<ID>_UNLOCKED"), a notification when one unlocks, and a list view.
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

struct Achievement {
  Sprite icon;
  std::string displayName, description, ID;
  int current = 0, goal = 1;
  bool unlocked = false, hidden = false;
};

class AchievementManager : public Component {
 public:
  static AchievementManager* achievementManagerInstance(World& world);

  std::string soundName;  // played at an unlock; empty: none
  std::vector<Achievement> achievements;
  Ref<GameObject> achievementUnlockedNotification;
  std::string achievementObj = "AchievementRow";  // the list row template

  void Awake() override;
  void Start() override;
  void AddAchievementProgress(const std::string& ID, int value);
  void PopulateAchievementList(GameObject& parent);

  static std::string CurrentKey(const std::string& id) { return id + "_CURRENT"; }
  static std::string UnlockedKey(const std::string& id) { return id + "_UNLOCKED"; }

 private:
  void Notify(const Achievement& a);
  void Store(const Achievement& a);
};

// Developer keys: F1, F2 and F3 add one to "FW_AC_1", "FW_AC_2" and "FW_AC_3".
class AchievementTester : public Component {
 public:
  void Update() override;
};

}  // namespace zv
