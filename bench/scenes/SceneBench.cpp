// The game's own scenes, measured as a player without a GPU driver sees them:
//   render   the menu "Main" and an endless run from 60 s on, 1280x720 in SDL's software renderer:
//            frames per second, milliseconds by phase, and the same draws recorded from the scene
//            and replayed by a bare SDL2 loop (the cost of our layer over SDL's own)
//   sim      the simulation cost per frame (no rendering) along one seeded run, at 30, 150 and 300 s
//   startup  where the time to the first menu frame goes
// Usage: zidovezi-bench-scenes [render|sim|startup|all] [--seed N] [--frames N] [--draws]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/zidovezi/AutoplayBot.h"
#include "apps/zidovezi/GameSetup.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "runtime/render/Host.h"
#include "runtime/render/SdlRenderer.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"

using namespace zv;

namespace {

using Clock = std::chrono::steady_clock;
bool g_listDraws = false;  // --draws: list the recorded draws of each scene

// Seconds as a double. The clock is steady, so an adjustment of the system time cannot make a
// measured span negative.
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A high-water mark for the whole process, so it never falls when a Game is destroyed. Linux gives
// ru_maxrss in kilobytes; a failed call gives 0.
long PeakMemoryKb() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

// A fresh data folder per game, so the store and the embedded backend start as on a new machine.
std::string FreshDataDir() {
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string. An empty
  // result means no folder was made, and ~Game then removes nothing.
  std::string pattern = (std::filesystem::temp_directory_path() / "zidovezi-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

struct Game {
  std::unique_ptr<World> world;
  std::unique_ptr<Host> host;
  Ref<AutoplayBot> bot;
  std::string dataDir;

  // The explicit resets make both objects go before the folder does: left to the members' own
  // destruction, they would outlive this body and still exist while remove_all runs. The host goes
  // first because it was opened on the world. With the error_code overload, a failed removal is
  // ignored instead of throwing out of a destructor.
  ~Game() {
    host.reset();
    world.reset();
    std::error_code ec;
    if (!dataDir.empty()) std::filesystem::remove_all(dataDir, ec);
  }
};

// The game as the program builds it; `autoplay` starts the bot's endless run instead of the menu.
std::unique_ptr<Game> MakeGame(uint64_t seed, double autoplay, bool render) {
  // Every failure below returns null, and the half-built Game then cleans up its own folder.
  // Callers have to test the result.
  auto g = std::make_unique<Game>();
  g->dataDir = FreshDataDir();
  g->world = std::make_unique<World>(seed);
  World& w = *g->world;
  w.log().SetEchoLevel(LogLevel::Error);
  GameOptions opt;
  opt.headless = true;
  opt.dataDir = g->dataDir;
  GameSetup setup;
  if (!SetUpGameWorld(w, opt, setup)) {
    std::fprintf(stderr, "set-up failed: %s\n", setup.error.c_str());
    return nullptr;
  }
  // Registration has to come before LoadSceneNow, which finds its scene by name.
  RegisterGameScenes(w);
  RegisterMenuScenes(w);
  if (autoplay > 0) {
    GameObject* botObject = w.CreateObject("AutoplayBot");
    w.DontDestroyOnLoad(botObject);
    g->bot = botObject->AddComponent<AutoplayBot>(autoplay);
    w.GetSystem<RoomService>()->SetOfflineMode(true);
  }
  w.LoadSceneNow(autoplay > 0 ? "levelStart" : "Main");
  // Without `render` the host stays null, so such a game can be advanced only by World::Step, as
  // SimBench does, not by Host::Frame.
  if (render) {
    HostOptions host;
    host.headless = true;
    host.contentRoot = ZV_BENCH_CONTENT_DIR;
    g->host = Host::Open(w, host);
    if (!g->host) return nullptr;
  }
  return g;
}

// Sums over `frames` frames, times in seconds; Report turns them into milliseconds per frame.
struct PhaseSums {
  double frame = 0, pump = 0, physics = 0, update = 0, render = 0, endOfFrame = 0;
  double sprites = 0, particles = 0, texts = 0, ui = 0, present = 0;
  uint64_t draws = 0;
  int frames = 0;
};

void Report(const char* scene, const PhaseSums& s, double bareFps) {
  // At least 1, so an empty measurement does not divide by zero here. With 300 frames in 6 s, the
  // line shows 20 ms/frame and 50 fps; if the bare replay reaches 100 fps, the ratio is 2.00,
  // meaning the game's frame takes twice as long as its draws alone.
  const double n = std::max(1, s.frames);
  auto ms = [&](double v) { return v * 1000.0 / n; };
  const double fps = n / s.frame;
  std::printf("%-5s %7.1f fps  %6.2f ms/frame  draws %4.0f | pump %.2f physics %.2f update %.2f render %.2f "
              "(sprites %.2f texts %.2f ui %.2f particles %.2f) end %.2f present %.2f | bare SDL2 %.1f fps, ratio %.2f\n",
              scene, fps, ms(s.frame), static_cast<double>(s.draws) / n, ms(s.pump), ms(s.physics), ms(s.update),
              ms(s.render), ms(s.sprites), ms(s.texts), ms(s.ui), ms(s.particles), ms(s.endOfFrame), ms(s.present),
              bareFps, bareFps / fps);
}

// Frames of the host with the time of each phase summed.
PhaseSums Measure(Game& g, int frames) {
  PhaseSums s;
  World& w = *g.world;
  auto* draw = w.GetSystem<SdlRenderer>();
  for (int i = 0; i < frames; ++i) {
    const auto t0 = Clock::now();
    g.host->Frame();
    const double frame = Since(t0);
    // Read after Frame(), so profile and stats describe the frame just timed. They are added whole
    // on each pass, so the sums hold only as long as both cover a single frame.
    const FrameProfile& p = w.lastFrameProfile();
    const RenderStats st = draw->Stats();
    s.frame += frame;
    s.pump += p.pump;
    s.physics += p.physics;
    s.update += p.update;
    s.render += p.render;
    s.endOfFrame += p.endOfFrame;
    // Not timed directly: it is what remains of the frame after the five profiled phases. A 16 ms
    // frame with 11 ms in phases adds 5 ms, which includes any other work the host does outside
    // them.
    s.present += frame - (p.pump + p.physics + p.update + p.render + p.endOfFrame);
    s.sprites += st.spriteSeconds;
    s.particles += st.particleSeconds;
    s.texts += st.textSeconds;
    s.ui += st.uiSeconds;
    s.draws += st.drawCalls;
    ++s.frames;
  }
  return s;
}

// One frame's draws recorded from the scene, replayed by SDL alone on the same renderer and textures.
double BareReplay(Game& g, int frames) {
  auto* draw = g.world->GetSystem<SdlRenderer>();
  std::vector<DrawRecord> records;
  // The renderer is handed a pointer to this local vector, so capture must be switched off before
  // the function returns. It is on for exactly one host frame, and that frame also moves the game
  // on.
  draw->CaptureDraws(&records);
  g.host->Frame();
  draw->CaptureDraws(nullptr);
  SDL_Renderer* r = draw->sdl();
  if (g_listDraws)
    for (const DrawRecord& d : records) {
      int tw = 0, th = 0;
      // Draws without a texture are plain filled rectangles and are listed with size 0x0.
      if (d.texture) SDL_QueryTexture(d.texture, nullptr, nullptr, &tw, &th);
      std::printf("      draw %p %4dx%-4d -> %7.1f,%7.1f %7.1fx%-7.1f angle %.1f flip %d rgba %d,%d,%d,%d\n",
                  static_cast<void*>(d.texture), tw, th, d.dst.x, d.dst.y, d.dst.w, d.dst.h, d.angle, d.flip, d.color.r,
                  d.color.g, d.color.b, d.color.a);
    }
  auto frame = [&] {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 120, 180, 230, 255);
    SDL_RenderClear(r);
    // This mode governs the filled rectangles below; textures carry a blend mode of their own,
    // which the replay leaves as the scene set it.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    for (const DrawRecord& d : records) {
      if (!d.texture) {
        SDL_SetRenderDrawColor(r, d.color.r, d.color.g, d.color.b, d.color.a);
        SDL_RenderFillRectF(r, &d.dst);
        continue;
      }
      // Colour and alpha modulation are state of the texture, not of the draw. Records that share
      // a texture may differ in tint, so both are set before each copy.
      SDL_SetTextureColorMod(d.texture, d.color.r, d.color.g, d.color.b);
      SDL_SetTextureAlphaMod(d.texture, d.color.a);
      const SDL_Rect* src = d.wholeTexture ? nullptr : &d.src;
      // The plain copy serves draws with neither rotation nor flip; the Ex call is kept for those
      // that need it. Its null centre means rotation about the middle of dst.
      if (d.angle == 0 && d.flip == 0)
        SDL_RenderCopyF(r, d.texture, src, &d.dst);
      else
        SDL_RenderCopyExF(r, d.texture, src, &d.dst, d.angle, nullptr, static_cast<SDL_RendererFlip>(d.flip));
    }
    SDL_RenderPresent(r);
  };
  // Ten untimed frames first, so one-off costs of the first replays stay out of the figure.
  for (int i = 0; i < 10; ++i) frame();
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) frame();
  return frames / Since(t0);
}

// Each scene has its own block, so the menu's Game, with its host and data folder, is gone before
// the run's Game is built.
int RenderBench(uint64_t seed, int frames) {
  {
    auto g = MakeGame(seed, 0, true);
    if (!g) return 1;
    for (int i = 0; i < 60; ++i) g->host->Frame();  // the menu has settled and its art is rasterised
    const PhaseSums s = Measure(*g, frames);
    // Taken before BareReplay, which clears and presents on the same renderer.
    g->host->Screenshot("/tmp/zidovezi-bench-menu.png");
    Report("menu", s, BareReplay(*g, frames));
  }
  {
    auto g = MakeGame(seed, 3600, true);
    if (!g) return 1;
    World& w = *g->world;
    // Played to 60 s of the run at the host's pace, then measured as it goes on.
    while (w.time().realtimeSinceStartup < 60 && g->bot && !g->bot->finished()) g->host->Frame();
    // The loop above stops either at 60 s or because the bot is finished; only the first leaves a
    // run to measure.
    if (!g->bot || g->bot->finished()) {
      std::fprintf(stderr, "the bot's run ended before 60 s; pick another --seed\n");
      return 1;
    }
    const PhaseSums s = Measure(*g, frames);
    g->host->Screenshot("/tmp/zidovezi-bench-run.png");
    Report("run", s, BareReplay(*g, frames));
    // The peak belongs to the process, so it also covers the menu game above and, in "all" mode,
    // the start-up bench.
    std::printf("      objects %zu, components %zu, peak memory %ld MB\n", w.ObjectCount(), w.Components().size(),
                PeakMemoryKb() / 1024);
  }
  return 0;
}

int SimBench(uint64_t seed) {
  auto g = MakeGame(seed, 3600, false);
  if (!g) return 1;
  World& w = *g->world;
  // A fixed step, so game time does not depend on how fast the machine is and the run goes as fast
  // as the CPU allows.
  const double dt = 1.0 / 60.0;
  // A span of run time, used as half-open: `from` is inside, `to` is not. `seconds` and `frames`
  // give the mean, `costs` keeps each frame for the median.
  struct Window {
    Window(double f, double t) : from(f), to(t) {}
    double from, to;
    double seconds = 0;
    int frames = 0;
    size_t objects = 0, components = 0;
    std::vector<double> costs;
    // The median frame: a shared machine's stalls do not move it much.
    double MedianUs() {
      // nth_element reorders `costs`, so their time order is lost after this call. For an even
      // count it takes the upper of the middle two: 1, 2, 3, 4 gives 3.
      if (costs.empty()) return 0;
      std::nth_element(costs.begin(), costs.begin() + static_cast<long>(costs.size() / 2), costs.end());
      return costs[costs.size() / 2] * 1e6;
    }
  };
  // Ten seconds around each mark, and the first and last minute of the run.
  std::vector<Window> marks = {{25, 35}, {145, 155}, {295, 305}};
  // The bounds of `last` depend on the length of the run, so it is a placeholder until the loop
  // ends.
  Window first{0, 60}, last{0, 0};
  std::vector<std::pair<double, double>> perFrame;  // (run second, frame seconds)
  double runStart = -1;
  while (g->bot && !g->bot->finished()) {
    const auto t0 = Clock::now();
    w.Step(dt);
    const double cost = Since(t0);
    // Negative means not set yet. The frame that sets it gets `at` = 0, and later frames count
    // from there.
    if (runStart < 0 && w.time().frameCount > 1) runStart = w.time().realtimeSinceStartup;
    const double at = w.time().realtimeSinceStartup - runStart;
    perFrame.emplace_back(at, cost);
    for (auto& m : marks)
      if (at >= m.from && at < m.to) {
        m.seconds += cost;
        m.costs.push_back(cost);
        ++m.frames;
        // Overwritten on each frame in the window, so the report shows the counts of its last
        // frame.
        m.objects = w.ObjectCount();
        m.components = w.Components().size();
      }
  }
  const double end = perFrame.empty() ? 0 : perFrame.back().first;
  // The extra second keeps the final frame, which lies exactly at `end`, inside the half-open
  // window. A 200 s run gives 140 to 201; a 40 s run gives 0 to 41, the same frames as the first
  // minute.
  last = Window(std::max(0.0, end - 60), end + 1);
  double total = 0;
  // A second pass, because the last minute is known only now. In a run shorter than two minutes a
  // frame can count in both windows.
  for (auto& [at, cost] : perFrame) {
    total += cost;
    if (at >= first.from && at < first.to) first.seconds += cost, ++first.frames, first.costs.push_back(cost);
    if (at >= last.from && at < last.to) last.seconds += cost, ++last.frames, last.costs.push_back(cost);
  }
  auto us = [](const Window& m) { return m.frames ? m.seconds * 1e6 / m.frames : 0.0; };
  std::printf("sim   seed %llu, run of %.0f s, %zu frames, %.2f s of CPU in all\n", static_cast<unsigned long long>(seed),
              end, perFrame.size(), total);
  // Marks the run never reached are left out: a 200 s run prints 30 and 150 only.
  for (auto& m : marks)
    if (m.frames)
      std::printf("      at %3.0f s: %6.1f us/frame, median %6.1f  (objects %zu, components %zu)\n", (m.from + m.to) / 2,
                  us(m), m.MedianUs(), m.objects, m.components);
  const double firstMedian = first.MedianUs(), lastMedian = last.MedianUs();
  std::printf("      first minute %.1f us/frame (median %.1f), last minute %.1f (median %.1f): ratio %.2f, of medians %.2f\n",
              us(first), firstMedian, us(last), lastMedian, us(first) > 0 ? us(last) / us(first) : 0.0,
              firstMedian > 0 ? lastMedian / firstMedian : 0.0);
  return 0;
}

// Follows MakeGame's sequence for the rendered menu with each part timed, so a change to the order
// there has to be repeated here to keep the figures comparable.
int StartupBench(uint64_t seed) {
  const auto t0 = Clock::now();
  auto g = std::make_unique<Game>();
  g->dataDir = FreshDataDir();
  g->world = std::make_unique<World>(seed);
  World& w = *g->world;
  w.log().SetEchoLevel(LogLevel::Error);
  std::vector<std::pair<const char*, double>> steps;
  // Passes on the result of `work`, and records the time even when it fails. Only the name's
  // pointer is stored, so names should be string literals.
  auto step = [&](const char* name, const std::function<bool()>& work) {
    const auto t = Clock::now();
    const bool ok = work();
    steps.emplace_back(name, Since(t));
    return ok;
  };
  GameOptions opt;
  opt.headless = true;
  opt.dataDir = g->dataDir;
  GameSetup setup;
  if (!step("set-up (store, audio, rooms, backend)", [&] { return SetUpGameWorld(w, opt, setup); })) return 1;
  step("scene registration", [&] {
    RegisterGameScenes(w);
    RegisterMenuScenes(w);
    return true;
  });
  step("scene \"Main\" built", [&] {
    w.LoadSceneNow("Main");
    return true;
  });
  step("host opened (renderer, fonts)", [&] {
    HostOptions host;
    host.headless = true;
    host.contentRoot = ZV_BENCH_CONTENT_DIR;
    g->host = Host::Open(w, host);
    return g->host != nullptr;
  });
  if (!g->host) return 1;
  auto* draw = w.GetSystem<SdlRenderer>();
  double firstRender = 0;
  step("first frame", [&] {
    g->host->Frame();
    firstRender = w.lastFrameProfile().render;
    return true;
  });
  // Counts from before the data folder and World were made, which belong to no step, so it exceeds
  // the sum of the lines printed below.
  const double total = Since(t0);
  std::printf("start %.0f ms to the first menu frame\n", total * 1000);
  for (auto& [name, s] : steps) std::printf("      %-38s %7.1f ms\n", name, s * 1000);
  std::printf("      of the first frame, rendering %.1f ms (%llu pictures rasterised, %llu texts)\n", firstRender * 1000,
              static_cast<unsigned long long>(draw->Stats().rasterisations),
              static_cast<unsigned long long>(draw->Stats().textRenders));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "all";
  uint64_t seed = 19;
  int frames = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value matches no branch and ends in the usage message. Text
    // that is not a number gives seed 0.
    if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--frames" && i + 1 < argc) frames = std::max(10, std::atoi(argv[++i]));
    else if (a == "--draws") g_listDraws = true;
    else if (a == "render" || a == "sim" || a == "startup" || a == "all") mode = a;
    else {
      std::fprintf(stderr, "usage: zidovezi-bench-scenes [render|sim|startup|all] [--seed N] [--frames N] [--draws]\n");
      return 2;
    }
  }
  int status = 0;
  // Start-up goes first, before the other benches have run in this process. Results are OR-ed, so
  // a failed bench does not stop the next but still makes the exit code 1; 2 is kept for bad
  // arguments.
  if (mode == "startup" || mode == "all") status |= StartupBench(seed);
  if (mode == "render" || mode == "all") status |= RenderBench(seed, frames);
  if (mode == "sim" || mode == "all") status |= SimBench(seed);
  return status;
}
