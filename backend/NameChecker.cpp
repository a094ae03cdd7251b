/*
 * Runs a repeating timer that fetches the account's display name from the backend, passes it
 * through Check, and on a non-empty reason shows the rename window with that reason.
 */
#include "backend/NameChecker.h"

#include <sstream>

#include "backend/ChangeDisplayname.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void NameChecker::OnEnable() {
  CancelSchedule("Check");
  Ref<NameChecker> self = this;
  ScheduleRepeating("Check", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->AskName();
  });
}

std::string NameChecker::Check(const std::string& name) const {
  if (name.empty() || name == " ") return "No username detected!";
  std::string why = NamingRules::Problem(name);
  // A blacklist hit replaces the reason from the naming rules, and the last hit wins: with the
  // lines "foo" and "bar", the name "foobar" gives "bar".
  std::istringstream lines(Blacklist);
  for (std::string part; std::getline(lines, part);) {
    if (!part.empty() && part.back() == '\r') part.pop_back();
    // An empty line must be skipped, because searching for "" succeeds in every name.
    if (!part.empty() && name.find(part) != std::string::npos) {
      world().log().Info("Forbidden part detected: " + part);
      why = part;
    }
  }
  world().log().Info(why.empty() ? "Naming ok!" : "Naming NOT ok!");
  return why;
}

void NameChecker::AskName() {
  auto* backend = world().GetSystem<GameBackend>();
  // During a rename this round is skipped; the timer asks again later.
  if (!backend || !backend->IsClientLoggedIn() || ChangeDisplayname::isRenaming(world())) return;
  Ref<NameChecker> self = this;
  backend->GetAccountInfo(
      {},
      [self](const GetAccountInfoResult& info) {
        if (!self) return;
        self->displayname = info.AccountInfo.TitleDisplayName;
        if (std::string why = self->Check(self->displayname); !why.empty()) {
          if (self->NameChangeWindow) self->NameChangeWindow->SetActive(true);
          ChangeDisplayname::Open(self->world(), why);
        }
      },
      [](const BackendError&) {});
}

}  // namespace zv
