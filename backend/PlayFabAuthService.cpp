/*
 * Turns the stored login method into a backend login request and reports the result through the
 * events. Authenticate reads the method and dispatches; the login requests carry LoginInfo, and on
 * success the identity fields are filled before OnLoginSuccess is raised, so subscribers can read
 * them. Device login is also a building block: registration and unlinking call it with a callback,
 * which keeps its own events quiet. The method and the remember-me flag live in the device store,
 * the remembered id in the credential store. Replies may arrive late, so continuations that touch
 * the service first check that it still exists.
 */
#include "backend/PlayFabAuthService.h"

#include <random>

#include "core/DeviceKeys.h"
#include "platform/Application.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformSignIn.h"
#include "platform/World.h"

namespace zv {

namespace {

// The device login sends this on every platform, although its request is named for Android. The
// final return covers a value outside the enum.
const char* OsName(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::Linux: return "Linux";
    case PlatformKind::Windows: return "Windows";
    case PlatformKind::Android: return "Android";
    case PlatformKind::IPhone: return "iOS";
  }
  return "Linux";
}

// Gives failures found on the device the same shape as backend ones, so both can go through
// OnPlayFabError.
BackendError MakeLoginError(BackendErrorCode code, std::string message) {
  BackendError e;
  e.code = code;
  e.error = BackendErrorName(code);
  e.message = std::move(message);
  return e;
}

}  // namespace

PlayFabAuthService& PlayFabAuthService::Instance(World& world) {
  // The slot is held by reference, so the assignment below registers the new service with the
  // world and later calls return the same one.
  auto& slot = world.Instance<PlayFabAuthService>();
  if (!slot) {
    GameObject* obj = world.CreateObject("PlayFabAuthService");
    world.DontDestroyOnLoad(obj);
    slot = obj->AddComponent<PlayFabAuthService>();
  }
  return *slot;
}

void PlayFabAuthService::Awake() {
  // Earlier versions kept the remembered id in the plain device store: move it to the protected one.
  KeyValueStore& store = world().store();
  if (store.HasKey(keys::PlayFabIdPassGuid)) {
    std::string old = store.GetString(keys::PlayFabIdPassGuid);
    auto* credentials = world().GetSystem<CredentialStore>();
    // An id already in the credential store wins over the old plain copy.
    if (!old.empty() && credentials && !credentials->Load(std::string(keys::PlayFabIdPassGuid)))
      credentials->Store(std::string(keys::PlayFabIdPassGuid), old);
    store.DeleteKey(keys::PlayFabIdPassGuid);
    store.Save();
  }
}

GameBackend* PlayFabAuthService::Backend() const { return world().GetSystem<GameBackend>(); }

// ------------------------------------------------------------------ remembered state

bool PlayFabAuthService::RememberMe() const { return world().store().GetInt(keys::PlayFabLoginRemember, 0) == 1; }

void PlayFabAuthService::SetRememberMe(bool on) {
  world().store().SetInt(keys::PlayFabLoginRemember, on ? 1 : 0);
  world().store().Save();
}

Authtypes PlayFabAuthService::AuthType() const {
  return static_cast<Authtypes>(world().store().GetInt(keys::PlayFabAuthType, 0));
}

void PlayFabAuthService::SetAuthType(Authtypes type) {
  world().store().SetInt(keys::PlayFabAuthType, static_cast<int>(type));
  world().store().Save();
}

// A missing credential store and a missing id both read as empty, so callers treat either as
// nothing remembered.
std::string PlayFabAuthService::RememberMeId() const {
  auto* credentials = world().GetSystem<CredentialStore>();
  if (!credentials) return "";
  return credentials->Load(std::string(keys::PlayFabIdPassGuid)).value_or("");
}

void PlayFabAuthService::SetRememberMeId(std::string id) {
  if (id.empty()) id = NewGuid();
  auto* credentials = world().GetSystem<CredentialStore>();
  if (!credentials || !credentials->Store(std::string(keys::PlayFabIdPassGuid), id))
    world().log().Warning("The remembered login could not be kept on this device");
}

// Forgets the flag and the id on this device but leaves the stored login method, so AuthType still
// returns it. The id is also deleted from the plain store, where Awake would otherwise look for
// it.
void PlayFabAuthService::ClearRememberMe() {
  KeyValueStore& store = world().store();
  store.DeleteKey(keys::PlayFabLoginRemember);
  store.DeleteKey(keys::PlayFabIdPassGuid);
  store.Save();
  if (auto* credentials = world().GetSystem<CredentialStore>()) credentials->Erase(std::string(keys::PlayFabIdPassGuid));
}

std::string PlayFabAuthService::NewGuid() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Hyphens go in before digits 8, 12, 16 and 20, which gives groups of 8-4-4-4-12: 32 digits and
  // 4 hyphens. In the variant digit a drawn 7 becomes 8 | 3 = 11, written "b", so that digit is
  // one of 8, 9, a or b.
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    unsigned nibble = rd() & 15u;
    if (i == 12) nibble = 4;                       // version 4: random
    if (i == 16) nibble = 8u | (nibble & 3u);      // the RFC 4122 variant
    out += kHex[nibble];
  }
  return out;
}

std::string PlayFabAuthService::GeneratedDisplayName() {
  std::random_device rd;
  // Both bounds are included, so the number has five digits and the name 12 characters.
  std::uniform_int_distribution<int> number(10000, 99998);
  return "caveman" + std::to_string(number(rd));
}

// ------------------------------------------------------------------ dispatch

void PlayFabAuthService::Authenticate(Authtypes type) {
  // The method is stored before the dispatch reads it back, so a later Authenticate() without a
  // type, even in the next run, repeats it.
  SetAuthType(type);
  Authenticate();
}

void PlayFabAuthService::Authenticate() {
  const Authtypes type = AuthType();
  world().log().Info("Authenticating with type " + std::to_string(static_cast<int>(type)));
  switch (type) {
    case Authtypes::None: OnDisplayAuthentication.Invoke(); break;
    case Authtypes::Silent: SilentlyAuthenticate(); break;
    case Authtypes::EmailAndPassword: AuthenticateEmailPassword(); break;
    case Authtypes::RegisterPlayFabAccount: AddAccountAndPassword(); break;
    case Authtypes::GameCenter: AuthenticateAppleGameCenter(); break;
    default: break;  // no part of the game stores the others
  }
}

GetPlayerCombinedInfoRequestParams PlayFabAuthService::LoginInfo() const {
  // A copy, so the caller's own InfoRequestParams keep the flags they were given.
  GetPlayerCombinedInfoRequestParams info = InfoRequestParams;
  info.GetUserAccountInfo = true;  // the display name decides whether a default one is given
  return info;
}

void PlayFabAuthService::KeepIdentity(const LoginResult& result) {
  PlayFabId = result.PlayFabId;
  SessionTicket = result.SessionTicket;
  EntityId = result.Entity.Id;
  EntityType = result.Entity.Type;
  // A result without account info leaves the previous DisplayName in place.
  if (result.InfoResultPayload.AccountInfo) DisplayName = result.InfoResultPayload.AccountInfo->TitleDisplayName;
}

void PlayFabAuthService::Fail(const BackendError& error) { OnPlayFabError.Invoke(error); }

// Shared by the remembered-id and Game Center logins. GiveDefaultName only starts a rename
// request, so subscribers to OnLoginSuccess may still see an empty DisplayName for an account that
// had none.
BackendSuccess<LoginResult> PlayFabAuthService::LoggedIn() {
  Ref<PlayFabAuthService> self = this;
  return [self](const LoginResult& result) {
    if (!self) return;
    self->KeepIdentity(result);
    self->NewCreated = result.NewlyCreated;
    self->GiveDefaultName(result);
    self->OnLoginSuccess.Invoke(result);
  };
}

BackendFailure PlayFabAuthService::Failed() {
  Ref<PlayFabAuthService> self = this;
  return [self](const BackendError& error) {
    if (self) self->Fail(error);
  };
}

// ------------------------------------------------------------------ methods

void PlayFabAuthService::SilentlyAuthenticate(std::function<void(const LoginResult*)> callback) {
  GameBackend* backend = Backend();
  if (!backend) {
    BackendError e = MakeLoginError(BackendErrorCode::ServiceUnavailable, "No backend in this game");
    // The callback hears of the failure as a null result; only a caller without one gets the error
    // event.
    if (callback) callback(nullptr);
    else Fail(e);
    return;
  }
  LoginWithAndroidDeviceIDRequest request;
  request.AndroidDeviceId = world().app().DeviceId();
  request.OS = OsName(world().app().Platform());
  request.AndroidDevice = world().app().DeviceModel();
  request.CreateAccount = true;
  request.InfoRequestParameters = LoginInfo();
  Ref<PlayFabAuthService> self = this;
  World* w = &world();
  backend->LoginWithAndroidDeviceID(
      request,
      [self, callback](const LoginResult& result) {
        if (!self) return;
        self->KeepIdentity(result);
        self->NewCreated = result.NewlyCreated;
        self->GiveDefaultName(result);
        if (callback) callback(&result);
        else self->OnLoginSuccess.Invoke(result);
      },
      [self, callback, w](const BackendError& error) {
        if (!self) return;
        if (callback) {
          w->log().Error(error.GenerateErrorReport());
          callback(nullptr);
        } else {
          self->Fail(error);
        }
      });
}

void PlayFabAuthService::AuthenticateEmailPassword() {
  // What the player typed wins over a remembered login.
  const bool typed = !Email.empty() || !Password.empty();
  // With remember-me on and nothing typed, the stored id signs in; with it off,
  // OnDisplayAuthentication asks for the login form. Filling just one of the two fields already
  // counts as typed and sends the e-mail login.
  if (!typed && RememberMe()) {
    if (std::string id = RememberMeId(); !id.empty()) {
      LoginWithRememberedId(id);
      return;
    }
  }
  if (!typed && !RememberMe()) {
    OnDisplayAuthentication.Invoke();
    return;
  }
  LoginWithTypedEmail();
}

void PlayFabAuthService::LoginWithRememberedId(const std::string& id) {
  GameBackend* backend = Backend();
  if (!backend) return Fail(MakeLoginError(BackendErrorCode::ServiceUnavailable, "No backend in this game"));
  LoginWithCustomIDRequest request;
  request.CustomId = id;
  // The id is only ever stored once linked, so an unknown id means it was unlinked: never make an
  // empty account for it.
  request.CreateAccount = false;
  request.InfoRequestParameters = LoginInfo();
  backend->LoginWithCustomID(request, LoggedIn(), Failed());
}

void PlayFabAuthService::LoginWithTypedEmail() {
  GameBackend* backend = Backend();
  if (!backend) return Fail(MakeLoginError(BackendErrorCode::ServiceUnavailable, "No backend in this game"));
  LoginWithEmailAddressRequest request;
  request.Email = Email;
  request.Password = Password;
  request.InfoRequestParameters = LoginInfo();
  Ref<PlayFabAuthService> self = this;
  backend->LoginWithEmailAddress(
      request,
      [self](const LoginResult& result) {
        if (!self) return;
        self->KeepIdentity(result);
        self->GiveDefaultName(result);
        // Remembering is tied to a successful typed login: the method is stored so that the next
        // Authenticate() comes back to the e-mail method with no fields filled and finds the id.
        // Linking runs on its own, and the success event does not wait for it.
        if (self->RememberMe()) {
          self->SetAuthType(Authtypes::EmailAndPassword);
          self->LinkNewRememberMeId();
        }
        self->OnLoginSuccess.Invoke(result);
      },
      Failed());
}

void PlayFabAuthService::GiveDefaultName(const LoginResult& result) {
  const auto& account = result.InfoResultPayload.AccountInfo;
  // Without account info it is unknown whether a name exists, and going on could overwrite one.
  if (!account) return;
  KeyValueStore& store = world().store();
  if (!account->TitleDisplayName.empty()) {
    // The account has a name: the device copy follows it and nothing is renamed.
    if (store.GetString(keys::displayName) != account->TitleDisplayName) {
      store.SetString(keys::displayName, account->TitleDisplayName);
      store.Save();
    }
    return;
  }
  GameBackend* backend = Backend();
  if (!backend) return;
  // Generated once and captured by value, so the device copy and DisplayName match the name sent
  // to the backend.
  const std::string name = GeneratedDisplayName();
  Ref<PlayFabAuthService> self = this;
  World* w = &world();
  backend->UpdateUserTitleDisplayName(
      UpdateUserTitleDisplayNameRequest{name},
      [self, w, name](const UpdateUserTitleDisplayNameResult&) {
        w->log().Info("Update Name: " + name);
        w->store().SetString(keys::displayName, name);
        w->store().Save();
        if (self) self->DisplayName = name;
      },
      [w](const BackendError& error) { w->log().Error("GetLeaderboard failed.\n" + error.GenerateErrorReport()); });
}

void PlayFabAuthService::LinkNewRememberMeId() {
  GameBackend* backend = Backend();
  // Without a credential store the id could not be kept, so no link is made.
  if (!backend || !world().GetSystem<CredentialStore>()) return;
  const std::string fresh = NewGuid();
  Ref<PlayFabAuthService> self = this;
  World* w = &world();
  backend->LinkCustomID(
      LinkCustomIDRequest{fresh, ForceLink},
      [self, w, fresh](const EmptyResult&) {
        if (!self) return;
        // Must be read before SetRememberMeId overwrites it, or the old id could no longer be
        // unlinked.
        const std::string previous = self->RememberMeId();
        self->SetRememberMeId(fresh);
        // The previous id would stay a second permanent key to the account.
        if (!previous.empty() && previous != fresh)
          if (GameBackend* b = self->Backend())
            b->UnlinkCustomID(UnlinkCustomIDRequest{previous}, [](const EmptyResult&) {},
                              [w](const BackendError& e) {
                                // Not linked means the old id is already gone, which is the wanted
                                // end state.
                                if (e.code != BackendErrorCode::AccountNotLinked)
                                  w->log().Warning("The previous remembered login could not be unlinked: " + e.GenerateErrorReport());
                              });
      },
      [w](const BackendError& error) {
        w->log().Warning("The login could not be remembered: " + error.GenerateErrorReport());
      });
}

void PlayFabAuthService::AddAccountAndPassword() {
  Ref<PlayFabAuthService> self = this;
  // Registration first signs in by device, creating the account if needed, then attaches the
  // e-mail and password to it. The callback keeps that first step from raising OnLoginSuccess,
  // which subscribers would take for a finished registration.
  SilentlyAuthenticate([self](const LoginResult* device) {
    if (!self) return;
    if (!device) {
      self->Fail(MakeLoginError(BackendErrorCode::UnknownError, "Silent Authentication by Device failed"));
      return;
    }
    GameBackend* backend = self->Backend();
    if (!backend) return;
    AddUsernamePasswordRequest request;
    request.Username = self->Username.empty() ? device->PlayFabId : self->Username;
    request.Email = self->Email;
    request.Password = self->Password;
    // The pointer is only good during this callback, so the result is copied for the later reply.
    LoginResult login = *device;
    World* w = &self->world();
    backend->AddUsernamePassword(
        request,
        [self, login, w](const AddUsernamePasswordResult&) {
          if (!self || !self->OnLoginSuccess.HasSubscribers()) return;
          self->KeepIdentity(login);
          self->NewCreated = login.NewlyCreated;
          w->log().Info(std::string("New created: ") + (login.NewlyCreated ? "True" : "False"));
          if (self->RememberMe()) self->LinkNewRememberMeId();
          // Replaces the stored RegisterPlayFabAccount; otherwise the next Authenticate() would
          // try to register again.
          self->SetAuthType(Authtypes::EmailAndPassword);
          self->OnLoginSuccess.Invoke(login);
        },
        self->Failed());
  });
}

void PlayFabAuthService::AuthenticateAppleGameCenter() {
  GameBackend* backend = Backend();
  auto* platform = world().GetSystem<PlatformSignIn>();
  if (!backend || !platform) {
    Fail(MakeLoginError(BackendErrorCode::InvalidGameCenterAuthRequest, "The platform sign-in is not available"));
    return;
  }
  // The backend is asked only with the platform's proof of a finished platform sign-in.
  Ref<PlayFabAuthService> self = this;
  platform->AuthenticateLocalUser([self](const PlatformSignInResult& signIn) {
    if (!self) return;
    // All three are needed: the flag alone, without a player id and proof, gives the backend
    // nothing to check.
    if (!signIn.signedIn || signIn.playerId.empty() || signIn.proof.empty()) {
      self->Fail(MakeLoginError(BackendErrorCode::InvalidGameCenterAuthRequest,
                                "The platform sign-in failed" + (signIn.error.empty() ? "" : ": " + signIn.error)));
      return;
    }
    GameBackend* b = self->Backend();
    if (!b) return;
    LoginWithGameCenterRequest request;
    request.PlayerId = signIn.playerId;
    request.Signature = signIn.proof;
    request.CreateAccount = true;
    request.InfoRequestParameters = self->LoginInfo();
    b->LoginWithGameCenter(request, self->LoggedIn(), self->Failed());
  });
}

void PlayFabAuthService::UnlinkSilentAuth() {
  Ref<PlayFabAuthService> self = this;
  // The device login comes first because unlinking applies to the signed-in account. Both unlink
  // replies are ignored, so the caller learns nothing of the outcome.
  SilentlyAuthenticate([self](const LoginResult*) {
    if (!self) return;
    if (GameBackend* backend = self->Backend())
      backend->UnlinkAndroidDeviceID(UnlinkAndroidDeviceIDRequest{self->world().app().DeviceId()},
                                     [](const EmptyResult&) {}, [](const BackendError&) {});
  });
}

}  // namespace zv
