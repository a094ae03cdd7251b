#pragma once
// The account's windows in the hub "Main": the login and registration panels over the menu, the
// leaderboards window and the profile window.
#include "platform/UI.h"

namespace zv::menu_ui {

// The start-up login panels (with their LoginPanelManager), over everything else.
void BuildLoginPanels(World& w, Transform* root);
// The window behind the "Ranks" tab: the weekly board with the own place and its countdown, and
// the daily, monthly and all-time boards.
GameObject* BuildLeaderboardWindow(World& w, Transform* root);
// The window behind the "Profile" tab: the name, the best distance, log in and log out.
GameObject* BuildProfileWindow(World& w, Transform* root);

}  // namespace zv::menu_ui
