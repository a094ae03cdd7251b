// zidovezi-sandbox: the desktop's platform store and rewarded-ad network over HTTP+JSON.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/core/Security.h"
#include "services/sandbox/server/SandboxHttpServer.h"

using namespace zv;
using namespace zv::sandbox;

namespace {

const char* kUsage = R"(usage: zidovezi-sandbox [options]

Stands in for the phone stores and the ad network: products with prices, purchases with signed
receipts (Ed25519), rewarded ads that run real seconds and, when finished, a signed reward sent to
the backend. Serves HTTP+JSON on loopback: /store/..., /ads/..., /control/... and GET /health.

options:
  --bind ADDRESS       address to listen on (default 127.0.0.1)
  --port N             port (default 8090; 0: any free port, printed at start)
  --prices FILE        the store's products and prices, {"products":[{"id","title","price",
                       "currency"}]} (default: the six amber packs under --prefix)
  --prefix TEXT        product-id prefix of the default price list (default com.zidovezi.)
  --key-file FILE      the store's Ed25519 secret key (hex); made, readable only by you, when
                       missing (default: $ZV_STORE_SECRET_KEY, else a fresh key for this run)
  --print-public-key   print the public key (for zidovezi-backend --store-key) and exit
  --backend URL        where finished ads are rewarded (default http://127.0.0.1:8080)
  --mode MODE          what purchases do: confirm, cancel, decline or pending (default confirm)
  --ad-delay MS        from loading an ad to its being ready (default 1500)
  --ad-length MS       how long an ad runs (default 15000; skippable after 5000)
  --no-fill            ads never become ready
  --help               this text

test controls (POST, JSON):
  /control/mode     {"mode":"pending"}
  /control/pending  {"action":"list","account":ID} | {"action":"confirm"|"cancel","transactionId":T}
  /control/ads      {"noFill":true,"readyDelayMs":0,"lengthMs":6000,"failShows":false}
)";

// Strips line ends and spaces from the end only; a key file written below ends in a newline, which
// is not part of the key.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The secret key of the file, made when the file does not exist yet.
std::string KeyFromFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (in) {
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    key = Trimmed(key);
    if (backend::PublicKeyOf(key).empty()) error = path + ": not an Ed25519 secret key in hex";
    return key;
  }
  const std::string key = backend::NewSigningKeys().secretKey;
  // The mask has to be in place when the stream creates the file, which then gets mode 0600 (0666
  // without the group and other bits). It is process-wide, so it is put back at once.
  const mode_t old = umask(077);
  std::ofstream out(path);
  umask(old);
  out << key << "\n";
  if (!out) error = path + ": cannot be written";
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  SandboxServerOptions http;
  std::string prices, prefix = "com.zidovezi.", keyFile, backendUrl = "http://127.0.0.1:8080";
  PurchaseMode mode = PurchaseMode::Confirm;
  AdOptions ads;
  bool printKey = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Takes the option's value and moves i past it, so the loop does not read it as an option. opt
    // still refers to the option itself, so messages name the right one.
    auto value = [&]() {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "zidovezi-sandbox: %s needs a value\n", opt.c_str());
        std::exit(2);
      }
      return args[++i];
    };
    auto number = [&]() {
      const std::string v = value();
      char* end = nullptr;
      const long long n = std::strtoll(v.c_str(), &end, 10);
      // Empty text, trailing characters as in 12x, negatives and large numbers are refused; on
      // overflow strtoll returns the largest value, which is over the limit too.
      if (v.empty() || *end || n < 0 || n > 3600000) {
        std::fprintf(stderr, "zidovezi-sandbox: %s takes a whole number from 0 to 3600000\n", opt.c_str());
        std::exit(2);
      }
      return static_cast<int64_t>(n);
    };
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (opt == "--bind") http.bind = value();
    else if (opt == "--port") http.port = static_cast<int>(number());
    else if (opt == "--prices") prices = value();
    else if (opt == "--prefix") prefix = value();
    else if (opt == "--key-file") keyFile = value();
    else if (opt == "--print-public-key") printKey = true;
    else if (opt == "--backend") backendUrl = value();
    else if (opt == "--mode") {
      auto m = ParsePurchaseMode(value());
      if (!m) {
        std::fprintf(stderr, "zidovezi-sandbox: --mode is confirm, cancel, decline or pending\n");
        return 2;
      }
      mode = *m;
    } else if (opt == "--ad-delay") ads.readyDelayMs = number();
    else if (opt == "--ad-length") ads.lengthMs = number();
    else if (opt == "--no-fill") ads.noFill = true;
    else {
      std::fprintf(stderr, "zidovezi-sandbox: unknown option %s (see --help)\n", opt.c_str());
      return 2;
    }
  }
  // number() lets 70000 through, as its limit is shared with the millisecond options.
  if (http.port > 65535) {
    std::fprintf(stderr, "zidovezi-sandbox: --port takes 0 to 65535\n");
    return 2;
  }
  if (!backend::InitCrypto()) {
    std::fprintf(stderr, "zidovezi-sandbox: libsodium could not start\n");
    return 1;
  }

  std::string error, secretKey;
  // A key file wins over the variable, and the variable over a fresh key, which lasts for this
  // run.
  if (!keyFile.empty()) secretKey = KeyFromFile(keyFile, error);
  else if (const char* env = std::getenv("ZV_STORE_SECRET_KEY")) secretKey = Trimmed(env);
  else secretKey = backend::NewSigningKeys().secretKey;
  // Skipped when the file already gave an error, so that message is kept.
  if (error.empty() && backend::PublicKeyOf(secretKey).empty()) error = "ZV_STORE_SECRET_KEY is not an Ed25519 secret key in hex";
  if (!error.empty()) {
    std::fprintf(stderr, "zidovezi-sandbox: %s\n", error.c_str());
    return 1;
  }
  if (printKey) {
    std::printf("%s\n", backend::PublicKeyOf(secretKey).c_str());
    return 0;
  }

  // A price file replaces this list whole, so --prefix has no effect on its products.
  std::vector<StoreProduct> products = StoreSandbox::DefaultProducts(prefix);
  if (!prices.empty()) {
    auto loaded = StoreSandbox::LoadProducts(prices, error);
    if (!loaded) {
      std::fprintf(stderr, "zidovezi-sandbox: %s\n", error.c_str());
      return 1;
    }
    products = std::move(*loaded);
  }

  // Blocked before main starts a thread, since new threads inherit the mask and sigwait needs the
  // signals blocked; otherwise one could take its default action and end the process before Stop
  // is called.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto store = std::make_shared<StoreSandbox>(std::move(products), secretKey);
  store->SetMode(mode);
  auto adNetwork = std::make_shared<AdSandbox>(ads, secretKey, HttpRewardSink(backendUrl));
  SandboxHttpServer server(store, adNetwork, http);
  // Binding comes before the thread so that a failure ends in exit code 1, and so the real port
  // can be printed when --port is 0.
  if (!server.Bind(error)) {
    std::fprintf(stderr, "zidovezi-sandbox: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zidovezi-sandbox: serving http://%s:%d, rewards to %s, store public key %s\n", http.bind.c_str(),
               server.Port(), backendUrl.c_str(), store->PublicKey().c_str());
  std::thread serving([&] { server.Run(); });
  int sig = 0;
  sigwait(&signals, &sig);
  // join waits for Run to return, so Stop has to come first.
  server.Stop();
  serving.join();
  std::fprintf(stderr, "zidovezi-sandbox: stopped\n");
  return 0;
}
