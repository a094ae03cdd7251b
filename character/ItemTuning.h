#pragma once
// The tuning of the nine power-ups, read from content/items/items.json. The file lists the items
// in their index order (carrot, balloons, umbrella, double jump, lightning, impulse, invert,
// emeralds, bubble); a broken file is reported with the file and the field at fault.
#include <array>
#include <optional>
#include <string>

#include "character/CollectableItem.h"

namespace zv {

using ItemTable = std::array<CollectableItem, 9>;

class ItemTuning {
 public:
  static std::string DefaultPath();
  static std::optional<ItemTable> Parse(const std::string& text, const std::string& file, std::string& error);
  static std::optional<ItemTable> Load(const std::string& path, std::string& error);
  // The table of the game's content, read once; the built-in defaults if the file is broken.
  static const ItemTable& Shared();
  static ItemTable Defaults();
};

}  // namespace zv
