/*
 * Supplies the version string and maps the first two characters of a locale, case-sensitively, to
 * a language name.
 */
#include "runtime/core/HeadlessApplication.h"

#include "runtime/core/Version.h"

namespace zv {

std::string HeadlessApplication::Version() const { return kZidoveziVersion; }

std::string LanguageFromLocale(const std::string& locale) {
  static const std::pair<const char*, const char*> kLanguages[] = {
      {"de", "German"}, {"en", "English"}, {"fr", "French"}, {"es", "Spanish"}, {"it", "Italian"},
      {"nl", "Dutch"},  {"pl", "Polish"},  {"pt", "Portuguese"}, {"cs", "Czech"}, {"ru", "Russian"},
  };
  // An empty locale or "C" gives a short code that matches no entry, so it ends as English.
  const std::string code = locale.substr(0, 2);
  for (auto& [c, name] : kLanguages)
    if (code == c) return name;
  return "English";
}

}  // namespace zv
