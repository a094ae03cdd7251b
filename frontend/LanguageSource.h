#pragma once
// What the language-dependent texts ask of the login panels on "NewLoginSystem": the chosen
// language, 1 for German. The login panels implement it; until they exist, texts stay English.
namespace zv {

class LanguageSource {
 public:
  virtual ~LanguageSource() = default;
  virtual int lang() const = 0;
};

}  // namespace zv
