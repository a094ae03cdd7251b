#include "scenes/menus/MenuScenes.h"

#include <memory>
#include <string>
#include <vector>

#include "backend/FirstLoginForcements.h"
#include "backend/GetDisplayname.h"
#include "backend/OpenStoreFeedback.h"
#include "backend/PlayfabStoredData.h"
#include "backend/UploadOfflineInventory.h"
#include "commerce/AdStart.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/ContentHolder.h"
#include "economy/GetEquippedOutfitsAndDinos.h"
#include "economy/GetPlayersOnlineInventory.h"
#include "economy/IncubatorManager.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayfabHandlePlayersInventory.h"
#include "economy/RemoveUpgrades.h"
#include "economy/ShowCurrencies.h"
#include "frontend/AudioManager.h"
#include "frontend/DisableOnPlattform.h"
#include "frontend/DisableScreenDimmer.h"
#include "frontend/DisableWhenOffline.h"
#include "frontend/FPSIndicator.h"
#include "frontend/Funnelsystem.h"
#include "frontend/InvokeOnButtonKlick.h"
#include "frontend/LanguageSettings.h"
#include "frontend/LoadSceneOnClick.h"
#include "frontend/LoadingManager.h"
#include "frontend/LoadingScreenFeatures.h"
#include "frontend/Menu.h"
#include "frontend/MenuNavigation.h"
#include "frontend/MenuTexts.h"
#include "frontend/PlayMenu.h"
#include "frontend/PopupPanel.h"
#include "frontend/SettingsHandler.h"
#include "frontend/ShowUIPanel.h"
#include "frontend/SoundFixer.h"
#include "frontend/StartUIMove.h"
#include "frontend/StoreValueText.h"
#include "frontend/TabButton.h"
#include "frontend/TabGroup.h"
#include "frontend/TestLoadingScreen.h"
#include "frontend/ToggleScreenmode.h"
#include "frontend/TopMenu.h"
#include "multiplayer/matchmaking/NetworkVersionHolder.h"
#include "platform/Audio.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "scenes/menus/AccountWindows.h"
#include "scenes/menus/CommerceUi.h"
#include "scenes/menus/IncubatorPanel.h"
#include "scenes/menus/DinoWindow.h"
#include "scenes/menus/MenuUi.h"
#include "scenes/menus/MultiplayerScenes.h"
#include "scenes/menus/OutfitWindow.h"
#include "scenes/menus/ShopMenu.h"
#include "scenes/menus/UpgradeWindow.h"
#include "scenes/menus/WardrobeWindow.h"

namespace zv {

namespace {

using namespace menu_ui;

// ------------------------------------------------------------------ the world behind the menus

}  // namespace

// The start land of Rocky Moss under a pale sky, with the starter dinosaur and its rider waiting.
void MenuBackdrop(World& w, Vector3 cameraAt) {
  GameObject* cam = w.CreateObject("Main Camera");
  cam->transform().SetPosition(cameraAt);
  auto* camera = cam->AddComponent<FollowCamera>();
  camera->fieldOfView = 40;
  camera->framing.cameraDistance = 10;
  camera->backgroundColor = Color::Rgb(170, 215, 240);

  auto sprite = [&](const char* name, const std::string& art, Vector3 at, Vector2 size, Vector2 pivot,
                    const char* layer, int order) {
    GameObject* o = w.CreateObject(name);
    o->transform().SetPosition(at);
    auto* r = o->AddComponent<SpriteRenderer>(Sprite::File(art, size, pivot));
    r->sortingLayerName = layer;
    r->sortingOrder = order;
    return o;
  };
  sprite("Sky", "backgrounds/moss_sky.svg", {0, 3, 6}, {60, 14}, {0.5f, 0.5f}, "Background", 0);
  for (int i = -2; i < 3; ++i)
    sprite("Mountains", "backgrounds/moss_mountains.svg", {i * 10.f - 5, -0.6f, 4}, {10, 4}, {0, 0}, "Background", 1);
  for (int i = -1; i < 2; ++i)
    sprite("Rocks", "backgrounds/moss_rocks.svg", {i * 17.8333f - 9, -0.3f, 2}, {17.8333f, 2.5f}, {0, 0},
           "Background", 2);
  sprite("Cloud", "backgrounds/cloud_0.svg", {-4, 4.2f, 3}, {2, 0.8f}, {0.5f, 0.5f}, "Background", 3);
  sprite("Cloud", "backgrounds/cloud_1.svg", {5, 4.8f, 3}, {2, 0.8f}, {0.5f, 0.5f}, "Background", 3);
  for (int i = -12; i < 13; ++i) {
    sprite("GroundTop", "terrain/moss_ground_top.svg", {float(i), -0.5f, 0}, {1.02f, 0.5f}, {0.5f, 0}, "Default", 2);
    sprite("GroundFill", "terrain/moss_ground_fill.svg", {float(i), -3.5f, 0}, {1.02f, 3.05f}, {0.5f, 0}, "Default", 1);
  }
  sprite("Bush", "terrain/moss_deco_bush.svg", {-4.6f, -0.05f, 0}, {0.64f, 0.42f}, {0.5f, 0}, "Default", 3);
  sprite("Mushroom", "terrain/moss_deco_mushroom.svg", {-1.2f, -0.05f, 0}, {0.36f, 0.4f}, {0.5f, 0}, "Default", 3);
  sprite("Rock", "terrain/moss_deco_rock.svg", {3.4f, -0.05f, 0}, {0.56f, 0.42f}, {0.5f, 0}, "Default", 3);
  sprite("MenuDino", "characters/dino0_run_0.svg", {-2.9f, -0.05f, 0}, {1.6f, 1.28f}, {0.5f, 0},
                            "Player", 1);
  sprite("MenuRider", "characters/rider.svg", {-2.99f, 0.72f, 0}, {0.8f, 0.96f}, {0.5f, 0.25f}, "Player", 2);
}

namespace {

// ------------------------------------------------------------------ the kept objects

GameObject* BuildLoadingManager(World& w) {
  GameObject* root = w.CreateObject("LoadingManager");
  ScreenCanvas(*root, 100);
  auto* lm = root->AddComponent<LoadingManager>();
  lm->features = root->AddComponent<LoadingScreenFeatures>();

  GameObject* screen = Fill(w, "LoadingScreen", &root->transform());
  screen->AddComponent<Image>(Sprite::File("backgrounds/moss_sky.svg"))->preserveAspect = false;
  Transform* s = &screen->transform();
  Picture(w, "Mountains", s, {0.5f, 1}, {0, -150}, {1400, 560}, "backgrounds/moss_mountains.svg", false);
  // The ground: the moss tiles of the run, their outlined grass on top, wide enough for 21:9.
  GameObject* ground = Node(w, "Ground", s, {0.5f, 1}, {0, 0}, {0, 0});
  for (int i = -14; i <= 14; ++i) {
    const float x = static_cast<float>(i) * 100;
    Picture(w, "Fill", &ground->transform(), {0.5f, 0.5f}, {x, -7}, {102, 102}, "terrain/moss_ground_fill.svg", false);
  }
  for (int i = -14; i <= 14; ++i)
    Picture(w, "Top", &ground->transform(), {0.5f, 0.5f}, {static_cast<float>(i) * 100, -68}, {102, 50},
            "terrain/moss_ground_top.svg", false);
  Picture(w, "Logo", s, {0.5f, 0}, {0, 120}, {480, 176}, "ui/logo_plate.svg");
  Title(w, "Title", s, {0.5f, 0}, {0, 116}, {400, 90}, "ZIDOVEZI", 64);
  // The rider at the left edge, standing on the grass (its feet on the ground's surface).
  Picture(w, "Dino", s, {0, 1}, {140, -166}, {190, 152}, "characters/dino0_run_1.svg");
  Picture(w, "Rider", s, {0, 1}, {129, -209}, {95, 114}, "characters/rider.svg");

  GameObject* card = Panel(w, "TextPanel", s, {0.5f, 0.5f}, {0, 0}, {760, 250});
  Transform* c = &card->transform();
  lm->infoText = Label(w, "InfoText", c, {0.5f, 0}, {0, 80}, {660, 110}, "", 28);
  lm->tipText = Label(w, "TipText", c, {0.5f, 0}, {0, 180}, {660, 80}, "", 24, TextAlignment::Center,
                      Color::Rgb(40, 110, 60));

  GameObject* bar = Node(w, "ProgressBar", s, {0.5f, 1}, {0, -132}, {560, 50});
  bar->AddComponent<Image>(Sprite::File("ui/loading_bar_frame.svg"))->preserveAspect = false;
  GameObject* fill = Node(w, "Fill", &bar->transform(), {0, 0.5f}, {8, 0}, {544, 34}, {0, 0.5f});
  auto* fi = fill->AddComponent<Image>(Sprite::File("ui/loading_bar_fill.svg"));
  fi->type = Image::Type::Filled;
  fi->fillMethod = Image::FillMethod::Horizontal;
  fi->fillAmount = 0;
  lm->progressBar = fi;
  Title(w, "LoadingText", s, {0.5f, 1}, {0, -182}, {400, 40}, "Loading...", 30);

  lm->loadingScreen = screen;
  return root;
}

void SettingRow(World& w, Transform* page, float y, const std::string& text) {
  Label(w, "Label", page, {0, 0}, {150, y}, {260, 50}, text, 28, TextAlignment::Left);
}

GameObject* BuildSettings(World& w) {
  SettingsHandler::ApplyStoredLanguage(w);  // the player's language, before any text is made
  Say say(w);
  GameObject* root = w.CreateObject("Settings");
  ScreenCanvas(*root, 50);
  auto* sh = root->AddComponent<SettingsHandler>();
  Ref<SettingsHandler> h = sh;

  // The frame counter lives here so it shows in every scene.
  Text* fps = Label(w, "FPSCounter", &root->transform(), {1, 1}, {-100, -20}, {180, 30}, "", 22,
                    TextAlignment::Right, Color::White());
  fps->gameObject().AddComponent<FPSIndicator>();

  GameObject* window = Fill(w, "SettingsWindow", &root->transform());
  window->AddComponent<Image>()->color = kDim;
  sh->window = window;
  GameObject* panel = Panel(w, "Panel", &window->transform(), {0.5f, 0.5f}, {0, 0}, {820, 560});
  Transform* p = &panel->transform();
  Title(w, "Title", p, {0.5f, 0}, {0, 58}, {600, 70}, say("settings.title"), 50);
  MarkBack(IconButton(w, "Close", p, {1, 0}, {-50, 50}, {64, 64}, "ui/close_x.svg", [h] {
    if (h) h->ShowWindow(false);
  }));

  // Tabs: Sound, Graphics, Controls, Language; each shows its page.
  GameObject* tabs = Node(w, "Tabs", p, {0.5f, 0}, {0, 130}, {700, 64});
  auto* group = tabs->AddComponent<TabGroup>();
  group->tabIdle = Sprite::File("ui/button_normal.svg");
  group->tabHover = Sprite::File("ui/button_normal.svg");
  group->tabActive = Sprite::File("ui/button_pressed.svg");
  group->hoverColor = Color::Rgb(235, 245, 225);
  group->activeColor = Color::Rgb(170, 225, 140);
  std::vector<TabButton*> tabButtons;
  const char* tabKeys[] = {"settings.sound", "settings.graphics", "settings.controls", "settings.language"};
  constexpr int kTabs = 4;
  for (int i = 0; i < kTabs; ++i) {
    GameObject* t = Node(w, "Tab", &tabs->transform(), {0, 0.5f}, {82.5f + 178.33f * float(i), 0}, {165, 64});
    t->AddComponent<Image>(Sprite::File("ui/button_normal.svg"))->preserveAspect = false;
    auto* tb = t->AddComponent<TabButton>();
    tb->tabGroup = group;
    Text* label = Label(w, "Label", &t->transform(), {0.5f, 0.5f}, {0, -4}, {150, 44}, say(tabKeys[i]), 26);
    label->enableAutoSizing = true;
    label->fontSizeMin = 16;
    label->fontSizeMax = 26;
    tabButtons.push_back(tb);
  }
  std::vector<GameObject*> pages;
  for (int i = 0; i < kTabs; ++i) {
    GameObject* page = Node(w, "Page", p, {0.5f, 0}, {0, 330}, {760, 300});
    group->objectsToSwap.push_back(page);
    pages.push_back(page);
  }
  // The sound page is open first.
  group->OnTabSelected(tabButtons[0]);

  // Sound: three volumes in decibels, -80 silences; shown as 0 to 100 %.
  Transform* sound = &pages[0]->transform();
  struct Vol {
    const char* key;
    Ref<Slider>* slider;
    Ref<Text>* label;
    void (SettingsHandler::*set)(float);
  };
  Vol vols[] = {{"settings.master", &sh->slider_master, &sh->label_master, &SettingsHandler::setVolumeSliderMaster},
                {"settings.music", &sh->slider_music, &sh->label_music, &SettingsHandler::setVolumeSliderMusic},
                {"settings.sounds", &sh->slider_sounds, &sh->label_sounds, &SettingsHandler::setVolumeSliderSounds}};
  for (int i = 0; i < 3; ++i) {
    const float y = 30.f + 60.f * float(i);
    SettingRow(w, sound, y, say(vols[i].key));
    auto set = vols[i].set;
    *vols[i].slider = SliderBar(w, "Slider", sound, {0, 0}, {480, y}, {360, 40}, -80, 0, true, [h, set](float v) {
      if (h) (h.Get()->*set)(v);
    });
    *vols[i].label = Label(w, "Value", sound, {1, 0}, {-50, y}, {110, 40}, "100 %", 24, TextAlignment::Right);
  }
  BigButton(w, "Reset", sound, {0.5f, 0}, {0, 232}, {240, 66}, say("settings.reset"), 28, [h] {
    if (h) h->resetVoulumeSliders();
  });

  // Graphics: FPS counter, frame limit, window mode (desktop only).
  Transform* gfx = &pages[1]->transform();
  SettingRow(w, gfx, 30, say("settings.showfps"));
  sh->toggle_ShowFPS = ToggleBox(w, "ShowFPS", gfx, {0, 0}, {480, 30}, [h](bool on) {
    if (h) h->toggleFPS(on);
  });
  SettingRow(w, gfx, 90, say("settings.fpslimit"));
  sh->slider_targetFPS = SliderBar(w, "FPSLimit", gfx, {0, 0}, {480, 90}, {360, 40}, 0, 2, true, [h](float v) {
    if (h) h->fpsSlider(static_cast<int>(v + 0.5f));
  });
  sh->label_targetFPS = Label(w, "Value", gfx, {1, 0}, {-50, 90}, {110, 40}, "60", 24, TextAlignment::Right);
  GameObject* windowRow = Node(w, "WindowRow", gfx, {0, 0}, {380, 150}, {760, 64});
  windowRow->AddComponent<DisableOnPlattform>()->platforms = {PlatformKind::Android, PlatformKind::IPhone};
  SettingRow(w, &windowRow->transform(), 32, say("settings.window"));
  sh->toggle_window = ToggleBox(w, "Windowed", &windowRow->transform(), {0, 0}, {480, 32}, [h](bool on) {
    if (h) h->toggleWindowMode(on);
  });
  BigButton(w, "Reset", gfx, {0.5f, 0}, {0, 232}, {240, 66}, say("settings.reset"), 28, [h] {
    if (h) h->resetGraphicsettings();
  });

  // Controls: the slider joystick or the two arrows.
  Transform* ctl = &pages[2]->transform();
  SettingRow(w, ctl, 30, say("settings.joystick"));
  sh->toggle_joystick = ToggleBox(w, "Joystick", ctl, {0, 0}, {480, 30}, [h](bool on) {
    if (h) h->toggleJoystick(on);
  });
  Label(w, "Hint", ctl, {0.5f, 0}, {0, 125}, {720, 130}, say("settings.joystick.hint"), 20)->wordWrapping = true;
  BigButton(w, "Reset", ctl, {0.5f, 0}, {0, 232}, {240, 66}, say("settings.reset"), 28, [h] {
    if (h) h->resetControls();
  });

  // Language: both, each under its own name; the menus are built again in the one chosen.
  Transform* lang = &pages[3]->transform();
  const char* languages[][2] = {{"English", "English"}, {"German", "Deutsch"}};
  Ref<Toggle>* slots[] = {&sh->toggle_english, &sh->toggle_german};
  for (int i = 0; i < 2; ++i) {
    const float y = 30.f + 70.f * float(i);
    SettingRow(w, lang, y, languages[i][1]);
    std::string language = languages[i][0];
    *slots[i] = ToggleBox(w, language, lang, {0, 0}, {480, y}, [h, language](bool) {
      if (h) h->chooseLanguage(language);
    });
  }
  Label(w, "Hint", lang, {0.5f, 0}, {0, 200}, {700, 70}, say("settings.language.hint"), 22)->wordWrapping = true;

  MarkBack(BigButton(w, "Done", p, {0.5f, 1}, {0, -60}, {260, 80}, say("settings.close"), 32, [h] {
    if (h) h->ShowWindow(false);
  }));
  window->SetActive(false);
  return root;
}

GameObject* BuildAudioManager(World& w) {
  GameObject* obj = w.CreateObject("AudioManager");
  auto* am = obj->AddComponent<AudioManager>();
  auto sound = [&](const char* name, float volume = 0.75f) {
    AudioManager::Sound s;
    s.name = name;
    s.volume = volume;
    am->sounds.push_back(s);
    return &am->sounds.back();
  };
  for (const char* n : {"button01Sound", "popSound", "dieSound", "fallSound", "itemrouletteSound",
                        "cometdestroySound", "pickupEgg", "jumpSound", "emeraldSound", "emeraldblueSound",
                        "emeraldredSound", "emeraldgoldSound", "cometSound", "countdownSound", "countdownGoSound"})
    sound(n);
  sound("lavaSound")->loop = true;
  for (const char* n : {"menuMusic", "runMusic"}) {
    AudioManager::Sound* m = sound(n, 0.5f);
    m->loop = true;
    m->volumeVariance = 0;
    m->pitchVariance = 0;
    m->mixerGroup = std::string(kMusicGroup);
  }
  return obj;
}

}  // namespace

// A click sound on every button of a canvas (the game's own "button01Sound").
void ClickSounds(World& w, GameObject& root) {
  World* wp = &w;
  for (Button* b : root.GetComponentsInChildren<Button>(true))
    b->onClick.AddListener([wp] {
      if (auto& am = wp->Instance<AudioManager>()) am->Play("button01Sound");
    });
  for (Toggle* t : root.GetComponentsInChildren<Toggle>(true))
    t->onValueChanged.AddListener([wp](bool) {
      if (auto& am = wp->Instance<AudioManager>()) am->Play("button01Sound");
    });
}

namespace {

void OpenSettings(World& w) {
  if (auto& s = w.Instance<SettingsHandler>()) s->ShowWindow(true);
}

// ------------------------------------------------------------------ the hub "Main"

// The currencies with their icons, top right.
void CurrencyBar(World& w, Transform* root) {
  GameObject* bar = Node(w, "Currencies", root, {1, 0}, {-300, 50}, {420, 64});
  // It asks the backend every second while signed in; the texts below follow the device copies.
  bar->AddComponent<ShowCurrencies>();
  Transform* b = &bar->transform();
  for (int i = 0; i < 2; ++i) {
    const float x = 100.f + 210.f * float(i);
    GameObject* pill = Node(w, i == 0 ? "Bank" : "Amber", b, {0, 0.5f}, {x, 0}, {190, 60});
    auto* bg = pill->AddComponent<Image>(Sprite::File("ui/button_disabled.svg"));
    bg->preserveAspect = false;
    bg->color = {1, 1, 1, 0.9f};
    Picture(w, "Icon", &pill->transform(), {0, 0.5f}, {30, -3}, {46, 46},
            i == 0 ? "ui/icon_emerald.svg" : "ui/icon_amber.svg");
    Text* t = Label(w, "Amount", &pill->transform(), {1, 0.5f}, {-70, -4}, {110, 44}, "0", 30, TextAlignment::Right);
    auto* v = t->gameObject().AddComponent<StoreValueText>();
    v->key = std::string(i == 0 ? keys::emeraldTotal : keys::TotalAmber);
    v->divisor = i == 0 ? 1 : keys::kAmberUnit;
  }
}

void BuildMain(World& w) {
  EnsurePersistentObjects(w);
  // A run left paused by its death panel comes back here through the hub; the menu runs at speed.
  w.time().timeScale = 1;
  Say say(w);

  // The windows on the right leave the mannequin in view: further right, the shop's camera put it
  // half past the screen's left edge (and on 4:3 screens all of it).
  const Vector3 normal{0.9f, 1.6f, 0}, inventory{-1.2f, 1.4f, 0}, right{1.0f, 1.6f, 0};
  MenuBackdrop(w, normal);

  // The network version is stored before the play menu's first connect reads it.
  w.CreateObject("NetworkVersion")->AddComponent<NetworkVersionHolder>();
  if (!w.Instance<IncubatorManager>()) w.CreateObject("Incubator")->AddComponent<IncubatorManager>();
  if (!w.Instance<ContentHolder>()) w.CreateObject("ItemContentContainer")->AddComponent<ContentHolder>();
  w.CreateObject("Ads")->AddComponent<AdStart>();

  // The backend data cache and the one-time upload of device progress.
  GameObject* preloader = w.CreateObject("Preloader");
  preloader->SetTag("Preloader");
  preloader->AddComponent<PlayfabStoredData>();
  preloader->AddComponent<UploadOfflineInventory>();
  preloader->AddComponent<FirstLoginForcements>();
  // What the account wears comes back after sign-in; what it owns is marked on the device.
  auto* restore = preloader->AddComponent<GetEquippedOutfitsAndDinos>();
  preloader->AddComponent<GetPlayersOnlineInventory>();
  preloader->AddComponent<PlayfabHandlePlayersInventory>();
  Ref<GetEquippedOutfitsAndDinos> restoreRef = restore;
  preloader->GetComponent<PlayfabStoredData>()->fetchEquipment.AddListener([restoreRef] {
    if (restoreRef) restoreRef->GetDataOutfits();
  });

  GameObject* refsObj = w.CreateObject("References");
  auto* hub = refsObj->AddComponent<MainReferences>();
  refsObj->AddComponent<SoundFixer>();  // no lava in the menu
  refsObj->AddComponent<DisableScreenDimmer>();
  refsObj->AddComponent<TestLoadingScreen>();
  auto* menu = w.CreateObject("Menu")->AddComponent<Menu>();
  hub->MenuScript = menu;

  GameObject* canvasObj = w.CreateObject("Canvas");
  ScreenCanvas(*canvasObj, 0);
  Transform* root = &canvasObj->transform();

  // Top left: the online badge (the hub keeps it current).
  GameObject* badge = Node(w, "OnlineStatus", root, {0, 0}, {36, 36}, {24, 24});
  auto* badgeImg = badge->AddComponent<Image>();
  badgeImg->color = Color::Rgb(220, 60, 60);
  hub->OnlineStatusRenderer = badgeImg;
  // Outlined, so they read over the sky and the clouds.
  hub->OnlineText = Title(w, "OnlineText", root, {0, 0}, {150, 36}, {200, 34}, "OFFLINE:", 24, TextAlignment::Left);
  // The player's name as the account knows it ("Guest" until there is one).
  Text* playerName = Title(w, "Guest", root, {0, 0}, {104, 70}, {168, 30}, "Guest", 19, TextAlignment::Left);
  playerName->gameObject().AddComponent<GetDisplayname>()->Displayname = playerName;

  // Top middle: the logo.
  Picture(w, "Logo", root, {0.5f, 0}, {-250, 100}, {420, 154}, "ui/logo_plate.svg");
  Title(w, "Title", root, {0.5f, 0}, {-250, 92}, {360, 80}, say("title"), 60);
  Text* tagline = Title(w, "Tagline", root, {0.5f, 0}, {-250, 196}, {520, 40}, say("tagline"), 24);
  auto* lang = tagline->gameObject().AddComponent<LanguageSettings>();
  lang->English = say.Both("tagline").English;
  lang->German = say.Both("tagline").German;

  // Top right: bank, amber and the settings.
  CurrencyBar(w, root);
  World* wp = &w;
  IconButton(w, "SettingsButton", root, {1, 0}, {-52, 50}, {72, 72}, "ui/settings_gear.svg", [wp] { OpenSettings(*wp); });
  // Made here, under every window that opens over the hub; its question comes further down.
  Button* quitButton = BigButton(w, "QuitButton", root, {1, 0}, {-74, 122}, {124, 54}, say("quit.button"), 24, {});
  BuildAmberPacks(w, root, *hub);

  // The windows, one at a time.
  auto* top = canvasObj->AddComponent<TopMenu>();
  top->cameraObject = w.Find("Main Camera");
  top->normalPosition = normal;
  top->inventoryPosition = inventory;
  top->rightPosition = right;
  top->normalSprite = Sprite::File("ui/button_normal.svg");
  top->pressedSprite = Sprite::File("ui/button_pressed.svg");

  // Window 0: play.
  GameObject* play = Panel(w, "PlayWindow", root, {0.5f, 0.5f}, {250, 10}, {600, 420});
  Transform* pt = &play->transform();
  auto* pm = play->AddComponent<PlayMenu>();
  Ref<PlayMenu> pmRef = pm;
  Title(w, "Title", pt, {0.5f, 0}, {0, 56}, {520, 70}, say("play.title"), 48);
  Button* endless = BigButton(w, "EndlessButton", pt, {0.5f, 0}, {0, 150}, {420, 100}, say("play.endless"), 42, [pmRef] {
    if (pmRef) pmRef->StartEndlessMode();
  });
  MenuNavigation::PreferFirst(w, endless->gameObject());
  BigButton(w, "StoryButton", pt, {0.5f, 0}, {-110, 250}, {210, 80}, say("play.story"), 30, [pmRef] {
    if (pmRef) pmRef->StartStoryMode();
  });
  Button* mp = BigButton(w, "MultiplayerButton", pt, {0.5f, 0}, {110, 250}, {210, 80}, say("play.multiplayer"), 30,
                         [pmRef] {
                           if (pmRef) pmRef->StartMultiplayer();
                         });
  auto* mpGate = mp->gameObject().AddComponent<DisableWhenOffline>();
  GameObject* mpPanel = BuildMultiplayerPanel(w, root);
  Ref<GameObject> mpPanelRef = mpPanel;
  pm->OnShowMultiplayer.AddListener([mpPanelRef] {
    if (mpPanelRef) mpPanelRef->SetActive(true);
  });
  mpGate->signInHint = &Label(w, "MultiplayerHint", pt, {0.5f, 0}, {0, 312}, {520, 34}, say("play.multiplayer.hint"), 20)
                             ->gameObject();
  GameObject* best = Node(w, "Best", pt, {0.5f, 1}, {0, -48}, {300, 44});
  Picture(w, "Medal", &best->transform(), {0, 0.5f}, {30, 0}, {34, 42}, "ui/medal.svg");
  auto* bestText = Label(w, "BestText", &best->transform(), {0, 0.5f}, {170, 0}, {240, 40}, "", 26, TextAlignment::Left)
                       ->gameObject()
                       .AddComponent<StoreValueText>();
  bestText->key = std::string(keys::highscore);
  bestText->prefix = say("play.best");
  bestText->suffix = " m";
  auto* enter = play->AddComponent<InvokeOnButtonKlick>();
  enter->key = KeyCode::Return;
  enter->callbacks.AddListener([pmRef] {
    if (pmRef) pmRef->StartEndlessMode();
  });

  // Windows 1 to 5: what later parts fill, said plainly.
  GameObject* shop = BuildShopWindow(w, root, say("shop.title"));
  GameObject* inv = BuildInventoryWindow(w, root, hub, say("inventory.title"));
  GameObject* inc = BuildIncubatorWindow(w, root, "IncubatorWindow", say("incubator.title"));
  GameObject* lb = BuildLeaderboardWindow(w, root);
  GameObject* prof = BuildProfileWindow(w, root);
  top->windows = {play, inv, shop, inc, lb, prof};

  // The tab bar along the bottom: Menu colours the chosen tab, TopMenu switches the window.
  const char* tabKeys[] = {"tab.play", "tab.inventory", "tab.shop", "tab.incubator", "tab.leaderboards", "tab.profile"};
  Ref<Menu> menuRef = menu;
  Ref<TopMenu> topRef = top;
  for (int i = 0; i < 6; ++i) {
    const float x = -525.f + 210.f * float(i);
    Button* tab = BigButton(w, std::string("Tab") + std::to_string(i), root, {0.5f, 1}, {x, -58}, {196, 84},
                            say(tabKeys[i]), 30, [menuRef, topRef, i] {
                              if (menuRef) menuRef->ButtonPressed(i);
                              if (topRef) topRef->ShowWindow(i);
                            });
    // TopMenu gives the open window's tab its pressed picture; the button must not swap them back.
    tab->pressedSprite = {};
    tab->disabledSprite = {};
    top->buttons.push_back(tab->GetComponent<Image>());
    menu->buttons.push_back(tab->GetComponent<Image>());
    Image* header = Picture(w, "Header", root, {0.5f, 1}, {x, -118}, {40, 40}, "ui/star.svg");
    menu->headers.push_back(&header->gameObject());
  }
  menu->SelectedColor = Color::Rgb(190, 240, 150);
  menu->UnselectedColor = Color::White();

  // The wardrobe, opened from under the mannequin it dresses; the dialogs below open over it.
  // Its button belongs to the play window, whose camera keeps the mannequin clear of the
  // wardrobe; it stands on the ground under the figure (both follow the screen's middle), above
  // the tab bar's stars. Another tab closes the wardrobe with the window it was opened from.
  GameObject* wardrobe = BuildWardrobeWindow(w, root);
  Ref<GameObject> wardrobeRef = wardrobe;
  BigButton(w, "WardrobeButton", pt, {0.5f, 0.5f}, {-626, 180}, {190, 48}, say("wardrobe.button"), 24, [wardrobeRef] {
    if (wardrobeRef) wardrobeRef->SetActive(!wardrobeRef->activeSelf());
  });
  for (const Ref<Image>& tab : menu->buttons)
    if (auto* b = tab ? tab->GetComponent<Button>() : nullptr)
      b->onClick.AddListener([wardrobeRef] {
        if (wardrobeRef) wardrobeRef->SetActive(false);
      });

  // The dinosaur selection, opened from the play window.
  GameObject* dinos = BuildDinoWindow(w, root, hub);
  Ref<GameObject> dinosRef = dinos;
  BigButton(w, "DinosButton", pt, {0, 1}, {84, -48}, {124, 56}, say("play.dinos"), 24, [dinosRef] {
    if (dinosRef) dinosRef->SetActive(true);
  });
  GameObject* upgrades = BuildUpgradeWindow(w, root, hub);
  Ref<GameObject> upgradesRef = upgrades;
  BigButton(w, "UpgradesButton", pt, {1, 1}, {-84, -48}, {124, 56}, say("play.upgrades"), 20, [upgradesRef] {
    if (upgradesRef) upgradesRef->SetActive(true);
  });

  // The rating prompt for signed-in players who have not rated yet.
  GameObject* rate = Fill(w, "RatingPanel", root);
  rate->AddComponent<Image>()->color = kDim;
  GameObject* ratePanel = Panel(w, "Panel", &rate->transform(), {0.5f, 0.5f}, {0, 0}, {620, 300});
  auto* popup = rate->AddComponent<PopupPanel>();
  popup->title = Title(w, "Title", &ratePanel->transform(), {0.5f, 0}, {0, 90}, {560, 100}, say("rate.title"), 36);
  Ref<PopupPanel> popupRef = popup;
  BigButton(w, "Yes", &ratePanel->transform(), {0.5f, 1}, {-130, -70}, {220, 80}, say("yes"), 32, [popupRef] {
    if (popupRef) popupRef->OnClickedYES();
  });
  MarkBack(BigButton(w, "No", &ratePanel->transform(), {0.5f, 1}, {130, -70}, {220, 80}, say("no"), 32, [popupRef] {
    if (popupRef) popupRef->OnClickedNO();
  }));
  auto* hide = rate->AddComponent<ShowUIPanel>();
  hide->panel = rate;
  Ref<ShowUIPanel> hideRef = hide;
  // Yes opens the store page (the feedback form on a desktop) and records the rating, so the
  // prompt never comes back; "later" keeps it away for the next few runs of the game.
  auto* feedback = rate->AddComponent<OpenStoreFeedback>();
  Ref<OpenStoreFeedback> feedbackRef = feedback;
  popup->SetPopup(say("rate.title"),
                  [hideRef, feedbackRef] {
                    if (feedbackRef) {
                      if (feedbackRef->HasStorePage()) feedbackRef->openStorePage();
                      else feedbackRef->openFeedbackForms();
                    }
                    if (hideRef) hideRef->ShowingPanel(false);
                  },
                  [hideRef, wp] {
                    Funnelsystem::Decline(*wp);
                    if (hideRef) hideRef->ShowingPanel(false);
                  });
  rate->SetActive(false);
  canvasObj->AddComponent<Funnelsystem>()->ratingPanel = rate;

  // The refund of the upgrades earlier versions sold, a few seconds into the scene.
  GameObject* refund = Fill(w, "RemoveUpgradesPanel", root);
  refund->AddComponent<Image>()->color = kDim;
  GameObject* refundPanel = Panel(w, "Panel", &refund->transform(), {0.5f, 0.5f}, {0, 0}, {620, 400});
  auto* remover = canvasObj->AddComponent<RemoveUpgrades>();
  remover->Panel = refund;
  remover->mr = hub;
  remover->PanelTitle = Title(w, "Title", &refundPanel->transform(), {0.5f, 0}, {0, 60}, {560, 70}, "", 36);
  remover->PanelMessage = Label(w, "Message", &refundPanel->transform(), {0.5f, 0}, {0, 190}, {520, 180}, "", 26);
  Ref<GameObject> refundRef = refund;
  MarkBack(BigButton(w, "OK", &refundPanel->transform(), {0.5f, 1}, {0, -60}, {220, 80}, "OK", 32, [refundRef] {
    if (refundRef) refundRef->SetActive(false);
  }));
  refund->SetActive(false);
  BuildLoginPanels(w, root);

  // Quitting, as a desktop game offers it: the button under the settings, and Escape, ask first.
  GameObject* quit = Fill(w, "QuitPanel", root);
  quit->AddComponent<Image>()->color = kDim;
  GameObject* quitPanel = Panel(w, "Panel", &quit->transform(), {0.5f, 0.5f}, {0, 0}, {600, 300});
  Title(w, "Title", &quitPanel->transform(), {0.5f, 0}, {0, 80}, {540, 90}, say("quit"), 44);
  Ref<GameObject> quitRef = quit;
  BigButton(w, "Yes", &quitPanel->transform(), {0.5f, 1}, {-140, -70}, {240, 80}, say("quit.button"), 32,
            [wp] { wp->app().Quit(); });
  Button* stay = MarkBack(BigButton(w, "No", &quitPanel->transform(), {0.5f, 1}, {140, -70}, {240, 80}, say("quit.stay"), 28, [quitRef] {
    if (quitRef) quitRef->SetActive(false);
  }));
  MenuNavigation::PreferFirst(w, stay->gameObject());  // Enter after Escape stays in the game
  quit->SetActive(false);
  quitButton->onClick.AddListener([quitRef] {
    if (quitRef) quitRef->SetActive(true);
  });

  // Escape steps back: it closes the settings or the quit question, and otherwise asks to quit.
  auto* esc = canvasObj->AddComponent<InvokeOnButtonKlick>();
  esc->key = KeyCode::Escape;
  esc->callbacks.AddListener([wp, quitRef] {
    if (auto& s = wp->Instance<SettingsHandler>(); s && s->WindowShown()) {
      s->ShowWindow(false);
      return;
    }
    if (quitRef) quitRef->SetActive(!quitRef->activeSelf());
  });
  // The multiplayer panel and its failure panel open over everything else, the quit question
  // over them too (the Quit button itself must not show above its own question).
  mpPanel->transform().SetSiblingIndex(root->childCount() - 1);
  quit->transform().SetSiblingIndex(root->childCount() - 1);
  ClickSounds(w, *canvasObj);
}

// ------------------------------------------------------------------ the smaller scenes

// A scene that says what it is and leads back to the hub.
void PlaceholderScene(World& w, const std::string& titleKey, const std::string& bodyKey, Vector3 cameraAt) {
  EnsurePersistentObjects(w);
  w.time().timeScale = 1;
  Say say(w);
  MenuBackdrop(w, cameraAt);
  // The rider wears here what it wears in the hub and in its runs.
  if (!w.Instance<ContentHolder>()) w.CreateObject("ItemContentContainer")->AddComponent<ContentHolder>();
  EnsureMenuFigure(w);
  GameObject* canvasObj = w.CreateObject("Canvas");
  ScreenCanvas(*canvasObj, 0);
  Transform* root = &canvasObj->transform();
  GameObject* panel = Panel(w, "Panel", root, {0.5f, 0.5f}, {220, -10}, {640, 440});
  Transform* p = &panel->transform();
  Title(w, "Title", p, {0.5f, 0}, {0, 62}, {560, 80}, say(titleKey), 50);
  Label(w, "Body", p, {0.5f, 0}, {0, 190}, {540, 170}, say(bodyKey), 28);
  auto* back = canvasObj->AddComponent<LoadSceneOnClick>();
  Ref<LoadSceneOnClick> backRef = back;
  MarkBack(BigButton(w, "BackButton", p, {0.5f, 1}, {0, -72}, {300, 90}, say("back"), 38, [backRef] {
    if (backRef) backRef->LoadMainMenu();
  }));
  auto* esc = canvasObj->AddComponent<InvokeOnButtonKlick>();
  esc->key = KeyCode::Escape;
  esc->callbacks.AddListener([backRef] {
    if (backRef) backRef->LoadMainMenu();
  });
  w.CreateObject("DevKeys")->AddComponent<TestLoadingScreen>();
  ClickSounds(w, *canvasObj);
}

}  // namespace

void EnsurePersistentObjects(World& w) {
  LoadingManager::Get(w);
  if (!w.Instance<AudioManager>()) BuildAudioManager(w);
  if (!w.Instance<SettingsHandler>()) {
    GameObject* settings = w.Instantiate("Settings");
    if (settings) ClickSounds(w, *settings);
  }
  if (!w.Instance<ToggleScreenmode>()) w.CreateObject("ScreenMode")->AddComponent<ToggleScreenmode>();
  OutfitSystem::Ensure(w);
  if (!w.Instance<MenuNavigation>()) w.CreateObject("MenuNavigation")->AddComponent<MenuNavigation>();
  EnsureCommerceObjects(w);
}

void RegisterMenuScenes(World& world) {
  world.RegisterTemplate("LoadingManager", BuildLoadingManager);
  world.RegisterTemplate("Settings", BuildSettings);
  world.RegisterScene("Main", BuildMain);
  world.RegisterScene("StoryMode", [](World& w) { PlaceholderScene(w, "story.title", "story.body", {0.9f, 1.6f, 0}); });
  world.RegisterScene("shop", [](World& w) { PlaceholderScene(w, "market.title", "market.body", {3.2f, 1.6f, 0}); });
  world.RegisterScene("Lobby", BuildLobby);
  RegisterLobbyTemplates(world);
}

}  // namespace zv
