#pragma once
// The drop-down of a player row: kick and promote for the host on other players' rows. Opening one
// closes every other open drop-down (objects tagged "LobbyPlayerMenu").
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class PlayerListItem;

class LobbyDropdownMenuHandler : public Component {
 public:
  static constexpr const char* kTag = "LobbyPlayerMenu";

  Ref<PlayerListItem> row;
  Ref<GameObject> menu;  // the kick and promote buttons
  Ref<Button> kickButton, promoteButton;
  Ref<Text> label;
  Ref<VerticalLayoutGroup> layout;

  void Start() override;
  void ToggleMenu();
  void KickPlayerByName();
  void PromotePlayerByName();
  bool IsOpen() const { return menu && menu->activeSelf(); }
  void Close();

 private:
  void ShowOpen(bool open);
  Routine RefreshLayout();
};

}  // namespace zv
