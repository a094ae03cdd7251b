/*
 * Draws small scenes through the headless host and checks the saved pictures, the renderer's
 * counters or the measures of a text. A test builds its objects, opens the host, steps at least
 * one frame so that something is drawn, and only then takes a shot; later changes need another
 * step to show. World scenes use the fixed camera set up here, for which Px turns world units into
 * pixels, while canvas tests work out pixels from the reference resolution. The counters show
 * whether pictures and texts are reused instead of being made again each frame.
 */
#include <cmath>

#include "platform/Physics.h"
#include "tests/render/RenderFixture.h"

namespace zv {
namespace {

using test::Art;
using test::Near;
using test::Rgb;

struct ScreenshotTest : test::HeadlessFixture {
  FollowCamera* cam = nullptr;
  // Nothing is followed, so the world origin stays in the middle of the picture. Px repeats the
  // field of view and distance set here: change them together.
  void Camera() {
    auto* o = tw->CreateObject("Main Camera");
    cam = o->AddComponent<FollowCamera>();
    cam->fieldOfView = 60;
    cam->framing.cameraDistance = 10;
    cam->backgroundColor = Color::Black();
  }
  // The size is in world units. The renderer is returned so that a caller can set one more
  // property, such as flipX, in the same statement.
  SpriteRenderer* Square(const char* file, Vector3 at, Vector2 size, const char* layer = "Default", int order = 0) {
    auto* o = tw->CreateObject(file);
    o->transform().SetPosition(at);
    auto* sr = o->AddComponent<SpriteRenderer>(Sprite::File(Art(file), size));
    sr->sortingLayerName = layer;
    sr->sortingOrder = order;
    return sr;
  }
  // Screen pixel of a world point for this camera at 160x90 (fov 60, distance 10).
  static std::pair<int, int> Px(float x, float y) {
    // Pixels per unit are 90 / (20 x tan(30°)), about 7.79. The point (5, 0) thus lands at x = 80
    // + 39 = 119 in the middle row, 45. World y is subtracted because rows count downwards.
    const float ppu = 90.f / (2 * 10 * std::tan(30 * Mathf::Deg2Rad));
    return {static_cast<int>(std::lround(80 + x * ppu)), static_cast<int>(std::lround(45 - y * ppu))};
  }
};

TEST_F(ScreenshotTest, HeadlessSceneHasTheExpectedColoursAtKnownPixels) {
  Camera();
  // Red on the background layer, blue over its right part on the default layer.
  Square("blue.svg", {-3.5f, 0, 0}, {4, 4}, "Default");
  Square("red.svg", {-5, 0, 0}, {4, 4}, "Background");
  // Half transparent green over the black background.
  Square("green.svg", {5, 0, 0}, {4, 4}, "MyPlayer")->color.a = 0.5f;
  // Flipped: the blue right half shows on the left.
  Square("halves.svg", {0, 3.5f, 0}, {4, 2})->flipX = true;
  // Same layer: the higher order wins although it was made first.
  Square("white.svg", {0, -3.5f, 0}, {2, 2}, "Player", 1);
  Square("red.svg", {0, -3.5f, 0}, {2, 2}, "Player", 0);
  // A screen image anchored to the top-right corner.
  auto* canvasObj = tw->CreateObject("Canvas");
  auto* canvas = canvasObj->AddComponent<Canvas>();
  // The reference equals the picture size, so one canvas unit is one pixel.
  canvas->referenceResolution = {160, 90};
  auto* badge = tw->CreateObject("Badge", &canvasObj->transform());
  // Canvas y counts from the top, so the 20 x 20 badge covers x 140 to 160 and y 0 to 20. The
  // probe at (150, 10) is inside it, the one at (135, 10) just left of it.
  badge->AddComponent<RectTransform>()->Place({1, 0}, {0, 0}, {20, 20}, {1, 0});
  badge->AddComponent<Image>()->color = Color::Rgb(255, 255, 0);

  Open(160, 90);
  tw.StepFrames(2);
  test::Picture pic(Shot("scene.png"));
  ASSERT_TRUE(pic.ok());
  ASSERT_EQ(pic.width(), 160);
  auto at = [&](float x, float y) {
    auto [px, py] = Px(x, y);
    return pic.At(px, py);
  };
  EXPECT_TRUE(Near(at(-6.5f, 0), {255, 0, 0}));
  EXPECT_TRUE(Near(at(-2.5f, 0), {0, 0, 255}));
  EXPECT_TRUE(Near(at(-4.5f, 0), {0, 0, 255}));  // the overlap: the later layer on top
  EXPECT_TRUE(Near(at(5, 0), {0, 128, 0}));
  EXPECT_TRUE(Near(at(-1, 3.5f), {0, 0, 255}));
  EXPECT_TRUE(Near(at(1, 3.5f), {255, 0, 0}));
  EXPECT_TRUE(Near(at(0, -3.5f), {255, 255, 255}));
  EXPECT_TRUE(Near(at(0, 0), {0, 0, 0}));
  EXPECT_TRUE(Near(pic.At(150, 10), {255, 255, 0}));
  EXPECT_TRUE(Near(pic.At(135, 10), {0, 0, 0}));
}

TEST_F(ScreenshotTest, LaterFramesMatchTheFirstPixelForPixelAndOffScreenPicturesAreNotDrawn) {
  // From the second frame on, scaled pictures come from copies made at their drawn size: mirrored,
  // tinted and see-through ones must look exactly as SDL drew them scaled on the first.
  Camera();
  Square("halves.svg", {0, 3.5f, 0}, {4, 2})->flipX = true;
  Square("green.svg", {5, 0, 0}, {3, 3})->color.a = 0.5f;
  Square("white.svg", {-5, 0, 0}, {3, 3})->color = Color::Rgb(255, 128, 0);
  Square("red.svg", {-1, -3, 0}, {2.5f, 1.5f})->flipY = true;
  Square("blue.svg", {40, 0, 0}, {2, 2});  // far right of the screen
  Square("blue.svg", {0, -40, 0}, {2, 2});  // far below it
  Open(160, 90);
  tw.StepFrames(1);
  test::Picture first(Shot("first.png"));
  // The view is about 20.5 units wide and 11.5 high, so the two blue squares 40 units away are
  // outside it. Four of the six pictures remain.
  EXPECT_EQ(render().Stats().drawCalls, 4u);
  tw.StepFrames(2);
  test::Picture later(Shot("later.png"));
  EXPECT_EQ(render().Stats().drawCalls, 4u);
  ASSERT_TRUE(first.ok() && later.ok());
  // Differences are counted first and checked once, so a mismatch gives one number instead of up
  // to 14400 failures. The small tolerance of 2 leaves room for rounding only.
  int differing = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x)
      if (!Near(first.At(x, y), later.At(x, y), 2)) ++differing;
  EXPECT_EQ(differing, 0);
  auto at = [&](float x, float y) {
    auto [px, py] = Px(x, y);
    return later.At(px, py);
  };
  EXPECT_TRUE(Near(at(-1, 3.5f), {0, 0, 255}));  // mirrored: the blue right half on the left
  // The tint multiplies the picture's colour, so white takes on the tint itself.
  EXPECT_TRUE(Near(at(-5, 0), {255, 128, 0}));
  EXPECT_TRUE(Near(at(5, 0), {0, 128, 0}));
}

TEST_F(ScreenshotTest, ScreenCanvasScalesWithTheScreen) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {160, 90};
  auto* panel = tw->CreateObject("Panel", &canvasObj->transform());
  // At twice the reference size the 40 x 20 panel becomes 80 x 40 pixels, covering x 240 to 320
  // and y 140 to 180. The three probes lie 5 pixels inside or outside its left and top edges.
  panel->AddComponent<RectTransform>()->Place({1, 1}, {0, 0}, {40, 20}, {1, 1});  // bottom-right
  panel->AddComponent<Image>()->color = Color::Rgb(255, 0, 255);
  Open(320, 180);  // twice the reference: twice the size in pixels
  tw.StepFrames(1);
  test::Picture pic(Shot("scaled.png"));
  ASSERT_TRUE(pic.ok());
  EXPECT_TRUE(Near(pic.At(245, 145), {255, 0, 255}));
  EXPECT_TRUE(Near(pic.At(235, 145), {0, 0, 0}));
  EXPECT_TRUE(Near(pic.At(245, 135), {0, 0, 0}));
}

TEST_F(ScreenshotTest, TextOutlineCopyDrawsADarkRingAroundTheFill) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {200, 100};
  auto* bg = tw->CreateObject("Background", &canvasObj->transform());
  // The image gets no rectangle of its own and is relied on to fill the whole canvas, so that
  // anything not blue in the row belongs to the glyph.
  bg->AddComponent<Image>()->color = Color::Rgb(0, 0, 255);
  auto* title = tw->CreateObject("Title", &canvasObj->transform());
  auto* fill = title->AddComponent<Text>("I");  // one thin upright stroke
  fill->font = "dinofont-Filling";
  fill->fontSize = 60;
  // The copy is a child, so it is drawn after the fill: it must not cover it.
  auto* outlineObj = tw->CreateObject("Outline", &title->transform());
  auto* outline = outlineObj->AddComponent<Text>("I");
  outline->font = "dinofont-Outline";
  outline->fontSize = 60;
  outline->color = Color::Rgb(0x33, 0x33, 0x33);
  Open(200, 100);
  tw.StepFrames(1);
  test::Picture pic(Shot("outline.png"));
  ASSERT_TRUE(pic.ok());
  // Along the middle row: background, the dark ring, the white stem, the ring, background.
  int first = -1, last = -1;
  // Finds the glyph's outermost columns in the middle row. The wide tolerance of 40 skips pixels
  // that are only faintly blended with the background, and the checks below go one column further
  // in for the same reason.
  for (int x = 0; x < 200; ++x)
    if (!Near(pic.At(x, 50), {0, 0, 255}, 40)) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  // The outline colour is 0x33 per channel. The limit for blue is higher because edge pixels may
  // still hold some of the blue behind them.
  auto dark = [](Rgb p) { return p.r < 0x60 && p.g < 0x60 && p.b < 0x80; };
  EXPECT_TRUE(dark(pic.At(first + 1, 50))) << "no outline at the glyph's left edge";
  EXPECT_TRUE(dark(pic.At(last - 1, 50))) << "no outline at the glyph's right edge";
  EXPECT_TRUE(Near(pic.At((first + last) / 2, 50), {255, 255, 255})) << "the fill shows inside the ring";
}

TEST_F(ScreenshotTest, ZoomingNeverRasterisesPerFrameAndTextRendersOnlyOnChange) {
  Camera();
  // Twenty objects share two files, so the counter below also shows that the cache goes by picture
  // and not by object.
  for (int i = 0; i < 20; ++i) Square(i % 2 ? "red.svg" : "blue.svg", {static_cast<float>(i) - 10, 0, 0}, {1, 1});
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>();
  auto* label = tw->CreateObject("Label", &canvasObj->transform())->AddComponent<Text>("Bank: 0");
  Open(320, 180);
  for (int f = 0; f < 120; ++f) {
    // The angle runs from 30 to 59.75 degrees and shrinks the squares to a little under half their
    // size. The drawn size differs in each of the 120 frames, yet the cache may hold only a few
    // sizes.
    cam->fieldOfView = 30 + static_cast<float>(f) * 0.25f;  // a slow zoom out
    tw.StepFrames(1);
  }
  const RenderStats s = render().Stats();
  EXPECT_LE(s.rasterisations, 2u * 3u) << "two pictures, at most a few cache levels each";
  EXPECT_EQ(s.textRenders, 1u);
  label->text = "Bank: 5";
  // Three steps after one change may add just one render, on the first of them.
  tw.StepFrames(3);
  EXPECT_EQ(render().Stats().textRenders, 2u);
  // A new colour counts as a change of the text's picture, unlike the alpha set further down.
  label->color = Color::Rgb(255, 0, 0);
  tw.StepFrames(1);
  EXPECT_EQ(render().Stats().textRenders, 3u);
  label->color.a = 0.5f;  // transparency is applied when drawing
  tw.StepFrames(1);
  EXPECT_EQ(render().Stats().textRenders, 3u);
}

TEST_F(ScreenshotTest, WorldCanvasNamePlateFollowsItsObjectAndStaysReadableWhenFlipped) {
  Camera();
  auto* player = tw->CreateObject("Player");
  player->transform().SetPosition({3, 1, 0});
  auto* plate = tw->CreateObject("PlayerCanvas", &player->transform());
  auto* canvas = plate->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->worldSize = {200, 100};
  // The plate is centred on the player at (3, 1) and covers x from 2 to 4, so the probe at 4.5
  // must show the background.
  plate->transform().SetLocalScale({0.01f, 0.01f, 1});  // 2 x 1 units
  auto* img = tw->CreateObject("Plate", &plate->transform());
  img->AddComponent<Image>()->color = Color::Rgb(0, 255, 255);
  Open(160, 90);
  tw.StepFrames(1);
  {
    test::Picture pic(Shot("plate.png"));
    auto [x, y] = Px(3, 1);
    EXPECT_TRUE(Near(pic.At(x, y), {0, 255, 255}));
    auto [x2, y2] = Px(4.5f, 1);
    EXPECT_TRUE(Near(pic.At(x2, y2), {0, 0, 0}));
  }
  // A negative scale on the parent mirrors the canvas below it as well. The plate is centred on
  // the mirror axis, so it has to show at the same pixel as before.
  player->transform().SetLocalScale({-1, 1, 1});  // the character turns round
  tw.StepFrames(1);
  test::Picture pic(Shot("plate-flipped.png"));
  auto [x, y] = Px(3, 1);
  EXPECT_TRUE(Near(pic.At(x, y), {0, 255, 255}));
}

TEST_F(ScreenshotTest, InlineSpritesComeFromTheDefaultAndFromNamedAssets) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {200, 100};
  auto* t = tw->CreateObject("Amber", &canvasObj->transform())->AddComponent<Text>("<sprite=0><sprite=\"Amber\" index=1>");
  t->fontSize = 40;
  Open(200, 100);
  // The order of these two calls matters: a sprite tag without a name takes the asset registered
  // first, here Emeralds.
  render().RegisterSpriteAsset("Emeralds", {Sprite::File(Art("green.svg"))});
  render().RegisterSpriteAsset("Amber", {Sprite::File(Art("red.svg")), Sprite::File(Art("blue.svg"))});
  tw.StepFrames(1);
  test::Picture pic(Shot("sprites.png"));
  // Each holds the leftmost column where its colour appears in the middle row, or -1 if it never
  // does. Red is index 0 of Amber, so it would show up if the index in the tag were ignored.
  int green = -1, blue = -1, red = -1;
  for (int x = 0; x < 200; ++x) {
    const Rgb p = pic.At(x, 50);
    if (green < 0 && Near(p, {0, 255, 0})) green = x;
    if (blue < 0 && Near(p, {0, 0, 255})) blue = x;
    if (red < 0 && Near(p, {255, 0, 0})) red = x;
  }
  EXPECT_GE(green, 0) << "<sprite=0> uses the first registered asset";
  EXPECT_GT(blue, green) << "the named asset's picture follows on the line";
  EXPECT_EQ(red, -1) << "index=1 is the second picture";
}

TEST_F(ScreenshotTest, AutoSizingShrinksTheFontToFitItsRectangle) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {400, 100};
  // The three texts differ only in width and in whether they are fitted. Wrapping is off, so the
  // words must fit on one line and the font size is the only thing that can give way, within 8 to
  // 60.
  auto make = [&](float width, bool autoSize) {
    auto* o = tw->CreateObject("Title", &canvasObj->transform());
    o->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {width, 50}, {0, 0});
    auto* t = o->AddComponent<Text>("Thirsty Thornwoods");
    t->wordWrapping = false;
    t->enableAutoSizing = autoSize;
    t->fontSize = 60;
    t->fontSizeMin = 8;
    t->fontSizeMax = 60;
    return t;
  };
  Text* wide = make(400, true);
  Text* narrow = make(150, true);
  Text* fixed = make(150, false);
  Open(400, 100);
  tw.StepFrames(1);
  EXPECT_LT(wide->renderedFontSize(), 60);
  EXPECT_GT(wide->renderedFontSize(), 20);
  EXPECT_LT(narrow->renderedFontSize(), wide->renderedFontSize());
  EXPECT_GE(narrow->renderedFontSize(), 8);
  EXPECT_FLOAT_EQ(fixed->renderedFontSize(), 60);
  // Taken after the first frame, when the fitting and its renders are done; five more frames must
  // not raise it.
  const uint64_t renders = render().Stats().textRenders;
  tw.StepFrames(5);
  EXPECT_EQ(render().Stats().textRenders, renders) << "a fitted text is not fitted and drawn again each frame";
}

// The box covers the probe at (10, 10) and leaves (60, 10) to the panel behind it. The label
// starts lower down, so the two are checked apart.
struct FpsOverlay : Component {
  void OnGUI() override {
    GUI::Box(world(), {0, 0, 20, 20}, Color::Rgb(255, 255, 0));
    GUI::Label(world(), {0, 30, 100, 20}, "FPS: 60");
  }
};

TEST_F(ScreenshotTest, TheDeveloperOverlayDrawsOverTheUi) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {160, 90};
  tw->CreateObject("Panel", &canvasObj->transform())->AddComponent<Image>()->color = Color::Rgb(0, 0, 255);
  tw->CreateObject("Debug")->AddComponent<FpsOverlay>();
  Open(160, 90);
  tw.StepFrames(1);
  test::Picture pic(Shot("overlay.png"));
  EXPECT_TRUE(Near(pic.At(10, 10), {255, 255, 0}));
  EXPECT_TRUE(Near(pic.At(60, 10), {0, 0, 255}));
  bool label = false;
  // Where the strokes fall depends on the font, so the label's whole rectangle is searched for one
  // bright pixel. The red and green limits rule out the blue panel. Both loops end at the first
  // hit.
  for (int x = 0; x < 100 && !label; ++x)
    for (int y = 30; y < 50 && !label; ++y)
      if (pic.At(x, y).r > 200 && pic.At(x, y).b > 200 && pic.At(x, y).g > 200) label = true;
  EXPECT_TRUE(label) << "the label's white text shows";
}

TEST_F(ScreenshotTest, DebugDrawersDrawWorldLinesOnlyWhileSwitchedOn) {
  Camera();
  auto* physics = tw->CreateObject("Physics");
  Open(160, 90);
  // The first argument is the owner whose life the drawer shares. The box is 8 x 4 around the
  // origin, so its top edge is at y = 2, which is pixel row 29.
  render().AddDebugDrawer(physics, [](DebugDraw& d) { d.Box({0, 0}, {8, 4}, 0, Color::Rgb(0, 255, 0)); });
  tw.StepFrames(1);
  auto [x, y] = Px(0, 2);  // the top edge of the box
  {
    test::Picture pic(Shot("off.png"));
    EXPECT_TRUE(Near(pic.At(x, y), {0, 0, 0}));
  }
  render().SetDebugDraw(true);
  tw.StepFrames(1);
  {
    test::Picture pic(Shot("on.png"));
    EXPECT_TRUE(Near(pic.At(x, y), {0, 255, 0}));
  }
  // Debug drawing stays switched on, so a black pixel after this can only mean that the drawer
  // itself is gone.
  tw->Destroy(physics);  // a drawer ends with its owner
  tw.StepFrames(2);
  test::Picture pic(Shot("gone.png"));
  EXPECT_TRUE(Near(pic.At(x, y), {0, 0, 0}));
}

TEST_F(ScreenshotTest, ColliderOutlinesOfThePhysicsShowWithTheDebugDrawing) {
  Camera();
  auto* ground = tw->CreateObject("Ground");
  // The same 8 x 4 box around the origin as in the test above, but drawn by the physics itself. No
  // rigid body is added, so it counts as static.
  ground->AddComponent<BoxCollider2D>()->SetSize({8, 4});
  Physics2D::Of(tw.world());
  Open(160, 90);
  tw.StepFrames(2);
  auto [x, y] = Px(0, 2);  // the top edge of the box
  {
    test::Picture pic(Shot("hidden.png"));
    EXPECT_TRUE(Near(pic.At(x, y), {0, 0, 0}));
  }
  render().SetDebugDraw(true);
  tw.StepFrames(1);
  test::Picture pic(Shot("colliders.png"));
  EXPECT_TRUE(Near(pic.At(x, y), {60, 230, 60})) << "a static box in green";
}

TEST_F(ScreenshotTest, LinksInATextAreFoundUnderThePointer) {
  auto* canvasObj = tw->CreateObject("Canvas");
  canvasObj->AddComponent<Canvas>()->referenceResolution = {400, 100};
  auto* t = tw->CreateObject("Info", &canvasObj->transform())->AddComponent<Text>("Visit <link=\"https://zidovezi.example\">our page</link>");
  t->fontSize = 30;
  // Left alignment puts "Visit " at the left edge, so x = 5 falls on plain text and x = 150 on the
  // link. Picture and reference are the same size, so the points need no scaling.
  t->alignment = TextAlignment::Left;
  Open(400, 100);
  tw.StepFrames(1);
  EXPECT_EQ(t->LinkAt({5, 50}), "") << "\"Visit \" is plain text";
  EXPECT_EQ(t->LinkAt({150, 50}), "https://zidovezi.example");
  EXPECT_EQ(t->LinkAt({150, 5}), "") << "above the line";
}

TEST_F(ScreenshotTest, ParticlesAreDrawnAtTheirPlaceInTheWorld) {
  Camera();
  auto* o = tw->CreateObject("CometBurst");
  o->transform().SetPosition({-4, 2, 0});
  auto* ps = o->AddComponent<ParticleSystem>();
  // Automatic play and the rate are off, so the three emitted particles are the only ones. Zero
  // speed keeps them on the spot, the long lifetime keeps them alive, and equal start and end
  // colours make their age irrelevant to the pixel checked.
  ps->playOnAwake = false;
  ps->rateOverTime = 0;
  ps->speedMin = ps->speedMax = 0;
  ps->sizeMin = ps->sizeMax = 1;
  ps->lifetimeMin = ps->lifetimeMax = 10;
  ps->startColor = ps->endColor = Color::Rgb(255, 128, 0);
  ps->Emit(3);
  Open(160, 90);
  tw.StepFrames(1);
  test::Picture pic(Shot("particles.png"));
  auto [x, y] = Px(-4, 2);
  EXPECT_TRUE(Near(pic.At(x, y), {255, 128, 0}));
}

}  // namespace
}  // namespace zv
