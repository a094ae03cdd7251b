#pragma once
// Which web addresses the game hands to the system browser: http, https and mail links only, so a
// text or setting can never make the browser open a local file or run a script.
#include <string_view>

namespace zv {

bool IsOpenableWebAddress(std::string_view address);

}  // namespace zv
