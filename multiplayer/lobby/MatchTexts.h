#pragma once
// The texts of the race menu, the lobby and the race in the language the game runs in (English
// or German), as the writers keep them in content/texts/race.json (the menus' format). A key
// without a text shows itself on screen.
#include <string>

#include "frontend/MenuTexts.h"

namespace zv {

class World;

class MatchTexts {
 public:
  MatchTexts() = default;
  // Reads the file; a fault in it is logged and every key then shows itself.
  explicit MatchTexts(World& w);
  // The text of `key` in the game's language now.
  std::string operator()(const std::string& key) const;
  // ... with "{0}" in it replaced by `n`.
  std::string operator()(const std::string& key, int n) const;

 private:
  World* world_ = nullptr;
  MenuTexts texts_;
};

std::string MatchTextsPath();

}  // namespace zv
