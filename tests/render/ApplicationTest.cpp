/*
 * Checks the desktop application and the host loop from the outside: which addresses get opened,
 * how a program is started, the install's id, the choice of language, platform and frame limit,
 * and complete headless runs. Addresses go to a callback that only collects them, so no browser is
 * started. The host test builds on itself: its first run leaves a recording on disk, the second
 * replays it in another world, and the last two reuse copies of the same options to reach the
 * failing exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/Input.h"
#include "platform/Window.h"
#include "runtime/render/DesktopApplication.h"
#include "runtime/render/Host.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

DesktopOptions Opts(PlatformKind platform, std::string dataDir = "") {
  DesktopOptions o;
  o.platform = platform;
  o.dataDir = std::move(dataDir);
  return o;
}

TEST(DesktopApplication, OpensOnlyWebAddressesAndNeverThroughAShell) {
  DesktopApplication app(Opts(PlatformKind::Linux));
  std::vector<std::string> opened;
  app.SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  for (const char* url : {"https://zidovezi.example/info", "http://example.org/a?b=c&d=e"}) app.OpenUrl(url);
  // Other schemes could open local files or programs; option-like or spaced text is not an address.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "https://x y", "https://a\nb", ""})
    app.OpenUrl(url);
  // Comparing the whole list checks the order as well, and that the refused texts added nothing.
  // The query with its ? and & must arrive unchanged.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://zidovezi.example/info", "http://example.org/a?b=c&d=e"}));
}

TEST(DesktopApplication, SpawnRunsTheProgramWithItsArgumentsAsGiven) {
  test::TempDir dir;
  const std::string marker = dir.Path() + "/it ran; echo no";
  // touch gets the whole text as one file name: nothing in it is read by a shell.
  ASSERT_TRUE(SpawnDetached({"touch", marker}));
  // The program runs on its own and nobody waits for its end, so the file is polled for at most
  // 200 x 10 ms = 2 s.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(DesktopApplication, DeviceIdIsStablePerInstall) {
  test::TempDir a, b;
  // Each application here is a temporary that is gone at the end of its statement. An equal id in
  // the next one must therefore have been read back from the data directory, while a second
  // directory acts as another install.
  const std::string first = DesktopApplication(Opts(PlatformKind::Linux, a.Path())).DeviceId();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(DesktopApplication(Opts(PlatformKind::Linux, a.Path())).DeviceId(), first);
  EXPECT_NE(DesktopApplication(Opts(PlatformKind::Linux, b.Path())).DeviceId(), first);
  EXPECT_EQ(std::filesystem::status(a.Path() + "/device-id").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST(DesktopApplication, LanguageAndPlatformFromTheCommandLineOrTheEnvironment) {
  EXPECT_EQ(ResolveLanguage("German"), "German");
  EXPECT_EQ(ResolveLanguage("de"), "German");
  EXPECT_EQ(ResolveLanguage("de_DE.UTF-8"), "German");
  // On POSIX systems these two variables come before LANG. They are emptied so that the machine's
  // own settings cannot decide the result.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "", 1);
  setenv("LANG", "de_AT.UTF-8", 1);
  EXPECT_EQ(ResolveLanguage(""), "German");
  // "C" names no language, so the fallback to English applies.
  setenv("LANG", "C", 1);
  EXPECT_EQ(ResolveLanguage(""), "English");
  // Starts as a different platform, so that IPhone below proves the parser wrote its result.
  PlatformKind k = PlatformKind::Linux;
  EXPECT_TRUE(ParsePlatformKind("ios", k));
  EXPECT_EQ(k, PlatformKind::IPhone);
  EXPECT_TRUE(DesktopApplication(Opts(k)).IsMobile());
  EXPECT_FALSE(ParsePlatformKind("symbian", k));
}

TEST(RunHost, TheFrameLimitHoldsWhateverVsyncSays) {
  // A target of -1 means no limit. With vsync on, the lower of target and refresh rate wins, so
  // 240 on a 60 Hz display gives 60. With vsync off the target stands alone, and without a target
  // the refresh rate is used either way.
  struct Case {
    int target, vsync, refresh, limit;
  } cases[] = {
      {60, 1, 144, 60},   // vsync on does not lift the player's limit
      {60, 0, 144, 60},
      {240, 1, 60, 60},   // nor draw faster than the display shows
      {240, 0, 60, 240},  // vsync off: the limit alone
      {-1, 1, 75, 75},    // no limit: the display's rate
      {-1, 0, 75, 75},
      {30, 1, 60, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameLimit(c.target, c.vsync, c.refresh), c.limit) << c.target << " " << c.vsync << " " << c.refresh;
}

TEST(RunHost, HeadlessRunWritesTheScreenshotAndRecordsInput) {
  test::TestWorld tw;
  test::TempDir dir;
  HostOptions o;
  o.headless = true;
  o.frames = 5;
  o.width = 64;
  o.height = 48;
  o.contentRoot = ZV_TEST_CONTENT_DIR;
  o.screenshotPath = dir.Path() + "/out.png";
  o.recordPath = dir.Path() + "/run.input";
  o.mobile = true;
  int frames = 0;
  // The callback returns true each time, so it is the frame count of 5 that ends the run.
  o.onFrame = [&](World& w) {
    ++frames;
    // This key press goes into the recording and is what the replay below looks for.
    if (frames == 2) Input::Of(w).Press(KeyCode::Space);
    return true;
  };
  EXPECT_EQ(RunHost(tw.world(), o), 0);
  EXPECT_EQ(frames, 5);
  EXPECT_TRUE(std::filesystem::exists(o.screenshotPath));
  EXPECT_TRUE(Input::Of(tw.world()).mobileControls());
  ASSERT_NE(tw->GetSystem<Screen>(), nullptr);
  // The Screen system stays in the world after the run, but its size has gone back to zero.
  EXPECT_EQ(tw->GetSystem<Screen>()->width(), 0) << "the host has closed";

  // The recording replays into a fresh world.
  test::TestWorld again;
  // The options are copied, so the record path has to be cleared: otherwise this run would record
  // to the very file it replays.
  HostOptions r = o;
  r.recordPath.clear();
  r.replayPath = dir.Path() + "/run.input";
  r.screenshotPath.clear();
  bool sawSpace = false;
  r.onFrame = [&](World& w) {
    // GetKeyDown holds for a single frame, so the flag keeps the result once it was seen.
    sawSpace = sawSpace || Input::Of(w).GetKeyDown(KeyCode::Space);
    return true;
  };
  EXPECT_EQ(RunHost(again.world(), r), 0);
  EXPECT_TRUE(sawSpace);

  // A screenshot that cannot be written fails the run.
  test::TestWorld third;
  HostOptions bad = o;
  bad.recordPath.clear();
  // An empty callback is allowed; the run then ends by its frame count alone.
  bad.onFrame = nullptr;
  bad.screenshotPath = dir.Path() + "/no/such/dir/out.png";
  EXPECT_EQ(RunHost(third.world(), bad), 1);
  // An unreadable replay refuses to start.
  HostOptions noReplay = bad;
  // Without a screenshot to write, the missing replay is the only thing left that can lead to exit
  // code 1.
  noReplay.screenshotPath.clear();
  noReplay.replayPath = dir.Path() + "/missing.input";
  test::TestWorld fourth;
  EXPECT_EQ(RunHost(fourth.world(), noReplay), 1);
}

}  // namespace
}  // namespace zv
