#pragma once
// The backend's rules and storage in one core: accounts and logins, names, currencies, catalogs
// and stores, inventory, user data, statistics with reset periods and their leaderboards, news,
// bans. Every operation runs in one transaction and acts only on the player of the session ticket.
// The HTTP server and the embedded transport both call Handle, so they answer alike.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/GameBackend.h"
#include "services/backend/core/Clock.h"
#include "services/backend/core/Json.h"
#include "services/backend/core/RankIndex.h"
#include "services/backend/core/Security.h"
#include "services/backend/core/Throttle.h"
#include "services/backend/core/TitleConfig.h"

namespace zv::backend {

class SqlConnection;

struct ServiceOptions {
  std::string database = ":memory:";  // SQLite file, ":memory:", or a postgres:// (postgresql://) URL
  std::string titleFolder = DefaultTitleFolder();
  std::string outboxFolder;  // recovery mails go here; empty: none are written
  std::shared_ptr<const Clock> clock;  // empty: the system clock
  PasswordCost passwordCost = PasswordCost::Interactive();
  int64_t ticketLifetimeMs = 24LL * 3600 * 1000;
  std::string platformKey;  // shared with the platform sign-in; empty: platform logins refused
  // The platform store's and ad network's Ed25519 public key (hex); empty: receipts and ad rewards refused.
  std::string storeKey;
  // Store products are this prefix followed by the bundle id of the real-money catalog.
  std::string storeProductPrefix = "com.zidovezi.";
  std::string storeCatalog = "All_Items";
  int loginFailuresPerAccount = 5;
  int loginFailuresPerAddress = 20;
  int64_t loginWindowMs = 15LL * 60 * 1000;
  int registrationsPerAddress = 10;
  int64_t registrationWindowMs = 3600LL * 1000;
  int connections = 8;   // database connections (SQLite readers run side by side under WAL)
  int concurrentHashes = 4;  // Argon2id runs at once (each takes its memory limit)
  // Read the current boards into memory in the background from the start (a server does; the
  // operator's commands need not).
  bool preloadBoards = true;
  // A board with more entries stays in the database (an entry in memory takes about 170 bytes).
  int64_t maxBoardEntries = 4000000;
  // Called by a board's loader between reading the rows and putting the board in place (tests
  // make changes there).
  std::function<void(const std::string& statistic)> afterBoardRead;
};

struct CallContext {
  std::string ticket;
  std::string address = "local";
};

struct ServiceReply {
  int httpStatus = 200;
  Json body;
  int retryAfterSeconds = 0;
};

template <class T>
struct Result {
  std::optional<T> value;
  BackendError error;
  Result() = default;
  Result(T v) : value(std::move(v)) {}
  Result(BackendError e) : error(std::move(e)) {}
  bool ok() const { return value.has_value(); }
};

class BackendService {
 public:
  static std::unique_ptr<BackendService> Open(ServiceOptions options, std::string& error);
  explicit BackendService(ServiceOptions options);  // use Open, which also checks the set-up
  ~BackendService();
  BackendService(const BackendService&) = delete;
  BackendService& operator=(const BackendService&) = delete;

  // One call: `op` is the operation's name ("LoginWithCustomID"), `body` its JSON request.
  ServiceReply Handle(std::string_view op, std::string_view body, const CallContext& ctx);
  ServiceReply HandleJson(std::string_view op, const Json& body, const CallContext& ctx);
  bool HasOperation(std::string_view op) const;
  std::vector<std::string> Operations() const;

  const TitleConfig& Title() const { return title_; }
  int64_t Now() const { return clock_->NowMs(); }
  bool Healthy();
  // Where the reads of the board of the statistic's current version are answered: from memory
  // once it is read in, from the database while it is being read and for a board too big to keep.
  enum class BoardPlace { NotRead, Loading, InMemory, InDatabase };
  BoardPlace BoardState(const std::string& statistic);

  // --- operator commands (the admin tool), acting on the database directly ---
  bool Ban(const std::string& playFabId, const std::string& reason, std::optional<int64_t> endMs, std::string& error);
  bool Unban(const std::string& playFabId, std::string& error);
  bool PostNews(const std::string& title, const std::string& body, std::string& newsId, std::string& error);
  bool GrantCurrency(const std::string& playFabId, const std::string& code, int amount, int& balance, std::string& error);
  // Gives the player one item of a catalog at no price (support's grant; also how a dinosaur comes
  // to an account outside an egg). A bundle, a real-money item or one already owned is refused.
  bool GrantItem(const std::string& playFabId, const std::string& catalog, const std::string& itemId, std::string& error);
  // Support's top-up of the incubated egg: adds metres to it (at most up to its goal) without the
  // per-run and hourly bounds of the client operation. The metres it holds after, or -1 with `error`.
  int AddIncubatorMetersFor(const std::string& playFabId, int meters, std::string& error);
  std::optional<Json> DescribePlayer(const std::string& playFabId, std::string& error);
  // Fills a board with `count` synthetic players (for the load driver's big-board figure).
  bool SeedBoard(const std::string& statistic, int count, std::string& error);
  // Deletes every account marked for deletion with all its data; the number deleted, or -1 with
  // `error` set.
  int DeleteMarkedAccounts(std::string& error);
  // The next scheduled deletion run after `ms`: the coming Sunday, 00:00 UTC.
  static int64_t NextDeletionRun(int64_t ms);

  struct Session {
    int64_t player = 0;
    std::string pid;
    int64_t signedInAt = 0;  // when this session's ticket was issued
  };

 private:
  class Pool;
  class Conn;
  class WriteTx;
  enum class Access { Public, Player, PlayerEvenIfBanned };
  using Handler = std::function<ServiceReply(const Json&, const CallContext&, const std::string& op)>;

  bool Init(std::string& error);
  void RegisterOperations();
  template <class Req, class Res>
  void Add(const char* name, Access access, Result<Res> (BackendService::*fn)(const Session&, const Req&, const CallContext&));

  Result<Session> Authenticate(Conn& c, const std::string& ticket, bool allowBanned);
  std::optional<BackendError> BanError(SqlConnection& db, int64_t player);
  Result<LoginResult> FinishLogin(Conn& c, WriteTx& tx, int64_t player, const std::string& pid, bool created,
                                  const GetPlayerCombinedInfoRequestParams& info);
  int64_t CreatePlayer(SqlConnection& db, std::string& pid);
  PlayerCombinedInfo CombinedInfo(SqlConnection& db, int64_t player, const GetPlayerCombinedInfoRequestParams& p);
  UserAccountInfo AccountInfoOf(SqlConnection& db, int64_t player);
  GetUserInventoryResult InventoryOf(SqlConnection& db, int64_t player);
  std::map<std::string, UserDataRecord> UserDataOf(SqlConnection& db, int64_t player, const std::vector<std::string>& keys);
  std::vector<StatisticValue> StatisticsOf(SqlConnection& db, int64_t player, const std::vector<std::string>& names,
                                           const std::vector<StatisticNameVersion>& versions);
  Result<LoginResult> LoginByKind(const char* kind, const std::string& key, bool create,
                                  const GetPlayerCombinedInfoRequestParams& info);
  Result<LoginResult> LoginByPassword(const char* column, const std::string& login, const std::string& password,
                                      const GetPlayerCombinedInfoRequestParams& info, const CallContext& ctx,
                                      BackendErrorCode notFound, BackendErrorCode wrong);
  Result<EmptyResult> Link(const Session& s, const char* kind, const std::string& key, bool force);
  Result<EmptyResult> Unlink(const Session& s, const char* kind, const std::string& key);
  std::optional<BackendError> TakeHashSlot();
  Result<std::string> Hash(std::string_view password);
  Result<bool> CheckHash(const std::string& hash, std::string_view password);
  // Boards are read into memory in the background; until one is there, its reads are answered
  // by the database. Call under boardsMutex_.
  void StartLoading(const std::string& name, int version);
  void LoadBoard(std::string name, int version, uint64_t generation);
  bool ReadBoardFromDatabase(SqlConnection& db, const std::string& name, int version, int64_t player, int count,
                             bool aroundPlayer, int64_t& first, std::vector<RankIndex::Entry>& entries);
  Result<GetLeaderboardResult> ReadBoard(const std::string& name, std::optional<int> version, int64_t player,
                                         int start, int count, bool aroundPlayer);
  Result<ModifyUserVirtualCurrencyResult> AddRunEmeralds(const Session& s, const AddUserVirtualCurrencyRequest& r,
                                                         const CurrencyConfig& currency);
  Result<ModifyUserVirtualCurrencyResult> ChangeCurrency(int64_t player, const std::string& pid,
                                                          const std::string& code, int64_t delta, bool checkFunds);
  bool SpendClientBudget(SqlConnection& db, int64_t player, const CurrencyConfig& currency, int64_t amount);

  // --- operations ---
  Result<LoginResult> OpLoginWithAndroidDeviceID(const Session&, const LoginWithAndroidDeviceIDRequest&, const CallContext&);
  Result<LoginResult> OpLoginWithCustomID(const Session&, const LoginWithCustomIDRequest&, const CallContext&);
  Result<LoginResult> OpLoginWithEmailAddress(const Session&, const LoginWithEmailAddressRequest&, const CallContext&);
  Result<LoginResult> OpLoginWithPlayFab(const Session&, const LoginWithPlayFabRequest&, const CallContext&);
  Result<LoginResult> OpLoginWithGoogleAccount(const Session&, const LoginWithGoogleAccountRequest&, const CallContext&);
  Result<LoginResult> OpLoginWithGameCenter(const Session&, const LoginWithGameCenterRequest&, const CallContext&);
  Result<RegisterPlayFabUserResult> OpRegisterPlayFabUser(const Session&, const RegisterPlayFabUserRequest&, const CallContext&);
  Result<AddUsernamePasswordResult> OpAddUsernamePassword(const Session&, const AddUsernamePasswordRequest&, const CallContext&);
  Result<EmptyResult> OpLinkCustomID(const Session&, const LinkCustomIDRequest&, const CallContext&);
  Result<EmptyResult> OpUnlinkCustomID(const Session&, const UnlinkCustomIDRequest&, const CallContext&);
  Result<EmptyResult> OpLinkAndroidDeviceID(const Session&, const LinkAndroidDeviceIDRequest&, const CallContext&);
  Result<EmptyResult> OpUnlinkAndroidDeviceID(const Session&, const UnlinkAndroidDeviceIDRequest&, const CallContext&);
  Result<EmptyResult> OpLinkGoogleAccount(const Session&, const LinkGoogleAccountRequest&, const CallContext&);
  Result<EmptyResult> OpSendAccountRecoveryEmail(const Session&, const SendAccountRecoveryEmailRequest&, const CallContext&);
  Result<EmptyResult> OpResetPassword(const Session&, const ResetPasswordRequest&, const CallContext&);
  Result<GetAccountInfoResult> OpGetAccountInfo(const Session&, const GetAccountInfoRequest&, const CallContext&);
  Result<UpdateUserTitleDisplayNameResult> OpUpdateUserTitleDisplayName(const Session&, const UpdateUserTitleDisplayNameRequest&, const CallContext&);
  Result<GetUserInventoryResult> OpGetUserInventory(const Session&, const GetUserInventoryRequest&, const CallContext&);
  Result<ModifyUserVirtualCurrencyResult> OpAddUserVirtualCurrency(const Session&, const AddUserVirtualCurrencyRequest&, const CallContext&);
  Result<ModifyUserVirtualCurrencyResult> OpSubtractUserVirtualCurrency(const Session&, const SubtractUserVirtualCurrencyRequest&, const CallContext&);
  Result<PurchaseItemResult> OpPurchaseItem(const Session&, const PurchaseItemRequest&, const CallContext&);
  Result<GetCatalogItemsResult> OpGetCatalogItems(const Session&, const GetCatalogItemsRequest&, const CallContext&);
  Result<GetStoreItemsResult> OpGetStoreItems(const Session&, const GetStoreItemsRequest&, const CallContext&);
  Result<GetUserDataResult> OpGetUserData(const Session&, const GetUserDataRequest&, const CallContext&);
  Result<UpdateUserDataResult> OpUpdateUserData(const Session&, const UpdateUserDataRequest&, const CallContext&);
  Result<GetPlayerStatisticsResult> OpGetPlayerStatistics(const Session&, const GetPlayerStatisticsRequest&, const CallContext&);
  Result<EmptyResult> OpUpdatePlayerStatistics(const Session&, const UpdatePlayerStatisticsRequest&, const CallContext&);
  Result<GetLeaderboardResult> OpGetLeaderboard(const Session&, const GetLeaderboardRequest&, const CallContext&);
  Result<GetLeaderboardResult> OpGetLeaderboardAroundPlayer(const Session&, const GetLeaderboardAroundPlayerRequest&, const CallContext&);
  Result<GetTitleNewsResult> OpGetTitleNews(const Session&, const GetTitleNewsRequest&, const CallContext&);
  Result<IncubatorState> OpAddIncubatorMeters(const Session&, const AddIncubatorMetersRequest&, const CallContext&);
  Result<AddIncubatorEggsResult> OpAddIncubatorEggs(const Session&, const AddIncubatorEggsRequest&, const CallContext&);
  Result<IncubatorState> OpMoveIncubatorEgg(const Session&, const MoveIncubatorEggRequest&, const CallContext&);
  Result<HatchIncubatorEggResult> OpHatchIncubatorEgg(const Session&, const HatchIncubatorEggRequest&, const CallContext&);
  IncubatorState IncubatorOf(SqlConnection& db, int64_t player);
  bool StoreIncubator(SqlConnection& db, int64_t player, const IncubatorState& state);
  Result<GetTimeResult> OpGetTime(const Session&, const GetTimeRequest&, const CallContext&);
  Result<EmptyResult> OpMarkAccountForDeletion(const Session&, const MarkAccountForDeletionRequest&, const CallContext&);
  Result<RedeemReceiptResult> OpRedeemReceipt(const Session&, const RedeemReceiptRequest&, const CallContext&);
  Result<GetAdRewardNonceResult> OpGetAdRewardNonce(const Session&, const GetAdRewardNonceRequest&, const CallContext&);
  Result<AdRewardResult> OpGrantAdReward(const Session&, const GrantAdRewardRequest&, const CallContext&);
  Result<AdRewardResult> OpGetAdReward(const Session&, const GetAdRewardRequest&, const CallContext&);
  Result<UploadOfflineInventoryResult> OpUploadOfflineInventory(const Session&, const UploadOfflineInventoryRequest&, const CallContext&);
  Result<RefundItemUpgradesResult> OpRefundItemUpgrades(const Session&, const RefundItemUpgradesRequest&, const CallContext&);

  ServiceOptions options_;
  std::shared_ptr<const Clock> clock_;
  TitleConfig title_;
  std::unique_ptr<Pool> pool_;
  std::mutex writer_;  // SQLite: one write transaction at a time; readers go on under WAL
  bool serialWriters_ = true;  // false on PostgreSQL, whose writers run side by side
  // A player's statistic changes reach the boards in the order they were committed.
  std::array<std::mutex, 64> statisticOrder_;
  // A player's client currency adds queue here. They share the run, budget and balance rows, so on
  // PostgreSQL a burst of them would otherwise fail one another as serialization conflicts, often
  // enough to use up an add's retries and lose it.
  std::array<std::mutex, 64> clientAddOrder_;
  std::counting_semaphore<64> hashSlots_;
  // Attempts counted in the database. A throttle borrows a connection of its own: never ask one
  // while holding a connection (an in-memory database has only one).
  class SharedThrottles;
  std::unique_ptr<SharedThrottles> throttles_;
  Throttle loginByAccount_, loginByAddress_, registrations_, recoveries_, resets_;
  std::once_flag decoyOnce_;
  std::string decoyHash_;  // verified against for unknown user names, so they cost what known ones do
  std::mutex boardsMutex_;
  std::map<std::pair<std::string, int>, std::unique_ptr<RankIndex>> boards_;
  // Boards being loaded, with the changes committed meanwhile (put on the board once it is read).
  std::map<std::pair<std::string, int>, std::vector<RankIndex::Entry>> loading_;
  // Raised when the boards are dropped (accounts deleted): a load begun before that was read from
  // rows that are gone, so it is not put up.
  uint64_t boardsGeneration_ = 0;
  std::set<std::pair<std::string, int>> tooBigForMemory_;
  std::vector<std::thread> loaders_;
  std::atomic<bool> closing_{false};
  // PostgreSQL: other servers on the same database change the boards too. A board catches up
  // with the rows written since `since` (a transaction id horizon) at most every kBoardCatchUpMs.
  struct BoardSync {
    std::string since;
    int64_t checkedMs = 0;
  };
  std::map<std::pair<std::string, int>, BoardSync> boardSync_;
  bool CatchUp(SqlConnection& db, const std::string& name, int version, RankIndex& index);
  std::unordered_map<std::string, Handler> handlers_;
};

}  // namespace zv::backend
