/*
 * Takes a typed display name through the local naming rules, then the backend, and into the device
 * store. Open records why a name is needed and activates the window, whose OnEnable shows that
 * reason. OnUpdatePlayerName sends a request once NamingRules::Problem returns an empty text, and
 * the name is stored and the reason cleared when the backend has accepted it. The open flag and
 * the reason live in a world system made on first use, so both can be used without a window.
 */
#include "backend/ChangeDisplayname.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "core/DeviceKeys.h"
#include "frontend/AudioManager.h"
#include "platform/GameBackend.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr Color kRed = Color::Rgb(230, 70, 60);
constexpr Color kGreen = Color::Rgb(60, 200, 80);

void PlaySound(World& w, std::string_view name) {
  if (AudioManager* audio = w.FindObjectOfType<AudioManager>()) audio->Play(name);
}

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // bytes above 0x7F have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The code points of a UTF-8 text; a broken sequence counts as one unallowed character.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
      out.push_back(0xFFFD);
      // Moves on by one byte only, so the bytes after a broken one are decoded on their own.
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For the bytes C3 A9 the length is 2, the
    // mask 0x1F, and (3 << 6) | 0x29 gives 0xE9.
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(len);
  }
  return out;
}

// ASCII letters and digits, and the letters of other scripts (everything from U+00C0 on except
// the general punctuation, symbol and space blocks and the replacement character).
bool LetterOrDigit(uint32_t cp) {
  if (cp < 0x80) return std::isalnum(int(cp)) != 0;
  // D7 and F7 are the multiplication and division signs, which sit among the Latin letters.
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
  if (cp >= 0xFE00 && cp <= 0xFE6F) return false;  // variation selectors, small forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
  if (cp >= 0x1F000) return false;  // emoji and pictographs
  return cp != 0xFFFD;
}

}  // namespace

const std::vector<std::string>& NamingRules::ForbiddenParts() {
  static const std::vector<std::string> parts = {"hitler", "arsch", "hure", "suck"};
  return parts;
}

std::string NamingRules::Problem(const std::string& name) {
  const std::string lower = Lower(name);
  // Runs before the length check, so the four-letter "suck" is reported as an unallowed word and
  // not as too short. The match is on any part of the name: "Suckerfish" is refused too.
  for (const std::string& part : ForbiddenParts())
    if (lower.find(part) != std::string::npos) return "contains unallowed words!";
  const std::vector<uint32_t> chars = CodePoints(name);
  // Counts code points, not bytes: "Zoë12" takes six bytes but has the five characters needed.
  if (chars.size() < 5 || chars.size() > 16) return "5-16 characters";
  for (uint32_t cp : chars)
    if (!LetterOrDigit(cp)) return "Please use letters or degits only!";
  return "";
}

namespace {
struct RenameState : WorldSystem {
  bool isRenaming = false;
  std::string reason;
};
RenameState& State(World& w) {
  if (auto* s = w.GetSystem<RenameState>()) return *s;
  return *w.AddSystem(std::make_unique<RenameState>());
}
}  // namespace

bool& ChangeDisplayname::isRenaming(World& world) { return State(world).isRenaming; }
std::string& ChangeDisplayname::reason(World& world) { return State(world).reason; }

void ChangeDisplayname::OnEnable() {
  isRenaming(world()) = true;
  if (MessageHolder) {
    MessageHolder->richText = false;
    MessageHolder->text = reason(world());
    MessageHolder->color = kRed;
  }
}

void ChangeDisplayname::OnDisable() { isRenaming(world()) = false; }

void ChangeDisplayname::Open(World& world, const std::string& why) {
  // Stored before the window is activated, because OnEnable copies the reason into the message. If
  // no window is found, the reason stays for the next enable.
  reason(world) = why;
  if (ChangeDisplayname* window = world.FindObjectOfType<ChangeDisplayname>(true)) {
    GameObject* target = window->root ? window->root.Get() : &window->gameObject();
    target->SetActive(true);
    // A window that is already active gets no new OnEnable, so the text is set here as well.
    if (window->MessageHolder) window->MessageHolder->text = why;
  }
}

void ChangeDisplayname::OnUpdatePlayerName() {
  World& w = world();
  w.log().Info("Clicked");
  const std::string name = UserDisplayName ? UserDisplayName->text() : std::string();
  auto say = [this](const std::string& text, Color color) {
    if (!MessageHolder) return;
    MessageHolder->richText = false;
    MessageHolder->text = text;
    MessageHolder->color = color;
  };
  if (const std::string problem = NamingRules::Problem(name); !problem.empty()) {
    say(problem, kRed);
    // Compares with the exact text that Problem returns; a change of wording there must be made
    // here too, or the sound stops.
    if (problem == "contains unallowed words!") PlaySound(w, "dieSound");
    return;
  }
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) {
    say("Error accured", kRed);
    return;
  }
  // The answer comes later, so the callbacks hold a Ref and test it before touching the window.
  Ref<ChangeDisplayname> self = this;
  backend->UpdateUserTitleDisplayName(
      UpdateUserTitleDisplayNameRequest{name},
      [self, name](const UpdateUserTitleDisplayNameResult&) {
        if (!self) return;
        World& sw = self->world();
        sw.log().Info("Update Name: " + name);
        sw.store().SetString(keys::displayName, name);
        sw.store().Save();
        // Otherwise the next opening by the player would show the old reason again.
        reason(sw).clear();
        if (self->MessageHolder) {
          self->MessageHolder->text = "Name changed!";
          self->MessageHolder->color = kGreen;
        }
        self->hidePanelInvoke.Invoke();
      },
      [self](const BackendError& error) {
        if (!self) return;
        World& sw = self->world();
        const std::string report = error.GenerateErrorReport();
        sw.log().Error(report);
        // The whole report must match this text; any other failure gets the general message and no
        // sound.
        const bool taken = report == "/Client/UpdateUserTitleDisplayName: Name not available";
        if (self->MessageHolder) {
          self->MessageHolder->text = taken ? "Username already taken!" : "Error accured";
          self->MessageHolder->color = kRed;
        }
        if (taken) PlaySound(sw, "dieSound");
      });
}

}  // namespace zv
