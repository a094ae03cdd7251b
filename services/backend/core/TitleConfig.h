#pragma once
// The title's configuration: currencies, catalogs (with bundles), stores, statistics with their
// reset periods, and the news it starts with. Read from content/title/*.json.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/GameBackend.h"

namespace zv::backend {

enum class ResetPeriod { Never, Daily, Weekly, Monthly };
enum class Aggregation { Last, Max, Sum };

struct CurrencyConfig {
  std::string code;
  std::string name;
  int initial = 0;
  int maxClientAdd = 0;  // the most a client may add in one call
  int clientAddsPerHour = 0;  // the most a client may add to one player in a clock hour (UTC)
};

struct StatisticConfig {
  std::string name;
  ResetPeriod reset = ResetPeriod::Never;
  Aggregation aggregation = Aggregation::Last;
  // A distance board in whole metres of one run: readable as a leaderboard, and every value a
  // client sends is bounded by the time its run has lasted (RunRecordRule).
  bool leaderboard = false;
  // Markers the server sets ("DeletionFlag") are not the client's to write.
  bool clientWritable = true;
};

struct StoreConfig {
  std::string id;
  std::string catalog;
  std::vector<StoreItem> items;  // prices empty: the catalog's prices
};

// One possible hatch result of an egg kind. `percentage` is a threshold 0..32: the hatch rolls
// 0..32 and grants the last entry whose threshold is at least the roll.
enum class EggContentType { Currency = 0, Dinosaurs = 1, Items = 2 };
struct EggContentConfig {
  EggContentType type = EggContentType::Currency;
  std::string key;  // "EM"/"AM"; "Tricera", "Brachio", "Euplo", "Para"; an item id of "All_Items"
  int amount = 1;
  int percentage = 0;
};
inline constexpr int kEggRollMax = 32;

// An egg kind: the name is what the incubator keys hold ("Grassland Egg").
struct EggConfig {
  std::string name;
  int goalMeters = 0;
  std::vector<EggContentConfig> contains;
};

struct TitleConfig {
  std::vector<CurrencyConfig> currencies;
  std::map<std::string, std::vector<CatalogItem>> catalogs;  // by catalog version
  // Catalogs whose items the one-time upload of device progress may grant ("offlineUpload").
  std::set<std::string> uploadCatalogs;
  // Catalogs that are never sold, not even for 0 ("purchasable": false): their items come only
  // from the server's own grants (the upload, an egg's hatch, an operator's grant).
  std::set<std::string> closedCatalogs;
  std::vector<StoreConfig> stores;
  std::vector<StatisticConfig> statistics;
  std::vector<TitleNewsItem> news;
  std::vector<EggConfig> eggs;

  const CurrencyConfig* Currency(const std::string& code) const;
  const CatalogItem* Item(const std::string& catalog, const std::string& itemId) const;
  const StoreConfig* Store(const std::string& catalog, const std::string& storeId) const;
  const StatisticConfig* Statistic(const std::string& name) const;
  const EggConfig* Egg(const std::string& name) const;
};

// The dinosaur item ("DINO1" ... "DINO4" of "All_Dinosaurs") an egg content key names; empty when
// the key names none.
std::string DinoItemForEggKey(const std::string& key);

// The content a hatch roll (0..32) grants: walking from the last entry to the first, the first
// whose threshold is at least the roll; null when none is.
const EggContentConfig* PickEggContent(const EggConfig& egg, int roll);

// Whole amber to open an egg early: one per started 100 m still to go, at least 1.
int EggOpenPrice(int goalMeters, int meters);

// Loads every known file of the folder. On failure returns nothing and names the file and field.
std::optional<TitleConfig> LoadTitleConfig(const std::string& folder, std::string& error);

// The folder shipped with the build (content/title of the source tree), for tools and tests.
std::string DefaultTitleFolder();

// The version of a statistic at a time: the number of whole periods since the epoch at UTC
// boundaries (days; weeks starting Monday 00:00; calendar months), 0 for "never".
int StatisticVersionAt(ResetPeriod period, int64_t ms);
// Start of the period after the one holding `ms`; 0 for "never".
int64_t NextResetAfter(ResetPeriod period, int64_t ms);

}  // namespace zv::backend
