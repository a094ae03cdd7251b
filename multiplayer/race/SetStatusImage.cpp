/*
 * Shows a row of icons for timed items, each with its own countdown. SwitchImageStatus stamps the
 * start time, creates or reuses the identifier's slot, and starts a Run routine that blinks the
 * slot near its end and then removes it. Runs are never stopped; each compares its own stamp with
 * LastSwitched after every wait and quits if a newer switch or Clear has replaced it. Update lays
 * out the live slots and writes their seconds. SlotTemplate must be set before the first switch,
 * as BuildStatusImages does, or nothing is shown.
 */
#include "multiplayer/race/SetStatusImage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

namespace {
// Indexed by identifier, so the order matters. An identifier added without an entry here would get
// a null pointer.
constexpr const char* kIconArt[SetStatusImage::kIds] = {
    "pickups/item_carrot.svg",    "pickups/item_balloons.svg", "pickups/item_umbrella.svg",
    "pickups/item_double_jump.svg", "pickups/item_lightning.svg", "pickups/item_invert.svg",
    "pickups/item_impulse.svg",   "pickups/item_bubble.svg",   "pickups/item_emeralds.svg",
    "pickups/sparkle.svg"};

constexpr float kSlotStep = 70;  // the distance between two icons of the row
constexpr float kBlinkPeriod = 0.4f;

// "Idle" holds the slot steady; "Switch" pulses it and blinks its icons until the slot goes.
std::shared_ptr<const AnimatorController> SlotController() {
  // Built once and shared by all slots, which is why it has tracks for every icon and not just the
  // visible one.
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip idle;
    // The constant tracks matter: they bring scale and opacity back to 1 when an item is renewed
    // in mid-blink.
    idle.tracks.push_back({"", TrackProperty::ScaleX, {{{0, 1}}}});
    idle.tracks.push_back({"", TrackProperty::ScaleY, {{{0, 1}}}});
    AnimationClip blink;
    blink.length = kBlinkPeriod;
    blink.loop = true;
    // Peaks halfway, at 0.2 seconds, and ends at its starting value so the loop has no jump.
    const AnimationCurve pulse{{{0, 1}, {kBlinkPeriod / 2, 1.12f}, {kBlinkPeriod, 1}}};
    const AnimationCurve fade{{{0, 1}, {kBlinkPeriod / 2, 0.3f}, {kBlinkPeriod, 1}}};
    blink.tracks.push_back({"", TrackProperty::ScaleX, pulse});
    blink.tracks.push_back({"", TrackProperty::ScaleY, pulse});
    for (int id = 0; id < SetStatusImage::kIds; ++id) {
      idle.tracks.push_back({SetStatusImage::IconName(id), TrackProperty::ColorA, {{{0, 1}}}});
      blink.tracks.push_back({SetStatusImage::IconName(id), TrackProperty::ColorA, fade});
    }
    ctl->AddState("Idle", idle).AddState("Switch", blink);
    ctl->defaultState = "Idle";
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

GameObject* Node(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
  GameObject* o = w.CreateObject(name, parent);
  o->AddComponent<RectTransform>()->Place(anchor, pos, size);
  return o;
}
}  // namespace

const char* SetStatusImage::IconArt(int ID) { return ID >= 0 && ID < kIds ? kIconArt[ID] : ""; }

// The animation tracks, the slot's children and the icon selection all find icons by this name, so
// they must keep using it.
std::string SetStatusImage::IconName(int ID) { return "Icon" + std::to_string(ID); }

void SetStatusImage::SwitchImageStatus(int ID, float Duration) {
  if (ID < 0 || ID >= kIds) return;
  const double now = world().time().time;
  // Stamped before anything else, so any Run still waiting for this identifier becomes outdated,
  // even if the item is only being removed.
  LastSwitched[size_t(ID)] = now;
  GameObject* slot = EnsureSlot(ID);
  if (!slot) return;
  // Exactly one icon stays visible. The prefix test leaves the frame and the seconds label alone.
  for (Transform* child : slot->transform().children())
    if (child->gameObject().name().rfind("Icon", 0) == 0)
      child->gameObject().SetActive(child->gameObject().name() == IconName(ID));
  // Written as a negation so that NaN also ends the item, along with zero and negative durations.
  if (!(Duration > 0)) {
    RemoveSlot(ID);
    return;
  }
  // A renewed item stops blinking.
  if (Animator* anim = slot->GetComponent<Animator>())
    if (anim->HasState("Idle")) anim->Play("Idle");
  EndTime[size_t(ID)] = now + Duration;
  // Runs for one identifier may overlap. An item of 10 seconds renewed at second 6 leaves the
  // first Run to wake, see a different stamp and quit, while the second lasts until 16.
  StartRoutine(Run(ID, Duration, now));
}

Routine SetStatusImage::Run(int ID, float Duration, double stamp) {
  // A duration shorter than kSwitchSeconds starts blinking at once.
  co_await WaitForSeconds(std::max(0.f, Duration - kSwitchSeconds));
  if (Superseded(ID, stamp)) co_return;
  if (GameObject* slot = Slots[size_t(ID)].Get())
    if (Animator* anim = slot->GetComponent<Animator>())
      if (anim->HasState("Switch")) anim->Play("Switch");
  co_await WaitForSeconds(kSwitchSeconds);
  if (Superseded(ID, stamp)) co_return;
  RemoveSlot(ID);
}

bool SetStatusImage::Superseded(int ID, double stamp) const {
  // Compares whole milliseconds, so tiny floating-point differences do not count as a new switch.
  return std::llround(LastSwitched[size_t(ID)] * 1000) != std::llround(stamp * 1000);
}

GameObject* SetStatusImage::EnsureSlot(int ID) {
  if (GameObject* slot = Slots[size_t(ID)].Get()) {
    slot->SetActive(true);
    return slot;
  }
  // Without a template, or if it builds nothing, the caller gets null and shows no icon.
  if (!SlotTemplate) return nullptr;
  GameObject* slot = SlotTemplate(world());
  if (!slot) return nullptr;
  slot->transform().SetParent(&transform(), false);
  // This turns on every icon too, so the caller must pick one afterwards, as SwitchImageStatus
  // does.
  for (Transform* child : slot->transform().children()) child->gameObject().SetActive(true);
  slot->SetActive(true);
  Slots[size_t(ID)] = slot;
  return slot;
}

void SetStatusImage::RemoveSlot(int ID) {
  GameObject* slot = Slots[size_t(ID)].Get();
  // Forgotten before it is destroyed, so the next EnsureSlot builds a new slot. Removing an empty
  // slot does nothing.
  Slots[size_t(ID)] = nullptr;
  if (!slot) return;
  slot->SetActive(false);
  world().Destroy(slot);
}

void SetStatusImage::Clear() {
  for (int id = 0; id < kIds; ++id) {
    // No stamp taken from the game clock is negative, so every waiting Run finds itself outdated.
    LastSwitched[size_t(id)] = -1;
    RemoveSlot(id);
  }
}

void SetStatusImage::Update() {
  // The row fills from the right in the order of the identifiers; each icon counts its seconds.
  const double now = world().time().time;
  int shown = 0;
  for (int id = 0; id < kIds; ++id) {
    GameObject* slot = Slots[size_t(id)].Get();
    if (!slot || !slot->activeSelf()) continue;
    // Position depends on the slots shown so far, not on the identifier: 0, 3 and 7 sit at 0, -70
    // and -140, and a removed slot leaves no gap.
    if (auto* rt = slot->GetComponent<RectTransform>()) rt->anchoredPosition.x = -kSlotStep * float(shown);
    ++shown;
    if (Transform* label = slot->transform().Find("Seconds"))
      if (Text* t = label->gameObject().GetComponent<Text>())
        t->text = std::to_string(int(std::ceil(std::max(0.0, EndTime[size_t(id)] - now))));
  }
}

GameObject* BuildStatusSlot(World& w) {
  // Created without a parent; EnsureSlot attaches it to the row.
  GameObject* slot = w.CreateObject("StatusImage");
  slot->AddComponent<RectTransform>()->Place({1, 0}, {0, 0}, {60, 84});
  GameObject* frame = Node(w, "Frame", &slot->transform(), {0.5f, 0}, {0, 28}, {58, 58});
  auto* back = frame->AddComponent<Image>(Sprite::File("ui/item_slot.svg"));
  back->preserveAspect = true;
  back->raycastTarget = false;
  for (int id = 0; id < SetStatusImage::kIds; ++id) {
    GameObject* icon = Node(w, SetStatusImage::IconName(id), &slot->transform(), {0.5f, 0}, {0, 28}, {44, 44});
    auto* img = icon->AddComponent<Image>(Sprite::File(SetStatusImage::IconArt(id)));
    img->preserveAspect = true;
    img->raycastTarget = false;
    // All icons start hidden until SwitchImageStatus selects one.
    icon->SetActive(false);
  }
  GameObject* label = Node(w, "Seconds", &slot->transform(), {0.5f, 0}, {0, 70}, {60, 26});
  auto* t = label->AddComponent<Text>("");
  t->font = "dinofont-Filling";
  t->fontSize = 24;
  t->alignment = TextAlignment::Center;
  t->raycastTarget = false;
  slot->AddComponent<Animator>(SlotController());
  return slot;
}

SetStatusImage& BuildStatusImages(World& w, Transform* canvas) {
  // Under the held-item slot, right to left.
  GameObject* row = Node(w, "SetStatusImage", canvas, {1, 0}, {-52, 150}, {0, 0});
  auto* status = row->AddComponent<SetStatusImage>();
  status->SlotTemplate = BuildStatusSlot;
  // The row object owns the component, so the reference is valid only while the row exists.
  return *status;
}

}  // namespace zv
