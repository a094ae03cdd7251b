#include "frontend/WebLinks.h"

#include <cctype>
#include <string>

namespace zv {

bool IsOpenableWebAddress(std::string_view address) {
  std::string lower;
  for (char c : address.substr(0, 10)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (char c : address)
    if (static_cast<unsigned char>(c) < 0x21) return false;  // no spaces or control characters
  return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

}  // namespace zv
