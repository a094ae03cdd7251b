#include "frontend/FontHandler.h"

#include "frontend/ZidoveziColorCodes.h"
#include "platform/World.h"

namespace zv {

void FontHandler::Start() {
  if (!text) text = GetComponent<Text>();
  Text* t = text.Get();
  if (!t) return;
  Transform* existing = nullptr;
  int named = 0;
  for (Transform* c : transform().children())
    if (c->gameObject().name() == "Outline") {
      existing = c;
      ++named;
    }
  t->font = kFillFont;
  t->color = ZidoveziColorCodes::FontFill;
  if (named == 1) {
    if (Text* o = existing->gameObject().GetComponent<Text>()) {
      o->font = kOutlineFont;
      o->color = ZidoveziColorCodes::FontOutline;
      outline = o;
      return;
    }
  }
  // A copy of the text at the same place; it follows the text below, so it never sizes itself.
  GameObject* copy = world().CreateObject("Outline", &transform());
  copy->SetLayer(gameObject().layer());
  copy->AddComponent<RectTransform>()->Stretch();
  Text* o = copy->AddComponent<Text>(t->text);
  o->alignment = t->alignment;
  o->wordWrapping = t->wordWrapping;
  o->richText = t->richText;
  o->spriteAsset = t->spriteAsset;
  o->raycastTarget = false;
  o->font = kOutlineFont;
  o->color = ZidoveziColorCodes::FontOutline;
  o->enableAutoSizing = false;
  o->fontSize = t->fontSize;
  outline = o;
}

void FontHandler::Update() {
  Text* t = text.Get();
  Text* o = outline.Get();
  if (!t || !o) return;
  if (o->text != t->text) o->text = t->text;
  // An auto-sized text tells its real size only after it was drawn.
  const float size = t->enableAutoSizing && t->renderedFontSize() > 0 ? t->renderedFontSize() : t->fontSize;
  if (o->fontSize != size) o->fontSize = size;
}

}  // namespace zv
