/*
 * Puts the authored outfits into the order whose positions serve as outfit indexes, sorts an
 * entry's skins for display, finds skin names used by two outfits, and turns the device's equip
 * keys into indexes of the ordered list.
 */
#include "economy/OutfitImages.h"

#include <algorithm>
#include <set>

#include "economy/EquipmentData.h"
#include "platform/KeyValueStore.h"

namespace zv {

std::string OutfitImages::Key() const { return SpriteName(Image); }

std::vector<OutfitImages> OrderOutfits(const std::vector<OutfitImages>& authored) {
  std::vector<OutfitImages> working = authored, ordered;
  std::set<std::string> taken;
  while (!working.empty()) {
    int32_t best = 1000000;
    size_t pick = 0;  // nothing cheaper than the start value: the first remaining entry
    // The strict comparison keeps the earlier entry on a tie: costs 300, 100, 300 come out as 100,
    // the first 300, the second 300.
    for (size_t i = 0; i < working.size(); ++i)
      if (working[i].ItemGemCost < best) {
        best = working[i].ItemGemCost;
        pick = i;
      }
    const OutfitImages& e = working[pick];
    // The cheapest entry of a key is met first and wins. An entry without a picture stops at the
    // first test and takes no key.
    if (!e.Image.empty() && taken.insert(e.Key()).second) ordered.push_back(e);
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return ordered;
}

std::vector<size_t> SortedVariants(const OutfitImages& entry) {
  std::vector<size_t> order(entry.itemVariants.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto& v = entry.itemVariants;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Costs 50, 20 and a standard skin at 80 give the indexes 2, 1, 0.
    if (v[a].IsStandard != v[b].IsStandard) return v[a].IsStandard;
    return v[a].Cost < v[b].Cost;
  });
  return order;
}

std::vector<std::string> SharedSkinNames(const std::vector<OutfitImages>& outfits) {
  std::vector<std::string> clashes;
  // A name used by three outfits is listed three times, once per pair.
  for (size_t a = 0; a < outfits.size(); ++a)
    for (size_t b = a + 1; b < outfits.size(); ++b)
      for (auto& x : outfits[a].itemVariants)
        for (auto& y : outfits[b].itemVariants)
          if (x.RealSpritePrefab == y.RealSpritePrefab) clashes.push_back(x.RealSpritePrefab);
  return clashes;
}

EquippedIndexes EquippedOutfits(const KeyValueStore& store, const std::vector<OutfitImages>& ordered) {
  EquippedIndexes e;
  // Index 255 is "none" on the wire, so only the first 255 entries can be worn.
  for (size_t i = 0; i < ordered.size() && i < 255; ++i) {
    const std::string key = ordered[i].Key();
    const auto index = static_cast<uint8_t>(i);
    // An entry marked for both head and weapon counts as a hat.
    if (ordered[i].IsForHead) {
      if (store.GetInt("cEQUIP" + key, 0) == 1) e.CaveHead = index;
      if (store.GetInt("dEQUIP" + key, 0) == 1) e.DinoHead = index;
    } else if (ordered[i].IsForWeapon && store.GetInt("cEQUIP" + key, 0) == 1) {
      e.CaveWeapon = index;
    }
  }
  return e;
}

}  // namespace zv
