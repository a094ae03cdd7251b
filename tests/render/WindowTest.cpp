// The window host on a display (a virtual one under xvfb-run in CI).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Input.h"
#include "platform/Render.h"
#include "platform/Window.h"
#include "runtime/render/Host.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// Runs a real window for two frames and checks the picture through the screenshot file. Without a
// usable display the test is skipped rather than failed, both when DISPLAY is unset or empty and
// when Host::Open returns null.
TEST(WindowHost, OpensDrawsAndTogglesFullScreen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run to test the window";
  test::TestWorld tw;
  test::TempDir dir;
  auto* cam = tw->CreateObject("Main Camera")->AddComponent<FollowCamera>();
  // The scene holds nothing but the camera, so the middle of the picture must show this colour.
  cam->backgroundColor = Color::Rgb(10, 200, 30);
  HostOptions o;
  o.width = 320;
  o.height = 240;
  o.contentRoot = ZV_TEST_CONTENT_DIR;
  // Frame returns whether another frame is to follow: true for the first, false for the second.
  o.frames = 2;
  o.screenshotPath = dir.Path() + "/window.png";
  auto host = Host::Open(tw.world(), o);
  if (!host) GTEST_SKIP() << "the display refused a window: " << SDL_GetError();
  tw->app().SetVSync(0);
  tw->app().SetTargetFrameRate(120);
  Screen* screen = tw->GetSystem<Screen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(host->Frame());
  EXPECT_EQ(screen->width(), 320);
  EXPECT_FALSE(host->Frame()) << "the second frame is the last";
  ASSERT_TRUE(std::filesystem::exists(o.screenshotPath));
  // What the window showed is what the screenshot holds.
  SDL_Surface* raw = IMG_Load(o.screenshotPath.c_str());
  ASSERT_NE(raw, nullptr);
  // Converting to a fixed format makes the shifts below hold whatever format the file loaded as.
  // The result is a new surface, so both have to be freed.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  // The pitch is in bytes and a pixel takes four, so pitch / 4 is the row length in pixels. For
  // 320x240 with unpadded rows the index is 160 + 120 * 320 = 38560, the centre.
  const Uint32 px = static_cast<const Uint32*>(s->pixels)[s->w / 2 + (s->h / 2) * (s->pitch / 4)];
  // ARGB8888 keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. A difference of up
  // to 3 per channel is accepted.
  EXPECT_NEAR(static_cast<int>((px >> 16) & 255), 10, 3);
  EXPECT_NEAR(static_cast<int>((px >> 8) & 255), 200, 3);
  EXPECT_NEAR(static_cast<int>(px & 255), 30, 3);
  SDL_FreeSurface(s);
  EXPECT_FALSE(screen->fullScreen());
  screen->SetFullScreen(true);
  EXPECT_TRUE(screen->fullScreen());
  screen->SetFullScreen(false);
  EXPECT_FALSE(screen->fullScreen());
  host.reset();
  // After the host closes the world can still step: its renderer draws nothing.
  tw.StepFrames(1);
}

// Events as the window system delivers them; a controller need not be plugged in for its events.
void Push(Uint32 type, Uint8 button) {
  // Zeroed, so fields not set below, such as the key repeat count, read as 0. SDL copies the event
  // into its queue, so a local is enough.
  SDL_Event e{};
  e.type = type;
  if (type == SDL_CONTROLLERBUTTONDOWN || type == SDL_CONTROLLERBUTTONUP) {
    e.cbutton.button = button;
    e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  } else {
    // For key events button is just a selector: 0 means Space, anything else F11.
    e.key.keysym.sym = button == 0 ? SDLK_SPACE : SDLK_F11;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  }
  SDL_PushEvent(&e);
}

TEST(WindowHost, ControllerButtonsActAsKeysAndF11TogglesFullScreen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run to test the window";
  test::TestWorld tw;
  HostOptions o;
  o.width = 320;
  o.height = 240;
  o.contentRoot = ZV_TEST_CONTENT_DIR;
  auto host = Host::Open(tw.world(), o);
  if (!host) GTEST_SKIP() << "the display refused a window: " << SDL_GetError();
  Input& in = Input::Of(tw.world());
  host->Frame();
  Push(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);  // south: jump
  host->Frame();
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Space));
  // The keyboard press is queued before the controller release, so at least one source holds Space
  // throughout the frame. The key stays down without a new press, and goes up only once the
  // keyboard lets go too.
  Push(SDL_KEYDOWN, 0);  // the keyboard's space as well
  Push(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
  host->Frame();
  EXPECT_TRUE(in.GetKey(KeyCode::Space)) << "still held by the keyboard";
  EXPECT_FALSE(in.GetKeyDown(KeyCode::Space)) << "one key: no second press";
  Push(SDL_KEYUP, 0);
  Push(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Push(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B);
  Push(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_X);
  Push(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
  host->Frame();
  EXPECT_TRUE(in.GetKeyUp(KeyCode::Space));
  EXPECT_TRUE(in.GetKey(KeyCode::LeftArrow));
  EXPECT_TRUE(in.GetKey(KeyCode::S));
  EXPECT_TRUE(in.GetKey(KeyCode::LeftShift));
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Escape));

  Screen* screen = tw->GetSystem<Screen>();
  ASSERT_FALSE(screen->fullScreen());
  // Down and up arrive within one frame and still toggle full screen once.
  Push(SDL_KEYDOWN, 1);
  Push(SDL_KEYUP, 1);
  host->Frame();
  EXPECT_TRUE(screen->fullScreen());
  // With the built-in key off, another F11 must leave the mode as it is; a toggle would turn full
  // screen off again.
  screen->SetFullScreenKey(false);  // a game component that handles F11 itself
  Push(SDL_KEYDOWN, 1);
  Push(SDL_KEYUP, 1);
  host->Frame();
  EXPECT_TRUE(screen->fullScreen());
  EXPECT_TRUE(in.GetKeyDown(KeyCode::F11)) << "the game still sees the key";
}

}  // namespace
}  // namespace zv
