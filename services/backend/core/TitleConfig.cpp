#include "services/backend/core/TitleConfig.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "services/backend/core/Clock.h"
#include "services/backend/core/Json.h"

namespace zv::backend {

namespace {

constexpr int64_t kDayMs = 86400000;

// Days since 1970-01-01 to a civil date and back (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yy + (m <= 2));
}

int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool ReadJsonFile(const std::string& path, Json& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  out = Json::parse(ss.str(), nullptr, false);
  if (out.is_discarded()) {
    error = path + ": not valid JSON";
    return false;
  }
  return true;
}

// Field readers that name the file and the field on failure.
struct Reader {
  std::string file;
  std::string& error;
  bool ok = true;

  bool Fail(const std::string& where, const std::string& what) {
    if (ok) error = file + ": " + where + ": " + what;
    ok = false;
    return false;
  }
  std::string Str(const Json& j, const char* key, const std::string& where, bool required = true) {
    if (!j.contains(key)) {
      if (required) Fail(where + "." + key, "missing");
      return {};
    }
    if (!j[key].is_string()) {
      Fail(where + "." + key, "must be a string");
      return {};
    }
    return j[key].get<std::string>();
  }
  int Int(const Json& j, const char* key, const std::string& where, int def) {
    if (!j.contains(key)) return def;
    if (!j[key].is_number_integer()) {
      Fail(where + "." + key, "must be a whole number");
      return def;
    }
    return j[key].get<int>();
  }
  std::map<std::string, int> Prices(const Json& j, const char* key, const std::string& where) {
    std::map<std::string, int> out;
    if (!j.contains(key)) return out;
    if (!j[key].is_object()) {
      Fail(where + "." + key, "must be an object of currency codes");
      return out;
    }
    for (auto& [code, v] : j[key].items()) {
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 1000000000) {
        Fail(where + "." + key + "." + code, "must be a whole number from 0");
        continue;
      }
      out[code] = v.get<int>();
    }
    return out;
  }
};

}  // namespace

std::string FormatUtc(int64_t ms) {
  const int64_t days = FloorDiv(ms, kDayMs);
  const int64_t rest = (ms - days * kDayMs) / 1000;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

bool ParseUtc(const std::string& text, int64_t& ms) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char sep = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n != 3 && n != 7) return false;
  if (n == 7 && sep != 'T' && sep != ' ') return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  ms = (DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s) * 1000;
  return true;
}

int StatisticVersionAt(ResetPeriod period, int64_t ms) {
  const int64_t days = FloorDiv(ms, kDayMs);
  switch (period) {
    case ResetPeriod::Never: return 0;
    case ResetPeriod::Daily: return static_cast<int>(days);
    case ResetPeriod::Weekly: return static_cast<int>(FloorDiv(days + 3, 7));  // 1970-01-01 was a Thursday
    case ResetPeriod::Monthly: {
      int y;
      unsigned m, d;
      CivilFromDays(days, y, m, d);
      return (y - 1970) * 12 + static_cast<int>(m) - 1;
    }
  }
  return 0;
}

int64_t NextResetAfter(ResetPeriod period, int64_t ms) {
  const int v = StatisticVersionAt(period, ms);
  switch (period) {
    case ResetPeriod::Never: return 0;
    case ResetPeriod::Daily: return (static_cast<int64_t>(v) + 1) * kDayMs;
    case ResetPeriod::Weekly: return ((static_cast<int64_t>(v) + 1) * 7 - 3) * kDayMs;
    case ResetPeriod::Monthly: {
      const int next = v + 1;
      return DaysFromCivil(1970 + next / 12, static_cast<unsigned>(next % 12 + 1), 1) * kDayMs;
    }
  }
  return 0;
}

const CurrencyConfig* TitleConfig::Currency(const std::string& code) const {
  for (auto& c : currencies)
    if (c.code == code) return &c;
  return nullptr;
}

const CatalogItem* TitleConfig::Item(const std::string& catalog, const std::string& itemId) const {
  auto it = catalogs.find(catalog);
  if (it == catalogs.end()) return nullptr;
  for (auto& item : it->second)
    if (item.ItemId == itemId) return &item;
  return nullptr;
}

const StoreConfig* TitleConfig::Store(const std::string& catalog, const std::string& storeId) const {
  for (auto& s : stores)
    if (s.id == storeId && s.catalog == catalog) return &s;
  return nullptr;
}

const StatisticConfig* TitleConfig::Statistic(const std::string& name) const {
  for (auto& s : statistics)
    if (s.name == name) return &s;
  return nullptr;
}

const EggConfig* TitleConfig::Egg(const std::string& name) const {
  for (auto& e : eggs)
    if (e.name == name) return &e;
  return nullptr;
}

std::string DinoItemForEggKey(const std::string& key) {
  if (key == "Tricera") return "DINO1";
  if (key == "Brachio") return "DINO2";
  if (key == "Euplo") return "DINO3";
  if (key == "Para") return "DINO4";
  return {};
}

const EggContentConfig* PickEggContent(const EggConfig& egg, int roll) {
  for (auto it = egg.contains.rbegin(); it != egg.contains.rend(); ++it)
    if (it->percentage >= roll) return &*it;
  return nullptr;
}

int EggOpenPrice(int goalMeters, int meters) {
  const int64_t remaining = static_cast<int64_t>(goalMeters) - meters;
  return static_cast<int>(std::max<int64_t>(1, (remaining + 99) / 100));
}

std::string DefaultTitleFolder() { return ZV_SOURCE_DIR "/content/title"; }

std::optional<TitleConfig> LoadTitleConfig(const std::string& folder, std::string& error) {
  TitleConfig cfg;
  Json j;

  if (!ReadJsonFile(folder + "/currencies.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/currencies.json", error};
    if (!j.contains("currencies") || !j["currencies"].is_array()) r.Fail("currencies", "must be a list");
    else
      for (size_t i = 0; i < j["currencies"].size(); ++i) {
        auto& c = j["currencies"][i];
        std::string where = "currencies[" + std::to_string(i) + "]";
        CurrencyConfig cc;
        cc.code = r.Str(c, "code", where);
        cc.name = r.Str(c, "name", where, false);
        cc.initial = r.Int(c, "initial", where, 0);
        cc.maxClientAdd = r.Int(c, "maxClientAdd", where, 0);
        // Without its own figure, one call's worth an hour.
        cc.clientAddsPerHour = r.Int(c, "clientAddsPerHour", where, cc.maxClientAdd);
        if (r.ok && (cc.code.size() != 2)) r.Fail(where + ".code", "must be two characters");
        cfg.currencies.push_back(cc);
      }
    if (!r.ok) return std::nullopt;
  }

  if (!ReadJsonFile(folder + "/catalogs.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/catalogs.json", error};
    if (!j.contains("catalogs") || !j["catalogs"].is_array()) r.Fail("catalogs", "must be a list");
    else
      for (size_t ci = 0; ci < j["catalogs"].size() && r.ok; ++ci) {
        auto& c = j["catalogs"][ci];
        std::string where = "catalogs[" + std::to_string(ci) + "]";
        std::string version = r.Str(c, "version", where);
        auto& items = cfg.catalogs[version];
        for (const char* flag : {"offlineUpload", "purchasable"})
          if (c.contains(flag) && !c[flag].is_boolean()) r.Fail(where + "." + flag, "must be true or false");
        if (r.ok && c.value("offlineUpload", false)) cfg.uploadCatalogs.insert(version);
        if (r.ok && !c.value("purchasable", true)) cfg.closedCatalogs.insert(version);
        if (!c.contains("items") || !c["items"].is_array()) {
          r.Fail(where + ".items", "must be a list");
          break;
        }
        for (size_t ii = 0; ii < c["items"].size() && r.ok; ++ii) {
          auto& it = c["items"][ii];
          std::string w = where + ".items[" + std::to_string(ii) + "]";
          CatalogItem item;
          item.CatalogVersion = version;
          item.ItemId = r.Str(it, "id", w);
          item.ItemClass = r.Str(it, "class", w);
          item.DisplayName = r.Str(it, "name", w, false);
          item.Description = r.Str(it, "description", w, false);
          item.VirtualCurrencyPrices = r.Prices(it, "prices", w);
          item.IsRealMoney = it.value("realMoney", false);
          if (it.contains("tags")) {
            if (!it["tags"].is_array()) r.Fail(w + ".tags", "must be a list of texts");
            else
              for (auto& t : it["tags"])
                if (t.is_string()) item.Tags.push_back(t.get<std::string>());
                else r.Fail(w + ".tags", "must be a list of texts");
          }
          if (it.contains("bundle")) {
            CatalogBundle b;
            auto& bj = it["bundle"];
            if (bj.contains("items"))
              for (auto& x : bj["items"]) b.BundledItems.push_back(x.get<std::string>());
            b.BundledVirtualCurrencies = r.Prices(bj, "currencies", w + ".bundle");
            item.Bundle = b;
          }
          for (auto& [code, price] : item.VirtualCurrencyPrices)
            if (r.ok && !cfg.Currency(code)) r.Fail(w + ".prices." + code, "unknown currency");
          if (item.Bundle)
            for (auto& [code, amount] : item.Bundle->BundledVirtualCurrencies)
              if (r.ok && !cfg.Currency(code)) r.Fail(w + ".bundle.currencies." + code, "unknown currency");
          items.push_back(item);
        }
      }
    // Bundled items must exist in the same catalog.
    for (auto& [version, items] : cfg.catalogs)
      for (auto& item : items)
        if (item.Bundle)
          for (auto& b : item.Bundle->BundledItems)
            if (r.ok && !cfg.Item(version, b)) r.Fail(version + "." + item.ItemId + ".bundle.items", "unknown item " + b);
    if (!r.ok) return std::nullopt;
  }

  if (!ReadJsonFile(folder + "/stores.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/stores.json", error};
    if (!j.contains("stores") || !j["stores"].is_array()) r.Fail("stores", "must be a list");
    else
      for (size_t si = 0; si < j["stores"].size() && r.ok; ++si) {
        auto& s = j["stores"][si];
        std::string where = "stores[" + std::to_string(si) + "]";
        StoreConfig sc;
        sc.id = r.Str(s, "id", where);
        sc.catalog = r.Str(s, "catalog", where);
        if (r.ok && !cfg.catalogs.count(sc.catalog)) r.Fail(where + ".catalog", "unknown catalog " + sc.catalog);
        if (s.contains("items") && s["items"].is_array())
          for (size_t ii = 0; ii < s["items"].size() && r.ok; ++ii) {
            std::string w = where + ".items[" + std::to_string(ii) + "]";
            StoreItem item;
            item.ItemId = r.Str(s["items"][ii], "id", w);
            item.VirtualCurrencyPrices = r.Prices(s["items"][ii], "prices", w);
            if (r.ok && !cfg.Item(sc.catalog, item.ItemId)) r.Fail(w + ".id", "unknown item " + item.ItemId);
            sc.items.push_back(item);
          }
        cfg.stores.push_back(sc);
      }
    if (!r.ok) return std::nullopt;
  }

  if (!ReadJsonFile(folder + "/statistics.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/statistics.json", error};
    if (!j.contains("statistics") || !j["statistics"].is_array()) r.Fail("statistics", "must be a list");
    else
      for (size_t i = 0; i < j["statistics"].size() && r.ok; ++i) {
        auto& s = j["statistics"][i];
        std::string where = "statistics[" + std::to_string(i) + "]";
        StatisticConfig sc;
        sc.name = r.Str(s, "name", where);
        std::string reset = r.Str(s, "reset", where, false);
        if (reset.empty() || reset == "never") sc.reset = ResetPeriod::Never;
        else if (reset == "daily") sc.reset = ResetPeriod::Daily;
        else if (reset == "weekly") sc.reset = ResetPeriod::Weekly;
        else if (reset == "monthly") sc.reset = ResetPeriod::Monthly;
        else r.Fail(where + ".reset", "must be never, daily, weekly or monthly");
        std::string agg = r.Str(s, "aggregation", where, false);
        if (agg.empty() || agg == "last") sc.aggregation = Aggregation::Last;
        else if (agg == "max") sc.aggregation = Aggregation::Max;
        else if (agg == "sum") sc.aggregation = Aggregation::Sum;
        else r.Fail(where + ".aggregation", "must be last, max or sum");
        for (auto [key, field] : {std::pair{"leaderboard", &sc.leaderboard}, std::pair{"clientWritable", &sc.clientWritable}}) {
          if (!s.contains(key)) continue;
          if (s[key].is_boolean()) *field = s[key].get<bool>();
          else r.Fail(where + "." + key, "must be true or false");
        }
        cfg.statistics.push_back(sc);
      }
    if (!r.ok) return std::nullopt;
  }

  if (!ReadJsonFile(folder + "/news.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/news.json", error};
    if (j.contains("news") && j["news"].is_array())
      for (size_t i = 0; i < j["news"].size() && r.ok; ++i) {
        auto& n = j["news"][i];
        std::string where = "news[" + std::to_string(i) + "]";
        TitleNewsItem item;
        item.NewsId = r.Str(n, "id", where);
        item.Title = r.Str(n, "title", where);
        item.Body = r.Str(n, "body", where);
        std::string ts = r.Str(n, "timestamp", where);
        if (r.ok && !ParseUtc(ts, item.Timestamp)) r.Fail(where + ".timestamp", "must be a UTC date and time");
        cfg.news.push_back(item);
      }
    if (!r.ok) return std::nullopt;
  }

  if (!ReadJsonFile(folder + "/eggs.json", j, error)) return std::nullopt;
  {
    Reader r{folder + "/eggs.json", error};
    if (!j.contains("eggs") || !j["eggs"].is_array()) r.Fail("eggs", "must be a list");
    else
      for (size_t i = 0; i < j["eggs"].size() && r.ok; ++i) {
        auto& e = j["eggs"][i];
        std::string where = "eggs[" + std::to_string(i) + "]";
        EggConfig egg;
        egg.name = r.Str(e, "name", where);
        egg.goalMeters = r.Int(e, "goalMeters", where, 0);
        if (r.ok && (egg.name.empty() || egg.name == "none" || cfg.Egg(egg.name))) r.Fail(where + ".name", "must be a new name other than none");
        if (r.ok && (egg.goalMeters < 1 || egg.goalMeters > 1000000)) r.Fail(where + ".goalMeters", "must be from 1 to 1000000");
        if (r.ok && (!e.contains("contains") || !e["contains"].is_array())) r.Fail(where + ".contains", "must be a list");
        int highest = -1;
        for (size_t k = 0; r.ok && k < e["contains"].size(); ++k) {
          auto& c = e["contains"][k];
          std::string w = where + ".contains[" + std::to_string(k) + "]";
          EggContentConfig content;
          std::string type = r.Str(c, "contenttype", w);
          content.key = r.Str(c, "key", w);
          content.amount = r.Int(c, "amount", w, 1);
          content.percentage = r.Int(c, "percentage", w, -1);
          if (!r.ok) break;
          if (type == "Currency") {
            content.type = EggContentType::Currency;
            if (content.key != "EM" && content.key != "AM") r.Fail(w + ".key", "must be EM or AM");
          } else if (type == "Dinosaurs") {
            content.type = EggContentType::Dinosaurs;
            if (DinoItemForEggKey(content.key).empty() || !cfg.Item("All_Dinosaurs", DinoItemForEggKey(content.key)))
              r.Fail(w + ".key", "must be Tricera, Brachio, Euplo or Para");
          } else if (type == "Items") {
            content.type = EggContentType::Items;
            const CatalogItem* item = cfg.Item("All_Items", content.key);
            if (!item || item->Bundle || item->IsRealMoney) r.Fail(w + ".key", "must be an item of All_Items");
          } else {
            r.Fail(w + ".contenttype", "must be Currency, Dinosaurs or Items");
          }
          if (r.ok && (content.amount < 1 || content.amount > 100000)) r.Fail(w + ".amount", "must be from 1 to 100000");
          if (r.ok && (content.percentage < 0 || content.percentage > kEggRollMax)) r.Fail(w + ".percentage", "must be from 0 to 32");
          highest = std::max(highest, content.percentage);
          egg.contains.push_back(content);
        }
        // A roll above every threshold would grant nothing and leave the egg stuck.
        if (r.ok && highest < kEggRollMax) r.Fail(where + ".contains", "no entry reaches 32, so some rolls would grant nothing");
        cfg.eggs.push_back(egg);
      }
    if (r.ok && cfg.eggs.empty()) r.Fail("eggs", "must hold at least one egg kind");
    if (!r.ok) return std::nullopt;
  }
  return cfg;
}

}  // namespace zv::backend
