#pragma once
// An egg kind and what it may hatch into. The kinds come from content/title/eggs.json, the same
// file the backend rolls from, so the panel shows the goals and texts the server applies. The
// metre counter belongs to the kind: every slot holding it shows the same progress.
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Render.h"

namespace zv {

enum class ContentTypes { Currency = 0, Dinosaurs = 1, Items = 2 };

struct EggContent {
  ContentTypes contenttype = ContentTypes::Currency;
  std::string key;
  int32_t amount = 0;
  int32_t percentage = 0;  // threshold 0..32 of the hatch roll
};

class DinoEgg : public Component {
 public:
  Sprite eggSprite;
  std::string eggName;  // also the value the backend keeps, e.g. "Grassland Egg"
  std::string eggInfo;
  int32_t goalMeters = 0;
  int32_t currentMeters = 0;
  std::vector<EggContent> contains;

  // Whether the object "IncubatorPanel" is active.
  bool incubatorPanelIsOpened();
};

// The egg kinds of a content file; on failure nothing and `error` names the file and field.
struct EggKind {
  std::string eggName, eggInfo, sprite;
  int32_t goalMeters = 0;
  std::vector<EggContent> contains;
};
std::vector<EggKind> LoadEggKinds(const std::string& path, std::string& error);
std::string EggKindsPath();  // content/title/eggs.json

}  // namespace zv
