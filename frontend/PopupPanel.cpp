/*
 * Asks one question at a time: each SetPopup replaces the title and drops the previous answers'
 * listeners, so an old question's action cannot run on a new answer. An empty function leaves that
 * answer without effect.
 */
#include "frontend/PopupPanel.h"

namespace zv {

void PopupPanel::SetPopup(std::string titleText, std::function<void()> positiveEvent,
                          std::function<void()> negativeEvent) {
  if (title) title->text = std::move(titleText);
  positive.RemoveAllListeners();
  negative.RemoveAllListeners();
  if (positiveEvent) positive.AddListener(std::move(positiveEvent));
  if (negativeEvent) negative.AddListener(std::move(negativeEvent));
  GameObject* p = panel ? panel.Get() : &gameObject();
  p->SetActive(true);
}

}  // namespace zv
