#pragma once
// The rename window and the naming rules it shares with NameChecker, so a name the window takes
// is never refused by the check a moment later.
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

struct NamingRules {
  // Parts no name may hold, compared ignoring case.
  static const std::vector<std::string>& ForbiddenParts();
  // What is wrong with `name` as the rename window tells it ("contains unallowed words!",
  // "5-16 characters", "Please use letters or degits only!"), or "" when it is a good name.
  // Letters and digits of any script count; lengths are counted in characters.
  static std::string Problem(const std::string& name);
};

class ChangeDisplayname : public Component {
 public:
  Ref<InputField> UserDisplayName;
  Ref<Text> MessageHolder;
  Callbacks<> hidePanelInvoke;  // after a successful rename
  Ref<GameObject> root;

  // Process-wide: the window is open, and why it was opened ("" = the player opened it).
  static bool& isRenaming(World& world);
  static std::string& reason(World& world);

  void OnEnable() override;
  void OnDisable() override;
  void OnUpdatePlayerName();
  // Opens the window with a reason (the naming check does).
  static void Open(World& world, const std::string& why);
};

}  // namespace zv
