#pragma once
// Checks the signed-in account's display name against the naming rules (the rename window's
// own, and the scene's blacklist) 5 s after start and then every 20 s, and opens the rename
// window with the reason when it fails.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class NameChecker : public Component {
 public:
  std::string displayname;
  Ref<GameObject> NameChangeWindow;
  std::string Blacklist;  // one forbidden part per line, compared as written
  double FirstCheckSeconds = 5, CheckSeconds = 20;

  void OnEnable() override;
  // The reason to rename, or "" when the name is fine.
  std::string Check(const std::string& name) const;

 private:
  void AskName();
};

}  // namespace zv
