#pragma once
// The common writes of the player's backend data. None is awaited: each returns at once, does
// nothing while nobody is signed in, and logs a failure with the backend's report. The caller
// changes its own local copy itself.
#include <string>

#include "platform/GameBackend.h"

namespace zv {

class PlayFabManager {
 public:
  static void AddVirtualCurrencyToCurrentUser(World& world, const std::string& code, int amount);
  // An emerald add from a run, with the run's distance so far (the server bounds a run's emeralds by it).
  static void AddRunEmeralds(World& world, const std::string& runId, int amount, int runMetres);
  // A free grant of a catalog item priced 0 "EM".
  static void purchaseItem(World& world, const std::string& id, const std::string& catalog);
  // A name with "@" is never sent (it would show an e-mail address to other players).
  static void RenameUser(World& world, const std::string& newName);
  static void UpdateStatistic(World& world, const std::string& name, int value);
  static void SetUserData(World& world, const std::string& key, const std::string& text);
  static void SetEggData(World& world, const std::string& key, const std::string& text) { SetUserData(world, key, text); }

  // The signed-in backend, or null.
  static GameBackend* SignedIn(World& world);
  // True for a failure that says the backend could not be reached (not that it refused).
  static bool Unreachable(const BackendError& error);
};

}  // namespace zv
