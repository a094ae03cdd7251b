#pragma once
// Signs the player in on the backend by one of several methods, remembers the chosen method
// between runs, and reports the outcome through three events. Keeps the identity of the
// signed-in account for the rest of the game. It has no user interface: the login window fills in
// the credentials, calls Authenticate and listens to the events.
//
// The remembered login id is a secret (whoever holds it is signed in as the player), so it lives
// in the credential store under "PlayFabIdPassGuid", never in the device key-value store, and it is
// stored only once the backend has linked it to the account.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

// A list of subscribers that any object may join or leave; raising it without subscribers does
// nothing. A subscriber may join or leave while the event is being raised.
template <class... Args>
class BackendEvent {
 public:
  using Token = uint64_t;
  Token Subscribe(std::function<void(Args...)> call) {
    calls_.push_back({++next_, std::move(call)});
    return next_;
  }
  void Unsubscribe(Token token) {
    std::erase_if(calls_, [token](const Entry& e) { return e.token == token; });
  }
  bool HasSubscribers() const { return !calls_.empty(); }
  void Invoke(Args... args) const {
    auto calls = calls_;
    for (auto& e : calls) e.call(args...);
  }

 private:
  struct Entry {
    Token token;
    std::function<void(Args...)> call;
  };
  std::vector<Entry> calls_;
  Token next_ = 0;
};

// The login method, stored as an integer under "PlayFabAuthType".
enum class Authtypes {
  None = 0,
  Silent = 1,
  UsernameAndPassword = 2,
  EmailAndPassword = 3,
  RegisterPlayFabAccount = 4,
  Steam = 5,
  Facebook = 6,
  Google = 7,
  GameCenter = 8,
};

class PlayFabAuthService : public Component {
 public:
  // The world's service, made (on a kept object "PlayFabAuthService") on first use.
  static PlayFabAuthService& Instance(World& world);

  // Set by the caller before Authenticate.
  std::string Email, Username, Password;
  std::string AuthTicket;  // no login method reads it
  bool NewCreated = false;  // the last device or remembered-id login made a new account
  GetPlayerCombinedInfoRequestParams InfoRequestParams;
  bool ForceLink = false;  // passed when the remembered id is linked

  // The signed-in account.
  std::string PlayFabId, SessionTicket, EntityId, EntityType, DisplayName;

  BackendEvent<> OnDisplayAuthentication;
  BackendEvent<const LoginResult&> OnLoginSuccess;
  BackendEvent<const BackendError&> OnPlayFabError;

  void Awake() override;

  bool RememberMe() const;
  void SetRememberMe(bool on);
  Authtypes AuthType() const;
  void SetAuthType(Authtypes type);
  // The remembered login id from the credential store, empty when there is none. Writing an empty
  // value stores a fresh id instead.
  std::string RememberMeId() const;
  void SetRememberMeId(std::string id);
  void ClearRememberMe();

  void Authenticate(Authtypes type);
  void Authenticate();
  // Device login; `callback` (given no result on failure) replaces the events when set.
  void SilentlyAuthenticate(std::function<void(const LoginResult*)> callback = {});
  void AuthenticateEmailPassword();
  void AddAccountAndPassword();
  void AuthenticateAppleGameCenter();
  void AuthenticateFacebook() {}
  void AuthenticateGooglePlayGames() {}
  void UnlinkSilentAuth();

  // A random id in the 36-character hyphenated form.
  static std::string NewGuid();
  // The name a new account gets: neutral, never derived from the e-mail address.
  static std::string GeneratedDisplayName();

 private:
  GameBackend* Backend() const;
  GetPlayerCombinedInfoRequestParams LoginInfo() const;
  void KeepIdentity(const LoginResult& result);
  // A signed-in account without a display name gets a generated one (nothing waits for it).
  void GiveDefaultName(const LoginResult& result);
  // Links a fresh remembered id; only once the backend confirms is it kept and the previous one
  // unlinked.
  void LinkNewRememberMeId();
  void LoginWithRememberedId(const std::string& id);
  void LoginWithTypedEmail();
  void Fail(const BackendError& error);
  // The continuations of a login that ends in the events: identity kept, default name, success.
  BackendSuccess<LoginResult> LoggedIn();
  BackendFailure Failed();
};

}  // namespace zv
