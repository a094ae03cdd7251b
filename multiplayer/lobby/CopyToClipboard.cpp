/*
 * Picks one word out of a label for the clipboard and shows a notice.
 */
#include "multiplayer/lobby/CopyToClipboard.h"

#include <sstream>

#include "platform/Application.h"
#include "platform/World.h"

namespace zv {

void CopyToClipboard::CopyClipboard() {
  if (!text) return;
  std::istringstream words(text->text);
  std::string first, code;
  // "Code: K7QX" gives first "Code:" and code "K7QX"; a single word leaves code empty.
  words >> first >> code;
  world().app().SetClipboard(code);
  RestartRoutine("Message", ShowMessage());
}

Routine CopyToClipboard::ShowMessage() {
  if (message) message->SetActive(true);
  co_await WaitForSecondsRealtime(messageDuration);
  if (message) message->SetActive(false);
}

}  // namespace zv
