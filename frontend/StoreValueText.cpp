/*
 * Divides as integers, so 20 with divisor 8 shows 2; a divisor below 1 counts as 1. Texts are
 * written only on change.
 */
#include "frontend/StoreValueText.h"

#include "platform/World.h"

namespace zv {

void StoreValueText::Update() {
  if (!text) text = GetComponent<Text>();
  const int v = world().store().GetInt(key, 0) / (divisor > 0 ? divisor : 1);
  const std::string s = prefix + std::to_string(v) + suffix;
  if (text && text->text != s) text->text = s;
  if (outline && outline->text != s) outline->text = s;
}

}  // namespace zv
