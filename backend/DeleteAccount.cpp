/*
 * Asks the backend to mark the signed-in account for deletion and reports the outcome in an info
 * panel. Both answers fill in the title and message first and open the panel last; without a
 * backend nothing happens.
 */
#include "backend/DeleteAccount.h"

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void DeleteAccount::MarkForDeletion() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend) return;
  Ref<DeleteAccount> self = this;
  backend->MarkAccountForDeletion(
      {},
      [self](const EmptyResult&) {
        if (!self) return;
        if (self->Title) self->Title->text = "Success";
        if (self->Message) {
          self->Message->text = "Account has been marked for deletion and will be deleted on Sunday at 00:00!";
          // Set on success as well, because a failed try before this one leaves the message red.
          self->Message->color = Color::White();
        }
        if (self->InfoPanel) self->InfoPanel->SetActive(true);
      },
      [self](const BackendError& error) {
        if (!self) return;
        World& w = self->world();
        w.log().Error("Setting Deletion-Flag failed");
        if (self->Title) self->Title->text = "Failure";
        if (self->Message) {
          // The error report is shown literally, so markup characters in it cannot change the
          // display.
          self->Message->richText = false;
          self->Message->text = "Something went wrong! Please retry after a moment!\n" + error.GenerateErrorReport();
          self->Message->color = Color::Rgb(230, 70, 60);
        }
        if (self->InfoPanel) self->InfoPanel->SetActive(true);
        w.log().Error("UpdateStatistic failed.");
        w.log().Error(error.GenerateErrorReport());
      });
}

}  // namespace zv
