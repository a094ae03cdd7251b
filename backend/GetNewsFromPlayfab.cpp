/*
 * Rebuilds a list of news rows from the backend, once at start and then on a timer. Start asks
 * first and then calls OnEnable for the schedule; later enables renew the schedule alone.
 * RefreshNews does nothing while signed out, so the list fills on the first tick after the login.
 */
#include "backend/GetNewsFromPlayfab.h"

#include <vector>

#include "platform/GameBackend.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

void GetNewsFromPlayfab::Start() {
  // Must come before the OnEnable call below, which returns early while this is false.
  started_ = true;
  RefreshNews();
  OnEnable();
}

void GetNewsFromPlayfab::OnEnable() {
  // The first enable comes before Start, which asks at once and then sets the repetition up.
  if (!started_) return;
  CancelSchedule("News");
  Ref<GetNewsFromPlayfab> self = this;
  ScheduleRepeating("News", FirstRefreshSeconds, RefreshSeconds, [self] {
    if (self) self->RefreshNews();
  });
}

void GetNewsFromPlayfab::RefreshNews() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  // Numbers the requests: if number 4 is sent while 3 is still open, the answer to 3 no longer
  // matches asked_ and is dropped.
  const uint64_t asked = ++asked_;
  Ref<GetNewsFromPlayfab> self = this;
  backend->GetTitleNews(
      GetTitleNewsRequest{MaxItems},
      [self, asked](const GetTitleNewsResult& news) {
        if (!self || asked != self->asked_ || !self->newsContentArea) return;
        World& w = self->world();
        Transform* area = &self->newsContentArea->transform();
        // Old rows go only once an answer is here, so a failed request leaves the list standing.
        // Going from the last child to the first keeps the remaining indices valid if a child
        // leaves at once.
        for (size_t i = area->childCount(); i-- > 0;) w.Destroy(&area->GetChild(i)->gameObject());
        for (const TitleNewsItem& item : news.News) {
          GameObject* row = w.Instantiate(self->newsContainerPrefab, area->position(), 0, area);
          if (!row) return;
          row->transform().SetLocalScale({1, 1, 1});
          // The row's own texts, in order: the title, then the body. Both are shown as typed.
          std::vector<Text*> texts = row->GetComponentsInChildren<Text>(true);
          // The size checks let a template with one text show the title alone.
          if (texts.size() > 0) {
            texts[0]->richText = false;
            texts[0]->text = item.Title;
          }
          if (texts.size() > 1) {
            texts[1]->richText = false;
            texts[1]->text = item.Body;
          }
        }
      },
      [self](const BackendError&) {
        if (self) self->world().log().Error("Error: gathering News");
      });
}

}  // namespace zv
