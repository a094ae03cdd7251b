#pragma once
// Copies the room code (the word after "Code: ") to the system clipboard and says so for a moment.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class CopyToClipboard : public Component {
 public:
  Ref<Text> text;
  Ref<GameObject> message;
  int messageDuration = 2;

  void CopyClipboard();

 private:
  Routine ShowMessage();
};

}  // namespace zv
