/*
 * Drives the screen UI through simulated input and checks what its elements report back. A test
 * builds objects under a canvas, sends pointer, key, text or wheel events to Input and steps the
 * world, then reads counters, logs or element state. The order event, frame step, expectation
 * matters throughout. Positions count from the top left with y growing downward, and tests that
 * read layout results directly start a pass with BeginPass first.
 */
#include <gtest/gtest.h>

#include "platform/Input.h"
#include "platform/UI.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// A 1280x720 screen canvas at its reference size, so canvas units are pixels.
struct UiFixture : ::testing::Test {
  test::TestWorld tw;
  GameObject* canvas = nullptr;
  Input* in = nullptr;
  void SetUp() override {
    // At the reference size the canvas scale is 1. With another size the pixel positions passed to
    // Click would no longer match the positions given to Element.
    UiSystem::Of(tw.world()).SetScreenSize({1280, 720});
    in = &Input::Of(tw.world());
    canvas = tw->CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
  }
  // Anchor and pivot are both {0, 0}, the top-left corner, so topLeft and size describe the
  // rectangle directly, relative to the parent. Without a parent the element goes on the default
  // canvas. The Image carries the raycastTarget flag that decides whether the pointer can hit it.
  GameObject* Element(const char* name, Vector2 topLeft, Vector2 size, GameObject* parent = nullptr) {
    auto* o = tw->CreateObject(name, &(parent ? parent : canvas)->transform());
    o->AddComponent<RectTransform>()->Place({0, 0}, topLeft, size, {0, 0});
    o->AddComponent<Image>();
    return o;
  }
  // The listener holds a reference to clicks, so the counter must outlive every frame in which
  // this button can still be clicked.
  Button* MakeButton(const char* name, Vector2 topLeft, Vector2 size, int& clicks, GameObject* parent = nullptr) {
    auto* b = Element(name, topLeft, size, parent)->AddComponent<Button>();
    b->onClick.AddListener([&clicks] { ++clicks; });
    return b;
  }
  // Press and release fall in separate frames, so the UI handles a held pointer in between, and
  // the result can be checked as soon as this returns.
  void Click(Vector2 p, int pointer = -1) {
    in->PointerDown(p, pointer);
    tw.StepFrames(1);
    in->PointerUp(p, pointer);
    tw.StepFrames(1);
  }
};

TEST_F(UiFixture, ClickGoesToTheTopmostElementAndPassesThroughHiddenOnes) {
  int lower = 0, upper = 0;
  // Lower covers x 100 to 300 and y 100 to 200, Upper x 150 to 350 and y 120 to 220. They overlap
  // from (150, 120) to (300, 200), which is where (160, 130) falls.
  MakeButton("Lower", {100, 100}, {200, 100}, lower);
  Button* top = MakeButton("Upper", {150, 120}, {200, 100}, upper);
  // A label over the lower button does not take the pointer.
  auto* label = tw->CreateObject("Label", &tw->Find("Lower")->transform());
  label->AddComponent<Text>("Play");

  Click({160, 130});  // inside both: the later sibling is drawn on top
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(lower, 0);
  top->gameObject().SetActive(false);
  Click({160, 130});
  EXPECT_EQ(lower, 1);
  top->gameObject().SetActive(true);
  // The button is active again here, but with raycastTarget off its image no longer stops the
  // pointer, so the click lands on Lower as it did while Upper was hidden.
  top->GetComponent<Image>()->raycastTarget = false;
  Click({160, 130});
  EXPECT_EQ(lower, 2);
  EXPECT_EQ(upper, 1);
  Click({120, 110});  // only the lower one is there
  EXPECT_EQ(lower, 3);
  Click({1000, 600});  // nothing there
  // Three clicks on Lower and one on Upper; the miss adds nothing.
  EXPECT_EQ(lower + upper, 4);
}

TEST_F(UiFixture, ACanvasWithAHigherSortingOrderIsOnTopWhateverTheCreationOrder) {
  int front = 0, back = 0;
  auto* popup = tw->CreateObject("Popup");
  popup->AddComponent<Canvas>()->sortingOrder = 5;
  // Both buttons cover the same square, so only the canvases' sorting orders, 5 against 0, can
  // decide which one is hit.
  MakeButton("Yes", {0, 0}, {400, 400}, front, popup);
  MakeButton("Play", {0, 0}, {400, 400}, back);  // made later, on the default canvas (order 0)
  Click({50, 50});
  EXPECT_EQ(front, 1);
  EXPECT_EQ(back, 0);
  EXPECT_EQ(UiSystem::Of(tw.world()).Raycast({50, 50}), tw->Find("Popup/Yes"));
}

TEST_F(UiFixture, ANonInteractableButtonNeitherClicksNorLetsThePointerThrough) {
  int below = 0, clicks = 0;
  MakeButton("Below", {0, 0}, {300, 300}, below);
  Button* b = MakeButton("Buy", {50, 50}, {100, 100}, clicks);
  // The disabled button still blocks the pointer: (60, 60) lies inside both rectangles, yet
  // neither counter moves.
  b->SetInteractable(false);
  Click({60, 60});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(below, 0);
  tw.StepFrames(1);
  EXPECT_EQ(b->GetComponent<Image>()->tint, b->disabledColor);
  b->SetInteractable(true);
  // The press is sent without Click so that the pressed tint can be read while the pointer is
  // still down.
  in->PointerDown({60, 60});
  tw.StepFrames(1);
  EXPECT_EQ(b->GetComponent<Image>()->tint, b->pressedColor);
  // Released somewhere else: no click.
  in->PointerMove({600, 600});
  in->PointerUp({600, 600});
  tw.StepFrames(1);
  EXPECT_EQ(clicks, 0);
  Click({60, 60});
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiFixture, AFingerSlidingAcrossTwoButtonsGetsExitAndEnterAndUpGoesToThePressedOne) {
  std::vector<std::string> log;
  for (auto [name, x] : {std::pair{"LeftArrow", 0.f}, std::pair{"RightArrow", 200.f}}) {
    auto* t = Element(name, {x, 500}, {150, 150})->AddComponent<EventTrigger>();
    // Each listener gets its own copy of the name, since it runs long after this loop pass has
    // ended.
    std::string n = name;
    t->onPointerDown.AddListener([&log, n](PointerEventData&) { log.push_back(n + " down"); });
    t->onPointerUp.AddListener([&log, n](PointerEventData&) { log.push_back(n + " up"); });
    t->onPointerEnter.AddListener([&log, n](PointerEventData&) { log.push_back(n + " enter"); });
    t->onPointerExit.AddListener([&log, n](PointerEventData&) { log.push_back(n + " exit"); });
    t->onPointerClick.AddListener([&log, n](PointerEventData&) { log.push_back(n + " click"); });
  }
  // LeftArrow spans x 0 to 150 and RightArrow 200 to 350, so x = 50 presses the left one and x =
  // 250 lies on the right one.
  in->PointerDown({50, 550}, 0);
  tw.StepFrames(1);
  in->PointerMove({250, 550}, 0);
  tw.StepFrames(1);
  in->PointerUp({250, 550}, 0);
  tw.StepFrames(1);
  // The up goes to the element that took the down, while enter and exit follow the finger. Lifting
  // the finger also ends its hover, hence the last exit. Press and release were on different
  // elements, so neither gets a click.
  const std::vector<std::string> want = {"LeftArrow enter", "LeftArrow down", "LeftArrow exit", "RightArrow enter",
                                         "LeftArrow up", "RightArrow exit"};
  EXPECT_EQ(log, want);
}

TEST_F(UiFixture, ToggleAndSliderChangeAndNotify) {
  auto* toggleObj = Element("FPSToggle", {0, 0}, {50, 50});
  auto* check = tw->CreateObject("Checkmark", &toggleObj->transform());
  auto* toggle = toggleObj->AddComponent<Toggle>();
  toggle->graphic = check;
  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
  // Sets a known starting state: the graphic is hidden and nothing is recorded, so the first click
  // turns the toggle on.
  toggle->SetIsOnWithoutNotify(false);
  EXPECT_FALSE(check->activeSelf());
  Click({10, 10});
  Click({10, 10});
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  toggle->SetIsOnWithoutNotify(true);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(check->activeSelf());

  auto* sliderObj = Element("MusicVolume", {100, 300}, {400, 40});
  auto* fill = tw->CreateObject("Fill", &sliderObj->transform())->AddComponent<RectTransform>();
  auto* slider = sliderObj->AddComponent<Slider>();
  slider->minValue = -80;
  slider->maxValue = 0;
  slider->wholeNumbers = true;
  slider->fillRect = fill;
  std::vector<float> values;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  // The slider spans x 100 to 500, so (200 - 100) / 400 = 0.25 and the value is -80 + 0.25 * 80 =
  // -60.
  in->PointerDown({200, 320});  // a quarter of the way
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(slider->value(), -60);
  // (401 - 100) / 400 = 0.7525 gives -19.8, which wholeNumbers rounds to -20.
  in->PointerMove({401, 320});  // dragged to about three quarters
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(slider->value(), -20);
  in->PointerMove({900, 320});  // past the end: clamped
  in->PointerUp({900, 320});
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(slider->value(), 0);
  EXPECT_FLOAT_EQ(fill->anchorMax.x, 1);
  // One notification per change: the move and the release at x = 900 both land on 0, which is
  // reported once.
  EXPECT_EQ(values, (std::vector<float>{-60, -20, 0}));
}

TEST_F(UiFixture, InputFieldTakesTextMovesTheCaretMasksPasswordsAndLosesFocusElsewhere) {
  auto* fieldObj = Element("Password", {100, 100}, {400, 60});
  auto* textObj = tw->CreateObject("Text", &fieldObj->transform());
  auto* text = textObj->AddComponent<Text>();
  auto* placeholder = tw->CreateObject("Placeholder", &fieldObj->transform());
  auto* field = fieldObj->AddComponent<InputField>();
  field->textComponent = text;
  field->placeholder = placeholder;
  field->characterLimit = 6;
  std::string submitted;
  field->onSubmit.AddListener([&](const std::string& s) { submitted = s; });

  in->Type("ignored");  // nothing has the focus yet
  tw.StepFrames(1);
  EXPECT_EQ(field->text(), "");
  Click({150, 120});
  EXPECT_TRUE(field->isFocused());
  in->Type("abc");
  tw.StepFrames(1);
  in->Press(KeyCode::Backspace);
  tw.StepFrames(1);
  in->Release(KeyCode::Backspace);
  in->Press(KeyCode::LeftArrow);
  tw.StepFrames(1);
  in->Release(KeyCode::LeftArrow);
  // The text is "ab" with the caret at 1 after the backspace and the left arrow. Two of six places
  // are taken, so four of the five typed characters fit and ">" is dropped. The caret ends at 1 +
  // 4 = 5. Limit and caret count characters, not bytes: the two-byte \xC3\xA4 counts once.
  in->Type("X\xC3\xA4<b>");  // limited to six characters in all
  tw.StepFrames(1);
  EXPECT_EQ(field->text(), "aX\xC3\xA4<bb");
  EXPECT_EQ(field->caretPosition(), 5);
  EXPECT_EQ(text->text, "aX\xC3\xA4<bb") << "shown as typed, without rich text";
  EXPECT_FALSE(placeholder->activeSelf());
  // Only the shown text is masked, one star per character; the submit below still delivers what
  // text() holds.
  field->contentType = InputField::ContentType::Password;
  tw.StepFrames(1);
  EXPECT_EQ(text->text, "******");
  in->Press(KeyCode::Return);
  tw.StepFrames(1);
  EXPECT_EQ(submitted, field->text());
  EXPECT_FALSE(field->isFocused());

  Click({150, 120});
  EXPECT_TRUE(field->isFocused());
  Click({900, 600});  // anywhere else
  EXPECT_FALSE(field->isFocused());
}

TEST_F(UiFixture, ScrollListClipsItsItemsAndStopsAtBothEnds) {
  auto* view = Element("Leaderboard", {100, 100}, {300, 200});
  view->AddComponent<RectMask>();
  auto* contentObj = tw->CreateObject("Content", &view->transform());
  auto* content = contentObj->AddComponent<RectTransform>();
  // The content spans the view's width and hangs from its top edge, so anchoredPosition.y is 0 at
  // the top of the list and goes negative as it scrolls down.
  content->anchorMin = {0, 0};
  content->anchorMax = {1, 0};
  content->pivot = {0.5f, 0};
  content->sizeDelta = {0, 0};
  contentObj->AddComponent<VerticalLayoutGroup>();
  std::vector<int> clicks(10, 0);
  for (int i = 0; i < 10; ++i) {
    auto* row = tw->CreateObject("Row" + std::to_string(i), &contentObj->transform());
    row->AddComponent<RectTransform>()->sizeDelta = {0, 50};
    row->AddComponent<Image>();
    row->AddComponent<Button>()->onClick.AddListener([&clicks, i] { ++clicks[static_cast<size_t>(i)]; });
  }
  auto* scroll = view->AddComponent<ScrollRect>();
  scroll->content = content;
  tw.StepFrames(1);
  UiSystem& ui = UiSystem::Of(tw.world());
  // The range depends on the rows' arranged height, so a layout pass runs before it is read. Ten
  // rows of 50 make 500, less the 200 high view leaves 300.
  ui.BeginPass();
  ui.ArrangeLayouts();
  EXPECT_FLOAT_EQ(scroll->ScrollRange(), 300);
  // Row 4 covers y 300 to 350, and the view ends at 300.
  Click({200, 320});  // below the viewport: row 4 lies there but is clipped
  EXPECT_EQ(clicks[4], 0);
  in->PointerMove({200, 150});
  in->Scroll({0, -3});  // three steps down, 40 units each
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.y, -120);
  // With the content moved up by 120, y = 110 is 110 - 100 + 120 = 130 into the list, inside row 2
  // at 100 to 150.
  Click({200, 110});  // the top of the view now shows row 2
  EXPECT_EQ(clicks[2], 1);
  // Thirty steps would be 1200 units; the position stops at the range of 300, where the normalized
  // position is 0, the bottom.
  in->Scroll({0, -30});
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.y, -300);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-5);
  in->Scroll({0, 50});
  tw.StepFrames(1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.y, 0);
}

TEST_F(UiFixture, LayoutAnchorsStretchAndScaleWithTheScreen) {
  auto* bar = tw->CreateObject("Bar", &canvas->transform());
  auto* rt = bar->AddComponent<RectTransform>();
  // The insets are left, top, right and bottom: 1280 - 10 - 30 = 1240 wide and 720 - 20 - 40 = 660
  // high.
  rt->Stretch(10, 20, 30, 40);
  UiSystem& ui = UiSystem::Of(tw.world());
  ui.BeginPass();
  EXPECT_EQ(ui.LayoutRect(*bar), (Rect{10, 20, 1240, 660}));
  auto* corner = tw->CreateObject("Pause", &canvas->transform());
  corner->AddComponent<RectTransform>()->Place({1, 0}, {-10, 10}, {64, 64}, {1, 0});
  corner->transform().SetLocalScale({0.8f, 0.8f, 1});  // pressed arrows shrink about their pivot
  // Twice the reference size doubles canvas units, so the 10 unit offsets become 20 pixels. The
  // pivot is the top-right corner, so the 0.8 scale leaves xMax and y in place and only shrinks
  // the size: 64 * 2 * 0.8 = 102.4.
  ui.SetScreenSize({2560, 1440});
  ui.BeginPass();
  const Rect r = ui.LayoutRect(*corner);
  EXPECT_FLOAT_EQ(r.xMax(), 2560 - 20);
  EXPECT_FLOAT_EQ(r.y, 20);
  EXPECT_FLOAT_EQ(r.width, 64 * 2 * 0.8f);
}

}  // namespace
}  // namespace zv
