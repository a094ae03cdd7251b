#pragma once
// A developer's view of the backend inventory: while signed in, one debug line per item instance,
// a second after start and then every ten seconds.
#include <string>

#include "platform/GameObject.h"

namespace zv {

struct ItemInstance;

class PlayfabHandlePlayersInventory : public Component {
 public:
  double FirstDelay = 1, Interval = 10;  // real seconds

  void Start() override;

  // "id: {0} | class: {1} | name: {2} | {3} | " with the item id, class, display name and purchase date.
  static std::string Describe(const ItemInstance& item);

 private:
  void LogInventory();
};

}  // namespace zv
