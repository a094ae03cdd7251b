#pragma once
// Small builders for the menus' UI in the game's look: rounded panels, the outlined title font,
// big buttons with pressed and disabled pictures, toggles and sliders.
#include <functional>
#include <string>

#include "frontend/MenuTexts.h"
#include "platform/UI.h"

namespace zv::menu_ui {

inline constexpr Color kInk = Color::Rgb(0x33, 0x33, 0x33);   // labels on light buttons and panels
inline constexpr Color kGold = Color::Rgb(250, 200, 60);
inline constexpr Color kDim = {0, 0, 0, 0.55f};

// The menu texts in the player's language, read once per scene build.
class Say {
 public:
  explicit Say(World& w);
  std::string operator()(const std::string& key) const;
  const MenuText& Both(const std::string& key) const { return texts_.Of(key); }

 private:
  bool german_;
  MenuTexts texts_;
};

GameObject* Node(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                 Vector2 pivot = {0.5f, 0.5f});
GameObject* Fill(World& w, const std::string& name, Transform* parent);
Text* Label(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
            const std::string& text, float fontSize, TextAlignment align = TextAlignment::Center,
            Color color = kInk, const char* font = "default");
// A title in the outlined title font (its outline copy is made by FontHandler at start).
Text* Title(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
            const std::string& text, float fontSize, TextAlignment align = TextAlignment::Center);
Image* Picture(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
               const std::string& art, bool keepAspect = true);
GameObject* Panel(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size);
// A window over the dimmed screen: the dimmer named `name` holds the window "Panel" with a title
// and, at the panel's bottom right, a "CloseButton" that hides the dimmer. Returns the panel.
GameObject* Dialog(World& w, const std::string& name, Transform* root, Vector2 size, const std::string& title);
Canvas* ScreenCanvas(GameObject& o, int sortingOrder);
Button* BigButton(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                  const std::string& label, float fontSize, std::function<void()> onClick);
Button* IconButton(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                   const std::string& art, std::function<void()> onClick);
// Marks a window's way back, which Escape presses while the window is on top.
Button* MarkBack(Button* b);
Toggle* ToggleBox(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos,
                  std::function<void(bool)> onChange);
Slider* SliderBar(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                  float min, float max, bool whole, std::function<void(float)> onChange);

}  // namespace zv::menu_ui
