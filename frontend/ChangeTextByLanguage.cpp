/*
 * Looks for a LanguageSource on the login object at start and at each enabling, then compares the
 * text with the wanted language every frame. Without a source the text is English.
 */
#include "frontend/ChangeTextByLanguage.h"

#include "frontend/LanguageSource.h"
#include "platform/World.h"

namespace zv {

void ChangeTextByLanguage::FindSource() {
  if (!text) text = GetComponent<Text>();
  source_ = nullptr;
  sourceOwner_.Reset();
  GameObject* login = world().Find("NewLoginSystem");
  if (!login) return;
  for (auto& c : login->components())
    if (auto* s = dynamic_cast<LanguageSource*>(c.get())) {
      source_ = s;
      // Guards source_: LateUpdate tests this Ref before it calls through the plain pointer.
      sourceOwner_ = c.get();
      return;
    }
}

void ChangeTextByLanguage::Start() { FindSource(); }
void ChangeTextByLanguage::OnEnable() { FindSource(); }

void ChangeTextByLanguage::LateUpdate() {
  if (!text) return;
  const bool german = sourceOwner_ && source_ && source_->lang() == 1;
  const std::string& want = german ? textGerman : textEnglish;
  if (text->text != want) text->text = want;
}

}  // namespace zv
