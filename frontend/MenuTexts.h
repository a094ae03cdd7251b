#pragma once
// The front end's texts as the writers keep them in content/texts/: the loading screen's
// information texts and tips, and the menus' texts in English and German. Each reader names the
// file and the field of the first fault it finds, and gives nothing back then.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv {

struct LoadingInfo {
  std::string infoText;
};
struct LoadingTip {
  std::string tipText;
};

struct LoadingTexts {
  std::vector<LoadingInfo> Infos;
  std::vector<LoadingTip> Tipps;
};

// One menu text in both languages.
struct MenuText {
  std::string English;
  std::string German;
};

class MenuTexts {
 public:
  std::map<std::string, MenuText> texts;
  // The English text of a key, or the key itself so a missing text shows up on screen.
  const std::string& English(const std::string& key) const;
  const MenuText& Of(const std::string& key) const;
};

// content/texts/loading.json: {"Infos": [{"infoText": "..."}], "Tipps": [{"tipText": "..."}]}.
std::optional<LoadingTexts> LoadLoadingTexts(const std::string& path, std::string& error);
// content/texts/menu.json: {"texts": {"key": {"English": "...", "German": "..."}}}.
std::optional<MenuTexts> LoadMenuTexts(const std::string& path, std::string& error);

// The files under ContentDir().
std::string LoadingTextsPath();
std::string MenuTextsPath();

}  // namespace zv
