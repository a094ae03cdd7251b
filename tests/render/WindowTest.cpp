// The window host on a display (a virtual one under xvfb-run in CI).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Render.h"
#include "platform/Window.h"
#include "runtime/render/Host.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

TEST(WindowHost, OpensDrawsAndTogglesFullScreen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run to test the window";
  test::TestWorld tw;
  test::TempDir dir;
  auto* cam = tw->CreateObject("Main Camera")->AddComponent<FollowCamera>();
  cam->backgroundColor = Color::Rgb(10, 200, 30);
  HostOptions o;
  o.width = 320;
  o.height = 240;
  o.contentRoot = ZV_TEST_CONTENT_DIR;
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
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  const Uint32 px = static_cast<const Uint32*>(s->pixels)[s->w / 2 + (s->h / 2) * (s->pitch / 4)];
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

}  // namespace
}  // namespace zv
