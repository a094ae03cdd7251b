/*
 * Lets a test open a host without a window on its own world, save what was drawn as a PNG and
 * compare single pixels. Open has to come before Shot, and the path that Shot returns goes to a
 * Picture, whose ok() is to be checked before any pixel is read.
 */
#pragma once
// A headless host over a test world, and pixel reads of the screenshots it writes.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Render.h"
#include "platform/UI.h"
#include "runtime/render/Host.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

inline std::string Art(const char* name) { return std::string(ZV_TEST_ART_DIR) + "/" + name; }

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A PNG read back from disk, so a test sees what a player would.
class Picture {
 public:
  explicit Picture(const std::string& path) : s_(IMG_Load(path.c_str())) {
    // Converting to one 32-bit layout lets At read pixels the same way whatever format the PNG
    // had. If loading or conversion fails, the pointer ends up null and ok() is false.
    if (s_) {
      SDL_Surface* c = SDL_ConvertSurfaceFormat(s_, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(s_);
      s_ = c;
    }
  }
  ~Picture() {
    if (s_) SDL_FreeSurface(s_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return s_ != nullptr; }
  int width() const { return s_ ? s_->w : 0; }
  int height() const { return s_ ? s_->h : 0; }
  // Needs a loaded picture and a position inside it; neither is checked. The pitch is a row's
  // length in bytes, so the row is found on a byte pointer before the cast to 32-bit pixels.
  Rgb At(int x, int y) const {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s_->pixels) + y * s_->pitch);
    const Uint32 v = row[x];
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
  }

 private:
  SDL_Surface* s_;
};

// The tolerance applies to each channel by itself: with 12, a wanted green of 128 accepts 116 to
// 140.
inline ::testing::AssertionResult Near(Rgb got, Rgb want, int tolerance = 12) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r << ","
                                       << want.g << "," << want.b << ")";
}

struct HeadlessFixture : ::testing::Test {
  TestWorld tw;
  TempDir out;
  std::unique_ptr<Host> host;
  void Open(int w, int h) {
    HostOptions o;
    o.headless = true;
    o.width = w;
    o.height = h;
    o.contentRoot = ZV_TEST_CONTENT_DIR;
    host = Host::Open(tw.world(), o);
    ASSERT_TRUE(host);
  }
  // Dereferences the system pointer directly, so the service must be in the world by the time of
  // the call.
  RenderService& render() { return *tw->GetSystem<RenderService>(); }
  std::string Shot(const char* name) {
    const std::string path = out.Path() + "/" + name;
    EXPECT_TRUE(host->Screenshot(path));
    return path;
  }
  // Closes the host while the world it was opened on still exists.
  void TearDown() override { host.reset(); }
};

}  // namespace zv::test
