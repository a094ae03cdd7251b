/*
 * Loads the menu texts once, at construction, and chooses the language at each lookup, so a
 * changed system language shows with the next text requested.
 */
#include "multiplayer/lobby/MatchTexts.h"

#include "platform/Application.h"
#include "platform/Content.h"
#include "platform/World.h"

namespace zv {

MatchTexts::MatchTexts(World& w) : world_(&w) {
  std::string error;
  if (auto t = LoadMenuTexts(MatchTextsPath(), error)) texts_ = std::move(*t);
  else w.log().Error("Match texts: " + error);
}

std::string MatchTexts::operator()(const std::string& key) const {
  const MenuText& t = texts_.Of(key);
  const bool german = world_ && world_->app().SystemLanguage() == "German";
  const std::string& s = german ? t.German : t.English;
  return s.empty() ? key : s;
}

std::string MatchTexts::operator()(const std::string& key, int n) const {
  std::string s = (*this)(key);
  // Replaces the first "{0}" only: "Start in {0} s" with 3 gives "Start in 3 s".
  if (const size_t at = s.find("{0}"); at != std::string::npos) s.replace(at, 3, std::to_string(n));
  return s;
}

std::string MatchTextsPath() { return ContentDir() + "/texts/race.json"; }

}  // namespace zv
