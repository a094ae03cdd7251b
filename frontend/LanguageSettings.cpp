/*
 * Picks the text once at start, so a later change is not followed. The hub's flag wins over the
 * system language, which decides alone when there is no hub.
 */
#include "frontend/LanguageSettings.h"

#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

void LanguageSettings::Start() {
  if (!text) text = GetComponent<Text>();
  GameObject* refs = world().Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (hub && hub->UseEnglishAnyway) {
    if (text) text->text = English;
    world().log().Warning("Nur die Englische Sprache ist aktiviert.");
    return;
  }
  if (text) text->text = world().app().SystemLanguage() == "German" ? German : English;
}

}  // namespace zv
