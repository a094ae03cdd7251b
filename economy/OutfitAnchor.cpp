/*
 * Shows the special outfit of one attachment point as a child object of the anchor and blanks the
 * plain picture it hangs under. Enabling the anchor starts a wait until the world's OutfitSystem
 * has read the worn ids; then the old child is removed, the id for this anchor type is looked up
 * among the special outfits and its template is instantiated. Disabling removes the child again.
 * The free functions create anchors and clear an item's other children while sparing the anchor,
 * which they recognise by its tag.
 */
#include "economy/OutfitAnchor.h"

#include "economy/InventorySlot.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

// Returns a separate list, so a caller can detach children while walking it; walking the item by
// index would skip a child after each removal.
std::vector<Transform*> ItemChildren(Transform& item) {
  std::vector<Transform*> out;
  for (size_t i = 0; i < item.childCount(); ++i)
    if (!item.GetChild(i)->gameObject().CompareTag(OutfitAnchor::kTag)) out.push_back(item.GetChild(i));
  return out;
}

void DestroyItemChildren(World& world, Transform& item) {
  for (Transform* c : ItemChildren(item)) {
    // Detached first, so the item stops listing the child at once, whenever the destruction itself
    // takes effect.
    c->SetParent(nullptr);
    world.Destroy(&c->gameObject());
  }
}

OutfitAnchor* AddOutfitAnchor(World& world, GameObject& item, AnchorType type) {
  GameObject* o = world.CreateObject("OutfitAnchor", &item.transform());
  o->SetLayer(item.layer());
  auto* anchor = o->AddComponent<OutfitAnchor>();
  // The type can be set after the component is added because the attach routine waits once before
  // it reads it.
  anchor->anchorType = type;
  return anchor;
}

bool OutfitAnchor::SpecialOutfitsShown(World& world) {
  const RoomService* rooms = world.GetSystem<RoomService>();
  const std::string& scene = world.ActiveSceneName();
  return (rooms && rooms->OfflineMode()) || scene == "Lobby" || scene == "Main";
}

void OutfitAnchor::Awake() { gameObject().SetTag(std::string(kTag)); }

void OutfitAnchor::OnEnable() { StartRoutine("Attach", AttachIE()); }

void OutfitAnchor::OnDisable() { UnEquip(); }

void OutfitAnchor::Reattach() {
  const OutfitSystem* system = OutfitSystem::Instance(world());
  if (system && system->done && gameObject().activeInHierarchy()) AttachChecked();
  else if (gameObject().activeInHierarchy()) StartRoutine("Attach", AttachIE());
}

Routine OutfitAnchor::AttachIE() {
  while (true) {
    co_await WaitForSecondsRealtime(RetryInterval);
    const OutfitSystem* system = OutfitSystem::Instance(world());
    if (system && system->done) break;
  }
  AttachChecked();
}

void OutfitAnchor::AttachChecked() {
  // Taken off before the checks, so an anchor with no outfit to show, or one in an online race,
  // ends up bare.
  UnEquip();
  const SpecialOutfit* outfit = GetOutfit();
  if (outfit && SpecialOutfitsShown(world())) Attach(outfit);
}

void OutfitAnchor::UnEquip() {
  DestroyChildren(world(), &gameObject());
  equippedOutfit = nullptr;
}

const SpecialOutfit* OutfitAnchor::OutfitHat(const std::string& id) {
  // An empty id or "none" means no hat, so the current one is taken off here even before the
  // caller attaches anything.
  if (id.empty() || id == "none") {
    UnEquip();
    return nullptr;
  }
  const OutfitSystem* system = OutfitSystem::Instance(world());
  return system ? system->Find(OutfitType::Head, id) : nullptr;
}

const SpecialOutfit* OutfitAnchor::OutfitWeapon(const std::string& id) {
  const OutfitSystem* system = OutfitSystem::Instance(world());
  return system ? system->Find(OutfitType::Weapon, id) : nullptr;
}

const SpecialOutfit* OutfitAnchor::GetOutfit() {
  const OutfitSystem* system = OutfitSystem::Instance(world());
  if (!system) return nullptr;
  switch (anchorType) {
    case AnchorType::CavemanHead: return OutfitHat(system->cavemanHat);
    case AnchorType::DinoHead: return OutfitHat(system->dinoHat);
    case AnchorType::CavemanWeapon: return OutfitWeapon(system->cavemanWeapon);
  }
  world().log().Error("ERROR!");
  return nullptr;
}

void OutfitAnchor::Attach(const SpecialOutfit* outfit) {
  // A null outfit returns here, before the plain picture is blanked, so an item without a special
  // outfit keeps its look.
  if (!outfit || !gameObject().activeInHierarchy()) return;
  GameObject* o = world().Instantiate(outfit->templateName, {}, 0, &transform());
  if (!o) return;
  o->transform().SetLocalPosition({0, 0, 0});
  o->transform().SetLocalEulerZ(0);
  equippedOutfit = o->GetComponent<OutfitObject>();
  // The plain picture below gives way to the outfit; so does the default spear.
  Transform* parent = transform().parent();
  if (!parent) return;
  if (auto* r = parent->gameObject().GetComponent<SpriteRenderer>()) r->sprite = {};
  if (anchorType != AnchorType::CavemanWeapon) return;
  Transform* holder = parent->parent();
  // Going up from the anchor come the item renderer, its holder, then the object that has the
  // holder as a child; "spear" is searched among that object's children.
  Transform* beside = holder ? holder->parent() : nullptr;
  if (!beside) return;
  for (size_t i = 0; i < beside->childCount(); ++i) {
    GameObject& sibling = beside->GetChild(i)->gameObject();
    if (sibling.name() != "spear") continue;
    if (auto* r = sibling.GetComponent<SpriteRenderer>()) r->sprite = {};
  }
}

void OutfitAnchor::CheckOutfit() {
  Transform* parent = transform().parent();
  // The id comes from the picture on show: the parent's for a hat, one level higher for a weapon.
  // It is stored before Attach blanks the parent's picture.
  Transform* from = anchorType == AnchorType::CavemanWeapon && parent ? parent->parent() : parent;
  const SpriteRenderer* r = from ? from->gameObject().GetComponent<SpriteRenderer>() : nullptr;
  switch (anchorType) {
    case AnchorType::CavemanHead:
    case AnchorType::DinoHead:
      equippedOutfitString = r ? SpriteName(r->sprite) : std::string();
      UnEquip();
      Attach(OutfitHat(equippedOutfitString));
      return;
    case AnchorType::CavemanWeapon:
      equippedOutfitString = r ? SpriteName(r->sprite) : std::string();
      UnEquip();
      Attach(OutfitWeapon(equippedOutfitString));
      return;
  }
  equippedOutfitString = "null";
}

void OutfitAnchor::EquipOld() {
  UnEquip();
  Attach(GetOutfit());
}

}  // namespace zv
