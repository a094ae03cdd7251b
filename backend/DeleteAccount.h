#pragma once
// The profile's account deletion: asks the backend to mark the account; the backend deletes marked
// accounts every Sunday at 00:00 UTC.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class DeleteAccount : public Component {
 public:
  Ref<GameObject> InfoPanel;
  Ref<Text> Title, Message;

  void MarkForDeletion();
};

}  // namespace zv
