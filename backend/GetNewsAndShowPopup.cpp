/*
 * Polls for the newest news item and opens a popup when its id differs from the last one shown.
 * Each round is a chain: CheckNews reads the remembered id from the user data, AskNews fetches one
 * item, and SetLastSeenNewsID records what was shown. busy_ stays set along the whole chain, so a
 * timer tick during a slow round starts no second one.
 */
#include "backend/GetNewsAndShowPopup.h"

#include "backend/BackendNames.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void GetNewsAndShowPopup::OnEnable() {
  // A round cut short by disabling must not block the checks after the next enable.
  busy_ = false;
  CancelSchedule("News");
  Ref<GetNewsAndShowPopup> self = this;
  ScheduleRepeating("News", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->CheckNews();
  });
}

void GetNewsAndShowPopup::CheckNews() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn() || busy_) return;
  busy_ = true;
  Ref<GetNewsAndShowPopup> self = this;
  backend->GetUserData(
      GetUserDataRequest{{std::string(names::LastNewsShownID)}},
      [self](const GetUserDataResult& data) {
        if (!self) return;
        auto it = data.Data.find(std::string(names::LastNewsShownID));
        // A later popup may already have moved past what the server answered.
        if (it != data.Data.end() && self->LASTIDSHOWN.empty()) self->LASTIDSHOWN = it->second.Value;
        self->AskNews();
      },
      [self](const BackendError& error) {
        if (!self) return;
        // Ends the round without asking for news, since the remembered id is unknown; the next
        // tick tries again.
        self->busy_ = false;
        self->world().log().Error(error.GenerateErrorReport());
      });
}

void GetNewsAndShowPopup::AskNews() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend) {
    // Every way out of the chain has to release busy_, or no later tick would get past CheckNews.
    busy_ = false;
    return;
  }
  Ref<GetNewsAndShowPopup> self = this;
  backend->GetTitleNews(
      GetTitleNewsRequest{1},
      [self](const GetTitleNewsResult& news) {
        if (!self) return;
        self->busy_ = false;
        if (news.News.empty() || news.News.front().NewsId == self->LASTIDSHOWN) return;
        const TitleNewsItem& item = news.News.front();
        if (self->NewsHeadline) {
          self->NewsHeadline->richText = false;
          self->NewsHeadline->text = item.Title;
        }
        if (self->NewsContent) {
          self->NewsContent->richText = false;
          self->NewsContent->text = item.Body;
        }
        if (self->NewsPopup) self->NewsPopup->SetActive(true);
        self->SetLastSeenNewsID(item.NewsId);
      },
      [self](const BackendError&) {
        if (!self) return;
        self->busy_ = false;
        self->world().log().Error("Error: gathering News");
      });
}

void GetNewsAndShowPopup::SetLastSeenNewsID(const std::string& id) {
  // Set before the request, so the item is not shown again in this session even if saving the id
  // fails.
  LASTIDSHOWN = id;
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  UpdateUserDataRequest request;
  request.Data[std::string(names::LastNewsShownID)] = id;
  // The callbacks need just the log, so they hold the world and still report after this component
  // is gone. The world must outlive the request.
  World* w = &world();
  backend->UpdateUserData(
      request, [w](const UpdateUserDataResult&) { w->log().Info("Successfully updated user data"); },
      [w](const BackendError& error) { w->log().Error(error.GenerateErrorReport()); });
}

}  // namespace zv
