/*
 * Builds the interface that leads into a race: the hub's multiplayer panel, the lobby scene and
 * the template for one row of its player list. The components MultiplayerMenu, ZidoveziLobby,
 * PlayerListItem, LobbyDropdownMenuHandler and AfkCheckPanel hold the behaviour; the code here
 * creates the widgets, stores them in those components' fields and forwards clicks to their
 * methods. Handlers capture a Ref and test it before the call. Windows are built visible, wired,
 * and then hidden. In the lobby the order matters most: the controller object stays inactive until
 * its fields are filled.
 */
#include "scenes/menus/MultiplayerScenes.h"

#include "frontend/LoadingManager.h"
#include "frontend/MenuNavigation.h"
#include "multiplayer/lobby/AfkCheckPanel.h"
#include "multiplayer/lobby/CopyToClipboard.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/lobby/LobbyDropdownMenuHandler.h"
#include "multiplayer/lobby/MatchTexts.h"
#include "multiplayer/lobby/PlayerListItem.h"
#include "multiplayer/lobby/RaceBots.h"
#include "multiplayer/lobby/ZidoveziLobby.h"
#include "multiplayer/matchmaking/MultiplayerMenu.h"
#include "multiplayer/matchmaking/NetworkVersionHolder.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "scenes/menus/MenuScenes.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

namespace {

using namespace menu_ui;

constexpr Color kLight = Color::Rgb(255, 246, 214);

// A full-size shade with an image but no window. Unlike Dialog it adds no panel, title or close
// button, so each caller supplies its own way out.
GameObject* Dimmer(World& w, const std::string& name, Transform* parent) {
  GameObject* o = Fill(w, name, parent);
  o->AddComponent<Image>()->color = kDim;
  return o;
}

// The controller of the scene, found by its object's name.
ZidoveziMultiplayer* AddController(World& w) {
  GameObject* o = w.CreateObject(ZidoveziMultiplayer::kObjectName);
  return o->AddComponent<ZidoveziMultiplayer>();
}

}  // namespace

GameObject* BuildMultiplayerPanel(World& w, Transform* root) {
  const MatchTexts say(w);
  // The controller is an object of its own, outside the panel, so hiding the panel does not switch
  // it off.
  ZidoveziMultiplayer* mp = AddController(w);
  Ref<ZidoveziMultiplayer> mpRef = mp;

  GameObject* shade = Dimmer(w, "MultiplayerPanel", root);
  auto* menu = shade->AddComponent<MultiplayerMenu>();
  menu->multiplayer = mp;
  Ref<MultiplayerMenu> menuRef = menu;
  Ref<GameObject> shadeRef = shade;
  GameObject* panel = Panel(w, "Panel", &shade->transform(), {0.5f, 0.5f}, {0, 0}, {640, 430});
  Transform* p = &panel->transform();
  Title(w, "Title", p, {0.5f, 0}, {0, 56}, {540, 70}, say("race.panel.title"), 52);
  Label(w, "Hint", p, {0.5f, 0}, {0, 128}, {580, 30}, say("race.panel.hint"), 20);
  Button* quick = BigButton(w, "QuickPlayButton", p, {0.5f, 0}, {0, 215}, {420, 100}, say("race.panel.quick"), 42, [menuRef] {
    if (menuRef) menuRef->Quickplay();
  });
  // Marks quick play as the preferred first choice for menu navigation, ahead of the other buttons
  // of this panel.
  MenuNavigation::PreferFirst(w, quick->gameObject());
  BigButton(w, "CreateRoomButton", p, {0.5f, 0}, {-115, 330}, {220, 84}, say("race.panel.create"), 28, [menuRef] {
    if (menuRef) menuRef->CreateRoom();
  });
  BigButton(w, "JoinWithCodeButton", p, {0.5f, 0}, {115, 330}, {220, 84}, say("race.panel.join_code"), 28, [menuRef] {
    if (menuRef) menuRef->ShowJoinWithCodeWindow(true);
  });
  MarkBack(IconButton(w, "CloseButton", p, {1, 0}, {-30, 30}, {64, 64}, "ui/close_x.svg", [shadeRef] {
    if (shadeRef) shadeRef->SetActive(false);
  }));

  // The join-with-code window over the panel.
  GameObject* joinShade = Dimmer(w, "JoinWindow", &shade->transform());
  GameObject* join = Panel(w, "Panel", &joinShade->transform(), {0.5f, 0.5f}, {0, 0}, {560, 360});
  Transform* j = &join->transform();
  Title(w, "Title", j, {0.5f, 0}, {0, 56}, {480, 60}, say("race.panel.join_code"), 40);
  GameObject* box = Node(w, "CodeField", j, {0.5f, 0}, {0, 150}, {320, 80});
  box->AddComponent<Image>(Sprite::File("ui/code_box.svg"));
  auto* field = box->AddComponent<InputField>();
  // Room codes have five characters; the submit check below (size above 4) and the placeholder
  // "ABCDE" rely on the same length, so change them together.
  field->characterLimit = 5;
  GameObject* placeholder = Node(w, "Placeholder", &box->transform(), {0.5f, 0.5f}, {0, 0}, {280, 60});
  auto* ph = placeholder->AddComponent<Text>("ABCDE");
  ph->fontSize = 40;
  ph->color = {1, 1, 1, 0.35f};
  ph->raycastTarget = false;
  field->placeholder = placeholder;
  Text* typed = Label(w, "Text", &box->transform(), {0.5f, 0.5f}, {0, 0}, {280, 60}, "", 44, TextAlignment::Center,
                      kLight);
  // Typed text is shown literally; with rich text on, something like <b> would be taken as markup
  // and vanish from the field.
  typed->richText = false;
  // The placeholder and the typed text both ignore the pointer, so a click on them reaches the box
  // with the InputField.
  typed->raycastTarget = false;
  field->textComponent = typed;
  field->onValueChanged.AddListener([menuRef](const std::string& text) {
    if (menuRef) menuRef->OnChangeCode(text);
  });
  Button* joinButton = BigButton(w, "JoinButton", j, {0.5f, 1}, {110, -70}, {210, 84}, say("race.panel.join"), 34, [menuRef] {
    if (menuRef) menuRef->JoinRoom();
  });
  // The field starts empty, so there is nothing to join yet. The menu receives this button below
  // and can enable it once the code is long enough.
  joinButton->SetInteractable(false);
  // Submitting from the keyboard does not pass through joinButton, so its disabled state gives no
  // protection here and the length is checked again. With joinCode "ABCD" nothing happens; with
  // "ABCDE" the join starts. The check reads the menu's joinCode, which the value listener above
  // feeds, not the submitted string.
  field->onSubmit.AddListener([menuRef](const std::string&) {
    if (menuRef && menuRef->joinCode.size() > 4) menuRef->JoinRoom();
  });
  MarkBack(BigButton(w, "BackButton", j, {0.5f, 1}, {-110, -70}, {210, 84}, say("race.panel.back"), 34, [menuRef] {
    if (menuRef) menuRef->ShowJoinWithCodeWindow(false);
  }));
  // The menu needs these three before ShowJoinWithCodeWindow or OnChangeCode can run from a click,
  // so they are set while the window is being built.
  menu->joinWindow = joinShade;
  menu->joinButton = joinButton;
  menu->codeField = field;
  joinShade->SetActive(false);

  // The failure panel: the service's message, or why no connection came up.
  GameObject* failShade = Dimmer(w, "JoinFailedPanel", &shade->transform());
  // Two shades multiply: 0.55 under 0.3 darkens the scene behind by 1 - 0.45 * 0.7, about 0.69,
  // where a second kDim would give about 0.80.
  failShade->GetComponent<Image>()->color = {0, 0, 0, 0.3f};  // over the panel's own shade
  GameObject* fail = Panel(w, "Panel", &failShade->transform(), {0.5f, 0.5f}, {0, 0}, {560, 320});
  Transform* f = &fail->transform();
  Picture(w, "Attention", f, {0.5f, 0}, {0, 60}, {64, 64}, "ui/attention.svg");
  Text* message = Label(w, "Failmessage", f, {0.5f, 0}, {0, 150}, {500, 90}, "", 32);
  Ref<GameObject> failRef = failShade;
  MarkBack(BigButton(w, "OkButton", f, {0.5f, 1}, {0, -64}, {240, 84}, say("race.panel.ok"), 36, [failRef] {
    if (failRef) failRef->SetActive(false);
  }));
  // The controller, not the menu, owns the failure report, so it gets the shade to show and the
  // label to fill. The shade is a child of the multiplayer panel and cannot be seen while that
  // panel is hidden.
  mp->JoinFailedPanel = failShade;
  mp->Failmessage = message;
  failShade->SetActive(false);

  shade->SetActive(false);
  return shade;
}

// ------------------------------------------------------------------ the lobby

namespace {

// Builds one row with empty name and placeholder ping; the PlayerListItem fields set here are the
// handles through which a player's data gets in. The row is 600 by 52 units, with the crown and
// name placed from the left edge and the connection, ping and menu button from the right.
GameObject* BuildPlayerRow(World& w) {
  const MatchTexts say(w);
  GameObject* row = w.CreateObject("PlayerListItem");
  row->AddComponent<RectTransform>()->Place({0.5f, 0}, {0, 0}, {600, 52});
  row->SetTag(LobbyDropdownMenuHandler::kTag);
  auto* item = row->AddComponent<PlayerListItem>();
  item->lowConnection = Sprite::File("ui/ping_low.svg");
  item->mediumConnection = Sprite::File("ui/ping_medium.svg");
  item->highConnection = Sprite::File("ui/ping_high.svg");
  Transform* r = &row->transform();

  GameObject* bar = Fill(w, "Colour", r);
  auto* colour = bar->AddComponent<Image>(Sprite::File("ui/player_row.svg"));
  // The colour bar fills the row and is the tap target for the ping display. The crown, name,
  // connection picture and ping frame lie over it with raycastTarget off; turning it on for one of
  // them would make a dead spot in the row.
  auto* tap = bar->AddComponent<Button>();
  Ref<PlayerListItem> itemRef = item;
  tap->onClick.AddListener([itemRef] {
    if (itemRef) itemRef->TogglePing();
  });
  item->colorImage = colour;
  GameObject* crown = Node(w, "Crown", r, {0, 0.5f}, {34, -2}, {44, 36});
  crown->AddComponent<Image>(Sprite::File("ui/crown.svg"))->raycastTarget = false;
  item->crown = crown;
  Text* name = Label(w, "Name", r, {0, 0.5f}, {220, 0}, {300, 44}, "", 28, TextAlignment::Left, kInk);
  name->raycastTarget = false;
  item->nameText = name;
  GameObject* conn = Node(w, "Connection", r, {1, 0.5f}, {-150, 0}, {40, 32});
  auto* connImage = conn->AddComponent<Image>(Sprite::File("ui/ping_low.svg"));
  connImage->preserveAspect = true;
  connImage->raycastTarget = false;
  item->connectionImage = connImage;
  GameObject* frame = Node(w, "PingFrame", r, {1, 0.5f}, {-230, 0}, {96, 40});
  frame->AddComponent<Image>(Sprite::File("ui/code_box.svg"))->raycastTarget = false;
  Text* ping = Label(w, "Ping", &frame->transform(), {0.5f, 0.5f}, {0, 0}, {90, 34}, "0ms", 22, TextAlignment::Center,
                     kLight);
  ping->raycastTarget = false;
  item->pingFrame = frame;
  item->pingText = ping;

  // The host's drop-down: kick and promote.
  auto* dropdown = row->AddComponent<LobbyDropdownMenuHandler>();
  dropdown->row = item;
  Ref<LobbyDropdownMenuHandler> ddRef = dropdown;
  Button* toggle = BigButton(w, "MenuButton", r, {1, 0.5f}, {-54, 0}, {72, 48}, "V", 26, [ddRef] {
    if (ddRef) ddRef->ToggleMenu();
  });
  // The handler gets the caption of the menu button, so it can change the "V"; BigButton puts that
  // Text on a child, hence the search.
  dropdown->label = toggle->gameObject().GetComponentInChildren<Text>();
  // The menu opens beside the row: its centre is 160 past the right edge and it is 220 wide, so it
  // starts 50 units outside. Kick takes 0 to 104 and promote 108 to 220 of that width.
  GameObject* menu = Node(w, "Menu", r, {1, 0.5f}, {160, 0}, {220, 56});
  dropdown->kickButton = BigButton(w, "KickButton", &menu->transform(), {0, 0.5f}, {52, 0}, {104, 52}, say("lobby.kick"), 24,
                                   [ddRef] {
                                     if (ddRef) ddRef->KickPlayerByName();
                                   });
  dropdown->promoteButton = BigButton(w, "PromoteButton", &menu->transform(), {1, 0.5f}, {-56, 0}, {112, 52},
                                      say("lobby.promote"), 24, [ddRef] {
                                        if (ddRef) ddRef->PromotePlayerByName();
                                      });
  dropdown->menu = menu;
  menu->SetActive(false);
  return row;
}

}  // namespace

// Registers the builder, not a finished row. It has to happen before a row is created from the
// name "PlayerListItem".
void RegisterLobbyTemplates(World& world) { world.RegisterTemplate("PlayerListItem", BuildPlayerRow); }

// Builds the scene from the back forward: shared objects and backdrop, the controllers, the two
// panels, the message line and the idle check, with the lobby controller switched on at the very
// end. Add new widgets before that last step.
void BuildLobby(World& w) {
  const MatchTexts say(w);
  EnsurePersistentObjects(w);
  // A scene that paused or slowed the game may have come before, and the lobby has to run at
  // normal speed.
  w.time().timeScale = 1;
  MenuBackdrop(w, {-1.2f, 1.4f, 0});

  // The lobby makes its own matchmaking controller, as the hub's panel does, under the same object
  // name.
  AddController(w);
  GameObject* loader = w.CreateObject("LoadGame");
  loader->AddComponent<LoadGame>();

  GameObject* canvasObj = w.CreateObject("Canvas");
  ScreenCanvas(*canvasObj, 0);
  Transform* root = &canvasObj->transform();

  GameObject* logicObj = w.CreateObject(ZidoveziLobby::kObjectName);
  // The controller's enable registers for room notifications; it comes after the interface exists.
  logicObj->SetActive(false);
  // The component is added while its object is inactive, and the Ref is taken now because the
  // handlers below capture it long before the controller is enabled.
  auto* lobby = logicObj->AddComponent<ZidoveziLobby>();
  Ref<ZidoveziLobby> lobbyRef = lobby;

  // Left: the room code and the player list.
  GameObject* listPanel = Panel(w, "PlayersPanel", root, {0, 0.5f}, {380, 10}, {680, 640});
  Transform* lp = &listPanel->transform();
  Title(w, "Title", lp, {0, 0}, {130, 50}, {220, 60}, say("lobby.lobby"), 46, TextAlignment::Left);
  GameObject* codeBox = Node(w, "CodeBox", lp, {0.5f, 0}, {70, 50}, {300, 66});
  codeBox->AddComponent<Image>(Sprite::File("ui/code_box.svg"));
  Text* code = Label(w, "Code", &codeBox->transform(), {0.5f, 0.5f}, {0, 0}, {280, 50}, say("lobby.code"), 30,
                     TextAlignment::Center, kLight);
  // The lobby writes the room code to the same label that the copy component is given, so what is
  // copied and what is shown have one source.
  lobby->roomCodeText = code;
  auto* copy = codeBox->AddComponent<CopyToClipboard>();
  copy->text = code;
  Ref<CopyToClipboard> copyRef = copy;
  IconButton(w, "CopyButton", lp, {1, 0}, {-60, 50}, {64, 64}, "ui/check.svg", [copyRef] {
    if (copyRef) copyRef->CopyClipboard();
  });
  Text* copied = Label(w, "CopiedMessage", lp, {1, 0}, {-60, 100}, {140, 30}, say("lobby.copied"), 22, TextAlignment::Center,
                       Color::Rgb(40, 110, 60));
  copy->message = &copied->gameObject();
  copied->gameObject().SetActive(false);
  lobby->playerCountText = Label(w, "Count", lp, {0, 0}, {110, 118}, {160, 34}, "0/8", 28, TextAlignment::Left);
  // Room for eight rows: 8 * 52 plus 7 gaps of 4 makes 444 of the 448 units. A taller row, a wider
  // gap or a ninth player needs a higher list. The pivot {0.5, 0} puts pos at the top edge, 166
  // below the panel's.
  GameObject* list = Node(w, "PlayerList", lp, {0.5f, 0}, {0, 166}, {620, 448}, {0.5f, 0});
  auto* layout = list->AddComponent<VerticalLayoutGroup>();
  layout->spacing = 4;
  lobby->listContainer = list;

  // Right: the host's controls.
  GameObject* controls = Panel(w, "SettingsPanel", root, {1, 0.5f}, {-290, 10}, {500, 640});
  Transform* cp = &controls->transform();
  // The lobby gets the whole panel as well as its parts, so it can handle the host's controls as
  // one. The leave button lies inside this panel too.
  lobby->settingsPanel = controls;
  Title(w, "Title", cp, {0.5f, 0}, {0, 50}, {440, 60}, say("lobby.room"), 44);
  Toggle* visible = ToggleBox(w, "VisibilityToggle", cp, {0, 0}, {80, 150}, [lobbyRef](bool on) {
    if (lobbyRef) lobbyRef->ChangeLobbyFill(on);
  });
  lobby->visibilityToggle = visible;
  lobby->visibilityText = Label(w, "VisibilityText", cp, {0, 0}, {270, 150}, {300, 70}, say("lobby.public"), 26,
                                TextAlignment::Left);
  Button* play = BigButton(w, "PlayButton", cp, {0.5f, 0}, {0, 290}, {400, 110}, say("lobby.play"), 50, [lobbyRef] {
    if (lobbyRef) lobbyRef->StartGame();
  });
  // Starts disabled, so the host cannot start a race before the lobby has judged the room ready
  // and enabled the button through playButton.
  play->SetInteractable(false);
  lobby->playButton = play;
  // Worlds without the RaceBots system get no button and addBotButton stays unset, so code that
  // uses the field must allow for that.
  if (w.GetSystem<RaceBots>()) {
    Button* bot = BigButton(w, "AddBotButton", cp, {0.5f, 0}, {0, 410}, {300, 80}, say("lobby.add_bot"), 32, [lobbyRef] {
      if (lobbyRef) lobbyRef->AddBot();
    });
    lobby->addBotButton = &bot->gameObject();
  }
  MarkBack(BigButton(w, "LeaveButton", cp, {0.5f, 1}, {0, -70}, {300, 84}, say("lobby.leave"), 36, [lobbyRef] {
    if (lobbyRef) lobbyRef->LeaveRoom();
  }));

  // The message line across the top.
  GameObject* messageObj = Node(w, "Message", root, {0.5f, 0}, {0, 26}, {900, 44});
  messageObj->AddComponent<Image>()->color = kDim;
  Text* message = Label(w, "Text", &messageObj->transform(), {0.5f, 0.5f}, {0, 0}, {880, 40}, "", 28,
                        TextAlignment::Center, Color::White());
  // One line, no wrapping: a long message shrinks from 28 to 14 to fit the 880 units instead of
  // growing out of the 44 unit strip.
  message->wordWrapping = false;
  message->enableAutoSizing = true;
  message->fontSizeMin = 14;
  message->fontSizeMax = 28;
  lobby->messageObject = messageObj;
  lobby->messageText = message;
  messageObj->SetActive(false);

  // The idle check.
  GameObject* afkShade = Dimmer(w, "AfkCheckPanel", root);
  GameObject* afk = Panel(w, "Panel", &afkShade->transform(), {0.5f, 0.5f}, {0, 0}, {560, 340});
  Transform* a = &afk->transform();
  Title(w, "Title", a, {0.5f, 0}, {0, 60}, {480, 60}, say("lobby.idle.title"), 44);
  Label(w, "Body", a, {0.5f, 0}, {0, 120}, {480, 40}, say("lobby.idle.body"), 24);
  auto* afkPanel = afkShade->AddComponent<AfkCheckPanel>();
  // The panel and the lobby refer to each other: the lobby reaches the check through afkPanel, and
  // the check reaches the lobby through this field.
  afkPanel->lobby = lobby;
  // "7s" is a starting caption; the panel holds the label so that it can rewrite it while the time
  // runs down.
  afkPanel->timerLabel = Title(w, "Timer", a, {0.5f, 0}, {0, 180}, {200, 70}, "7s", 56);
  Ref<AfkCheckPanel> afkRef = afkPanel;
  BigButton(w, "HereButton", a, {0.5f, 1}, {0, -64}, {280, 84}, say("lobby.idle.here"), 34, [afkRef] {
    if (afkRef) afkRef->ClickedOnButton();
  });
  lobby->afkPanel = afkPanel;
  afkShade->SetActive(false);

  // The lobby plays its own button sounds (the toggle and play say them themselves).
  logicObj->SetActive(true);
}

}  // namespace zv
