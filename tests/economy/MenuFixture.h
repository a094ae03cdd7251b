/*
 * Builds a world, a backend and a render host for each test and hands over once the menu is loaded
 * and the account signed in. Tests then act through the pointer with the click and shop helpers,
 * or straight on the service for grants. Backend answers arrive while the world is stepped, so
 * helpers that need one step until a flag or the screen changes, up to a limit. The order in
 * `SetUp` counts: store, room service, backend and scenes are in place before the sign-in object
 * is created.
 */
#pragma once
// The menu scene "Main" in a headless world with the embedded backend on an in-memory database,
// signed in by device as the game is at start, with helpers that click and read as a player would.
// Set ZV_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "backend/PlayFabManager.h"
#include "backend/SignInAtStart.h"
#include "economy/ShopSlot.h"
#include "economy/ZidoveziShopHandler.h"
#include "platform/Input.h"
#include "platform/UI.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "runtime/render/Host.h"
#include "scenes/menus/MenuScenes.h"
#include "services/backend/client/BackendClient.h"
#include "services/backend/core/BackendService.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

struct MenuFixture : ::testing::Test {
  TestWorld tw;
  // Not owned: `SetUp` moves the service into the embedded client and keeps this pointer, taken
  // before the move, for direct grants.
  backend::BackendService* service = nullptr;
  // Declared after `tw`, so it is destroyed before the world it was opened on.
  std::unique_ptr<Host> host;
  std::string shots;

  void SetUp() override {
    tw->SetStore(SqliteKeyValueStore::Open(tw.DataDir() + "/device.db", tw.log()));
    tw->AddSystem(MakeOfflineCapableRoomService(tw.world()));
    backend::ServiceOptions o;
    // Every test opens its own service, so the cheapest password hashing keeps the setup short.
    o.passwordCost = backend::PasswordCost::Minimum();
    std::string error;
    auto s = backend::BackendService::Open(o, error);
    ASSERT_TRUE(s) << error;
    service = s.get();
    World* w = &tw.world();
    // The client is given a way to post its callbacks to the world, so an answer is waited for by
    // stepping the world.
    tw->AddSystem<GameBackend>(MakeEmbeddedClient([w](std::function<void()> f) { w->Post(std::move(f)); }, std::move(s)));
    RegisterMenuScenes(tw.world());
    HostOptions h;
    h.headless = true;
    h.contentRoot = ZV_TEST_CONTENT_DIR;
    host = Host::Open(tw.world(), h);
    ASSERT_TRUE(host);
    const char* dir = std::getenv("ZV_SCREENSHOT_DIR");
    shots = dir ? dir : "";
    tw->CreateObject("SignIn")->AddComponent<SignInAtStart>();  // as the game does at start
    tw->LoadSceneNow("Main");
    // The helpers dereference `SignedIn` without asking again, so no test body may start before
    // this holds.
    ASSERT_TRUE(tw.StepUntil([&] { return PlayFabManager::SignedIn(tw.world()) != nullptr; }, 600));
  }
  World& w() { return tw.world(); }
  void Shot(const char* name) {
    if (shots.empty()) return;
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(host->Screenshot(shots + "/" + name));
  }
  // Presses at the centre of the laid-out rectangle, with a frame after the press and another
  // after the release, so the UI sees them as two events.
  void Click(GameObject* o) {
    ASSERT_NE(o, nullptr);
    const Vector2 at = UiSystem::Of(w()).LayoutRect(*o).center();
    Input& in = Input::Of(w());
    in.PointerMove(at);
    in.PointerDown(at);
    tw.StepFrames(1);
    in.PointerUp(at);
    tw.StepFrames(1);
  }
  void Click(const char* path) { Click(w().Find(path)); }
  void Grant(const char* code, int amount) {
    int balance = 0;
    std::string error;
    ASSERT_TRUE(service->GrantCurrency(PlayFabManager::SignedIn(w())->PlayFabId(), code, amount, balance, error)) << error;
  }
  ZidoveziShopHandler& Shop() { return *ZidoveziShopHandler::Find(w()); }
  // Children without a `ShopSlot` are skipped, and a missing list gives an empty result, which
  // `OpenShop` relies on while it waits.
  std::vector<ShopSlot*> Slots(const char* list) {
    std::vector<ShopSlot*> out;
    if (GameObject* l = w().Find(std::string("Canvas/ShopMenu/") + list))
      for (size_t i = 0; i < l->transform().childCount(); ++i)
        if (auto* s = l->transform().GetChild(i)->gameObject().GetComponent<ShopSlot>()) out.push_back(s);
    return out;
  }
  ShopSlot* SlotOf(const char* list, const std::string& id) {
    for (ShopSlot* s : Slots(list))
      if (s->item && s->item->eID == id) return s;
    return nullptr;
  }
  void OpenShop() {
    Click("Canvas/Tab2");
    ASSERT_TRUE(tw.StepUntil([&] { return !Slots("RotShop").empty() && !Slots("NormalShop").empty(); }, 900));
  }
  void Select(const char* list, const std::string& id) {
    ShopSlot* s = SlotOf(list, id);
    ASSERT_NE(s, nullptr) << id;
    // The item frame is the target when the slot has one, otherwise the slot's own object.
    Click(s->ItemFrame.Get() ? &s->ItemFrame->gameObject() : &s->gameObject());
  }
  // Acts on the current selection, so call `Select` first. It waits only for `isBuying` to clear;
  // whether the purchase went through is left to the test.
  void Buy() {
    Click("Canvas/ShopMenu/InfoPanel/BuyButton");
    ASSERT_TRUE(tw.StepUntil([&] { return !Shop().isBuying; }, 600));
  }
  int Balance(const char* code) {
    // -1 stays when the request fails, while a currency the account does not have reads as 0.
    int value = -1;
    bool done = false;
    PlayFabManager::SignedIn(w())->GetUserInventory({}, [&](const GetUserInventoryResult& r) {
      value = r.VirtualCurrency.count(code) ? r.VirtualCurrency.at(code) : 0;
      done = true;
    }, [&](const BackendError&) { done = true; });
    tw.StepUntil([&] { return done; }, 600);
    return value;
  }
  std::string TextOf(const char* path) {
    GameObject* o = w().Find(path);
    zv::Text* t = o ? o->GetComponent<zv::Text>() : nullptr;
    // A missing object or text component gives a marker with the path in it, so the failed
    // comparison says what was not found.
    return t ? t->text : "<missing " + std::string(path) + ">";
  }
};

}  // namespace zv::test
