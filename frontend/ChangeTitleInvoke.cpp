/*
 * Writes the given string to the title, if one is set.
 */
#include "frontend/ChangeTitleInvoke.h"

namespace zv {

void ChangeTitleInvoke::changeTitle(const std::string& text) {
  if (title) title->text = text;
}

}  // namespace zv
