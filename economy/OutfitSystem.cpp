/*
 * Loads the special outfit templates and reads which outfits the signed-in account wears. Awake
 * claims the world's single instance and registers the templates; Start then polls for a sign-in
 * and asks the backend first for the inventory, then for the user data. Worn ids that are not
 * owned become empty. The done flag is set after the ids are stored, and the anchors wait for it
 * before they call Find.
 */
#include "economy/OutfitSystem.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "economy/OutfitObject.h"
#include "platform/Content.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace zv {

using json = nlohmann::json;

std::string SpecialOutfitsPath() { return ContentDir() + "/outfits/anchor_outfits.json"; }

namespace {

// Leaves out untouched when it returns false, so a default already in it survives.
bool ReadVector(const json& j, Vector2& out) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
  out = {j[0].get<float>(), j[1].get<float>()};
  return true;
}

}  // namespace

std::optional<std::vector<SpecialOutfit>> ParseSpecialOutfits(const std::string& text, const std::string& file,
                                                              const std::vector<Outfit>& outfits, std::string& error) {
  // The error text is written just on failure, so the caller passes in an empty one.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = file + ": not valid JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("special_outfits") || !doc["special_outfits"].is_array()) {
    error = file + ": special_outfits: a list of special outfits is required";
    return std::nullopt;
  }
  std::vector<SpecialOutfit> out;
  std::set<std::string> seen;
  const json& list = doc["special_outfits"];
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    const std::string at = file + ": special_outfits[" + std::to_string(i) + "].";
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || e["id"].get<std::string>().empty()) {
      error = at + "id: a text is required";
      return std::nullopt;
    }
    const std::string id = e["id"].get<std::string>();
    if (!seen.insert(id).second) {
      error = at + "id: \"" + id + "\" is used twice";
      return std::nullopt;
    }
    // An id has to exist in the catalog, since type, rarity and the other values are taken from
    // there.
    auto base = std::find_if(outfits.begin(), outfits.end(), [&](const Outfit& o) { return o.ID == id; });
    if (base == outfits.end()) {
      error = at + "id: \"" + id + "\" is not an outfit of the catalog";
      return std::nullopt;
    }
    if (!e.contains("image") || !e["image"].is_string() || e["image"].get<std::string>().empty()) {
      error = at + "image: a picture is required";
      return std::nullopt;
    }
    Sprite visual = Sprite::File(e["image"].get<std::string>());
    // The size is required and must be positive; the pivot below is optional and keeps the
    // sprite's own default.
    if (!e.contains("size") || !ReadVector(e["size"], visual.size) || visual.size.x <= 0 || visual.size.y <= 0) {
      error = at + "size: two positive numbers are required";
      return std::nullopt;
    }
    if (e.contains("pivot") && !ReadVector(e["pivot"], visual.pivot)) {
      error = at + "pivot: two numbers are required";
      return std::nullopt;
    }
    SpecialOutfit s;
    s.templateName = std::string(OutfitSystem::kFolder) + "/" + id;
    // The whole catalog record is copied first and then its picture replaced; the other way round
    // the copy would bring the plain picture back.
    s.outfit = *base;
    s.outfit.visualSprite = visual;
    out.push_back(std::move(s));
  }
  return out;
}

OutfitSystem* OutfitSystem::Instance(World& world) { return world.Instance<OutfitSystem>().Get(); }

OutfitSystem& OutfitSystem::Ensure(World& world) {
  if (OutfitSystem* s = Instance(world)) return *s;
  auto* s = world.CreateObject("OutfitSystem")->AddComponent<OutfitSystem>();
  return *s;
}

void OutfitSystem::Awake() {
  // An instance that fails the claim keeps claimed_ false, so it loads no templates here and Start
  // sends no requests for it.
  if (!world().ClaimSingleton(this)) return;
  claimed_ = true;
  world().log().Info("Outfit: Outfitsystem initialized!");
  // Loaded at once so anchors built in the same frame find the templates.
  LoadAllOutfits();
}

void OutfitSystem::Start() {
  if (!claimed_) return;
  LoadEquippedFromServer();
}

void OutfitSystem::LoadAllOutfits() {
  std::ifstream in(SpecialOutfitsPath());
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  // Copying the buffer does not change the state of the file stream, so testing it here still
  // tells whether the file was opened. A file that could not be opened leaves the error empty,
  // which selects the "cannot be read" message below.
  auto list = in ? ParseSpecialOutfits(text.str(), "anchor_outfits.json", OutfitContent::Shared().outfits, error)
                 : std::nullopt;
  if (!list) {
    world().log().Error("Outfit: " + (error.empty() ? SpecialOutfitsPath() + ": cannot be read" : error));
    return;
  }
  // Reached just after a good parse, so a failed reload keeps the former list. Clearing makes
  // pointers returned by Find earlier invalid.
  allSpecialOutfits.clear();
  for (SpecialOutfit& s : *list) {
    // On a repeated load the list is rebuilt, but a template already registered keeps the outfit
    // it was first given.
    if (!world().HasTemplate(s.templateName)) {
      // The template function outlives this loop and s is moved away below, so it captures its own
      // copy.
      const Outfit outfit = s.outfit;
      world().RegisterTemplate(s.templateName, [outfit](World& w) {
        GameObject* o = w.CreateObject(outfit.ID);
        // Added before OutfitObject, whose Awake looks for the renderer to set its layer.
        o->AddComponent<SpriteRenderer>(outfit.visualSprite);
        o->AddComponent<OutfitObject>()->outfit = outfit;
        return o;
      });
    }
    allSpecialOutfits.push_back(std::move(s));
  }
}

const SpecialOutfit* OutfitSystem::Find(OutfitType type, const std::string& id) const {
  for (const SpecialOutfit& s : allSpecialOutfits)
    if (s.outfit.Type == type && s.outfit.ID == id) return &s;
  return nullptr;
}

void OutfitSystem::LoadEquippedFromServer() { StartRoutine("Read", ReadIE()); }

Routine OutfitSystem::ReadIE() {
  while (true) {
    co_await WaitForSecondsRealtime(RetryInterval);
    // Polling ends with the first sign-in found; Read then sends its requests once.
    if (PlayFabManager::SignedIn(world())) co_return Read();
  }
}

void OutfitSystem::Read() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return;
  // The answers may come after this object is gone, so the callbacks hold a reference and test it
  // before use.
  Ref<OutfitSystem> self = this;
  auto failed = [self](const BackendError& e) {
    if (!self) return;
    self->world().log().Error(e.GenerateErrorReport());
    // With done false the anchors go on waiting, until a later read succeeds.
    self->done = false;
  };
  backend->GetUserInventory({}, [self, failed](const GetUserInventoryResult& inventory) {
    if (!self) return;
    // Fetched again, because the sign-in may have ended while the inventory was on its way.
    GameBackend* b = PlayFabManager::SignedIn(self->world());
    if (!b) return;
    std::set<std::string> owned;
    for (const ItemInstance& i : inventory.Inventory)
      if (i.CatalogVersion == names::All_Items) owned.insert(i.ItemId);
    // The owned ids are captured by value, as this callback runs after the outer one has returned.
    b->GetUserData({}, [self, owned](const GetUserDataResult& r) {
      if (!self) return;
      // A missing key, or an id the account does not hold, wears nothing there.
      auto worn = [&](std::string_view key) {
        auto it = r.Data.find(std::string(key));
        // A stored hat id missing from the owned set becomes an empty text, which
        // OutfitAnchor::OutfitHat treats as no hat.
        if (it == r.Data.end() || !owned.count(it->second.Value)) return std::string();
        return it->second.Value;
      };
      self->cavemanHat = worn(names::CavemanHat);
      self->cavemanWeapon = worn(names::CavemanWeapon);
      self->dinoHat = worn(names::DinoHat);
      // Unlike the three outfit ids, this one is taken as stored, without the ownership test.
      auto dino = r.Data.find(std::string(names::EquippedDino));
      self->usedDino = dino == r.Data.end() ? std::string() : dino->second.Value;
      // Set last, so whoever sees done finds the ids above filled in.
      self->done = true;
    }, failed);
  }, failed);
}

}  // namespace zv
