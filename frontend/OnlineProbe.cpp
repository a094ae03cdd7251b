/*
 * Keeps PlayfabIsReachable up to date for as long as the routine runs. Each round needs a
 * logged-in client, asks the backend for its time and waits frame by frame for an answer or the
 * deadline. A success is checked again after 5 seconds, failures after 1 or 2.
 */
#include "frontend/OnlineProbe.h"

#include <memory>

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void OnlineProbe::OnEnable() { RestartRoutine("Probe", ProbeIE()); }

Routine OnlineProbe::ProbeIE() {
  for (;;) {
    GameBackend* backend = world().GetSystem<GameBackend>();
    if (!backend || !backend->IsClientLoggedIn()) {
      PlayfabIsReachable = false;
      co_await WaitForSecondsRealtime(1);
      continue;
    }
    // The answer may come after the routine gave up on it: it lands in this shared record.
    auto answer = std::make_shared<int>(0);  // 0 waiting, 1 answered, -1 failed
    backend->GetTime(
        {}, [answer](const GetTimeResult&) { *answer = 1; }, [answer](const BackendError&) { *answer = -1; });
    const double deadline = world().time().realtimeSinceStartup + TimeoutSeconds;
    while (*answer == 0 && world().time().realtimeSinceStartup < deadline) co_await NextFrame();
    // Fetched again because frames have passed since the request: the backend may be gone or the
    // client logged out, and then even a good answer does not count as reachable.
    GameBackend* now = world().GetSystem<GameBackend>();
    if (*answer != 1) {
      world().log().Warning("Ping Timeout error. No internet?");
      PlayfabIsReachable = false;
      co_await WaitForSecondsRealtime(1);
    } else if (now && now->IsClientLoggedIn() && (!ReadyCheck || ReadyCheck())) {
      PlayfabIsReachable = true;
      co_await WaitForSecondsRealtime(5);
    } else {
      world().log().Info("playfab not reachable");
      co_await WaitForSecondsRealtime(2);
      PlayfabIsReachable = false;
    }
  }
}

}  // namespace zv
