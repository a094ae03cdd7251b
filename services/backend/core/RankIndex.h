#pragma once
// The order of one statistic version, kept in memory so the place of a player among a million is
// found in O(log n) (a database counts the rows ahead instead). Order: higher value first, then
// the earlier update, then the older account.
#include <cstdint>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace zv::backend {

class RankIndex {
 public:
  struct Entry {
    int64_t player = 0;
    int64_t value = 0;
    int64_t updated = 0;
  };

  void Set(int64_t player, int64_t value, int64_t updated) {
    auto it = byPlayer_.find(player);
    if (it != byPlayer_.end()) tree_.erase(it->second);
    Key k{-value, updated, player};
    tree_.insert(k);
    byPlayer_[player] = k;
  }
  void Remove(int64_t player) {
    auto it = byPlayer_.find(player);
    if (it == byPlayer_.end()) return;
    tree_.erase(it->second);
    byPlayer_.erase(it);
  }
  size_t Size() const { return tree_.size(); }
  // 0-based place, or -1 when the player has no value.
  int64_t PlaceOf(int64_t player) const {
    auto it = byPlayer_.find(player);
    if (it == byPlayer_.end()) return -1;
    return static_cast<int64_t>(tree_.order_of_key(it->second));
  }
  std::vector<Entry> Range(int64_t start, int64_t count) const {
    std::vector<Entry> out;
    if (start < 0 || count <= 0 || static_cast<size_t>(start) >= tree_.size()) return out;
    auto it = tree_.find_by_order(static_cast<size_t>(start));
    for (; it != tree_.end() && count-- > 0; ++it) out.push_back({std::get<2>(*it), -std::get<0>(*it), std::get<1>(*it)});
    return out;
  }

 private:
  using Key = std::tuple<int64_t, int64_t, int64_t>;
  using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;
  Tree tree_;
  std::unordered_map<int64_t, Key> byPlayer_;
};

}  // namespace zv::backend
