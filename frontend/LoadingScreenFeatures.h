#pragma once
// The tables of information texts and tips the loading screen draws from.
#include <string>
#include <vector>

#include "frontend/MenuTexts.h"
#include "platform/GameObject.h"
#include "platform/Random.h"

namespace zv {

class LoadingScreenFeatures : public Component {
 public:
  std::vector<LoadingInfo> Infos;
  std::vector<LoadingTip> Tipps;

  // Fills empty tables from content/texts/loading.json (a broken file is logged; the screen then
  // shows no text rather than stale or made-up ones).
  void Awake() override;

  // Uniform draws over the whole table; "" when the table is empty.
  std::string RandomInfo(Random& random) const;
  std::string RandomTip(Random& random) const;
};

}  // namespace zv
