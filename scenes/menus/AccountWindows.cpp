/*
 * Builds the account side of the menu as object trees: the login, registration, recovery, linking
 * and phone panels, the ban and news windows, the leaderboard window and the profile window. The
 * code here holds no account logic. It creates backend components, hands them the texts, pictures
 * and panels they work on, and lets buttons and text fields call them through `Ref` handles that
 * are tested before use. The login panels meet in one `LoginPanelManager`, which the profile
 * window looks up in the world at the moment of a click. Windows and rows that wait for an answer
 * or a choice start hidden.
 */
#include "scenes/menus/AccountWindows.h"

#include <string>

#include "backend/AchievementManager.h"
#include "backend/ChangeDisplayname.h"
#include "backend/DeleteAccount.h"
#include "backend/CheckForBan.h"
#include "backend/GetDisplayname.h"
#include "backend/GetNewsAndShowPopup.h"
#include "backend/GetNewsFromPlayfab.h"
#include "backend/PlayfabPlayerStatus.h"
#include "backend/NameChecker.h"
#include "backend/PlayFabLinkAccounts.h"
#include "backend/SendRecoveryCode.h"
#include "backend/TestIfWeLinkedACConAndroid.h"
#include "backend/LeaderboardMenu.h"
#include "backend/LeaderboardSystem.h"
#include "backend/LoginPanelManager.h"
#include "core/ButtonBehaviours.h"
#include "core/DeviceKeys.h"
#include "frontend/FormNavigation.h"
#include "platform/Application.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv::menu_ui {

namespace {

// Rows of both board kinds and of the news list take their text colour from here, so they change
// together.
constexpr Color kRowInk = kInk;

// A text field on the field picture; a password field shows only its mask.
InputField* TextBox(World& w, const std::string& name, Transform* parent, Vector2 pos, const std::string& hint,
                    InputField::ContentType type, std::function<void(const std::string&)> onChange) {
  // Anchor y 0 is the parent's top edge and positive y goes down from there, while the buttons on
  // anchor y 1 use negative y to go up from the bottom. The same convention holds for every
  // position below.
  GameObject* o = Node(w, name, parent, {0.5f, 0}, pos, {400, 56});
  o->AddComponent<Image>(Sprite::File("ui/text_field.svg"))->preserveAspect = false;
  o->AddComponent<RectMask>();  // a long text stays inside its field
  auto* field = o->AddComponent<InputField>();
  field->contentType = type;
  // This is only the starting limit; a caller may tighten it on the returned field, as the rename
  // box does with 16.
  field->characterLimit = type == InputField::ContentType::Password ? 100 : 64;
  Text* text = Label(w, "Text", &o->transform(), {0.5f, 0.5f}, {0, 3}, {370, 44}, "", 24, TextAlignment::Left);
  // What a player types is shown character by character, so markup in it must not be read as
  // formatting. One line without wrapping keeps the text in the 56 high field.
  text->richText = false;
  text->wordWrapping = false;
  field->textComponent = text;
  Text* ph = Label(w, "Placeholder", &o->transform(), {0.5f, 0.5f}, {0, 3}, {370, 44}, hint, 22, TextAlignment::Left,
                   Color::Rgb(150, 150, 150));
  // The field takes the hint's object, not its `Text`, in contrast to `textComponent` above.
  field->placeholder = &ph->gameObject();
  // An empty function is a valid argument and adds no listener. The rename box passes `{}` because
  // `ChangeDisplayname` is given the field itself.
  if (onChange) field->onValueChanged.AddListener(std::move(onChange));
  return field;
}

// Creates a centred panel with its title and leaves it hidden, so building the panels shows none
// of them. The title keeps 30 free on both sides: a 560 wide panel gets a 500 wide title.
GameObject* LoginPanel(World& w, const std::string& name, Transform* parent, Vector2 size, const std::string& title) {
  GameObject* p = Panel(w, name, parent, {0.5f, 0.5f}, {0, 0}, size);
  Title(w, "Title", &p->transform(), {0.5f, 0}, {0, 46}, {size.x - 60, 60}, title, 40);
  p->SetActive(false);
  return p;
}

// An empty line for results and errors that a component writes later. Rich text is off so that the
// text appears literally, whatever it contains.
Text* Message(World& w, Transform* parent, Vector2 pos) {
  Text* t = Label(w, "Message", parent, {0.5f, 0}, pos, {440, 34}, "", 22);
  t->richText = false;
  return t;
}

}  // namespace

// Creates the panels under one full-size holder and fills the manager's panel fields one by one.
// The button functions run long after this returns, so they capture `Ref` handles by value. They
// read fields such as `m->DefaultLoginPanel` at the click, which lets a button lead to a panel
// that is built further down. A panel that is not assigned to its field here cannot be reached by
// those buttons.
void BuildLoginPanels(World& w, Transform* root) {
  GameObject* holder = Fill(w, "LoginPanels", root);
  auto* lpm = holder->AddComponent<LoginPanelManager>();
  Ref<LoginPanelManager> m = lpm;
  Transform* h = &holder->transform();

  // Welcome: play on this computer now, or use an account.
  GameObject* welcome = LoginPanel(w, "ComputerWelcomePanel", h, {560, 380}, "Welcome!");
  Transform* wt = &welcome->transform();
  Label(w, "Body", wt, {0.5f, 0}, {0, 130}, {480, 90},
        "Play on this computer right away, or log in to keep your progress on every device.", 24)->wordWrapping = true;
  // Despite its name, `OnClickLoginWithGoogle` is the call behind every "Play now" button and
  // "Play as guest". A change to it reaches the welcome, login, start over and returning panels
  // alike.
  BigButton(w, "PlayNow", wt, {0.5f, 1}, {0, -170}, {360, 76}, "Play now", 32, [m] {
    if (m) m->OnClickLoginWithGoogle();
  });
  BigButton(w, "Login", wt, {0.5f, 1}, {-95, -80}, {180, 70}, "Log in", 28, [m] {
    if (m) m->ShowPanel(m->DefaultLoginPanel);
  });
  BigButton(w, "Register", wt, {0.5f, 1}, {95, -80}, {180, 70}, "Register", 28, [m] {
    if (m) m->ShowPanel(m->DefaultRegisterPanel);
  });
  lpm->ComputerWelcomePanel = welcome;

  // Log in with e-mail or user name.
  GameObject* login = LoginPanel(w, "DefaultLoginPanel", h, {560, 430}, "Log in");
  Transform* lt = &login->transform();
  // The form gets its fields from top to bottom, and its `submit` does the same as the panel's
  // main button. Keep the two in step when either changes; the other forms below follow this
  // pattern.
  auto* form = login->AddComponent<FormNavigation>();
  // A user name typed here also goes through `GetUserEmail`; the manager is not told which of the
  // two it received.
  form->fields.push_back(TextBox(w, "Email", lt, {0, 120}, "E-mail or user name", InputField::ContentType::EmailAddress,
                                 [m](const std::string& s) {
                                   if (m) m->GetUserEmail(s);
                                 }));
  form->fields.push_back(TextBox(w, "Password", lt, {0, 186}, "Password", InputField::ContentType::Password,
                                 [m](const std::string& s) {
                                   if (m) m->GetUserPassword(s);
                                 }));
  form->submit = [m] {
    if (m) m->OnClickLogin();
  };
  lpm->login_error = Message(w, lt, {-60, 236});
  // `Message` makes a 440 wide line. Narrowed to 320 and centred at -60 it runs from -220 to 100,
  // which makes room for the "Forgot password?" button that is added to the same row later.
  lpm->login_error->gameObject().GetComponent<RectTransform>()->sizeDelta = {320, 34};
  BigButton(w, "LoginButton", lt, {0.5f, 1}, {0, -110}, {300, 72}, "Log in", 30, [m] {
    if (m) m->OnClickLogin();
  });
  BigButton(w, "ToRegister", lt, {0.5f, 1}, {-110, -40}, {200, 56}, "Register", 24, [m] {
    if (m) m->ShowPanel(m->DefaultRegisterPanel);
  });
  BigButton(w, "Guest", lt, {0.5f, 1}, {110, -40}, {200, 56}, "Play as guest", 24, [m] {
    if (m) m->OnClickLoginWithGoogle();
  });
  lpm->DefaultLoginPanel = login;

  // The forgotten password: a code by mail, then the code and a new password.
  GameObject* forgot = LoginPanel(w, "RecoveryPanel", h, {560, 520}, "New password");
  Transform* ft = &forgot->transform();
  // Recovery has its own component on its own panel, so the address, code and new password typed
  // here do not pass through the login manager.
  auto* recovery = forgot->AddComponent<SendRecoveryCode>();
  Ref<SendRecoveryCode> rc = recovery;
  // This field stays out of the form below. Submitting the form resets the password, which needs
  // the code, and the code is requested with this address and the button under it.
  TextBox(w, "Email", ft, {0, 112}, "E-mail of your account", InputField::ContentType::EmailAddress, [rc](const std::string& v) {
    if (rc) rc->GetEmail(v);
  });
  BigButton(w, "SendCode", ft, {0.5f, 0}, {0, 176}, {300, 60}, "Mail me a code", 26, [rc] {
    if (rc) rc->RequestRecoveryEmail();
  });
  // Covers the second step only: the code and the new password.
  auto* codeForm = forgot->AddComponent<FormNavigation>();
  codeForm->fields.push_back(TextBox(w, "Code", ft, {0, 250}, "Code from the mail", InputField::ContentType::Standard,
                                  [rc](const std::string& v) {
                                    if (rc) rc->GetCode(v);
                                  }));
  codeForm->fields.push_back(TextBox(w, "NewPassword", ft, {0, 314}, "New password, 8+ characters",
                                  InputField::ContentType::Password, [rc](const std::string& v) {
                                    if (rc) rc->GetNewPassword(v);
                                  }));
  codeForm->submit = [rc] {
    if (rc) rc->ResetPassword();
  };
  recovery->message = Message(w, ft, {0, 362});
  // Answers here can be longer than one line, unlike the messages of the login and registration
  // panels, which keep the label's default.
  recovery->message->wordWrapping = true;
  BigButton(w, "SetPassword", ft, {0.5f, 1}, {0, -100}, {300, 64}, "Set password", 28, [rc] {
    if (rc) rc->ResetPassword();
  });
  Ref<GameObject> loginRef = login;
  MarkBack(BigButton(w, "Back", ft, {0.5f, 1}, {0, -36}, {200, 52}, "Back", 24, [m, loginRef] {
    if (m) m->ShowPanel(loginRef);
  }));
  Ref<GameObject> forgotRef = forgot;
  // This button sits on the login panel but is created here, because it captures the recovery
  // panel, which does not exist while the login panel is being built.
  BigButton(w, "Forgot", lt, {0.5f, 0}, {170, 236}, {170, 40}, "Forgot password?", 16, [m, forgotRef] {
    if (m) m->ShowPanel(forgotRef);
  });
  lpm->MobileInfoPanel = forgot;  // hidden with the other panels

  // Registration.
  GameObject* reg = LoginPanel(w, "DefaultRegisterPanel", h, {560, 560}, "New account");
  Transform* rt = &reg->transform();
  // E-mail and password go to the same manager calls as in the login form, without a word on which
  // form they come from. Only the user name and the repeated password have calls that the login
  // form does not use.
  auto* rform = reg->AddComponent<FormNavigation>();
  rform->fields.push_back(TextBox(w, "UserName", rt, {0, 112}, "User name", InputField::ContentType::Standard,
                                  [m](const std::string& s) {
                                    if (m) m->GetUserName(s);
                                  }));
  rform->fields.push_back(TextBox(w, "Email", rt, {0, 176}, "E-mail", InputField::ContentType::EmailAddress,
                                  [m](const std::string& s) {
                                    if (m) m->GetUserEmail(s);
                                  }));
  rform->fields.push_back(TextBox(w, "Password", rt, {0, 240}, "Password (8+ characters)",
                                  InputField::ContentType::Password, [m](const std::string& s) {
                                    if (m) m->GetUserPassword(s);
                                  }));
  rform->fields.push_back(TextBox(w, "Repeat", rt, {0, 304}, "Password again", InputField::ContentType::Password,
                                  [m](const std::string& s) {
                                    if (m) m->GetUserPasswordRepeat(s);
                                  }));
  rform->submit = [m] {
    if (m) m->OnClickRegister();
  };
  lpm->register_error = Message(w, rt, {0, 352});
  BigButton(w, "RegisterButton", rt, {0.5f, 1}, {0, -110}, {320, 72}, "Create account", 30, [m] {
    if (m) m->OnClickRegister();
  });
  // Registration can be opened from the welcome, login and returning iPhone panels, so there is no
  // single panel to go back to. `StartPanel` leaves that choice to the manager.
  MarkBack(BigButton(w, "Back", rt, {0.5f, 1}, {0, -40}, {200, 56}, "Back", 24, [m] {
    if (m) m->StartPanel();
  }));
  lpm->DefaultRegisterPanel = reg;

  // Its OK button closes the whole set of panels instead of leading to another one.
  GameObject* created = LoginPanel(w, "CreatedAccountPanel", h, {520, 300}, "Account created!");
  Label(w, "Body", &created->transform(), {0.5f, 0}, {0, 120}, {440, 70},
        "Your progress is now kept on the server. Log in with it on any device.", 24)->wordWrapping = true;
  BigButton(w, "Ok", &created->transform(), {0.5f, 1}, {0, -60}, {220, 72}, "OK", 30, [m] {
    if (m) m->HideAllPanels();
  });
  lpm->CreatedAccountPanel = created;

  // An e-mail login for the account this device plays on.
  GameObject* linking = LoginPanel(w, "ComputerLinkInstructionPanel", h, {560, 560}, "Save with e-mail");
  Transform* kt = &linking->transform();
  // Linking adds a login to the account already in play, so it has its own component and its
  // entries stay apart from those of the manager's login and registration forms.
  auto* link = linking->AddComponent<PlayFabLinkAccounts>();
  Ref<PlayFabLinkAccounts> lk = link;
  auto* linkForm = linking->AddComponent<FormNavigation>();
  linkForm->fields.push_back(TextBox(w, "UserName", kt, {0, 112}, "User name", InputField::ContentType::Standard,
                                     [lk](const std::string& v) {
                                       if (lk) lk->GetUserName(v);
                                     }));
  linkForm->fields.push_back(TextBox(w, "Email", kt, {0, 176}, "E-mail", InputField::ContentType::EmailAddress,
                                     [lk](const std::string& v) {
                                       if (lk) lk->GetUserEmail(v);
                                     }));
  linkForm->fields.push_back(TextBox(w, "Password", kt, {0, 240}, "Password (8+ characters)",
                                     InputField::ContentType::Password, [lk](const std::string& v) {
                                       if (lk) lk->GetUserPassword(v);
                                     }));
  linkForm->fields.push_back(TextBox(w, "Repeat", kt, {0, 304}, "Password again", InputField::ContentType::Password,
                                     [lk](const std::string& v) {
                                       if (lk) lk->GetUserPasswordRepeat(v);
                                     }));
  linkForm->submit = [lk] {
    if (lk) lk->OnClickGenerate();
  };
  link->message = Message(w, kt, {0, 352});
  // Gives the component the normal text colour for hints, the same ink as the board rows use.
  link->hintColor = kInk;
  link->message->wordWrapping = true;
  // The button itself is handed over as well, so the component can reach it and not just be called
  // by it.
  link->linkButton = BigButton(w, "LinkButton", kt, {0.5f, 1}, {0, -110}, {320, 72}, "Save my progress", 28, [lk] {
    if (lk) lk->OnClickGenerate();
  });
  // This panel is opened from the profile window, not from another login panel, so going back
  // means hiding the panels.
  MarkBack(BigButton(w, "Back", kt, {0.5f, 1}, {0, -40}, {200, 56}, "Back", 24, [m] {
    if (m) m->HideAllPanels();
  }));
  // The component gets this one panel, not the holder. The holder also carries the ban check and
  // the news popup.
  link->loginPanels = linking;
  lpm->ComputerLinkInstructionPanel = linking;

  // The phones: a device with progress of its own is welcomed back, linked with Google Play, or
  // starts over; an iPhone coming back is asked to log in.
  auto body = [&](GameObject* panel, const std::string& text) {
    Label(w, "Body", &panel->transform(), {0.5f, 0}, {0, 130}, {480, 100}, text, 24)->wordWrapping = true;
  };
  // Offers three ways on: Google Play leads to the linking panel, "Log in" to the login panel and
  // "Start over" to a panel that asks first.
  GameObject* mobileWelcome = LoginPanel(w, "MobileWelcomePanel", h, {560, 400}, "Welcome back!");
  body(mobileWelcome, "This phone already has progress. Keep it with your Google Play account, or log in.");
  BigButton(w, "GooglePlay", &mobileWelcome->transform(), {0.5f, 1}, {0, -170}, {360, 76}, "Google Play", 32, [m] {
    if (m) m->ShowPanel(m->MobileLinkingPanel);
  });
  BigButton(w, "Login", &mobileWelcome->transform(), {0.5f, 1}, {-95, -80}, {180, 70}, "Log in", 28, [m] {
    if (m) m->ShowPanel(m->DefaultLoginPanel);
  });
  // Nothing is reset by this click; it only opens the question, whose "Back" returns here.
  BigButton(w, "StartOver", &mobileWelcome->transform(), {0.5f, 1}, {95, -80}, {180, 70}, "Start over", 26, [m] {
    if (m) m->ShowPanel(m->MobileResetProgressPanel);
  });
  lpm->MobileWelcomePanel = mobileWelcome;

  GameObject* googleLink = LoginPanel(w, "MobileLinkingPanel", h, {560, 340}, "Google Play");
  body(googleLink, "Signing in with your Google Play account...");
  // Lies below the body text, which is centred at 130 and 100 high and so ends at 180. The line is
  // 34 high around 200 and starts at 183.
  lpm->linking_error = Message(w, &googleLink->transform(), {0, 200});
  // The two exits differ: OK hides the panels, while "Back" returns to the phone's welcome panel.
  BigButton(w, "Ok", &googleLink->transform(), {0.5f, 1}, {-110, -60}, {200, 70}, "OK", 28, [m] {
    if (m) m->HideAllPanels();
  });
  MarkBack(BigButton(w, "Back", &googleLink->transform(), {0.5f, 1}, {110, -60}, {200, 70}, "Back", 26, [m] {
    if (m) m->ShowPanel(m->MobileWelcomePanel);
  }));
  lpm->MobileLinkingPanel = googleLink;

  GameObject* reset = LoginPanel(w, "MobileResetProgressPanel", h, {560, 380}, "Start over?");
  body(reset, "A new account starts empty. What this phone holds stays here until you log in with it.");
  BigButton(w, "PlayNow", &reset->transform(), {0.5f, 1}, {-110, -70}, {200, 72}, "Play now", 28, [m] {
    if (m) m->OnClickLoginWithGoogle();
  });
  MarkBack(BigButton(w, "Back", &reset->transform(), {0.5f, 1}, {110, -70}, {200, 72}, "Back", 26, [m] {
    if (m) m->ShowPanel(m->MobileWelcomePanel);
  }));
  lpm->MobileResetProgressPanel = reset;

  // The same three choices as the computer's welcome panel, with the account buttons placed above
  // "Play now" instead of below it.
  GameObject* returning = LoginPanel(w, "ReturningIOSPanel", h, {560, 400}, "Welcome back!");
  body(returning, "Log in to bring your progress to this iPhone, or create an account to keep it.");
  BigButton(w, "Login", &returning->transform(), {0.5f, 1}, {-95, -170}, {180, 70}, "Log in", 28, [m] {
    if (m) m->ShowPanel(m->DefaultLoginPanel);
  });
  BigButton(w, "Register", &returning->transform(), {0.5f, 1}, {95, -170}, {180, 70}, "Register", 28, [m] {
    if (m) m->ShowPanel(m->DefaultRegisterPanel);
  });
  BigButton(w, "PlayNow", &returning->transform(), {0.5f, 1}, {0, -80}, {360, 70}, "Play now", 28, [m] {
    if (m) m->OnClickLoginWithGoogle();
  });
  lpm->ReturningIOSPanel = returning;
  // On a phone the Google account stays linked to the account that plays.
  if (w.app().Platform() == PlatformKind::Android) holder->AddComponent<TestIfWeLinkedACConAndroid>();

  // Achievements and their unlock notification, top middle.
  GameObject* note = Node(w, "AchievementUnlockMessage", root, {0.5f, 0}, {0, 60}, {460, 90});
  GameObject* noteUi = Panel(w, "UI", &note->transform(), {0.5f, 0.5f}, {0, 0}, {460, 90});
  Picture(w, "AchievementIcon", &noteUi->transform(), {0, 0.5f}, {50, 0}, {60, 60}, "ui/star.svg");
  Title(w, "AchievementName", &noteUi->transform(), {0, 0.5f}, {250, -14}, {320, 36}, "", 26, TextAlignment::Left);
  Label(w, "AchievementDescription", &noteUi->transform(), {0, 0.5f}, {250, 20}, {320, 28}, "", 18, TextAlignment::Left);
  noteUi->SetActive(false);
  // The manager lives under the login holder while its notification hangs directly under `root`,
  // so hiding login panels does not touch the notification.
  GameObject* achievementsObject = w.CreateObject("Achievements", h);
  auto* achievements = achievementsObject->AddComponent<AchievementManager>();
  achievements->achievementUnlockedNotification = note;
  achievements->soundName = "button01Sound";
  // The number gives the ID and picks the texts and the goal: 2 becomes "FW_AC_2", "Keep Running",
  // with a goal of 10 runs. The last branch catches everything above 2, so raising the limit to 4
  // without extending the three choices would add a second "Marathon Dino" with goal 100.
  // Description and goal are separate values and must be changed together.
  for (int i = 1; i <= 3; ++i) {
    Achievement a;
    a.ID = "FW_AC_" + std::to_string(i);
    a.displayName = i == 1 ? "First Steps" : i == 2 ? "Keep Running" : "Marathon Dino";
    a.description = i == 1 ? "Finish your first run" : i == 2 ? "Finish ten runs" : "Finish a hundred runs";
    a.goal = i == 1 ? 1 : i == 2 ? 10 : 100;
    a.icon = Sprite::File("ui/star.svg");
    achievements->achievements.push_back(a);
  }

  // The ban: over everything, and no way around it.
  GameObject* banDim = Fill(w, "BanWindow", root);
  banDim->AddComponent<Image>()->color = kDim;
  GameObject* ban = Panel(w, "Panel", &banDim->transform(), {0.5f, 0.5f}, {0, 0}, {620, 320});
  Picture(w, "Attention", &ban->transform(), {0.5f, 0}, {0, 60}, {70, 70}, "ui/attention.svg");
  // Sits on the holder because the window it controls starts hidden.
  auto* banCheck = holder->AddComponent<CheckForBan>();
  banCheck->BanWindow = banDim;
  banCheck->msg = Label(w, "Message", &ban->transform(), {0.5f, 0}, {0, 200}, {560, 150}, "", 26);
  banDim->SetActive(false);

  // The newest news item, once.
  GameObject* newsDim = Fill(w, "NewsPopup", root);
  newsDim->AddComponent<Image>()->color = kDim;
  GameObject* news = Panel(w, "Panel", &newsDim->transform(), {0.5f, 0.5f}, {0, 0}, {620, 380});
  // On the holder for the same reason as the ban check: the popup window is inactive until there
  // is something to show.
  auto* popup = holder->AddComponent<GetNewsAndShowPopup>();
  popup->NewsPopup = newsDim;
  popup->NewsHeadline = Title(w, "Headline", &news->transform(), {0.5f, 0}, {0, 50}, {560, 60}, "", 36);
  popup->NewsContent = Label(w, "Content", &news->transform(), {0.5f, 0}, {0, 170}, {540, 170}, "", 24);
  popup->NewsContent->wordWrapping = true;
  // Points to the dimming layer, not the panel, so closing also removes the dimming.
  Ref<GameObject> newsRef = newsDim;
  MarkBack(BigButton(w, "Close", &news->transform(), {0.5f, 1}, {0, -60}, {220, 72}, "OK", 30, [newsRef] {
    if (newsRef) newsRef->SetActive(false);
  }));
  newsDim->SetActive(false);
}

namespace {

// A row of the weekly board: picture, place, name and metres.
leaderboardObject BoardRow(World& w, Transform* parent, const std::string& name, Vector2 pos) {
  // A plain bundle of pointers into the new row, returned by value; the objects themselves belong
  // to the tree under `parent`. The row starts hidden, so a board with fewer entries than rows
  // shows no empty ones.
  leaderboardObject row;
  GameObject* o = Node(w, name, parent, {0.5f, 0}, pos, {520, 40});
  auto* img = o->AddComponent<Image>(Sprite::File("ui/board_row.svg"));
  img->preserveAspect = false;
  row.row = o;
  row.ThisImage = img;
  row.PlaceText = Label(w, "Place", &o->transform(), {0, 0.5f}, {40, 1}, {64, 34}, "", 22, TextAlignment::Right, kRowInk);
  row.PlayerName = Label(w, "Name", &o->transform(), {0, 0.5f}, {230, 1}, {290, 34}, "", 22, TextAlignment::Left, kRowInk);
  // Names are chosen by players, so markup in them is shown as typed.
  row.PlayerName->richText = false;
  row.MetersReached = Label(w, "Metres", &o->transform(), {1, 0.5f}, {-70, 1}, {120, 34}, "", 22, TextAlignment::Right, kRowInk);
  o->SetActive(false);
  return row;
}

// The tabbed board's row template: place, name as typed, metres.
GameObject* MakeEntryRow(World& w) {
  // Used in two ways: registered as the template "LeaderboardEntry", and called directly for the
  // player's own row. It therefore has no parent, and a direct caller must attach and place it.
  // Unlike `BoardRow`, it stays active and keeps its pointers in a component on the row.
  GameObject* o = w.CreateObject("LeaderboardEntry");
  o->AddComponent<RectTransform>()->sizeDelta = {520, 34};
  auto* img = o->AddComponent<Image>(Sprite::File("ui/board_row.svg"));
  img->preserveAspect = false;
  auto* entry = o->AddComponent<LeaderboardEntry>();
  entry->reachedPlace = Label(w, "Place", &o->transform(), {0, 0.5f}, {40, 1}, {64, 30}, "", 20, TextAlignment::Right, kRowInk);
  entry->playerName = Label(w, "Name", &o->transform(), {0, 0.5f}, {230, 1}, {290, 30}, "", 20, TextAlignment::Left, kRowInk);
  entry->playerName->richText = false;
  entry->recordValue = Label(w, "Metres", &o->transform(), {1, 0.5f}, {-70, 1}, {120, 30}, "", 20, TextAlignment::Right, kRowInk);
  return o;
}

// A news item of the list: its title over its body, both as typed.
GameObject* MakeNewsRow(World& w) {
  // Built without a parent, as it is registered as a template. The child names "Title" and "Body"
  // tell the two texts apart, since no component on the row holds pointers to them.
  GameObject* o = w.CreateObject("NewsRow");
  o->AddComponent<RectTransform>()->sizeDelta = {520, 96};
  o->AddComponent<Image>(Sprite::File("ui/board_row.svg"))->preserveAspect = false;
  Text* title = Label(w, "Title", &o->transform(), {0.5f, 0}, {0, 22}, {490, 32}, "", 24, TextAlignment::Left, kRowInk);
  title->richText = false;
  Text* text = Label(w, "Body", &o->transform(), {0.5f, 0}, {0, 62}, {490, 52}, "", 18, TextAlignment::TopLeft, kRowInk);
  text->richText = false;
  text->wordWrapping = true;
  return o;
}

// A scrolling list under `parent`; returns the content the rows go in.
GameObject* ScrollList(World& w, Transform* parent, const std::string& name, Vector2 pos, Vector2 size,
                       RectTransform** contentRect = nullptr) {
  // The last argument puts the pivot at the top centre, so `pos` is the upper edge and not the
  // middle. The weekly list at y 36 with height 206 runs from 36 to 242, just above its next
  // label.
  GameObject* view = Node(w, name, parent, {0.5f, 0}, pos, size, {0.5f, 0});
  // Clips the rows, which usually take more height than the view.
  view->AddComponent<RectMask>();
  view->AddComponent<Image>()->color = {0, 0, 0, 0.06f};
  auto* scroll = view->AddComponent<ScrollRect>();
  // Starts at the size of the view, with its top edge on the view's top. The layout group stacks
  // the rows, so the positions they were created with do not matter.
  GameObject* content = Node(w, "Content", &view->transform(), {0.5f, 0}, {0, 0}, {size.x, size.y}, {0.5f, 0});
  auto* layout = content->AddComponent<VerticalLayoutGroup>();
  layout->spacing = 4;
  layout->paddingTop = 4;
  scroll->content = content->GetComponent<RectTransform>();
  // For callers that need the rectangle as well as the object; leaving the argument out is fine.
  if (contentRect) *contentRect = content->GetComponent<RectTransform>();
  return content;
}

}  // namespace

// Builds four pages with a tab each and returns the window. Index 0 to 3 means today, week, month
// and all time in the names, the keys, `kBoards`, the pages and the arrays of `LeaderboardSystem`,
// so a new order has to be applied to all of them.
GameObject* BuildLeaderboardWindow(World& w, Transform* root) {
  // The guard lets the window be built again in a world that already has the template.
  if (!w.HasTemplate("LeaderboardEntry")) w.RegisterTemplate("LeaderboardEntry", MakeEntryRow);
  GameObject* win = Panel(w, "LeaderboardsWindow", root, {0.5f, 0.5f}, {250, 10}, {600, 440});
  Transform* t = &win->transform();
  auto* system = win->AddComponent<LeaderboardSystem>();
  Ref<LeaderboardSystem> sys = system;

  // The four boards, one tab each; the weekly tab is the menu board with the own place.
  const char* tabNames[] = {"Today", "Week", "Month", "All time"};
  const char* tabKeys[] = {"leaderboards.today", "leaderboards.week", "leaderboards.month", "leaderboards.alltime"};
  const Say say(w);
  std::vector<GameObject*> pages;
  // Created before the loop because it is filled separately later; the loop puts it in at index 1
  // instead of making a new page.
  GameObject* weekly = Node(w, "Weekly", t, {0.5f, 0}, {0, 250}, {580, 380});
  for (int i = 0; i < 4; ++i) {
    GameObject* page = i == 1 ? weekly : Node(w, std::string(LeaderboardSystem::kBoards[size_t(i)]), t, {0.5f, 0}, {0, 250}, {580, 380});
    pages.push_back(page);
  }
  // The tab functions outlive this call, so they share ownership of the list. `Ref` entries let
  // them skip a page that is gone.
  auto pagesPtr = std::make_shared<std::vector<Ref<GameObject>>>(pages.begin(), pages.end());
  // Still empty when the first tab's function is made. Sharing the vector, not copying it, is what
  // lets that tab recolour the three that are added after it.
  auto tabsPtr = std::make_shared<std::vector<Ref<Image>>>();
  for (int i = 0; i < 4; ++i) {
    // The centres lie at -210, -70, 70 and 210. With a width of 132, that leaves 8 between
    // neighbours.
    Button* tab = BigButton(w, std::string("Tab") + tabNames[i], t, {0.5f, 0}, {-210.f + 140.f * float(i), 44}, {132, 56},
                            say(tabKeys[i]), 24, [sys, pagesPtr, tabsPtr, i] {
                              // A click shows page `i`, hides the others, tints its own tab and
                              // then asks for that board's data. Clicking the tab that is already
                              // open asks again.
                              for (size_t p = 0; p < pagesPtr->size(); ++p)
                                if ((*pagesPtr)[p]) (*pagesPtr)[p]->SetActive(int(p) == i);
                              for (size_t p = 0; p < tabsPtr->size(); ++p)
                                if ((*tabsPtr)[p]) (*tabsPtr)[p]->color = int(p) == i ? Color::Rgb(190, 240, 150) : Color::White();
                              if (sys) sys->GetLeaderboard(LeaderboardSystem::kBoards[size_t(i)]);
                            });
    // Tabs must be added in index order, because the click compares the position in this list with
    // `i`.
    tabsPtr->push_back(tab->GetComponent<Image>());
  }
  (*tabsPtr)[1]->color = Color::Rgb(190, 240, 150);

  // Weekly: the top 20, the own place between its neighbours, the countdown to the reset.
  auto* menu = weekly->AddComponent<LeaderboardMenu>();
  Transform* wt = &weekly->transform();
  GameObject* header = Node(w, "Header", wt, {0.5f, 0}, {0, 18}, {560, 30});
  Label(w, "Reset", &header->transform(), {0, 0.5f}, {120, 0}, {240, 28}, say("leaderboards.resets"), 20, TextAlignment::Left);
  Text* left = Label(w, "NextReset", &header->transform(), {1, 0.5f}, {-110, 0}, {220, 28}, "", 20, TextAlignment::Right);
  menu->VisibleHeader = header;
  // Takes the label's object, not the `Text`.
  menu->NextResetText = &left->gameObject();
  RectTransform* contentRect = nullptr;
  GameObject* content = ScrollList(w, wt, "Top", {0, 36}, {540, 206}, &contentRect);
  menu->Content = contentRect;
  // With 36 per row, 4 between rows and 4 on top, twenty rows need 4 + 720 + 76 = 800 against a
  // view of 206, hence the scrolling list.
  for (int j = 0; j < 20; ++j) {
    leaderboardObject row = BoardRow(w, &content->transform(), "Row" + std::to_string(j), {0, 0});
    // `BoardRow` makes rows 40 high; the list uses 36. The three rows around the player keep 40.
    row.row->GetComponent<RectTransform>()->sizeDelta = {520, 36};
    // Places 1 to 3 get a medal at the left end of the row. It is a child of the row, so it is
    // hidden and shown with it.
    if (j < 3) {
      const char* medals[] = {"ui/medal.svg", "ui/medal_silver.svg", "ui/medal_bronze.svg"};
      Picture(w, "Medal", &row.row->transform(), {0, 0.5f}, {22, 0}, {26, 32}, medals[j]);
    }
    // The position in this list is the place on the board minus one, which is also what the medals
    // rely on.
    menu->leaderboardPlayer.push_back(row);
  }
  Label(w, "YourPlace", wt, {0.5f, 0}, {0, 258}, {540, 26}, say("leaderboards.yourplace"), 20);
  for (int j = 0; j < 3; ++j)
    menu->leaderboardPlayerAround.push_back(BoardRow(w, wt, "Around" + std::to_string(j), {0, 292.f + 38.f * float(j)}));
  // Level with the first of the three rows around the player, whose centres are at 292, 330 and
  // 368.
  Image* crown = Picture(w, "YouAreFirstPlace", wt, {1, 0}, {-18, 292}, {30, 38}, "ui/star.svg");
  menu->YouAreFirstPlace = &crown->gameObject();
  crown->gameObject().SetActive(false);
  // Takes the same area as the rows around the player, for someone without a run, so it starts
  // hidden.
  Text* prompt = Label(w, "NewHighScore", wt, {0.5f, 0}, {0, 320}, {520, 60},
                       say("leaderboards.norun"), 24);
  prompt->wordWrapping = true;
  menu->NewHighScore = &prompt->gameObject();
  prompt->gameObject().SetActive(false);
  Text* loading = Label(w, "Loading", wt, {0.5f, 0}, {0, 120}, {520, 40}, "Loading...", 28);
  menu->Loading = &loading->gameObject();
  loading->gameObject().SetActive(false);

  // The other boards: the top 20 and the own row below.
  for (int i : {0, 2, 3}) {
    Transform* pt = &pages[size_t(i)]->transform();
    GameObject* list = ScrollList(w, pt, "Top", {0, 18}, {540, 260});
    // Only the container is passed on. It starts without rows; the registered template is there to
    // make them.
    system->allLeaderboardContentHolder[size_t(i)] = list;
    Label(w, "YourPlace", pt, {0.5f, 0}, {0, 294}, {540, 26}, say("leaderboards.yourplace"), 20);
    GameObject* own = MakeEntryRow(w);
    own->transform().SetParent(pt, false);
    // Placed after it gets its parent, since the anchor refers to the page. It sits below the list
    // as a fixed row and does not scroll.
    own->GetComponent<RectTransform>()->Place({0.5f, 0}, {0, 330}, {520, 38});
    // Takes the highlight colour from the weekly menu, so the own row looks the same on every tab.
    own->GetComponent<Image>()->color = menu->SelectedGreenColor;
    system->allplayerRecords[size_t(i)] = own->GetComponent<LeaderboardEntry>();
    // Hidden only now that the page is complete. The weekly page stays visible, matching the tab
    // tinted above.
    pages[size_t(i)]->SetActive(false);
  }
  return win;
}

// Builds the profile with most of its components on the window object itself, and returns the
// window. Its login and link buttons depend on the objects of `BuildLoginPanels`, but look them up
// at the click, so the two functions may run in either order.
GameObject* BuildProfileWindow(World& w, Transform* root) {
  Say say(w);
  GameObject* win = Panel(w, "ProfileWindow", root, {0.5f, 0.5f}, {250, 10}, {600, 420});
  Transform* t = &win->transform();
  Title(w, "Title", t, {0.5f, 0}, {0, 56}, {520, 70}, say("profile.title"), 48);
  Picture(w, "Star", t, {0.5f, 0}, {-200, 140}, {70, 70}, "ui/star.svg");
  auto* names = win->AddComponent<GetDisplayname>();
  names->Displayname = Label(w, "Name", t, {0.5f, 0}, {40, 130}, {420, 44}, "", 32, TextAlignment::Left);
  names->BestMeters = Label(w, "Best", t, {0.5f, 0}, {40, 172}, {420, 34}, "", 24, TextAlignment::Left);
  // Rename: the same rules as the naming check that may open this row with its reason.
  auto* rename = win->AddComponent<ChangeDisplayname>();
  Ref<ChangeDisplayname> r = rename;
  // The field is 400 wide around -60 and ends at 140; the button beside it starts at 145.
  rename->UserDisplayName = TextBox(w, "NewName", t, {-60, 240}, say("profile.newname"),
                                    InputField::ContentType::Standard, {});
  // Replaces the limit of 64 that `TextBox` sets.
  rename->UserDisplayName->characterLimit = 16;
  rename->MessageHolder = Message(w, t, {0, 286});
  BigButton(w, "RenameButton", t, {0.5f, 0}, {215, 240}, {140, 60}, say("profile.rename"), 24, [r] {
    if (r) r->OnUpdatePlayerName();
  });
  // A form with a single field, so that submitting it does the same as the rename button.
  auto* renameForm = win->AddComponent<FormNavigation>();
  renameForm->fields.push_back(rename->UserDisplayName);
  renameForm->submit = [r] {
    if (r) r->OnUpdatePlayerName();
  };
  auto* checker = win->AddComponent<NameChecker>();
  // Gets the whole window, not just the field, because the field is only visible with the window
  // open.
  checker->NameChangeWindow = win;

  // Whether the account is reachable now, under the picture.
  GameObject* status = Node(w, "Status", t, {0.5f, 0}, {-200, 196}, {140, 28});
  auto* indicator = status->AddComponent<PlayfabPlayerStatus>();
  // A low ping is the full, green signal.
  indicator->statusImage = Picture(w, "Signal", &status->transform(), {0, 0.5f}, {14, 0}, {26, 26}, "ui/ping_high.svg");
  // The picture above starts with the file of the offline sprite, so the account counts as offline
  // until the component says otherwise.
  indicator->onlineSprite = Sprite::File("ui/ping_low.svg");
  indicator->offlineSprite = Sprite::File("ui/ping_high.svg");
  indicator->statusText = Label(w, "Text", &status->transform(), {0, 0.5f}, {84, 1}, {100, 26}, "", 18, TextAlignment::Left);

  // The news, newest first, over the profile.
  if (!w.HasTemplate("NewsRow")) w.RegisterTemplate("NewsRow", MakeNewsRow);
  // A child of the profile window, so it disappears when the profile is closed.
  GameObject* newsWindow = Panel(w, "NewsWindow", t, {0.5f, 0.5f}, {0, 0}, {580, 400});
  Title(w, "Title", &newsWindow->transform(), {0.5f, 0}, {0, 44}, {500, 56}, say("profile.news"), 40);
  auto* newsList = newsWindow->AddComponent<GetNewsFromPlayfab>();
  newsList->newsContentArea = ScrollList(w, &newsWindow->transform(), "List", {0, 80}, {540, 240});
  Ref<GameObject> newsRef = newsWindow;
  MarkBack(BigButton(w, "Close", &newsWindow->transform(), {0.5f, 1}, {0, -44}, {200, 60}, say("ok"), 26, [newsRef] {
    if (newsRef) newsRef->SetActive(false);
  }));
  newsWindow->SetActive(false);
  // Only shows the window; loading the list is up to the component on it.
  BigButton(w, "NewsButton", t, {0, 0}, {90, 56}, {150, 52}, say("profile.news"), 22, [newsRef] {
    if (newsRef) newsRef->SetActive(true);
  });

  // Deletion: the backend marks the account; the answer says when it goes.
  auto* deletion = win->AddComponent<DeleteAccount>();
  Ref<DeleteAccount> del = deletion;
  BigButton(w, "DeleteButton", t, {1, 0}, {-90, 56}, {150, 52}, say("profile.delete"), 18, [del] {
    if (del) del->MarkForDeletion();
  });

  auto* buttons = win->AddComponent<SpecialButtonBehaviours>();
  Ref<SpecialButtonBehaviours> b = buttons;
  // A plain pointer captured by the button functions, so the world must outlive this window.
  World* wp = &w;
  BigButton(w, "LoginButton", t, {0.5f, 1}, {-200, -70}, {180, 70}, say("profile.login"), 28, [wp] {
    // `true` includes inactive objects in the search. That matters most for the linking component
    // below, which sits on a panel that is hidden until asked for.
    if (auto* m = wp->FindObjectOfType<LoginPanelManager>(true)) m->ShowPanel(m->DefaultLoginPanel);
  });
  BigButton(w, "LinkButton", t, {0.5f, 1}, {0, -70}, {200, 70}, say("profile.link"), 22, [wp] {
    auto* m = wp->FindObjectOfType<LoginPanelManager>(true);
    auto* link = wp->FindObjectOfType<PlayFabLinkAccounts>(true);
    // Without both parts nothing happens, so the panel never opens without the component that
    // serves it.
    if (!m || !link) return;
    // The panel is shown first, so the component starts on a visible form.
    m->ShowPanel(m->ComputerLinkInstructionPanel);
    link->OnClickOpenGenerator();
  });
  BigButton(w, "LogoutButton", t, {0.5f, 1}, {200, -70}, {180, 70}, say("profile.logout"), 28, [b] {
    if (b) b->OnClickLogout();
  });
  // Over the window's buttons while it is shown.
  GameObject* info = Panel(w, "DeletionInfo", t, {0.5f, 0.5f}, {0, 0}, {560, 300});
  deletion->InfoPanel = info;
  deletion->Title = Title(w, "Title", &info->transform(), {0.5f, 0}, {0, 50}, {500, 60}, "", 36);
  deletion->Message = Label(w, "Message", &info->transform(), {0.5f, 0}, {0, 140}, {500, 110}, "", 22);
  deletion->Message->wordWrapping = true;
  Ref<GameObject> infoRef = info;
  BigButton(w, "Ok", &info->transform(), {0.5f, 1}, {0, -50}, {200, 64}, say("ok"), 28, [infoRef] {
    if (infoRef) infoRef->SetActive(false);
  });
  info->SetActive(false);
  // Siblings are drawn in order. The news window had to exist before the button that captures it,
  // so it was created below later children; `childCount() - 1` is the last place and moves it
  // above them, the deletion panel included.
  newsWindow->transform().SetSiblingIndex(t->childCount() - 1);  // over the buttons too
  return win;
}

}  // namespace zv::menu_ui
