/*
 * Turns command-line words into a GameOptions, or into one message for the user when it cannot
 * accept them. ParseGameOptions walks the words with an index that TakeOptionValue moves on to an
 * option's value; the helpers above then check the form and range of that value before parsing
 * goes on. Rules that span two options wait until the last word is read, so their order on the
 * command line does not matter. Addresses are checked for their form only: nothing here looks up
 * or contacts a host.
 */
#include "apps/zidovezi/Options.h"

#include <cctype>
#include <charconv>

namespace zv {

namespace {
// from_chars skips no blanks and takes no plus sign, and a minus only when T is signed. Empty text
// and a value too large for T come back as an error code, without an exception.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up: "12x" parses as 12 but stops before the x, so it is refused.
  return ec == std::errc() && p == s.data() + s.size();
}
// stod throws on text without a number and on a value out of range; the catch turns both into
// false. It also stops quietly at the first character it cannot use, hence the count: "30s" uses 2
// of 3 characters and is refused.
bool ParseDouble(const std::string& s, double& out) {
  try {
    size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}
// Checks length and characters only, so a bracketed address with oddly grouped digits still
// passes. A colon is accepted only inside brackets.
bool ValidHostName(std::string_view host) {
  // More than two characters means that something stands between the brackets: "[]" falls through
  // to the name rules, which refuse the bracket.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {  // an IPv6 literal
    for (char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
  }
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

// Empty text, a sign or trailing characters fail in the parse or the end test; 0 and 70000 parse
// well and fail on the range.
bool ValidPort(std::string_view port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// HOST or HOST:PORT, the host a name or an address ([...] for IPv6).
bool ValidHostAndPort(std::string_view text, bool portRequired) {
  // The last colon splits off a port only when it comes after the closing bracket. In "[::1]:7000"
  // the bracket is at 4 and the colon at 5, so the port is 7000; in "[::1]" the last colon is at
  // 2, inside the address, so there is no port. A bare "::1" splits into ":" and "1", and the host
  // is refused.
  auto bracket = text.rfind(']');
  auto colon = text.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
    return ValidHostName(text.substr(0, colon)) && ValidPort(text.substr(colon + 1));
  return !portRequired && ValidHostName(text);
}

}  // namespace

std::string CheckBackendUrl(std::string_view url) {
  std::string_view rest = url;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  else if (rest.starts_with("https://")) rest.remove_prefix(8);
  else return "--backend needs an http:// or https:// URL, got \"" + std::string(url) + "\"";
  // Only one closing slash is dropped. Any other slash stays in the host or port text and fails
  // there, which is how a path is refused.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (!ValidHostAndPort(rest, false))
    return "--backend needs http(s)://HOST[:PORT] with a port from 1 to 65535 and no path, got \"" + std::string(url) + "\"";
  return {};
}

std::string CheckRoomsAddress(std::string_view address) {
  if (!ValidHostAndPort(address, true))
    return "--rooms needs HOST:PORT with a port from 1 to 65535, got \"" + std::string(address) + "\"";
  return {};
}

// Returns a string literal, which the caller must not free. The limits and defaults in it, such as
// 1..7 bots and 7680x4320, are typed by hand and must be changed together with the parser and
// GameOptions.
const char* GameUsage() {
  return "Usage: zidovezi [options]\n"
         "  --help               show this help\n"
         "  --version            print the version\n"
         "  --headless           run without a window (software rendering, no sound)\n"
         "  --frames N           stop after N frames\n"
         "  --seed N             seed of the random source (repeatable runs)\n"
         "  --data-dir DIR       folder of the device store (default $XDG_DATA_HOME/zidovezi)\n"
         "  --screenshot FILE    write a PNG of the last frame\n"
         "  --autoplay SECONDS   headless: the bot plays one endless run for up to SECONDS of simulated\n"
         "                       game time (a 5-minute run takes a few wall seconds; with --screenshot\n"
         "                       every frame is drawn, which is slower) and prints one JSON line:\n"
         "                       distance (metres), emeralds, cause (how the run ended: 0 still running\n"
         "                       at the time limit, 1 fall, 2 comet, 3 lava, 4 zone, 5 cactus,\n"
         "                       6 flytrap), frames, simulated_ms, wall_ms, fps (simulated frames per\n"
         "                       wall second), peak_memory_kb, biomes and biome_seconds (the stages\n"
         "                       run through and when each began)\n"
         "  --race-bots N        the bot opens a room, adds N bot racers (1..7) and races them again and\n"
         "                       again, back through the lobby each time (on --rooms, or on the room\n"
         "                       server inside)\n"
         "  --kill-bot N --at S  bot racer N stops dead S seconds into its race, as a crashed game: its\n"
         "                       link goes quiet and the others see its no-connection sign\n"
         "  --mobile             show the phone controls, driven by the mouse\n"
         "  --platform NAME      emulate a platform: android, ios, windows or linux\n"
         "  --lang LANGUAGE      system language (English, German, ...)\n"
         "  --backend URL        use a backend server instead of the embedded one\n"
         "  --offline            no backend: single-player only, nothing signs in\n"
         "  --store URL          a zidovezi-sandbox for purchases and ads instead of the one in process\n"
         "  --no-desktop-ads     no rewarded ads on the desktop (phones always have them)\n"
         "  --rooms HOST:PORT    room server for races (else $ZIDOVEZI_ROOMS, else one inside the game)\n"
         "  --record FILE        record the input of this session\n"
         "  --replay FILE        replay recorded input\n"
         "  --size WxH           window size (default 1280x720, at most 7680x4320)\n"
         "  --verbose            also print the debug lines of the log\n"
         "\n"
         "Controls: Right arrow or D runs, Left arrow or A runs back, Space jumps (hold it to jump\n"
         "higher), S crouches, Left Shift uses the held item, Escape pauses, F11 switches full\n"
         "screen. In the menus, the arrows or Tab move the focus, Enter or Space presses it, Escape\n"
         "steps back (in the hub with nothing open it asks whether to quit); without a focus, Enter\n"
         "starts an endless run from the Play window.\n"
         "Gamepad: stick or d-pad runs, A jumps, B crouches, X uses the item, Start pauses; in the\n"
         "menus the stick or d-pad moves the focus, A presses it and Start steps back.\n";
}

// The next word is taken as it stands, even if it begins with a dash, so "--frames -5" gets as far
// as the range check.
bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error) {
  if (i + 1 >= args.size()) {
    error = args[i] + " needs a value";
    return false;
  }
  // Leaves i on the value; the caller's loop increment then steps past it.
  out = args[++i];
  return true;
}

// A repeated option overwrites its earlier value, and --help does not stop the walk, so a bad word
// after it still fails. Success shows in the returned optional: error is not cleared at the start.
std::optional<GameOptions> ParseGameOptions(const std::vector<std::string>& args, std::string& error) {
  GameOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    // Bound to the option's own word, so it still names the option after value() has moved i.
    const std::string& a = args[i];
    auto value = [&](std::string& out) { return TakeOptionValue(args, i, out, error); };
    std::string v;
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--headless") o.headless = true;
    else if (a == "--mobile") o.mobile = true;
    else if (a == "--verbose") o.verbose = true;
    else if (a == "--frames") {
      if (!value(v)) return std::nullopt;
      // The comma operator sets error and then yields nullopt as the result. Refusing negatives
      // keeps the default -1 for "not given".
      if (!ParseNumber(v, o.frames) || o.frames < 0) return error = "--frames needs a whole number, got \"" + v + "\"", std::nullopt;
    } else if (a == "--seed") {
      if (!value(v)) return std::nullopt;
      // The seed is unsigned, so a minus sign is refused here.
      if (!ParseNumber(v, o.seed)) return error = "--seed needs a whole number, got \"" + v + "\"", std::nullopt;
      // Tells a typed "--seed 0" from the default 0.
      o.seedGiven = true;
    } else if (a == "--autoplay") {
      if (!value(v)) return std::nullopt;
      if (!ParseDouble(v, o.autoplay) || o.autoplay <= 0) return error = "--autoplay needs seconds, got \"" + v + "\"", std::nullopt;
    } else if (a == "--size") {
      if (!value(v)) return std::nullopt;
      auto x = v.find('x');
      // "1280x720" splits at index 4. The missing x is tested first, and both numbers are parsed
      // before their ranges are compared. A second x, as in "1280x720x2", stays in the height text
      // and fails.
      if (x == std::string::npos || !ParseNumber(v.substr(0, x), o.width) || !ParseNumber(v.substr(x + 1), o.height) ||
          o.width < kMinWidth || o.height < kMinHeight || o.width > kMaxWidth || o.height > kMaxHeight)
        return error = "--size needs WIDTHxHEIGHT from " + std::to_string(kMinWidth) + "x" + std::to_string(kMinHeight) + " to " +
                       std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight) + ", got \"" + v + "\"",
               std::nullopt;
    } else if (a == "--data-dir") { if (!value(o.dataDir)) return std::nullopt; }
    else if (a == "--screenshot") { if (!value(o.screenshot)) return std::nullopt; }
    else if (a == "--race-bots") {
      if (!value(v)) return std::nullopt;
      if (!ParseNumber(v, o.raceBots) || o.raceBots < 1 || o.raceBots > 7)
        return error = "--race-bots needs a number from 1 to 7, got \"" + v + "\"", std::nullopt;
    } else if (a == "--kill-bot") {
      if (!value(v)) return std::nullopt;
      if (!ParseNumber(v, o.killBot) || o.killBot < 1 || o.killBot > 7)
        return error = "--kill-bot needs a bot racer's number from 1 to 7, got \"" + v + "\"", std::nullopt;
    } else if (a == "--at") {
      if (!value(v)) return std::nullopt;
      if (!ParseDouble(v, o.killAt) || o.killAt < 0) return error = "--at needs seconds, got \"" + v + "\"", std::nullopt;
    }
    else if (a == "--platform") {
      if (!value(o.platform)) return std::nullopt;
      if (o.platform != "android" && o.platform != "ios" && o.platform != "windows" && o.platform != "linux")
        return error = "--platform takes android, ios, windows or linux, got \"" + o.platform + "\"", std::nullopt;
    } else if (a == "--lang") { if (!value(o.lang)) return std::nullopt; }
    else if (a == "--store") {
      if (!value(o.store)) return std::nullopt;
      // Assigns the verdict and tests it in one step; an empty string means the URL is usable.
      if (error = CheckBackendUrl(o.store); !error.empty()) {
        // Swaps the option's name: "--backend needs ..." becomes "--store needs ...".
        error = "--store" + error.substr(std::string_view("--backend").size());
        return std::nullopt;
      }
    } else if (a == "--no-desktop-ads") o.desktopAds = false;
    else if (a == "--backend") {
      if (!value(o.backend)) return std::nullopt;
      if (error = CheckBackendUrl(o.backend); !error.empty()) return std::nullopt;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--rooms") {
      if (!value(o.rooms)) return std::nullopt;
      if (error = CheckRoomsAddress(o.rooms); !error.empty()) return std::nullopt;
    }
    else if (a == "--record") { if (!value(o.record)) return std::nullopt; }
    else if (a == "--replay") { if (!value(o.replay)) return std::nullopt; }
    else {
      // Stray words without a dash end here too, as does the form "--frames=10", since a value
      // must be a separate word.
      error = "unknown option \"" + a + "\"";
      return std::nullopt;
    }
  }
  // Both given or neither. The defaults 0 and -1 lie outside what the parser accepts, so "--at 0"
  // counts as given.
  if ((o.killBot > 0) != (o.killAt >= 0))
    return error = "--kill-bot and --at go together", std::nullopt;
  // Without --race-bots the count is 0, so "--kill-bot 1" fails here; with 3 bots, 3 passes and 4
  // fails.
  if (o.killBot > o.raceBots)
    return error = "--kill-bot " + std::to_string(o.killBot) + ": there are only " + std::to_string(o.raceBots) +
                   " bot racers (--race-bots)",
           std::nullopt;
  return o;
}

}  // namespace zv
