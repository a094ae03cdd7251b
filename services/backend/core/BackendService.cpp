/*
 * Runs the game's online operations on SQLite or PostgreSQL: logins, currencies, purchases, user
 * data, leaderboards, rewards and the incubator. Handle parses a request and HandleJson finds its
 * handler; the handler, made by Add, decodes the fields, checks the session ticket where one is
 * needed and runs the operation, again after a lost race. Operations borrow a connection (Conn)
 * and open a ReadTx or WriteTx on it; an early return from a WriteTx rolls back. Boards live in
 * memory beside the tables under boardsMutex_, loaded by threads and updated after commits. Init
 * must succeed before requests are handled.
 */
#include "services/backend/core/BackendService.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "services/backend/core/ClientCurrencyRules.h"
#include "services/backend/core/Postgres.h"
#include "services/backend/core/Sqlite.h"

namespace zv::backend {

namespace {
constexpr std::string_view kDeletionFlag = "DeletionFlag";
}  // namespace

namespace {

using E = BackendErrorCode;

// Folds case byte by byte, which in the default C locale changes A to Z and leaves the bytes of
// multi-byte characters alone. E-mail addresses, user names and display keys pass through here
// before they are stored or looked up, so "Bob" and "bob" meet as the same key; leaving it out on
// one side would let both exist.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (those of the form 10xxxxxx).
// "é" is C3 A9: C3 counts and A9 does not, so the length is 1. It does not check the encoding;
// ValidDisplayName pairs it with ValidUtf8NoControl for that.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool ValidUtf8NoControl(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length of the sequence: 41 gives 1, C3 (C3 >> 5 is 6)
    // gives 2, E2 (E2 >> 4 is 14) gives 3 and F0 (F0 >> 3 is 30) gives 4. A continuation byte
    // where a lead byte belongs gives 0 and is refused, as is a sequence cut off by the end of the
    // text.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // Tabs and line breaks lie below 0x20, so text that passed holds neither.
    if (len == 1 && (c < 0x20 || c == 0x7F)) return false;
    i += len;
  }
  return true;
}

bool ValidEmail(const std::string& e) {
  if (e.size() < 3 || e.size() > 254) return false;
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  std::string domain = e.substr(at + 1);
  auto dot = domain.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 2 > domain.size() || domain.find("..") != std::string::npos)
    return false;
  for (unsigned char c : e)
    if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\\' || c == ',' || c == ';') return false;
  return true;
}

// User names: 3 to 20 of a-z, 0-9, "_", "-", "." after case folding.
bool ValidUsername(const std::string& u) {
  if (u.size() < 3 || u.size() > 20) return false;
  for (unsigned char c : u)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// Lengths are in bytes, so four two-byte characters already meet the minimum of 8.
bool ValidPassword(const std::string& p) { return p.size() >= 8 && p.size() <= 128; }

bool ValidDisplayName(const std::string& n) {
  size_t len = Utf8Length(n);
  // The length test comes first: front() and back() need a text that is not empty, and a length of
  // at least 3 proves it.
  return len >= 3 && len <= 25 && ValidUtf8NoControl(n) && n.front() != ' ' && n.back() != ' ';
}

// Login ids chosen by the client (custom ids, device ids, platform accounts).
bool ValidLoginKey(const std::string& k) {
  // Spaces fail as well, since 0x20 lies below the range. These keys are compared exactly as sent,
  // without case folding, so "AB" and "ab" are two different logins.
  if (k.empty() || k.size() > 100) return false;
  for (unsigned char c : k)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool ValidDataKey(const std::string& k) {
  if (k.empty() || k.size() > 64) return false;
  for (unsigned char c : k)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.' && c != ' ') return false;
  return true;
}

constexpr size_t kMaxDataValue = 10000;
constexpr size_t kMaxDataKeysPerUpdate = 10;
constexpr int kMaxDataKeysPerPlayer = 300;
constexpr size_t kMaxStatisticsPerUpdate = 10;
constexpr int kMaxLeaderboardResults = 100;
// The first run is not a retry, so WithRetries runs an operation at most 31 times.
constexpr int kMaxConflictRetries = 30;
// No balance grows past this, by any path, so it always fits the 32-bit figures the game reads.
constexpr int64_t kMaxBalance = 2000000000;
constexpr int64_t kHourMs = 3600LL * 1000;
// How long a password operation waits for an Argon2 slot before it is answered as busy.
constexpr int64_t kHashQueueWaitMs = 3000;
// How stale a board may be with the changes other servers made (its own show at once).
constexpr int64_t kBoardCatchUpMs = 100;

std::string SafeOpName(std::string_view op) {
  std::string out;
  for (char c : op.substr(0, 64)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '?';
  return out;
}

}  // namespace

// ---------------------------------------------------------------- connections

class BackendService::Pool {
 public:
  // Idle connections, used as a stack: the one returned last is lent next. A connection on loan is
  // not in the list; its Conn owns it until the destructor puts it back.
  std::vector<std::unique_ptr<SqlConnection>> free;
  std::mutex mutex;
  std::condition_variable available;
};

// A connection borrowed from the pool for one operation.
class BackendService::Conn {
 public:
  // Waits without a time limit until a connection is free. A thread that already holds a Conn must
  // therefore not call anything that borrows another, such as the throttles or ChangeCurrency: an
  // in-memory database has a pool of one, and the thread would wait for itself. That is why
  // several operations close a block before such a call.
  explicit Conn(Pool& pool) : pool_(pool) {
    std::unique_lock lock(pool_.mutex);
    pool_.available.wait(lock, [&] { return !pool_.free.empty(); });
    db_ = std::move(pool_.free.back());
    pool_.free.pop_back();
    // The pool is unlocked before the reconnect, so a slow database delays this borrower and not
    // the threads that take or return other connections.
    lock.unlock();
    db_->Revive();  // a lost connection is made again; should that fail, its statements fail
  }
  ~Conn() {
    // Statements are reset before the connection goes back, so the next borrower does not inherit
    // a half-read cursor.
    db_->ResetAll();
    std::lock_guard lock(pool_.mutex);
    pool_.free.push_back(std::move(db_));
    pool_.available.notify_one();
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  SqlConnection& db() { return *db_; }

 private:
  Pool& pool_;
  std::unique_ptr<SqlConnection> db_;
};

// A write transaction: on SQLite writers queue on a mutex (cheaper than SQLite's busy retries);
// PostgreSQL runs them side by side and fails the loser of a race as a conflict. Whatever is not
// committed is rolled back.
class BackendService::WriteTx {
 public:
  // Declared after its Conn, a WriteTx is destroyed before it, so the rollback runs while the
  // connection is still borrowed. BeginWrite can fail; ok() tells at once, and code that does not
  // ask learns it from Commit, which then returns false.
  WriteTx(std::mutex& writer, SqlConnection& db) : db_(db) {
    if (db_.SerialWriters()) lock_ = std::unique_lock(writer);
    // Reads left unfinished on this connection are ended first, so they do not reach into the new
    // transaction.
    db_.ResetAll();
    open_ = db_.BeginWrite();
  }
  ~WriteTx() {
    if (open_) db_.Rollback();
  }
  WriteTx(const WriteTx&) = delete;
  WriteTx& operator=(const WriteTx&) = delete;
  bool ok() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    // Cleared before the commit is tried: from here on the destructor issues no rollback, whatever
    // the commit returns, and a second Commit answers false.
    open_ = false;
    return db_.Commit();
  }

 private:
  // Members are destroyed after the destructor's body has run, so the writer lock is let go once
  // the rollback is done. It also stays held after Commit until the WriteTx leaves its scope,
  // which the board updates rely on to keep commit order on SQLite.
  std::unique_lock<std::mutex> lock_;
  SqlConnection& db_;
  bool open_ = false;
};

// A read snapshot.
class ReadTx {
 public:
  // Several SELECTs under one ReadTx see the same state, so an item and the balance that paid for
  // it appear together. Nothing is written, and the commit at the end just closes the snapshot.
  explicit ReadTx(SqlConnection& db) : db_(db) { db_.BeginRead(); }
  ~ReadTx() { db_.Commit(); }
  ReadTx(const ReadTx&) = delete;
  ReadTx& operator=(const ReadTx&) = delete;

 private:
  SqlConnection& db_;
};

// A throttled operation: what there was too much of, and how long to wait.
static BackendError TooMany(const std::string& what, int waitSeconds) {
  // The wait travels in the error to the handler built in Add, which copies it into the reply.
  BackendError e = MakeError(E::TooManyRequests, "Too many " + what + "; try again later");
  e.retryAfterSeconds = waitSeconds;
  return e;
}

static BackendError StorageError() { return MakeError(E::UnknownError, "The service could not store the change"); }

// An operation that lost a race with a concurrent transaction, or its database connection before
// committing, left nothing behind and runs again, after a short random pause that grows, so
// racers spread out. One that answered although its connection broke under it may have read
// nothing: it fails rather than give a wrong answer.
template <class F>
static auto WithRetries(F&& operation) {
  for (int attempt = 0;; ++attempt) {
    // Drops a conflict mark left by earlier work, so that the check after the run speaks for this
    // run alone.
    TakeConflict();
    auto r = operation();
    if (!TakeConflict()) return r;
    if (r.ok()) return decltype(r)(StorageError());
    if (attempt == kMaxConflictRetries) return r;
    thread_local std::minstd_rand jitter(std::random_device{}());
    // The bound doubles for five steps: 200 microseconds after the first run, 400 after the second
    // and 6400 from the sixth on. The pause is a random value below it, so two operations that
    // collided are unlikely to meet again at the same moment.
    const unsigned ceilingUs = 200u << std::min(attempt, 5);
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % ceilingUs));
  }
}

// Throttle counts in the database the servers share. Each attempt is a row; rows past their
// window are swept now and then by whichever server records an attempt.
class BackendService::SharedThrottles : public ThrottleStore {
 public:
  explicit SharedThrottles(BackendService& service) : service_(service) {}

  // Counts the attempts of a key later than `since`, together with the time of the oldest of them;
  // with no rows COALESCE turns the missing minimum into 0. It borrows a connection of its own, so
  // the caller must not hold one. The same goes for Add and Clear.
  Hits Count(const std::string& key, int64_t since) override {
    Conn c(*service_.pool_);
    auto& st = c.db().Prepare("SELECT COUNT(*), COALESCE(MIN(at), 0) FROM throttle WHERE key=? AND at>?");
    Hits hits;
    if (st.Bind(1, key).Bind(2, since).Step()) hits = {static_cast<int>(st.Int(0)), st.Int(1)};
    return hits;
  }
  void Add(const std::string& key, int64_t at, int64_t forgetAt) override {
    Conn c(*service_.pool_);
    // A single statement needs no WriteTx, but on SQLite it still takes the writer mutex, so it
    // queues behind running transactions instead of colliding with them.
    std::unique_lock<std::mutex> lock;
    if (c.db().SerialWriters()) lock = std::unique_lock(service_.writer_);
    c.db().Prepare("INSERT INTO throttle(key, at, forget_at) VALUES(?,?,?)").Bind(1, key).Bind(2, at).Bind(3, forgetAt).Run();
    // The counter belongs to this process: its 256th, 512th and so on attempt also deletes
    // outdated rows, whatever their key. Rows not yet swept do not distort Count, which filters by
    // time.
    if (++added_ % 256 == 0) c.db().Prepare("DELETE FROM throttle WHERE forget_at<=?").Bind(1, at).Run();
  }
  void Clear(const std::string& key) override {
    Conn c(*service_.pool_);
    std::unique_lock<std::mutex> lock;
    if (c.db().SerialWriters()) lock = std::unique_lock(service_.writer_);
    c.db().Prepare("DELETE FROM throttle WHERE key=?").Bind(1, key).Run();
  }

 private:
  BackendService& service_;
  std::atomic<uint64_t> added_{0};
};

// ---------------------------------------------------------------- set-up

BackendService::BackendService(ServiceOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<SystemClock>()),
      pool_(std::make_unique<Pool>()),
      hashSlots_(std::clamp(options_.concurrentHashes, 1, 64)),
      throttles_(std::make_unique<SharedThrottles>(*this)),
      loginByAccount_(*throttles_, "login-account", options_.loginFailuresPerAccount, options_.loginWindowMs),
      loginByAddress_(*throttles_, "login-address", options_.loginFailuresPerAddress, options_.loginWindowMs),
      registrations_(*throttles_, "register", options_.registrationsPerAddress, options_.registrationWindowMs),
      recoveries_(*throttles_, "recovery", options_.registrationsPerAddress, options_.registrationWindowMs),
      resets_(*throttles_, "reset", options_.loginFailuresPerAddress, options_.loginWindowMs) {}

// The order matters: closing_ first stops StartLoading from adding threads and makes running loads
// give up at their next check. The threads are then moved out under the lock but joined without
// it, because LoadBoard takes boardsMutex_ at its end and could not finish while the join held it.
BackendService::~BackendService() {
  closing_ = true;
  std::vector<std::thread> loaders;
  {
    std::lock_guard lock(boardsMutex_);
    loaders.swap(loaders_);
  }
  for (auto& t : loaders) t.join();
}

// Returns a service that is ready for requests, or null with `error` filled. The crypto library
// must be started before tickets, hashes or signatures are used, hence InitCrypto before the rest.
std::unique_ptr<BackendService> BackendService::Open(ServiceOptions options, std::string& error) {
  if (!InitCrypto()) {
    error = "libsodium could not start";
    return nullptr;
  }
  auto s = std::make_unique<BackendService>(std::move(options));
  if (!s->Init(error)) return nullptr;
  return s;
}

// IF NOT EXISTS makes the script repeatable, yet it leaves an existing table as it is, so a column
// added here does not reach older files. The UNIQUE columns of players accept many NULLs, which
// accounts without a user name, e-mail or display name hold. tickets, recovery and ad_nonces store
// hashes, not the secrets handed out. stats_board follows the board order: higher value, then
// earlier record, then lower player id. The PostgreSQL script below is its twin; a change to the
// tables belongs in both.
static const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY, pid TEXT NOT NULL UNIQUE, created INTEGER NOT NULL,
  display_name TEXT, display_key TEXT UNIQUE, username TEXT UNIQUE, email TEXT UNIQUE, pw_hash TEXT,
  data_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS logins(kind TEXT NOT NULL, key TEXT NOT NULL, player INTEGER NOT NULL,
  PRIMARY KEY(kind, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS logins_player ON logins(player);
CREATE TABLE IF NOT EXISTS tickets(hash TEXT PRIMARY KEY, player INTEGER NOT NULL, expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS tickets_player ON tickets(player);
CREATE TABLE IF NOT EXISTS currencies(player INTEGER NOT NULL, code TEXT NOT NULL, balance INTEGER NOT NULL,
  PRIMARY KEY(player, code)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS inventory(id INTEGER PRIMARY KEY, instance TEXT NOT NULL UNIQUE, player INTEGER NOT NULL,
  item TEXT NOT NULL, catalog TEXT NOT NULL, class TEXT, display TEXT, purchased INTEGER, price INTEGER, currency TEXT);
CREATE INDEX IF NOT EXISTS inventory_player ON inventory(player);
CREATE TABLE IF NOT EXISTS user_data(player INTEGER NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
  updated INTEGER NOT NULL, PRIMARY KEY(player, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stats(player INTEGER NOT NULL, name TEXT NOT NULL, version INTEGER NOT NULL,
  value INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(player, name, version)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS stats_board ON stats(name, version, value DESC, updated, player);
CREATE TABLE IF NOT EXISTS news(id INTEGER PRIMARY KEY, nid TEXT NOT NULL UNIQUE, ts INTEGER NOT NULL,
  title TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS bans(id INTEGER PRIMARY KEY, player INTEGER NOT NULL, reason TEXT NOT NULL,
  created INTEGER NOT NULL, expires INTEGER, active INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bans_player ON bans(player);
CREATE TABLE IF NOT EXISTS recovery(hash TEXT PRIMARY KEY, player INTEGER NOT NULL, expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS throttle(key TEXT NOT NULL, at INTEGER NOT NULL, forget_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS throttle_key ON throttle(key, at);
CREATE INDEX IF NOT EXISTS throttle_forget ON throttle(forget_at);
CREATE TABLE IF NOT EXISTS runs(player INTEGER NOT NULL, run TEXT NOT NULL, started INTEGER NOT NULL,
  emeralds INTEGER NOT NULL, PRIMARY KEY(player, run)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS receipts(txn TEXT PRIMARY KEY, player INTEGER NOT NULL, product TEXT NOT NULL,
  granted INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ad_nonces(nonce TEXT PRIMARY KEY, player INTEGER NOT NULL, placement TEXT NOT NULL,
  reward TEXT NOT NULL, run TEXT NOT NULL, created INTEGER NOT NULL, granted INTEGER, code TEXT, amount INTEGER)
  WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ad_nonces_run ON ad_nonces(player, run);
CREATE TABLE IF NOT EXISTS client_adds(player INTEGER NOT NULL, code TEXT NOT NULL, hour INTEGER NOT NULL,
  amount INTEGER NOT NULL, PRIMARY KEY(player, code, hour)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS upgrade_refunds(player INTEGER PRIMARY KEY, amount INTEGER NOT NULL, refunded INTEGER NOT NULL);
)SQL";

// The same tables on PostgreSQL: 64-bit integers, and text compared byte by byte as SQLite does,
// so every ORDER BY gives the same order on both stores whatever the server's locale.
static const char* kPostgresSchema = R"SQL(
SELECT pg_advisory_xact_lock(7364201);
CREATE TABLE IF NOT EXISTS players(
  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, pid TEXT COLLATE "C" NOT NULL UNIQUE, created BIGINT NOT NULL,
  display_name TEXT COLLATE "C", display_key TEXT COLLATE "C" UNIQUE, username TEXT COLLATE "C" UNIQUE,
  email TEXT COLLATE "C" UNIQUE, pw_hash TEXT, data_version BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS logins(kind TEXT COLLATE "C" NOT NULL, key TEXT COLLATE "C" NOT NULL, player BIGINT NOT NULL,
  PRIMARY KEY(kind, key));
CREATE INDEX IF NOT EXISTS logins_player ON logins(player);
CREATE TABLE IF NOT EXISTS tickets(hash TEXT COLLATE "C" PRIMARY KEY, player BIGINT NOT NULL, expires BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS tickets_player ON tickets(player);
CREATE TABLE IF NOT EXISTS currencies(player BIGINT NOT NULL, code TEXT COLLATE "C" NOT NULL, balance BIGINT NOT NULL,
  PRIMARY KEY(player, code));
CREATE TABLE IF NOT EXISTS inventory(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  instance TEXT COLLATE "C" NOT NULL UNIQUE, player BIGINT NOT NULL, item TEXT COLLATE "C" NOT NULL,
  catalog TEXT COLLATE "C" NOT NULL, class TEXT COLLATE "C", display TEXT COLLATE "C", purchased BIGINT, price BIGINT,
  currency TEXT COLLATE "C");
CREATE INDEX IF NOT EXISTS inventory_player ON inventory(player);
CREATE TABLE IF NOT EXISTS user_data(player BIGINT NOT NULL, key TEXT COLLATE "C" NOT NULL, value TEXT NOT NULL,
  updated BIGINT NOT NULL, PRIMARY KEY(player, key));
CREATE TABLE IF NOT EXISTS stats(player BIGINT NOT NULL, name TEXT COLLATE "C" NOT NULL, version BIGINT NOT NULL,
  value BIGINT NOT NULL, updated BIGINT NOT NULL, PRIMARY KEY(player, name, version));
CREATE INDEX IF NOT EXISTS stats_board ON stats(name, version, value DESC, updated, player);
-- Which transaction wrote a record last, so a server finds what other servers wrote since it
-- last looked.
ALTER TABLE stats ADD COLUMN IF NOT EXISTS writer xid8 NOT NULL DEFAULT pg_current_xact_id();
CREATE INDEX IF NOT EXISTS stats_written ON stats(name, version, writer);
CREATE OR REPLACE FUNCTION stats_writer() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN NEW.writer := pg_current_xact_id(); RETURN NEW; END $$;
CREATE OR REPLACE TRIGGER stats_writer BEFORE UPDATE ON stats FOR EACH ROW EXECUTE FUNCTION stats_writer();
CREATE TABLE IF NOT EXISTS news(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, nid TEXT COLLATE "C" NOT NULL UNIQUE,
  ts BIGINT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS bans(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, player BIGINT NOT NULL,
  reason TEXT COLLATE "C" NOT NULL, created BIGINT NOT NULL, expires BIGINT, active INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bans_player ON bans(player);
CREATE TABLE IF NOT EXISTS recovery(hash TEXT COLLATE "C" PRIMARY KEY, player BIGINT NOT NULL, expires BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS throttle(key TEXT COLLATE "C" NOT NULL, at BIGINT NOT NULL, forget_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS throttle_key ON throttle(key, at);
CREATE INDEX IF NOT EXISTS throttle_forget ON throttle(forget_at);
CREATE TABLE IF NOT EXISTS runs(player BIGINT NOT NULL, run TEXT COLLATE "C" NOT NULL, started BIGINT NOT NULL,
  emeralds BIGINT NOT NULL, PRIMARY KEY(player, run));
CREATE TABLE IF NOT EXISTS receipts(txn TEXT COLLATE "C" PRIMARY KEY, player BIGINT NOT NULL, product TEXT COLLATE "C" NOT NULL,
  granted BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS ad_nonces(nonce TEXT COLLATE "C" PRIMARY KEY, player BIGINT NOT NULL, placement TEXT COLLATE "C" NOT NULL,
  reward TEXT COLLATE "C" NOT NULL, run TEXT COLLATE "C" NOT NULL, created BIGINT NOT NULL, granted BIGINT, code TEXT COLLATE "C",
  amount BIGINT);
CREATE INDEX IF NOT EXISTS ad_nonces_run ON ad_nonces(player, run);
CREATE TABLE IF NOT EXISTS client_adds(player BIGINT NOT NULL, code TEXT COLLATE "C" NOT NULL, hour BIGINT NOT NULL,
  amount BIGINT NOT NULL, PRIMARY KEY(player, code, hour));
CREATE TABLE IF NOT EXISTS upgrade_refunds(player BIGINT PRIMARY KEY, amount BIGINT NOT NULL, refunded BIGINT NOT NULL);
)SQL";

// Loads the title first, since the news and statistics used below come from it; then opens the
// pool, makes the tables, stores the title's news and registers the operations. A false return
// leaves a partly filled service, which Open discards.
bool BackendService::Init(std::string& error) {
  auto cfg = LoadTitleConfig(options_.titleFolder, error);
  if (!cfg) return false;
  title_ = std::move(*cfg);
  // Stands in for the raw setting in messages, as a PostgreSQL URL can carry a password.
  const std::string shown = RedactedDatabase(options_.database);

  if (IsPostgresUrl(options_.database)) {
    // Off for PostgreSQL, where other servers may change the same boards. LoadBoard and ReadBoard
    // look at this flag to decide whether such changes have to be caught up.
    serialWriters_ = false;
    const int count = std::clamp(options_.connections, 1, 64);
    for (int i = 0; i < count; ++i) {
      auto db = PostgresConnection::Open(options_.database, error);
      if (!db) {
        error = shown + ": " + error;
        return false;
      }
      // The schema is made under an advisory lock, so servers starting together do not race.
      if (i == 0 && !db->Exec(kPostgresSchema)) {
        error = shown + ": " + WithoutSecrets(db->LastError(), options_.database);
        return false;
      }
      pool_->free.push_back(std::move(db));
    }
  } else {
    const bool memory = options_.database == ":memory:";
    // Each SQLite connection to ":memory:" opens a database of its own, so a second one would see
    // no tables. With a file, 1 to 64 connections share it.
    const int count = memory ? 1 : std::clamp(options_.connections, 1, 64);
    for (int i = 0; i < count; ++i) {
      auto db = SqliteConnection::Open(options_.database, error);
      if (!db) {
        error = shown + ": " + error;
        return false;
      }
      if (i == 0) {
        // A damaged file is named and refused at the start, before any request can meet it.
        const char* damaged = "the database file is damaged or is not a database";
        if (!memory && !db->Exec("PRAGMA journal_mode=WAL")) {
          error = shown + ": " + damaged + " (" + db->LastError() + "); restore it from a backup or move it aside";
          return false;
        }
        if (!memory) {
          // quick_check(1) stops at the first problem and gives the text "ok" for a sound file.
          // The verdict is copied and the statement reset before the schema runs on the same
          // connection.
          auto& check = db->Prepare("PRAGMA quick_check(1)");
          std::string verdict = check.Step() ? check.Text(0) : db->LastError();
          check.Reset();
          if (verdict != "ok") {
            error = shown + ": " + damaged + " (" + verdict + "); restore it from a backup or move it aside";
            return false;
          }
        }
        if (!db->Exec(kSchema)) {
          error = shown + ": " + db->LastError();
          return false;
        }
      }
      // These settings belong to a connection, not to the file, so they are repeated for each one.
      // Under WAL, synchronous=NORMAL may lose the last commits in a power cut but keeps the
      // database consistent; a negative cache_size counts KiB, about 32 MB here.
      db->Exec("PRAGMA synchronous=NORMAL");
      db->Exec("PRAGMA temp_store=MEMORY");
      db->Exec("PRAGMA cache_size=-32000");
      pool_->free.push_back(std::move(db));
    }
  }

  // The title's own news come with the configuration; posted news are kept beside them. Servers
  // starting together may race here on PostgreSQL; the loser tries again.
  for (int attempt = 0;; ++attempt) {
    TakeConflict();
    // Connection and transaction are made anew inside the loop, so a failed attempt has rolled
    // back and returned its connection before the next one borrows. News already stored under the
    // same id stays as it is, so a restart adds no duplicates.
    Conn c(*pool_);
    WriteTx tx(writer_, c.db());
    for (auto& n : title_.news)
      c.db().Prepare("INSERT INTO news(nid, ts, title, body) VALUES(?,?,?,?) ON CONFLICT DO NOTHING")
          .Bind(1, n.NewsId).Bind(2, n.Timestamp).Bind(3, n.Title).Bind(4, n.Body).Run();
    if (tx.Commit()) break;
    // A failure that is not a lost race ends the start at once; a lost race is tried again, up to
    // 11 runs in total.
    if (!TakeConflict() || attempt == 10) {
      error = shown + ": " + WithoutSecrets(c.db().LastError(), options_.database);
      return false;
    }
  }
  RegisterOperations();
  if (options_.preloadBoards) {
    // StartLoading expects boardsMutex_ to be held. The loads run on threads of their own, so Init
    // returns without waiting for them; until a board is ready, ReadBoard asks the database.
    std::lock_guard lock(boardsMutex_);
    for (auto& stat : title_.statistics) StartLoading(stat.name, StatisticVersionAt(stat.reset, Now()));
  }
  return true;
}

// Proves that a statement runs, not just that the service exists. It borrows from the same pool as
// the operations, so it waits while no connection is free.
bool BackendService::Healthy() {
  Conn c(*pool_);
  auto& st = c.db().Prepare("SELECT 1");
  return st.Step();
}

// ---------------------------------------------------------------- dispatch

template <class Req, class Res>
void BackendService::Add(const char* name, Access access,
                         Result<Res> (BackendService::*fn)(const Session&, const Req&, const CallContext&)) {
  // The wrapper shared by the operations. Decoding stays outside the retries, as a malformed body
  // stays malformed; the ticket check is inside, so a repeated run notices a ban or an ended
  // session that came in between. For Public operations `fn` gets an empty Session and must not
  // rely on it.
  handlers_[name] = [this, access, fn](const Json& body, const CallContext& ctx, const std::string& op) {
    Req req;
    if (auto bad = DecodeRequest(body, req)) {
      bad->operation = op;
      return ServiceReply{bad->httpStatus, ErrorToJson(*bad), 0};
    }
    Result<Res> r = WithRetries([&]() -> Result<Res> {
      Session s;
      if (access != Access::Public) {
        Result<Session> auth;
        {
          // The block returns this connection before `fn` borrows its own; holding both would
          // block a pool of one.
          Conn c(*pool_);
          auth = Authenticate(c, ctx.ticket, access == Access::PlayerEvenIfBanned);
        }
        if (!auth.ok()) return auth.error;
        s = *auth.value;
      }
      return (this->*fn)(s, req, ctx);
    });
    if (!r.ok()) {
      r.error.operation = op;
      // The status is derived from the error code here, in one place, so an operation has to
      // choose just the code.
      r.error.httpStatus = HttpStatusFor(r.error.code);
      return ServiceReply{r.error.httpStatus, ErrorToJson(r.error), r.error.retryAfterSeconds};
    }
    return ServiceReply{200, Json{{"code", 200}, {"status", "OK"}, {"data", *r.value}}, 0};
  };
}

// Maps the names clients send to methods and to who may call them. P needs no ticket, A a
// signed-in player without an active ban, and B a signed-in player even when banned: such a player
// can still read the account and ask for its deletion. A name missing here is answered as an
// unknown operation.
void BackendService::RegisterOperations() {
  auto P = Access::Public, A = Access::Player, B = Access::PlayerEvenIfBanned;
  Add("LoginWithAndroidDeviceID", P, &BackendService::OpLoginWithAndroidDeviceID);
  Add("LoginWithCustomID", P, &BackendService::OpLoginWithCustomID);
  Add("LoginWithEmailAddress", P, &BackendService::OpLoginWithEmailAddress);
  Add("LoginWithPlayFab", P, &BackendService::OpLoginWithPlayFab);
  Add("LoginWithGoogleAccount", P, &BackendService::OpLoginWithGoogleAccount);
  Add("LoginWithGameCenter", P, &BackendService::OpLoginWithGameCenter);
  Add("RegisterPlayFabUser", P, &BackendService::OpRegisterPlayFabUser);
  Add("SendAccountRecoveryEmail", P, &BackendService::OpSendAccountRecoveryEmail);
  Add("ResetPassword", P, &BackendService::OpResetPassword);
  Add("GetTime", P, &BackendService::OpGetTime);
  Add("AddUsernamePassword", A, &BackendService::OpAddUsernamePassword);
  Add("LinkCustomID", A, &BackendService::OpLinkCustomID);
  Add("UnlinkCustomID", A, &BackendService::OpUnlinkCustomID);
  Add("LinkAndroidDeviceID", A, &BackendService::OpLinkAndroidDeviceID);
  Add("UnlinkAndroidDeviceID", A, &BackendService::OpUnlinkAndroidDeviceID);
  Add("LinkGoogleAccount", A, &BackendService::OpLinkGoogleAccount);
  Add("GetAccountInfo", B, &BackendService::OpGetAccountInfo);
  Add("UpdateUserTitleDisplayName", A, &BackendService::OpUpdateUserTitleDisplayName);
  Add("GetUserInventory", A, &BackendService::OpGetUserInventory);
  Add("AddUserVirtualCurrency", A, &BackendService::OpAddUserVirtualCurrency);
  Add("SubtractUserVirtualCurrency", A, &BackendService::OpSubtractUserVirtualCurrency);
  Add("PurchaseItem", A, &BackendService::OpPurchaseItem);
  Add("GetCatalogItems", A, &BackendService::OpGetCatalogItems);
  Add("GetStoreItems", A, &BackendService::OpGetStoreItems);
  Add("GetUserData", A, &BackendService::OpGetUserData);
  Add("UpdateUserData", A, &BackendService::OpUpdateUserData);
  Add("GetPlayerStatistics", A, &BackendService::OpGetPlayerStatistics);
  Add("UpdatePlayerStatistics", A, &BackendService::OpUpdatePlayerStatistics);
  Add("GetLeaderboard", A, &BackendService::OpGetLeaderboard);
  Add("GetLeaderboardAroundPlayer", A, &BackendService::OpGetLeaderboardAroundPlayer);
  Add("GetTitleNews", A, &BackendService::OpGetTitleNews);
  Add("UploadOfflineInventory", A, &BackendService::OpUploadOfflineInventory);
  Add("RefundItemUpgrades", A, &BackendService::OpRefundItemUpgrades);
  Add("MarkAccountForDeletion", B, &BackendService::OpMarkAccountForDeletion);
  Add("RedeemReceipt", A, &BackendService::OpRedeemReceipt);
  Add("GetAdRewardNonce", A, &BackendService::OpGetAdRewardNonce);
  // Public because a signature vouches for the call, and the nonce inside it leads to the player.
  Add("GrantAdReward", P, &BackendService::OpGrantAdReward);
  Add("GetAdReward", A, &BackendService::OpGetAdReward);
  Add("AddIncubatorMeters", A, &BackendService::OpAddIncubatorMeters);
  Add("AddIncubatorEggs", A, &BackendService::OpAddIncubatorEggs);
  Add("MoveIncubatorEgg", A, &BackendService::OpMoveIncubatorEgg);
  Add("HatchIncubatorEgg", A, &BackendService::OpHatchIncubatorEgg);
}

bool BackendService::HasOperation(std::string_view op) const { return handlers_.count(std::string(op)) > 0; }

std::vector<std::string> BackendService::Operations() const {
  std::vector<std::string> out;
  for (auto& [k, v] : handlers_) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

// An empty body stands for a request without fields. The parser is told not to throw and gives a
// discarded value for broken text; arrays, numbers and strings do parse but are refused, because
// the handlers expect an object.
ServiceReply BackendService::Handle(std::string_view op, std::string_view body, const CallContext& ctx) {
  Json j = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    BackendError e = MakeError(E::InvalidParams, "The request body is not a JSON object");
    e.operation = "/Client/" + SafeOpName(op);
    return {e.httpStatus, ErrorToJson(e), 0};
  }
  return HandleJson(op, j, ctx);
}

ServiceReply BackendService::HandleJson(std::string_view op, const Json& body, const CallContext& ctx) {
  std::string path = "/Client/" + SafeOpName(op);
  auto it = handlers_.find(std::string(op));
  if (it == handlers_.end()) {
    BackendError e = MakeError(E::UnknownOperation, "Unknown operation: " + SafeOpName(op));
    e.operation = path;
    return {e.httpStatus, ErrorToJson(e), 0};
  }
  // Handle has tested this already, but a caller with a parsed body enters here directly.
  if (!body.is_object()) {
    BackendError e = MakeError(E::InvalidParams, "The request body is not a JSON object");
    e.operation = path;
    return {e.httpStatus, ErrorToJson(e), 0};
  }
  try {
    return it->second(body, ctx, path);
  } catch (const std::exception&) {
    // Nothing half-done survives: the transaction rolled back with the stack.
    BackendError e = MakeError(E::UnknownError, "Internal error");
    e.operation = path;
    return {e.httpStatus, ErrorToJson(e), 0};
  }
}

// ---------------------------------------------------------------- sessions and bans

// One active ban into the error a banned player gets: its reason and its end.
static void AddBan(std::optional<BackendError>& e, const std::string& reason, bool indefinite, int64_t expires) {
  // The error is made at the first ban and later bans join it. Details are keyed by reason, so two
  // bans with one reason give one key with two ends.
  if (!e) e = MakeError(E::AccountBanned, "The account making this request is currently banned");
  e->details[reason].push_back(indefinite ? "Indefinite" : FormatUtc(expires));
}

// A ban counts while it is active and has either no end or an end later than now. A player without
// one gives an empty optional, so callers can test the result directly.
std::optional<BackendError> BackendService::BanError(SqlConnection& db, int64_t player) {
  auto& st = db.Prepare(
      "SELECT reason, expires FROM bans WHERE player=? AND active=1 AND (expires IS NULL OR expires>?) ORDER BY id");
  st.Bind(1, player).Bind(2, Now());
  std::optional<BackendError> e;
  while (st.Step()) AddBan(e, st.Text(0), st.IsNull(1), st.Int(1));
  return e;
}

Result<BackendService::Session> BackendService::Authenticate(Conn& c, const std::string& ticket, bool allowBanned) {
  // A ticket has 64 characters; another length is refused without touching the database.
  if (ticket.size() != 64) return MakeError(E::NotAuthenticated, "This operation needs a signed-in player");
  // The ticket, its player and the player's bans in one statement: every call passes here, and on
  // PostgreSQL each statement is a round trip to the server.
  auto& st = c.db().Prepare(
      "SELECT t.player, t.expires, p.pid, b.reason, b.expires FROM tickets t JOIN players p ON p.id=t.player "
      "LEFT JOIN bans b ON b.player=t.player AND b.active=1 AND (b.expires IS NULL OR b.expires>?) WHERE t.hash=? ORDER BY b.id");
  st.Bind(1, Now()).Bind(2, TicketHash(ticket));
  // The left join gives one row for a player without bans and otherwise one row per active ban,
  // with the ticket and player columns repeated. No row means an unknown ticket.
  if (!st.Step()) return MakeError(E::NotAuthenticated, "The session ticket is not valid");
  // The sign-in time is not stored; it is worked back from the expiry. With a lifetime of 24
  // hours, a ticket that expires on Tuesday at noon was issued on Monday at noon.
  // OpUpdatePlayerStatistics depends on it, so FinishLogin must go on writing the expiry as the
  // issue time plus this same lifetime.
  Session s{st.Int(0), st.Text(2), st.Int(1) - options_.ticketLifetimeMs};
  if (st.Int(1) <= Now()) return MakeError(E::NotAuthenticated, "The session ticket has expired");
  std::optional<BackendError> ban;
  // The first row has been stepped to already, hence do-while; a plain while would skip the first
  // ban.
  do {
    if (!st.IsNull(3)) AddBan(ban, st.Text(3), st.IsNull(4), st.Int(4));
  } while (st.Step());
  // An error partway could have hidden a ban, so the player is not let in on an incomplete read.
  if (!st.ok()) return StorageError();
  if (ban && !allowBanned) return *ban;
  return s;
}

// Runs in the caller's transaction and returns the new row id, or 0 with `pid` emptied. An id that
// is taken is replaced by another, five tries in total; a failed statement ends the loop at once.
int64_t BackendService::CreatePlayer(SqlConnection& db, std::string& pid) {
  int64_t player = 0;
  for (int attempt = 0; attempt < 5 && !player; ++attempt) {
    pid = NewPlayerId();
    // A taken id gives no row (rather than an error, which would end a PostgreSQL transaction).
    auto& st = db.Prepare("INSERT INTO players(pid, created) VALUES(?,?) ON CONFLICT(pid) DO NOTHING RETURNING id");
    if (st.Bind(1, pid).Bind(2, Now()).Step()) player = st.Int(0);
    if (!st.ok()) break;
  }
  if (!player) {
    pid.clear();
    return 0;
  }
  // Players get a row for the currencies the title has now. One added to the title later has no
  // row for them, which is why the code that reads a balance takes a missing row as 0.
  for (auto& cur : title_.currencies)
    db.Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?)").Bind(1, player).Bind(2, cur.code).Bind(3, cur.initial).Run();
  return player;
}

// The common end of the logins and of registration: refuses a banned player, issues a ticket and
// commits the caller's transaction. When it fails before the commit, an account created earlier in
// that transaction vanishes with it, so no player is left behind without a way in.
Result<LoginResult> BackendService::FinishLogin(Conn& c, WriteTx& tx, int64_t player, const std::string& pid, bool created,
                                                const GetPlayerCombinedInfoRequestParams& info) {
  if (auto ban = BanError(c.db(), player)) return *ban;
  LoginResult r;
  r.PlayFabId = pid;
  r.NewlyCreated = created;
  r.Entity = {pid, "title_player_account"};
  // The ticket itself goes out in the answer and is not stored. The table holds its hash, which
  // Authenticate computes again from what the client sends.
  r.SessionTicket = NewTicket();
  r.TicketExpires = Now() + options_.ticketLifetimeMs;
  // Removes the player's expired tickets. Those still valid stay, so signing in on a second device
  // does not end the session on the first.
  c.db().Prepare("DELETE FROM tickets WHERE player=? AND expires<=?").Bind(1, player).Bind(2, Now()).Run();
  if (!c.db().Prepare("INSERT INTO tickets(hash, player, expires) VALUES(?,?,?)")
           .Bind(1, TicketHash(r.SessionTicket)).Bind(2, player).Bind(3, r.TicketExpires).Run() ||
      !tx.Commit())
    return StorageError();
  // These reads follow the commit, so they cannot undo a login that has succeeded.
  r.InfoResultPayload = CombinedInfo(c.db(), player, info);
  return r;
}

// ---------------------------------------------------------------- reads shared by several operations

UserAccountInfo BackendService::AccountInfoOf(SqlConnection& db, int64_t player) {
  // Reads the player, the logins and the bans one after another without a transaction of its own;
  // a caller that needs them to agree opens a ReadTx around it. For an unknown player the fields
  // stay empty.
  UserAccountInfo a;
  auto& st = db.Prepare("SELECT pid, created, username, email, display_name FROM players WHERE id=?");
  st.Bind(1, player);
  if (st.Step()) {
    a.PlayFabId = st.Text(0);
    a.Created = st.Int(1);
    a.Username = st.Text(2);
    a.Email = st.Text(3);
    a.TitleDisplayName = st.Text(4);
  }
  auto& l = db.Prepare("SELECT kind, key FROM logins WHERE player=? ORDER BY kind, key");
  l.Bind(1, player);
  while (l.Step()) {
    std::string kind = l.Text(0);
    // Custom and device ids are collected in lists. Google and Game Center have a single field, so
    // with several rows the last in key order stays.
    if (kind == "custom") a.CustomIds.push_back(l.Text(1));
    else if (kind == "device") a.AndroidDeviceIds.push_back(l.Text(1));
    else if (kind == "google") a.GoogleId = l.Text(1);
    else if (kind == "gamecenter") a.GameCenterId = l.Text(1);
  }
  a.isBanned = BanError(db, player).has_value();
  return a;
}

// Items and balances are two statements, so a caller that must not see a purchase half applied
// runs this inside a transaction.
GetUserInventoryResult BackendService::InventoryOf(SqlConnection& db, int64_t player) {
  GetUserInventoryResult r;
  auto& st = db.Prepare("SELECT item, instance, class, catalog, display, purchased, price, currency FROM inventory WHERE player=? ORDER BY id");
  st.Bind(1, player);
  while (st.Step())
    r.Inventory.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Int(5),
                           static_cast<int>(st.Int(6)), st.Text(7)});
  auto& cur = db.Prepare("SELECT code, balance FROM currencies WHERE player=?");
  cur.Bind(1, player);
  // Clamped so a row written past the limit by an older server reads as full, not as negative.
  while (cur.Step()) r.VirtualCurrency[cur.Text(0)] = static_cast<int>(std::clamp<int64_t>(cur.Int(1), 0, kMaxBalance));
  return r;
}

std::map<std::string, UserDataRecord> BackendService::UserDataOf(SqlConnection& db, int64_t player,
                                                                 const std::vector<std::string>& keys) {
  std::map<std::string, UserDataRecord> out;
  // No keys means the whole data of the player. With keys, one that is not stored is left out of
  // the map rather than returned empty, so callers have to look for it; IncubatorOf does so.
  if (keys.empty()) {
    auto& st = db.Prepare("SELECT key, value, updated FROM user_data WHERE player=?");
    st.Bind(1, player);
    while (st.Step()) out[st.Text(0)] = {st.Text(1), st.Int(2)};
  } else {
    for (auto& k : keys) {
      auto& st = db.Prepare("SELECT value, updated FROM user_data WHERE player=? AND key=?");
      st.Bind(1, player).Bind(2, k);
      if (st.Step()) out[k] = {st.Text(0), st.Int(1)};
    }
  }
  return out;
}

std::vector<StatisticValue> BackendService::StatisticsOf(SqlConnection& db, int64_t player,
                                                         const std::vector<std::string>& names,
                                                         const std::vector<StatisticNameVersion>& versions) {
  // Versions depend on the clock: a statistic with a reset moves on to a new version while its
  // older rows stay in the table. The current numbers are worked out once here and compared with
  // the rows below.
  std::map<std::string, int> current;
  for (auto& s : title_.statistics) current[s.name] = StatisticVersionAt(s.reset, Now());
  std::vector<StatisticValue> out;
  auto& st = db.Prepare("SELECT name, version, value FROM stats WHERE player=? ORDER BY name, version");
  st.Bind(1, player);
  // Current versions of the named statistics (all when none are named and no versions are asked
  // for), plus any earlier versions asked for by name.
  const bool current_wanted = !names.empty() || versions.empty();
  while (st.Step()) {
    std::string name = st.Text(0);
    int version = static_cast<int>(st.Int(1));
    bool wanted = false;
    // With names {"A"}, versions {("A", 2)} and A now at version 5, the rows A/5 and A/2 are
    // returned. With versions alone the current ones are not added, and with neither list the
    // current version of each statistic of the title is.
    if (current_wanted) {
      auto cur = current.find(name);
      bool named = names.empty() || std::find(names.begin(), names.end(), name) != names.end();
      wanted = named && cur != current.end() && cur->second == version;
    }
    for (auto& v : versions)
      if (v.StatisticName == name && v.Version == version) wanted = true;
    if (wanted) out.push_back({name, static_cast<int>(st.Int(2)), version});
  }
  return out;
}

PlayerCombinedInfo BackendService::CombinedInfo(SqlConnection& db, int64_t player,
                                                const GetPlayerCombinedInfoRequestParams& p) {
  PlayerCombinedInfo info;
  if (p.GetUserAccountInfo) info.AccountInfo = AccountInfoOf(db, player);
  // One read serves both flags, and a part that was not asked for is dropped.
  if (p.GetUserInventory || p.GetUserVirtualCurrency) {
    auto inv = InventoryOf(db, player);
    if (p.GetUserInventory) info.UserInventory = std::move(inv.Inventory);
    if (p.GetUserVirtualCurrency) info.UserVirtualCurrency = std::move(inv.VirtualCurrency);
  }
  if (p.GetUserData) info.UserData = UserDataOf(db, player, {});
  if (p.GetPlayerStatistics) info.PlayerStatistics = StatisticsOf(db, player, {}, {});
  return info;
}

// ---------------------------------------------------------------- passwords

// Argon2id runs at most `concurrentHashes` at once; the others queue for a bounded time, so a
// flood of password work is turned away as busy instead of making every login wait without end.
std::optional<BackendError> BackendService::TakeHashSlot() {
  // Waits up to 3000 ms for a slot. Hash and CheckHash give it back by hand, so code put between
  // taking and releasing must not return early, or the slot is lost for good.
  if (hashSlots_.try_acquire_for(std::chrono::milliseconds(kHashQueueWaitMs))) return std::nullopt;
  BackendError e = MakeError(E::ServiceUnavailable, "The service is busy; try again shortly");
  e.retryAfterSeconds = 1;
  return e;
}

// The slot covers the Argon2 run alone. Call this without a Conn or WriteTx in hand: hashing is
// slow by design and would keep a connection, and on SQLite the other writers, waiting. An empty
// text from HashPassword means failure.
Result<std::string> BackendService::Hash(std::string_view password) {
  if (auto busy = TakeHashSlot()) return *busy;
  std::string h = HashPassword(password, options_.passwordCost);
  hashSlots_.release();
  if (h.empty()) return MakeError(E::UnknownError, "The password could not be hashed");
  return h;
}

// A busy service comes back as an error, a wrong password as an ok result holding false. Callers
// must keep the two apart, or a busy moment would count as a failed guess.
Result<bool> BackendService::CheckHash(const std::string& hash, std::string_view password) {
  if (auto busy = TakeHashSlot()) return *busy;
  bool ok = VerifyPassword(hash, password);
  hashSlots_.release();
  return ok;
}

// ---------------------------------------------------------------- logins

Result<LoginResult> BackendService::LoginByKind(const char* kind, const std::string& key, bool create,
                                                const GetPlayerCombinedInfoRequestParams& info) {
  // A login may have to create the account, so look-up and creation share one write transaction;
  // as separate steps, two first logins with the same key could both find nothing and both create
  // a player.
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT l.player, p.pid FROM logins l JOIN players p ON p.id=l.player WHERE l.kind=? AND l.key=?");
  st.Bind(1, kind).Bind(2, key);
  int64_t player = 0;
  std::string pid;
  bool created = false;
  if (st.Step()) {
    player = st.Int(0);
    pid = st.Text(1);
  } else {
    if (!create) return MakeError(E::AccountNotFound, "User not found");
    player = CreatePlayer(c.db(), pid);
    // The new player and this login row are committed together in FinishLogin, and a failure here
    // leaves neither. The primary key (kind, key) is the last guard against two players for one
    // login.
    if (!player || !c.db().Prepare("INSERT INTO logins(kind, key, player) VALUES(?,?,?)").Bind(1, kind).Bind(2, key).Bind(3, player).Run())
      return StorageError();
    created = true;
  }
  return FinishLogin(c, tx, player, pid, created, info);
}

Result<LoginResult> BackendService::OpLoginWithAndroidDeviceID(const Session&, const LoginWithAndroidDeviceIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.AndroidDeviceId)) return MakeError(E::InvalidParams, "AndroidDeviceId must be 1 to 100 visible characters");
  return LoginByKind("device", r.AndroidDeviceId, r.CreateAccount, r.InfoRequestParameters);
}

Result<LoginResult> BackendService::OpLoginWithCustomID(const Session&, const LoginWithCustomIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.CustomId)) return MakeError(E::InvalidParams, "CustomId must be 1 to 100 visible characters");
  return LoginByKind("custom", r.CustomId, r.CreateAccount, r.InfoRequestParameters);
}

Result<LoginResult> BackendService::OpLoginWithGoogleAccount(const Session&, const LoginWithGoogleAccountRequest& r, const CallContext&) {
  // The account id comes out of the verified proof, not from a field of the request. An empty text
  // means that the proof did not hold.
  std::string account = VerifyPlatformProof(r.ServerAuthCode, "google", options_.platformKey);
  if (account.empty() || !ValidLoginKey(account)) return MakeError(E::InvalidGoogleToken, "The Google sign-in could not be verified");
  return LoginByKind("google", account, r.CreateAccount, r.InfoRequestParameters);
}

Result<LoginResult> BackendService::OpLoginWithGameCenter(const Session&, const LoginWithGameCenterRequest& r, const CallContext&) {
  std::string account = VerifyPlatformProof(r.Signature, "gamecenter", options_.platformKey);
  // The request names a player id as well. It must equal the one the proof vouches for, so a valid
  // proof cannot be paired with a different id.
  if (account.empty() || account != r.PlayerId || !ValidLoginKey(account))
    return MakeError(E::InvalidGameCenterAuthRequest, "The Game Center sign-in could not be verified");
  return LoginByKind("gamecenter", account, r.CreateAccount, r.InfoRequestParameters);
}

// Failed guesses count per account and address together, so an attacker elsewhere cannot lock
// the owner out, and per address across accounts, so one address cannot sweep many accounts. An
// account counts the same whether it is reached by e-mail or by user name; a success clears it.
Result<LoginResult> BackendService::LoginByPassword(const char* column, const std::string& login, const std::string& password,
                                                    const GetPlayerCombinedInfoRequestParams& info, const CallContext& ctx,
                                                    BackendErrorCode notFound, BackendErrorCode wrong) {
  const int64_t now = Now();
  const std::string addressKey = "addr:" + ctx.address;
  // RetryAfter gives 0 when the caller may go on, otherwise the time to wait. The test comes
  // first, so a throttled address costs no player look-up and no Argon2 run.
  if (int wait = loginByAddress_.RetryAfter(addressKey, now)) return TooMany("login attempts", wait);
  int64_t player = 0;
  std::string pid, hash;
  {
    // The block ends before the throttles and the hash are used: the first borrow connections of
    // their own, the second takes long.
    Conn c(*pool_);
    // `column` chooses between two fixed statements and is not pasted into the SQL.
    const char* sql = std::string_view(column) == "email" ? "SELECT id, pid, pw_hash FROM players WHERE email=?"
                                                          : "SELECT id, pid, pw_hash FROM players WHERE username=?";
    auto& st = c.db().Prepare(sql);
    st.Bind(1, login);
    if (st.Step()) {
      player = st.Int(0);
      pid = st.Text(1);
      hash = st.Text(2);
    }
  }
  // For player 17 calling from "embedded" the key is "player:17@embedded". With player 0, nobody
  // found, the key is built but not used.
  const std::string accountKey = "player:" + std::to_string(player) + "@" + ctx.address;
  if (player)
    if (int wait = loginByAccount_.RetryAfter(accountKey, now)) return TooMany("login attempts", wait);
  const char* wrongText = wrong == E::InvalidEmailOrPassword ? "Invalid email address or password" : "Invalid username or password";
  if (!player) {
    // There is no account to count against, so an unknown name counts against the address; trying
    // out names is slowed down like trying out passwords.
    loginByAddress_.Record(addressKey, now);
    // E-mail logins pass two different codes and are told that the user was not found. User-name
    // logins pass the same code twice and go on to the decoy check below.
    if (notFound != wrong) return MakeError(notFound, "User not found");
    // The same answer, after the same work, as a wrong password: it tells nobody which names exist.
    // Made on first need, so a start (the game's embedded service) pays no Argon2 run for it.
    std::call_once(decoyOnce_, [this] { decoyHash_ = HashPassword(NewTicket(), options_.passwordCost); });
    // Whether the decoy matches is ignored. What counts is that the call takes a hash slot and an
    // Argon2 run as a real check does, and that a busy service answers busy here too.
    auto same = CheckHash(decoyHash_, password);
    if (!same.ok()) return same.error;
    return MakeError(wrong, wrongText);
  }
  auto matches = CheckHash(hash, password);
  if (!matches.ok()) return matches.error;
  if (!*matches.value) {
    loginByAccount_.Record(accountKey, now);
    loginByAddress_.Record(addressKey, now);
    return MakeError(wrong, wrongText);
  }
  // Clears the count of this account from this address but leaves the count of the address, so
  // knowing one password does not give a fresh start for trying other accounts.
  loginByAccount_.Clear(accountKey);
  // The write transaction starts after the password check, so the writer lock is not held during
  // the Argon2 run. The ban check is left to FinishLogin.
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  return FinishLogin(c, tx, player, pid, false, info);
}

Result<LoginResult> BackendService::OpLoginWithEmailAddress(const Session&, const LoginWithEmailAddressRequest& r, const CallContext& ctx) {
  std::string email = Lower(r.Email);
  if (!ValidEmail(email)) return MakeError(E::InvalidEmailAddress, "Invalid email address");
  // The minimum of 8 is not applied at login: a shorter password is simply wrong, takes the
  // ordinary path and is counted as a failed try.
  if (r.Password.empty() || r.Password.size() > 128) return MakeError(E::InvalidPassword, "Invalid password");
  return LoginByPassword("email", email, r.Password, r.InfoRequestParameters, ctx, E::AccountNotFound, E::InvalidEmailOrPassword);
}

Result<LoginResult> BackendService::OpLoginWithPlayFab(const Session&, const LoginWithPlayFabRequest& r, const CallContext& ctx) {
  std::string user = Lower(r.Username);
  if (!ValidUsername(user)) return MakeError(E::InvalidUsername, "Invalid username");
  if (r.Password.empty() || r.Password.size() > 128) return MakeError(E::InvalidPassword, "Invalid password");
  return LoginByPassword("username", user, r.Password, r.InfoRequestParameters, ctx, E::InvalidUsernameOrPassword,
                         E::InvalidUsernameOrPassword);
}

Result<RegisterPlayFabUserResult> BackendService::OpRegisterPlayFabUser(const Session&, const RegisterPlayFabUserRequest& r, const CallContext& ctx) {
  std::string email = Lower(r.Email), user = Lower(r.Username);
  if (!ValidEmail(email)) return MakeError(E::InvalidEmailAddress, "Invalid email address");
  if (!ValidUsername(user)) return MakeError(E::InvalidUsername, "Username must be 3 to 20 letters, digits, '_', '-' or '.'");
  if (!ValidPassword(r.Password)) return MakeError(E::InvalidPassword, "Password must be 8 to 128 characters");
  if (!r.DisplayName.empty() && !ValidDisplayName(r.DisplayName))
    return MakeError(E::InvalidDisplayName, "Display name must be 3 to 25 characters without control characters");
  const int64_t now = Now();
  const std::string addressKey = "reg:" + ctx.address;
  if (int wait = registrations_.RetryAfter(addressKey, now)) return TooMany("registrations", wait);
  // Counted before the outcome is known, so a registration that fails later, for instance on a
  // taken name, uses up one of the address's tries as well.
  registrations_.Record(addressKey, now);
  // Hashed before the transaction opens, to keep the writer lock short. The price is an Argon2 run
  // spent for nothing when the name turns out to be taken.
  auto hashed = Hash(r.Password);
  if (!hashed.ok()) return hashed.error;
  const std::string& hash = *hashed.value;

  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  // These look-ups exist to give a precise error. The UNIQUE columns still guard the names: on
  // PostgreSQL two sign-ups running side by side can both pass here, and one of them then fails
  // when it writes.
  auto& u = c.db().Prepare("SELECT 1 FROM players WHERE username=?");
  if (u.Bind(1, user).Step()) return MakeError(E::UsernameNotAvailable, "Username not available");
  auto& m = c.db().Prepare("SELECT 1 FROM players WHERE email=?");
  if (m.Bind(1, email).Step()) return MakeError(E::EmailAddressNotAvailable, "Email address not available");
  if (!r.DisplayName.empty()) {
    auto& d = c.db().Prepare("SELECT 1 FROM players WHERE display_key=?");
    if (d.Bind(1, Lower(r.DisplayName)).Step()) return MakeError(E::NameNotAvailable, "Name not available");
  }
  std::string pid;
  int64_t player = CreatePlayer(c.db(), pid);
  if (!player) return StorageError();
  auto& up = c.db().Prepare("UPDATE players SET username=?, email=?, pw_hash=?, display_name=?, display_key=? WHERE id=?");
  up.Bind(1, user).Bind(2, email).Bind(3, hash);
  // A missing display name is stored as NULL, because UNIQUE lets many rows hold NULL but just one
  // hold an empty text.
  if (r.DisplayName.empty()) up.BindNull(4).BindNull(5);
  else up.Bind(4, r.DisplayName).Bind(5, Lower(r.DisplayName));
  if (!up.Bind(6, player).Run()) return StorageError();
  // FinishLogin commits, so the account, its names, its currency rows and its first ticket appear
  // together.
  auto login = FinishLogin(c, tx, player, pid, true, {});
  if (!login.ok()) return login.error;
  return RegisterPlayFabUserResult{pid, login.value->SessionTicket, user, login.value->Entity};
}

// ---------------------------------------------------------------- account

Result<AddUsernamePasswordResult> BackendService::OpAddUsernamePassword(const Session& s, const AddUsernamePasswordRequest& r, const CallContext&) {
  std::string email = Lower(r.Email), user = Lower(r.Username);
  if (!ValidEmail(email)) return MakeError(E::InvalidEmailAddress, "Invalid email address");
  if (!ValidUsername(user)) return MakeError(E::InvalidUsername, "Username must be 3 to 20 letters, digits, '_', '-' or '.'");
  if (!ValidPassword(r.Password)) return MakeError(E::InvalidPassword, "Password must be 8 to 128 characters");
  auto hashed = Hash(r.Password);
  if (!hashed.ok()) return hashed.error;
  const std::string& hash = *hashed.value;
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  // The CASE turns the test into 0 or 1, so the answer can be read as a number on both databases.
  // A row is found for any signed-in player, and Int(0) then says whether a name or an e-mail is
  // set already.
  auto& own = c.db().Prepare("SELECT CASE WHEN username IS NOT NULL OR email IS NOT NULL THEN 1 ELSE 0 END FROM players WHERE id=?");
  if (own.Bind(1, s.player).Step() && own.Int(0)) return MakeError(E::AccountAlreadyLinked, "This account already has a user name and password");
  auto& u = c.db().Prepare("SELECT 1 FROM players WHERE username=?");
  if (u.Bind(1, user).Step()) return MakeError(E::UsernameNotAvailable, "Username not available");
  auto& m = c.db().Prepare("SELECT 1 FROM players WHERE email=?");
  if (m.Bind(1, email).Step()) return MakeError(E::EmailAddressNotAvailable, "Email address not available");
  // The rest of the account is untouched: its device and custom logins go on working beside the
  // password.
  if (!c.db().Prepare("UPDATE players SET username=?, email=?, pw_hash=? WHERE id=?").Bind(1, user).Bind(2, email).Bind(3, hash).Bind(4, s.player).Run() ||
      !tx.Commit())
    return StorageError();
  return AddUsernamePasswordResult{user};
}

// A login key belongs to one player at a time, so the outcome depends on who has it: the caller
// (success, nothing written), another player (refused, or taken over with `force`) or nobody
// (inserted). The look-up and the change share one transaction, so the answer still holds when the
// row is written.
Result<EmptyResult> BackendService::Link(const Session& s, const char* kind, const std::string& key, bool force) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT player FROM logins WHERE kind=? AND key=?");
  st.Bind(1, kind).Bind(2, key);
  if (st.Step()) {
    if (st.Int(0) == s.player) return EmptyResult{};
    if (!force) return MakeError(E::LinkedAccountAlreadyClaimed, "That login is already linked to another account");
    // The row stays and changes its owner; the account that had it loses this way of signing in.
    if (!c.db().Prepare("UPDATE logins SET player=? WHERE kind=? AND key=?").Bind(1, s.player).Bind(2, kind).Bind(3, key).Run())
      return StorageError();
  } else {
    // For a Google account that nobody has linked yet: an earlier Google link of this player
    // blocks the new one, and with `force` it is deleted first. Custom and device ids may stand
    // side by side.
    if (std::string_view(kind) == "google") {
      auto& g = c.db().Prepare("SELECT 1 FROM logins WHERE kind='google' AND player=?");
      if (g.Bind(1, s.player).Step() && !force) return MakeError(E::AccountAlreadyLinked, "This account already has a Google account linked");
      c.db().Prepare("DELETE FROM logins WHERE kind='google' AND player=?").Bind(1, s.player).Run();
    }
    if (!c.db().Prepare("INSERT INTO logins(kind, key, player) VALUES(?,?,?)").Bind(1, kind).Bind(2, key).Bind(3, s.player).Run())
      return StorageError();
  }
  if (!tx.Commit()) return StorageError();
  return EmptyResult{};
}

Result<EmptyResult> BackendService::Unlink(const Session& s, const char* kind, const std::string& key) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  // The player is part of the condition, so a key linked to somebody else matches no row. The
  // statement still succeeds then, and it is Changes() that tells the two cases apart.
  if (!c.db().Prepare("DELETE FROM logins WHERE kind=? AND key=? AND player=?").Bind(1, kind).Bind(2, key).Bind(3, s.player).Run())
    return StorageError();
  if (c.db().Changes() == 0) return MakeError(E::AccountNotLinked, "That login is not linked to this account");
  if (!tx.Commit()) return StorageError();
  return EmptyResult{};
}

Result<EmptyResult> BackendService::OpLinkCustomID(const Session& s, const LinkCustomIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.CustomId)) return MakeError(E::InvalidParams, "CustomId must be 1 to 100 visible characters");
  return Link(s, "custom", r.CustomId, r.ForceLink);
}
Result<EmptyResult> BackendService::OpUnlinkCustomID(const Session& s, const UnlinkCustomIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.CustomId)) return MakeError(E::InvalidParams, "CustomId must be 1 to 100 visible characters");
  return Unlink(s, "custom", r.CustomId);
}
Result<EmptyResult> BackendService::OpLinkAndroidDeviceID(const Session& s, const LinkAndroidDeviceIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.AndroidDeviceId)) return MakeError(E::InvalidParams, "AndroidDeviceId must be 1 to 100 visible characters");
  return Link(s, "device", r.AndroidDeviceId, r.ForceLink);
}
Result<EmptyResult> BackendService::OpUnlinkAndroidDeviceID(const Session& s, const UnlinkAndroidDeviceIDRequest& r, const CallContext&) {
  if (!ValidLoginKey(r.AndroidDeviceId)) return MakeError(E::InvalidParams, "AndroidDeviceId must be 1 to 100 visible characters");
  return Unlink(s, "device", r.AndroidDeviceId);
}
Result<EmptyResult> BackendService::OpLinkGoogleAccount(const Session& s, const LinkGoogleAccountRequest& r, const CallContext&) {
  std::string account = VerifyPlatformProof(r.ServerAuthCode, "google", options_.platformKey);
  if (account.empty() || !ValidLoginKey(account)) return MakeError(E::InvalidGoogleToken, "The Google sign-in could not be verified");
  return Link(s, "google", account, r.ForceLink);
}

Result<EmptyResult> BackendService::OpSendAccountRecoveryEmail(const Session&, const SendAccountRecoveryEmailRequest& r, const CallContext& ctx) {
  std::string email = Lower(r.Email);
  if (!ValidEmail(email)) return MakeError(E::InvalidEmailAddress, "Invalid email address");
  const int64_t now = Now();
  const std::string key = "rec:" + ctx.address;
  if (int wait = recoveries_.RetryAfter(key, now)) return TooMany("recovery requests", wait);
  // Counted for known and unknown addresses alike, so running into the limit does not show which
  // of them have an account.
  recoveries_.Record(key, now);
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT id FROM players WHERE email=?");
  // The answer is the same whether or not the address has an account, so it tells nobody which do.
  if (!st.Bind(1, email).Step()) return EmptyResult{};
  int64_t player = st.Int(0);
  // The mail gets the code and the table its hash, as with session tickets, with an expiry of 3600
  // * 1000 ms, one hour. Several requests give several valid codes; a successful OpResetPassword
  // removes the player's codes together.
  std::string token = NewTicket();
  if (!c.db().Prepare("INSERT INTO recovery(hash, player, expires) VALUES(?,?,?)").Bind(1, TicketHash(token)).Bind(2, player).Bind(3, now + 3600 * 1000).Run() ||
      !tx.Commit())
    return StorageError();
  // The mail is a file put into the outbox folder. It is written after the commit, so a code that
  // was not stored is not announced. The file name holds the time and 12 characters of the hash,
  // not the code itself. Without a folder nothing is written.
  if (!options_.outboxFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.outboxFolder, ec);
    std::string file = options_.outboxFolder + "/" + std::to_string(now) + "-" + TicketHash(token).substr(0, 12) + ".eml";
    std::ofstream out(file);
    out << "To: " << email << "\r\nSubject: Zidovezi account recovery\r\n\r\n"
        << "Somebody asked to reset the password of your Zidovezi account.\r\n"
        << "Your recovery code (valid for one hour): " << token << "\r\n"
        << "If it was not you, ignore this mail; nothing has changed.\r\n";
  }
  return EmptyResult{};
}

Result<EmptyResult> BackendService::OpResetPassword(const Session&, const ResetPasswordRequest& r, const CallContext& ctx) {
  if (!ValidPassword(r.Password)) return MakeError(E::InvalidPassword, "Password must be 8 to 128 characters");
  const int64_t now = Now();
  const std::string key = "reset:" + ctx.address;
  if (int wait = resets_.RetryAfter(key, now)) return TooMany("password resets", wait);
  // A wrong code is counted once its connection is given back (the count takes one of its own).
  auto invalid = [&] {
    resets_.Record(key, now);
    return MakeError(E::InvalidRecoveryToken, "The recovery code is not valid");
  };
  // Refused without a look-up, but still counted as a failed try.
  if (r.Token.size() != 64) return invalid();
  // The code is checked before the new password is hashed, so guessing codes costs no Argon2 run.
  bool known = false;
  {
    Conn c(*pool_);
    auto& st = c.db().Prepare("SELECT expires FROM recovery WHERE hash=?");
    known = st.Bind(1, TicketHash(r.Token)).Step() && st.Int(0) > now;
  }
  if (!known) return invalid();
  auto hashed = Hash(r.Password);
  if (!hashed.ok()) return hashed.error;
  // Carries the verdict out of the lambda: `invalid` borrows a connection to count the failure, so
  // it must wait until the lambda has given back its own.
  bool stillValid = true;
  Result<EmptyResult> done = [&]() -> Result<EmptyResult> {
    Conn c(*pool_);
    WriteTx tx(writer_, c.db());
    if (!tx.ok()) return StorageError();
    // Again in the transaction: the code may have been used meanwhile.
    auto& st = c.db().Prepare("SELECT player, expires FROM recovery WHERE hash=?");
    // Compared with a fresh Now() rather than `now`, because the wait for a hash slot and the hash
    // itself take time in which the code may run out.
    if (!st.Bind(1, TicketHash(r.Token)).Step() || st.Int(1) <= Now()) {
      stillValid = false;
      return EmptyResult{};
    }
    int64_t player = st.Int(0);
    // A new password ends every session and every other recovery code.
    if (!c.db().Prepare("UPDATE players SET pw_hash=? WHERE id=?").Bind(1, *hashed.value).Bind(2, player).Run() ||
        !c.db().Prepare("DELETE FROM recovery WHERE player=?").Bind(1, player).Run() ||
        !c.db().Prepare("DELETE FROM tickets WHERE player=?").Bind(1, player).Run() || !tx.Commit())
      return StorageError();
    return EmptyResult{};
  }();
  if (!stillValid) return invalid();
  return done;
}

Result<GetAccountInfoResult> BackendService::OpGetAccountInfo(const Session& s, const GetAccountInfoRequest&, const CallContext&) {
  Conn c(*pool_);
  ReadTx tx(c.db());
  return GetAccountInfoResult{AccountInfoOf(c.db(), s.player)};
}

Result<UpdateUserTitleDisplayNameResult> BackendService::OpUpdateUserTitleDisplayName(const Session& s, const UpdateUserTitleDisplayNameRequest& r, const CallContext&) {
  if (!ValidDisplayName(r.DisplayName))
    return MakeError(E::InvalidDisplayName, "Display name must be 3 to 25 characters without control characters");
  // Names are shown as typed but reserved by their folded form: once "Runner" is taken, "runner"
  // is refused to others.
  std::string key = Lower(r.DisplayName);
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT id FROM players WHERE display_key=?");
  // Finding the player's own row is no obstacle, so a name can be changed in its case alone.
  if (st.Bind(1, key).Step() && st.Int(0) != s.player) return MakeError(E::NameNotAvailable, "Name not available");
  if (!c.db().Prepare("UPDATE players SET display_name=?, display_key=? WHERE id=?").Bind(1, r.DisplayName).Bind(2, key).Bind(3, s.player).Run() ||
      !tx.Commit())
    return StorageError();
  return UpdateUserTitleDisplayNameResult{r.DisplayName};
}

// ---------------------------------------------------------------- economy

Result<GetUserInventoryResult> BackendService::OpGetUserInventory(const Session& s, const GetUserInventoryRequest&, const CallContext&) {
  Conn c(*pool_);
  ReadTx tx(c.db());
  return InventoryOf(c.db(), s.player);
}

// Changes a balance by `delta` in a transaction of its own. With a balance of 30 and a delta of
// -50 the sum is -20, and with checkFunds the call fails with nothing written. The sums are
// 64-bit, so they pass the 32-bit range without wrapping. A missing row counts as 0 and is
// created. The caller must not hold a connection, as one is borrowed here.
Result<ModifyUserVirtualCurrencyResult> BackendService::ChangeCurrency(int64_t player, const std::string& pid,
                                                                        const std::string& code, int64_t delta, bool checkFunds) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  int64_t balance = 0;
  if (st.Bind(1, player).Bind(2, code).Step()) balance = st.Int(0);
  if (checkFunds && balance + delta < 0) return MakeError(E::InsufficientFunds, "Insufficient funds");
  if (balance + delta > kMaxBalance) return MakeError(E::InvalidParams, "The balance would exceed its limit");
  // Stores the total computed above, not a difference, so the read has to belong to the same
  // transaction; a change made in between would otherwise be overwritten.
  if (!c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance")
           .Bind(1, player).Bind(2, code).Bind(3, balance + delta).Run() ||
      !tx.Commit())
    return StorageError();
  return ModifyUserVirtualCurrencyResult{pid, code, static_cast<int>(delta), static_cast<int>(balance + delta)};
}

// The budget part of the client currency rule (ClientCurrencyRules.h): the adds of the current
// UTC hour, counted in the caller's transaction, stay within the currency's hourly budget. False
// (and nothing counted) when `amount` does not fit.
bool BackendService::SpendClientBudget(SqlConnection& db, int64_t player, const CurrencyConfig& currency, int64_t amount) {
  // Hours are whole numbers counted from 1970, so the budget starts afresh on the hour instead of
  // sliding. With a budget of 500 and 450 spent, 60 more gives 510 and is refused, while 50 still
  // fits.
  const int64_t hour = Now() / kHourMs;
  auto& st = db.Prepare("SELECT amount FROM client_adds WHERE player=? AND code=? AND hour=?");
  int64_t spent = st.Bind(1, player).Bind(2, currency.code).Bind(3, hour).Step() ? st.Int(0) : 0;
  if (spent + amount > currency.clientAddsPerHour) return false;
  // Earlier hours no longer count.
  db.Prepare("DELETE FROM client_adds WHERE player=? AND code=? AND hour<?").Bind(1, player).Bind(2, currency.code).Bind(3, hour).Run();
  // Gives false when the write fails as well. The callers then leave their transaction
  // uncommitted, which takes back what was counted.
  return db.Prepare("INSERT INTO client_adds(player, code, hour, amount) VALUES(?,?,?,?) ON CONFLICT(player, code, hour) DO UPDATE SET amount=excluded.amount")
      .Bind(1, player).Bind(2, currency.code).Bind(3, hour).Bind(4, spent + amount).Run();
}

Result<ModifyUserVirtualCurrencyResult> BackendService::OpAddUserVirtualCurrency(const Session& s, const AddUserVirtualCurrencyRequest& r, const CallContext&) {
  auto* cur = title_.Currency(r.VirtualCurrency);
  if (!cur) return MakeError(E::InvalidParams, "Unknown virtual currency");
  // Checks the request against the currency's maxClientAdd before a connection is borrowed; the
  // rules that need the run's history follow in AddRunEmeralds.
  if (auto refused = RefuseClientAdd(r, cur->maxClientAdd)) return *refused;
  return AddRunEmeralds(s, r, *cur);
}

// The run part of the client currency rule (ClientCurrencyRules.h), in the transaction that
// changes the balance.
Result<ModifyUserVirtualCurrencyResult> BackendService::AddRunEmeralds(const Session& s, const AddUserVirtualCurrencyRequest& r,
                                                                        const CurrencyConfig& currency) {
  // Players are spread over a fixed set of mutexes by id, so two adds of one player run one after
  // the other. It is taken before the connection, so a call that waits here keeps no connection
  // from others.
  std::lock_guard order(clientAddOrder_[static_cast<size_t>(s.player) % clientAddOrder_.size()]);
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  auto& run = c.db().Prepare("SELECT started, emeralds FROM runs WHERE player=? AND run=?");
  const bool known = run.Bind(1, s.player).Bind(2, r.RunId).Step();
  // A run becomes known with its first add, and its clock starts then: for an unknown run `now -
  // started` is 0. Later adds compare the metres claimed with the time since that first one.
  const int64_t started = known ? run.Int(0) : now;
  const int64_t earned = known ? run.Int(1) : 0;
  if (r.RunMeters > RunEmeraldRule::MetresLimit(now - started))
    return MakeError(E::InvalidParams, "The run cannot be that far yet");
  // `earned` is what the run has been credited so far, so splitting a claim into many calls gains
  // nothing: if the distance allows 40 and 30 are credited, 15 more gives 45 and is refused.
  if (earned + r.Amount > RunEmeraldRule::EmeraldLimit(r.RunMeters))
    return MakeError(E::InvalidParams, "More emeralds than a run of " + std::to_string(r.RunMeters) + " m holds");
  // Outdated run records are cleared when a new run begins, so repeated adds within one run are
  // spared the extra statement.
  if (!known && !c.db().Prepare("DELETE FROM runs WHERE player=? AND started<?")
                      .Bind(1, s.player).Bind(2, now - RunEmeraldRule::kRunRecordLifetimeMs).Run())
    return StorageError();
  // On a repeat the emerald total is replaced and `started` keeps its first value, so adding again
  // does not restart the run's clock.
  if (!c.db().Prepare("INSERT INTO runs(player, run, started, emeralds) VALUES(?,?,?,?) ON CONFLICT(player, run) DO UPDATE SET emeralds=excluded.emeralds")
           .Bind(1, s.player).Bind(2, r.RunId).Bind(3, started).Bind(4, earned + r.Amount).Run())
    return StorageError();
  auto& st = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  const int64_t balance = st.Bind(1, s.player).Bind(2, r.VirtualCurrency).Step() ? st.Int(0) : 0;
  // By now the run record has been written, but a refusal here or at the budget below rolls it
  // back, so the run is not charged for emeralds it did not get.
  if (balance + r.Amount > kMaxBalance) return MakeError(E::InvalidParams, "The balance would exceed its limit");
  // Runs side by side (or made up one after another) still share one hourly budget.
  if (!SpendClientBudget(c.db(), s.player, currency, r.Amount))
    return TooMany(currency.name + " added this hour", static_cast<int>((kHourMs - now % kHourMs + 999) / 1000));
  if (!c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance")
           .Bind(1, s.player).Bind(2, r.VirtualCurrency).Bind(3, balance + r.Amount).Run() ||
      !tx.Commit())
    return StorageError();
  return ModifyUserVirtualCurrencyResult{s.pid, r.VirtualCurrency, r.Amount, static_cast<int>(balance + r.Amount)};
}

Result<ModifyUserVirtualCurrencyResult> BackendService::OpSubtractUserVirtualCurrency(const Session& s, const SubtractUserVirtualCurrencyRequest& r, const CallContext&) {
  if (!title_.Currency(r.VirtualCurrency)) return MakeError(E::InvalidParams, "Unknown virtual currency");
  if (r.Amount < 0) return MakeError(E::InvalidParams, "Amount must not be negative");
  // Widened to 64 bits before the sign is turned. Funds are checked, so the balance cannot go
  // below 0.
  return ChangeCurrency(s.player, s.pid, r.VirtualCurrency, -static_cast<int64_t>(r.Amount), true);
}

Result<PurchaseItemResult> BackendService::OpPurchaseItem(const Session& s, const PurchaseItemRequest& r, const CallContext&) {
  const CatalogItem* item = title_.Item(r.CatalogVersion, r.ItemId);
  if (!item) return MakeError(E::ItemNotFound, "Item not found");
  // Such a catalog lists its items at 0 for the upload (shop items, the dinosaurs the eggs hatch);
  // selling from it would give them away.
  if (title_.closedCatalogs.count(r.CatalogVersion))
    return MakeError(E::ItemNotFound, "This catalog's items are not for sale");
  // The catalog price holds unless the named store has prices of its own, which then replace the
  // whole list. With {EM: 500} in the catalog and {EM: 400} in the store, a purchase through the
  // store must say 400; 500 fails as a wrong price.
  std::map<std::string, int> prices = item->VirtualCurrencyPrices;
  if (!r.StoreId.empty()) {
    const StoreConfig* store = title_.Store(r.CatalogVersion, r.StoreId);
    if (!store) return MakeError(E::ItemNotFound, "Store not found");
    auto it = std::find_if(store->items.begin(), store->items.end(), [&](const StoreItem& si) { return si.ItemId == r.ItemId; });
    if (it == store->items.end()) return MakeError(E::ItemNotFound, "Item not found in store");
    if (!it->VirtualCurrencyPrices.empty()) prices = it->VirtualCurrencyPrices;
  }
  if (item->IsRealMoney) return MakeError(E::WrongVirtualCurrency, "This item is sold only for real money");
  auto price = prices.find(r.VirtualCurrency);
  if (price == prices.end()) return MakeError(E::WrongVirtualCurrency, "This item cannot be bought with " + r.VirtualCurrency.substr(0, 8));
  // The client states the price it showed, so a price that has changed since is refused rather
  // than charged unseen.
  if (price->second != r.Price) return MakeError(E::WrongPrice, "Price does not match");

  // What the purchase grants: the item, or for a bundle its contents.
  std::vector<const CatalogItem*> grants;
  std::map<std::string, int> currencyGrants;
  if (item->Bundle) {
    for (auto& id : item->Bundle->BundledItems) grants.push_back(title_.Item(r.CatalogVersion, id));
    currencyGrants = item->Bundle->BundledVirtualCurrencies;
  } else {
    grants.push_back(item);
  }

  // The checks so far read the title alone; a connection is borrowed once the request makes sense.
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  // A wearable item (or a dinosaur) is owned once; only bundles can be bought again. Checked in the
  // purchase's own transaction, so two racing purchases of one item cannot both pass.
  if (!item->Bundle) {
    // Ownership goes by the item id whatever the catalog, unlike the upload and the hatch, which
    // compare the catalog too.
    auto& owned = c.db().Prepare("SELECT 1 FROM inventory WHERE player=? AND item=? LIMIT 1");
    if (owned.Bind(1, s.player).Bind(2, item->ItemId).Step()) return MakeError(E::ItemAlreadyOwned, "You already own this item");
  }
  auto& st = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  int64_t balance = st.Bind(1, s.player).Bind(2, r.VirtualCurrency).Step() ? st.Int(0) : 0;
  if (balance < price->second) return MakeError(E::InsufficientFunds, "Insufficient funds");
  // The inserted value is the negative price, and the conflict branch adds it to the stored
  // balance: 500 with a price of 400 becomes 100. The funds test just above keeps the result from
  // going below 0.
  auto& upd = c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=currencies.balance+excluded.balance");
  if (price->second > 0 && !upd.Bind(1, s.player).Bind(2, r.VirtualCurrency).Bind(3, -static_cast<int64_t>(price->second)).Run())
    return StorageError();
  // Balances are read after the price was taken, so a bundle sold for a currency it also contains
  // adds up: 100 less 20 leaves 80, and 50 from the bundle make 130. A grant over the limit undoes
  // the whole purchase, payment included.
  for (auto& [code, amount] : currencyGrants) {
    auto& held = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
    int64_t have = held.Bind(1, s.player).Bind(2, code).Step() ? held.Int(0) : 0;
    if (have + amount > kMaxBalance) return MakeError(E::InvalidParams, "The " + code + " balance would exceed its limit");
    auto& g = c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance");
    if (!g.Bind(1, s.player).Bind(2, code).Bind(3, have + amount).Run()) return StorageError();
  }
  PurchaseItemResult out;
  const int64_t now = Now();
  for (auto* g : grants) {
    // An item bought by itself records the price paid; the contents of a bundle record 0, as the
    // price was for the bundle.
    ItemInstance inst{g->ItemId, NewInstanceId(), g->ItemClass, g->CatalogVersion, g->DisplayName, now,
                      g == item ? price->second : 0, r.VirtualCurrency};
    if (!c.db().Prepare("INSERT INTO inventory(instance, player, item, catalog, class, display, purchased, price, currency) VALUES(?,?,?,?,?,?,?,?,?)")
             .Bind(1, inst.ItemInstanceId).Bind(2, s.player).Bind(3, inst.ItemId).Bind(4, inst.CatalogVersion)
             .Bind(5, inst.ItemClass).Bind(6, inst.DisplayName).Bind(7, now).Bind(8, inst.UnitPrice).Bind(9, inst.UnitCurrency).Run())
      return StorageError();
    out.Items.push_back(inst);
  }
  // Read before the commit on the same connection, so the figures already include this purchase.
  auto& cur = c.db().Prepare("SELECT code, balance FROM currencies WHERE player=?");
  cur.Bind(1, s.player);
  while (cur.Step()) out.VirtualCurrency[cur.Text(0)] = static_cast<int>(cur.Int(1));
  if (!tx.Commit()) return StorageError();
  return out;
}

Result<GetCatalogItemsResult> BackendService::OpGetCatalogItems(const Session&, const GetCatalogItemsRequest& r, const CallContext&) {
  auto it = title_.catalogs.find(r.CatalogVersion);
  if (it == title_.catalogs.end()) return MakeError(E::InvalidParams, "Catalog not found");
  return GetCatalogItemsResult{it->second};
}

Result<GetStoreItemsResult> BackendService::OpGetStoreItems(const Session&, const GetStoreItemsRequest& r, const CallContext&) {
  const StoreConfig* store = title_.Store(r.CatalogVersion, r.StoreId);
  if (!store) return MakeError(E::InvalidParams, "Store not found");
  GetStoreItemsResult out{store->id, store->catalog, {}};
  for (auto& si : store->items) {
    StoreItem item = si;
    // A store item without prices of its own is shown at the catalog price. OpPurchaseItem follows
    // the same rule, so the price shown is the price charged; change both together.
    if (item.VirtualCurrencyPrices.empty())
      if (auto* ci = title_.Item(store->catalog, si.ItemId)) item.VirtualCurrencyPrices = ci->VirtualCurrencyPrices;
    out.Store.push_back(item);
  }
  return out;
}

// The incubator's keys and places (its operations are further down).
namespace {

constexpr const char* kIncubatorKey = "INC_BASE_EGG";
// The metres are kept under two keys: StoreIncubator writes the same figure to both, and
// IncubatorOf reads this one.
constexpr const char* kIncubatorMetersKey = "INC1METERS";
constexpr const char* kIncubatorDeviceMetersKey = "INC_BASE_EGG_METERS";
constexpr int kIncubatorSlots = 6;
// One run's metres: no run is faster than 20 m/s (ClientCurrencyRules.h) nor lasts past this.
constexpr int kMaxIncubatorMetersPerRun = 20000;
// What one player's runs may feed the incubator in a UTC hour: an hour at 20 m/s without a pause.
constexpr int kIncubatorMetersPerHour = 72000;
// A dinosaur or item that the player already owns hatches as emeralds instead.
constexpr int kOwnedContentEmeralds = 50;
// Amber balances are kept in eighths, while prices and egg contents are given in whole amber: a
// price of 3 takes 24 from the balance.
constexpr int kAmberUnitsPerAmber = 8;

// Slot keys count from 1 to 6, while IncubatorState::Slots counts from 0, hence the k - 1 where
// the two meet.
std::string SlotKey(int k) { return "INC_INV_" + std::to_string(k); }

// Keys only the incubator operations write: a client that could set them could set its own metres.
bool IncubatorKey(const std::string& key) {
  if (key == kIncubatorKey || key == kIncubatorMetersKey || key == kIncubatorDeviceMetersKey) return true;
  for (int k = 1; k <= kIncubatorSlots; ++k)
    if (key == SlotKey(k)) return true;
  return false;
}

// A place of MoveIncubatorEgg: 0 is the incubator, 1..6 the inventory slots, -1 none.
int IncubatorPlace(const std::string& name) {
  if (name == kIncubatorKey) return 0;
  for (int k = 1; k <= kIncubatorSlots; ++k)
    if (name == SlotKey(k)) return k;
  return -1;
}

const char* ContentTypeName(EggContentType t) {
  // Without a default branch the compiler can warn when a content type is added but not named
  // here. The empty text at the end is for a value outside the enum.
  switch (t) {
    case EggContentType::Currency: return "Currency";
    case EggContentType::Dinosaurs: return "Dinosaurs";
    case EggContentType::Items: return "Items";
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- user data

Result<GetUserDataResult> BackendService::OpGetUserData(const Session& s, const GetUserDataRequest& r, const CallContext&) {
  if (r.Keys.size() > 100) return MakeError(E::InvalidParams, "At most 100 keys may be asked for");
  Conn c(*pool_);
  // The snapshot makes the values and DataVersion belong together; read apart, an update in
  // between could pair old values with a new number.
  ReadTx tx(c.db());
  GetUserDataResult out;
  out.Data = UserDataOf(c.db(), s.player, r.Keys);
  auto& v = c.db().Prepare("SELECT data_version FROM players WHERE id=?");
  if (v.Bind(1, s.player).Step()) out.DataVersion = static_cast<int>(v.Int(0));
  return out;
}

Result<UpdateUserDataResult> BackendService::OpUpdateUserData(const Session& s, const UpdateUserDataRequest& r, const CallContext&) {
  if (r.Data.empty() && r.KeysToRemove.empty()) return MakeError(E::InvalidParams, "Nothing to update");
  // Writes and removals share the limit of 10. This and the key checks below run before a
  // connection is borrowed, and one bad key refuses the whole update.
  if (r.Data.size() + r.KeysToRemove.size() > kMaxDataKeysPerUpdate)
    return MakeError(E::InvalidParams, "At most 10 keys may change in one update");
  for (auto& [k, v] : r.Data) {
    if (!ValidDataKey(k)) return MakeError(E::InvalidParams, "Keys must be 1 to 64 letters, digits, spaces, '_', '-' or '.'");
    if (IncubatorKey(k)) return MakeError(E::InvalidParams, "The key " + k + " is kept by the incubator");
    if (v.size() > kMaxDataValue || !ValidUtf8NoControl(v)) return MakeError(E::InvalidParams, "Values must be text of at most 10000 bytes");
  }
  for (auto& k : r.KeysToRemove) {
    if (!ValidDataKey(k)) return MakeError(E::InvalidParams, "Keys must be 1 to 64 letters, digits, spaces, '_', '-' or '.'");
    if (IncubatorKey(k)) return MakeError(E::InvalidParams, "The key " + k + " is kept by the incubator");
  }
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  for (auto& [k, v] : r.Data)
    if (!c.db().Prepare("INSERT INTO user_data(player, key, value, updated) VALUES(?,?,?,?) ON CONFLICT(player, key) DO UPDATE SET value=excluded.value, updated=excluded.updated")
             .Bind(1, s.player).Bind(2, k).Bind(3, v).Bind(4, now).Run())
      return StorageError();
  // Removals follow the writes, so a key named in both lists ends up removed.
  for (auto& k : r.KeysToRemove)
    if (!c.db().Prepare("DELETE FROM user_data WHERE player=? AND key=?").Bind(1, s.player).Bind(2, k).Run()) return StorageError();
  auto& n = c.db().Prepare("SELECT COUNT(*) FROM user_data WHERE player=?");
  // Counted after the changes, so a player at 300 keys can still swap one for another, while a
  // gain to 301 is refused and rolled back.
  if (n.Bind(1, s.player).Step() && n.Int(0) > kMaxDataKeysPerPlayer)
    return MakeError(E::InvalidParams, "A player may keep at most 300 keys");
  // The version goes up by one per update, however many keys changed, and RETURNING gives the new
  // number without a second read. A player row that has gone gives no row, hence the error.
  auto& ver = c.db().Prepare("UPDATE players SET data_version=data_version+1 WHERE id=? RETURNING data_version");
  if (!ver.Bind(1, s.player).Step()) return StorageError();
  int version = static_cast<int>(ver.Int(0));
  if (!tx.Commit()) return StorageError();
  return UpdateUserDataResult{version};
}

// ---------------------------------------------------------------- statistics and leaderboards

Result<GetPlayerStatisticsResult> BackendService::OpGetPlayerStatistics(const Session& s, const GetPlayerStatisticsRequest& r, const CallContext&) {
  if (r.StatisticNames.size() > 50 || r.StatisticNameVersions.size() > 50) return MakeError(E::InvalidParams, "Too many statistics asked for");
  Conn c(*pool_);
  ReadTx tx(c.db());
  return GetPlayerStatisticsResult{StatisticsOf(c.db(), s.player, r.StatisticNames, r.StatisticNameVersions)};
}

// Tells where the current version of a board would be read from. It starts no load itself; that is
// left to ReadBoard and the preload.
BackendService::BoardPlace BackendService::BoardState(const std::string& statistic) {
  auto* cfg = title_.Statistic(statistic);
  if (!cfg) return BoardPlace::NotRead;
  auto key = std::make_pair(statistic, StatisticVersionAt(cfg->reset, Now()));
  std::lock_guard lock(boardsMutex_);
  if (boards_.count(key)) return BoardPlace::InMemory;
  if (loading_.count(key)) return BoardPlace::Loading;
  if (tooBigForMemory_.count(key)) return BoardPlace::InDatabase;
  return BoardPlace::NotRead;
}

// Must be called with boardsMutex_ held. Does nothing for a board that is in memory, loading or
// too big, or once the service is closing, so callers need no check of their own.
void BackendService::StartLoading(const std::string& name, int version) {
  auto key = std::make_pair(name, version);
  if (boards_.count(key) || loading_.count(key) || tooBigForMemory_.count(key) || closing_) return;
  // Creates the empty list of pending changes before the thread exists. From this moment
  // OpUpdatePlayerStatistics puts its changes there, so none falls between the snapshot and the
  // finished index.
  loading_[key];
  // The generation is captured under the lock, and LoadBoard compares it at the end to learn
  // whether the boards were dropped meanwhile. The thread stays in loaders_ until the destructor
  // joins it.
  loaders_.emplace_back([this, name, version, generation = boardsGeneration_] { LoadBoard(name, version, generation); });
}

// Reads a whole board without holding up anybody: the rows come from one snapshot, and every
// change committed from the start of the load on is also kept in loading_ and put on the board
// afterwards, in commit order. A change already in the snapshot is then set again, to the same
// or a later value, which changes nothing.
void BackendService::LoadBoard(std::string name, int version, uint64_t generation) {
  auto key = std::make_pair(name, version);
  auto index = std::make_unique<RankIndex>();
  BoardSync sync;
  bool ok = true, tooBig = false;
  {
    Conn c(*pool_);
    if (!serialWriters_) {
      // The horizon comes before the rows: whatever other servers write after it is caught up,
      // from the board's first read on.
      auto& h = c.db().Prepare("SELECT pg_snapshot_xmin(pg_current_snapshot())::text");
      ok = h.Step();
      if (ok) sync = {h.Text(0), 0};
      h.Reset();
    }
    ReadTx tx(c.db());
    auto& st = c.db().Prepare("SELECT player, value, updated FROM stats WHERE name=? AND version=?");
    st.Bind(1, name).Bind(2, version);
    for (int64_t rows = 0; ok && st.Step(); ++rows) {
      // Rows count from 0, so with a limit of 1000 the row numbered 1000, the 1001st, makes the
      // board too big; exactly 1000 entries still fit. closing_ is looked at once in 4096 rows, so
      // shutdown need not wait for a long read to end.
      tooBig = rows >= options_.maxBoardEntries;
      if (tooBig || (rows % 4096 == 0 && closing_)) ok = false;
      else index->Set(st.Int(0), st.Int(1), st.Int(2));
    }
    // Step() returning false means either the end or an error, and st.ok() tells which. Without it
    // a read that broke off would pass for a short board.
    ok = ok && st.ok();
    st.Reset();
  }
  // A hook from the options, called after the rows are read and before the board is published,
  // with no connection and no lock held.
  if (ok && options_.afterBoardRead) options_.afterBoardRead(name);
  std::lock_guard lock(boardsMutex_);
  // Dropped while it was read: the next read starts a load of its own.
  if (generation != boardsGeneration_) return;
  auto pending = loading_.find(key);
  // The index is published and the pending list erased under one lock, so an update finds the
  // board either loading or in memory, and its change lands in one of the two.
  if (ok && pending != loading_.end()) {
    for (auto& e : pending->second) index->Set(e.player, e.value, e.updated);
    boards_[key] = std::move(index);
    // The checked time in `sync` is still 0, so the first read of the board catches up at once
    // instead of waiting out the interval.
    if (!serialWriters_) boardSync_[key] = sync;
  }
  // A board that could not be read is tried again at its next read; one too big is not.
  if (pending != loading_.end()) loading_.erase(pending);
  if (tooBig) tooBigForMemory_.insert(key);
}

// The board's places as the database counts them (rows ahead in the board's order), for the
// moments before its index is in memory.
bool BackendService::ReadBoardFromDatabase(SqlConnection& db, const std::string& name, int version, int64_t player,
                                           int count, bool aroundPlayer, int64_t& first,
                                           std::vector<RankIndex::Entry>& entries) {
  // The statements below count and fetch in turn, and the snapshot makes them agree; a record set
  // in between would otherwise shift the places.
  ReadTx tx(db);
  auto collect = [&entries](SqlStatement& st) {
    while (st.Step()) entries.push_back({st.Int(0), st.Int(1), st.Int(2)});
    bool ok = st.ok();
    st.Reset();
    return ok;
  };
  if (!aroundPlayer) {
    auto& range = db.Prepare("SELECT player, value, updated FROM stats WHERE name=? AND version=? "
                             "ORDER BY value DESC, updated, player LIMIT ? OFFSET ?");
    return collect(range.Bind(1, name).Bind(2, version).Bind(3, count).Bind(4, first));
  }
  auto& own = db.Prepare("SELECT value, updated FROM stats WHERE player=? AND name=? AND version=?");
  // A player without a record is shown alone, after the last place, with the value 0: on a board
  // of 40 entries `first` becomes 40, counting from 0. Nothing is written for it.
  if (!own.Bind(1, player).Bind(2, name).Bind(3, version).Step()) {
    if (!own.ok()) return false;
    own.Reset();
    auto& size = db.Prepare("SELECT COUNT(*) FROM stats WHERE name=? AND version=?");
    if (!size.Bind(1, name).Bind(2, version).Step()) return false;
    first = size.Int(0);
    size.Reset();
    entries.push_back({player, 0, 0});
    return true;
  }
  const int64_t value = own.Int(0), updated = own.Int(1);
  own.Reset();
  // "Ahead of the player" in the board's order; the leading value bound lets the board's index
  // start at the player instead of at an end.
  auto& ahead = db.Prepare("SELECT COUNT(*) FROM stats WHERE name=? AND version=? AND value>=? AND "
                           "(value>? OR updated<? OR (updated=? AND player<?))");
  if (!ahead.Bind(1, name).Bind(2, version).Bind(3, value).Bind(4, value).Bind(5, updated).Bind(6, updated).Bind(7, player).Step())
    return false;
  const int64_t place = ahead.Int(0);
  ahead.Reset();
  // The nearest rows above (read upwards) and the player's row with those below it.
  auto& above = db.Prepare("SELECT player, value, updated FROM stats WHERE name=? AND version=? AND value>=? AND "
                           "(value>? OR updated<? OR (updated=? AND player<?)) ORDER BY value, updated DESC, player DESC LIMIT ?");
  if (!collect(above.Bind(1, name).Bind(2, version).Bind(3, value).Bind(4, value).Bind(5, updated).Bind(6, updated).Bind(7, player).Bind(8, count - 1)))
    return false;
  std::reverse(entries.begin(), entries.end());
  // The rows above came nearest first and have been turned round, so the list starts at
  // windowStart. With a count of 5 and the player at place 10, the four rows 6 to 9 come back and
  // windowStart is 6.
  const int64_t windowStart = place - static_cast<int64_t>(entries.size());
  auto& below = db.Prepare("SELECT player, value, updated FROM stats WHERE name=? AND version=? AND value<=? AND "
                           "(value<? OR updated>? OR (updated=? AND player>=?)) ORDER BY value DESC, updated, player LIMIT ?");
  const size_t aboveCount = entries.size();
  if (!collect(below.Bind(1, name).Bind(2, version).Bind(3, value).Bind(4, value).Bind(5, updated).Bind(6, updated).Bind(7, player).Bind(8, count)))
    return false;
  // The player in the middle of the page; near the bottom the page starts earlier so it stays full.
  const int64_t belowCount = static_cast<int64_t>(entries.size() - aboveCount);
  first = place - (count - 1) / 2;
  // With a count of 5 and place 10 the page would start at 8. On a board of 12 entries two rows
  // are read from the player down, and 10 + 2 - 5 = 7 pulls the start back, so the page shows 7 to
  // 11. With five rows or more below, this bound is 10 and 8 stays.
  first = std::min<int64_t>(first, place + belowCount - count);
  first = std::max<int64_t>(first, 0);
  // Rows before `first` were fetched in case the page had to reach further up, and are dropped
  // now: from 6 to 8 that is two. The player's own row counts as below, so `first` cannot lie
  // before windowStart and the difference is not negative.
  const auto skip = static_cast<size_t>(first - windowStart);
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(skip, entries.size())));
  if (entries.size() > static_cast<size_t>(count)) entries.resize(static_cast<size_t>(count));
  return true;
}

// The horizon is the oldest transaction still running: every record written by an older one is
// committed (or never will be), so a read after it sees them all, and the next catch-up reads
// again from the horizon on. A record whose writer was still running is read again then, so none
// is missed, and reading one twice changes nothing.
bool BackendService::CatchUp(SqlConnection& db, const std::string& name, int version, RankIndex& index) {
  BoardSync& sync = boardSync_[{name, version}];
  const int64_t now = Now();
  // A board checked less than 100 ms ago is used as it is, so a busy board costs one catch-up per
  // interval and not one per read. The second half covers a clock that was set back: the check
  // then runs instead of waiting for the old time to return.
  if (now - sync.checkedMs < kBoardCatchUpMs && now >= sync.checkedMs) return true;
  // Taken before the rows are read. If transaction 105 is still running and 107 has committed, the
  // horizon is 105: the record of 107 is read now and again next time, and that of 105 is found
  // once it commits.
  auto& h = db.Prepare("SELECT pg_snapshot_xmin(pg_current_snapshot())::text");
  if (!h.Step()) return false;
  std::string horizon = h.Text(0);
  h.Reset();
  auto& st = db.Prepare("SELECT player, value, updated FROM stats WHERE name=? AND version=? AND writer>=?::xid8");
  st.Bind(1, name).Bind(2, version).Bind(3, sync.since);
  while (st.Step()) index.Set(st.Int(0), st.Int(1), st.Int(2));
  if (!st.ok()) return false;
  // Moved forward after a complete read. On an error the old horizon stays, so the next call reads
  // the same range again.
  sync = {horizon, now};
  return true;
}

Result<EmptyResult> BackendService::OpUpdatePlayerStatistics(const Session& s, const UpdatePlayerStatisticsRequest& r, const CallContext&) {
  if (r.Statistics.empty() || r.Statistics.size() > kMaxStatisticsPerUpdate)
    return MakeError(E::InvalidParams, "One update holds 1 to 10 statistics");
  // The limit grows with the time since the ticket was issued, which Authenticate works back from
  // the expiry. It applies to leaderboard statistics; the others are not measured against it.
  const int64_t metresLimit = RunRecordRule::MetresLimit(Now() - s.signedInAt);
  // The whole list is checked before the transaction begins, so one bad entry stores nothing, and
  // the loop further down can use the configuration without testing it for null.
  for (auto& u : r.Statistics) {
    auto* cfg = title_.Statistic(u.StatisticName);
    if (!cfg || !cfg->clientWritable) return MakeError(E::StatisticNotFound, "Statistic not found: " + u.StatisticName.substr(0, 64));
    if (cfg->leaderboard && (u.Value < 0 || u.Value > metresLimit))
      return MakeError(E::InvalidParams, "No run since sign-in can be " + std::to_string(u.Value) + " m long");
  }
  // Held from before the transaction until its changes are on the boards: two updates of one
  // player then reach the boards in the order they were committed (PostgreSQL commits them side
  // by side; on SQLite the writer lock already orders them).
  std::lock_guard order(statisticOrder_[static_cast<size_t>(s.player) % statisticOrder_.size()]);
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  // Changes wait in this list until the commit has succeeded; put on a board earlier, they would
  // show values that a rollback takes away.
  struct Change {
    std::string name;
    int version;
    int64_t value, updated;
  };
  std::vector<Change> changes;
  for (auto& u : r.Statistics) {
    auto* cfg = title_.Statistic(u.StatisticName);
    int version = StatisticVersionAt(cfg->reset, now);
    auto& st = c.db().Prepare("SELECT value FROM stats WHERE player=? AND name=? AND version=?");
    bool had = st.Bind(1, s.player).Bind(2, u.StatisticName).Bind(3, version).Step();
    int64_t old = had ? st.Int(0) : 0;
    int64_t value = u.Value;
    // An equal value is passed over too: writing it would move `updated` forward and drop the
    // player behind others with the same value.
    if (had && cfg->aggregation == Aggregation::Max && old >= value) continue;  // no record: the earlier one stands
    // The sum is made in 64 bits and held to the 32-bit range: 2147483600 plus 100 would be
    // 2147483700 and is stored as 2147483647. Without an earlier row it starts from 0.
    if (cfg->aggregation == Aggregation::Sum) value = std::clamp<int64_t>(old + u.Value, INT32_MIN, INT32_MAX);
    if (!c.db().Prepare("INSERT INTO stats(player, name, version, value, updated) VALUES(?,?,?,?,?) ON CONFLICT(player, name, version) DO UPDATE SET value=excluded.value, updated=excluded.updated")
             .Bind(1, s.player).Bind(2, u.StatisticName).Bind(3, version).Bind(4, value).Bind(5, now).Run())
      return StorageError();
    changes.push_back({u.StatisticName, version, value, now});
  }
  if (!tx.Commit()) return StorageError();
  // Still under the writer lock (SQLite) or the player's order lock, so boards see the changes in
  // commit order.
  std::lock_guard lock(boardsMutex_);
  for (auto& ch : changes) {
    auto key = std::make_pair(ch.name, ch.version);
    // A board in memory takes the change at once and one being loaded gets it through its pending
    // list. A board that is neither needs nothing, as a later load reads the committed row.
    if (auto it = boards_.find(key); it != boards_.end()) it->second->Set(s.player, ch.value, ch.updated);
    else if (auto load = loading_.find(key); load != loading_.end()) load->second.push_back({s.player, ch.value, ch.updated});
  }
  return EmptyResult{};
}

// Serves both leaderboard calls. It uses the index in memory; where there is none, it asks for a
// load and answers this call from the database. Either way `first` ends as the zero-based place of
// the page's first entry, and the positions are numbered from it.
Result<GetLeaderboardResult> BackendService::ReadBoard(const std::string& name, std::optional<int> version, int64_t player,
                                                       int start, int count, bool aroundPlayer) {
  auto* cfg = title_.Statistic(name);
  // Markers such as "DeletionFlag" are statistics but no boards: nobody reads them as one.
  if (!cfg || !cfg->leaderboard) return MakeError(E::StatisticNotFound, "Statistic not found: " + name.substr(0, 64));
  if (count < 1 || count > kMaxLeaderboardResults) return MakeError(E::InvalidParams, "MaxResultsCount must be from 1 to 100");
  if (start < 0) return MakeError(E::InvalidParams, "StartPosition must not be negative");
  const int64_t now = Now();
  const int current = StatisticVersionAt(cfg->reset, now);
  const int v = version.value_or(current);
  if (v < 0 || v > current) return MakeError(E::InvalidParams, "No such statistic version");

  std::vector<RankIndex::Entry> entries;
  int64_t first = start;
  // Borrowed before boardsMutex_ is locked, because CatchUp needs it under the lock. The other way
  // round, this thread could wait for a connection while holding the mutex that an update with a
  // connection in hand is waiting for.
  Conn c(*pool_);
  bool loaded = false;
  {
    std::lock_guard boards(boardsMutex_);
    auto it = boards_.find({name, v});
    if (it == boards_.end()) {
      StartLoading(name, v);
    } else {
      loaded = true;
      RankIndex& index = *it->second;
      if (!serialWriters_ && !CatchUp(c.db(), name, v, index)) return StorageError();
      if (aroundPlayer) {
        int64_t place = index.PlaceOf(player);
        if (place < 0) {
          first = static_cast<int64_t>(index.Size());
          entries.push_back({player, 0, 0});
        } else {
          // The same centring as in ReadBoardFromDatabase, on the full size: place 10 of 12 with a
          // count of 5 gives 8, then 12 - 5 = 7, so the page is 7 to 11. A board shorter than the
          // page gives a negative start, which becomes 0.
          first = place - (count - 1) / 2;
          first = std::min<int64_t>(first, static_cast<int64_t>(index.Size()) - count);
          first = std::max<int64_t>(first, 0);
          entries = index.Range(first, count);
        }
      } else {
        entries = index.Range(first, count);
      }
    }
  }
  // Runs after the mutex is released, so a slow query holds up neither the updates nor the readers
  // of other boards.
  if (!loaded && !ReadBoardFromDatabase(c.db(), name, v, player, count, aroundPlayer, first, entries)) return StorageError();
  GetLeaderboardResult out;
  out.Version = v;
  out.NextReset = v == current ? NextResetAfter(cfg->reset, now) : 0;
  // The names of the whole page in one statement (unused places hold NULL, which matches no id).
  static const std::string kNames = [] {
    std::string sql = "SELECT id, pid, display_name FROM players WHERE id IN (?";
    for (int i = 1; i < kMaxLeaderboardResults; ++i) sql += ",?";
    return sql + ")";
  }();
  std::unordered_map<int64_t, std::pair<std::string, std::string>> names;
  if (!entries.empty()) {
    auto& st = c.db().Prepare(kNames.c_str());
    // The statement has 100 places whatever the size of the page, so one prepared text serves
    // every read. The limit on `count` keeps the entries within them.
    for (int i = 0; i < kMaxLeaderboardResults; ++i) {
      if (static_cast<size_t>(i) < entries.size()) st.Bind(i + 1, entries[static_cast<size_t>(i)].player);
      else st.BindNull(i + 1);
    }
    while (st.Step()) names[st.Int(0)] = {st.Text(1), st.Text(2)};
    if (!st.ok()) return StorageError();
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    PlayerLeaderboardEntry e;
    e.Position = static_cast<int>(first + static_cast<int64_t>(i));
    e.StatValue = static_cast<int>(entries[i].value);
    // An entry whose player row is missing keeps its place with an empty id and name, so the
    // positions have no gap.
    if (auto it = names.find(entries[i].player); it != names.end()) {
      e.PlayFabId = it->second.first;
      e.DisplayName = it->second.second;
    }
    out.Leaderboard.push_back(e);
  }
  return out;
}

Result<GetLeaderboardResult> BackendService::OpGetLeaderboard(const Session& s, const GetLeaderboardRequest& r, const CallContext&) {
  return ReadBoard(r.StatisticName, r.Version, s.player, r.StartPosition, r.MaxResultsCount, false);
}

Result<GetLeaderboardResult> BackendService::OpGetLeaderboardAroundPlayer(const Session& s, const GetLeaderboardAroundPlayerRequest& r, const CallContext&) {
  return ReadBoard(r.StatisticName, r.Version, s.player, 0, r.MaxResultsCount, true);
}

// ---------------------------------------------------------------- news and time

Result<GetTitleNewsResult> BackendService::OpGetTitleNews(const Session&, const GetTitleNewsRequest& r, const CallContext&) {
  if (r.Count < 1 || r.Count > 100) return MakeError(E::InvalidParams, "Count must be from 1 to 100");
  Conn c(*pool_);
  GetTitleNewsResult out;
  // News with the same time are ordered by row id, so a repeated read gives the same order.
  auto& st = c.db().Prepare("SELECT nid, ts, title, body FROM news ORDER BY ts DESC, id DESC LIMIT ?");
  st.Bind(1, r.Count);
  while (st.Step()) out.News.push_back({st.Text(0), st.Int(1), st.Text(2), st.Text(3)});
  return out;
}

// An item given at no price (the device upload, a hatch), as one inventory row.
static std::optional<ItemInstance> GrantFreeItem(SqlConnection& db, int64_t player, const CatalogItem& item, int64_t now) {
  // Runs inside the caller's transaction. It does not test whether the player owns the item
  // already; the callers do that first, in the same transaction.
  ItemInstance inst{item.ItemId, NewInstanceId(), item.ItemClass, item.CatalogVersion, item.DisplayName, now, 0, "EM"};
  if (!db.Prepare("INSERT INTO inventory(instance, player, item, catalog, class, display, purchased, price, currency) VALUES(?,?,?,?,?,?,?,?,?)")
           .Bind(1, inst.ItemInstanceId).Bind(2, player).Bind(3, inst.ItemId).Bind(4, inst.CatalogVersion)
           .Bind(5, inst.ItemClass).Bind(6, inst.DisplayName).Bind(7, now).Bind(8, 0).Bind(9, inst.UnitCurrency).Run())
    return std::nullopt;
  return inst;
}

// The device progress of earlier versions, granted once per account: the marker statistic and
// the grants commit together, so a second upload (or one racing it) finds the marker and grants
// nothing. Only items of the catalogs the title opens to the upload are granted, each once.
Result<UploadOfflineInventoryResult> BackendService::OpUploadOfflineInventory(const Session& s, const UploadOfflineInventoryRequest& r, const CallContext&) {
  constexpr size_t kMaxUploadItems = 200;
  constexpr const char* kMarker = "savedOfflineInventory";
  if (r.Items.size() > kMaxUploadItems) return MakeError(E::InvalidParams, "Too many items in one upload");
  const StatisticConfig* marker = title_.Statistic(kMarker);
  if (!marker) return MakeError(E::StatisticNotFound, std::string("Statistic not found: ") + kMarker);
  // The marker is a statistic, so this takes the same per-player mutex as
  // OpUpdatePlayerStatistics, and the board changes of one player stay in commit order.
  std::lock_guard order(statisticOrder_[static_cast<size_t>(s.player) % statisticOrder_.size()]);
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  const int version = StatisticVersionAt(marker->reset, now);
  UploadOfflineInventoryResult out;
  auto& mark = c.db().Prepare("SELECT value FROM stats WHERE player=? AND name=? AND version=?");
  if (mark.Bind(1, s.player).Bind(2, kMarker).Bind(3, version).Step() && mark.Int(0) == 1) {
    out.AlreadyUploaded = true;
    return out;
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const UploadItem& u : r.Items) {
    // An item that is unknown, outside the opened catalogs, a bundle or sold for real money is
    // listed as refused, and the rest of the upload goes on.
    const CatalogItem* item = title_.uploadCatalogs.count(u.CatalogVersion) ? title_.Item(u.CatalogVersion, u.ItemId) : nullptr;
    if (!item || item->Bundle || item->IsRealMoney) {
      out.Refused.push_back(u.ItemId.substr(0, 64));
      continue;
    }
    // A repeat within the list is passed over, as is an item the player owns already; neither
    // appears as granted or refused.
    if (!seen.insert({u.CatalogVersion, u.ItemId}).second) continue;
    auto& owned = c.db().Prepare("SELECT 1 FROM inventory WHERE player=? AND item=? AND catalog=?");
    if (owned.Bind(1, s.player).Bind(2, item->ItemId).Bind(3, item->CatalogVersion).Step()) continue;
    auto inst = GrantFreeItem(c.db(), s.player, *item, now);
    if (!inst) return StorageError();
    out.Granted.push_back(*inst);
  }
  // The marker is written even when nothing was granted, so an upload without a usable item also
  // uses up the one chance.
  if (!c.db().Prepare("INSERT INTO stats(player, name, version, value, updated) VALUES(?,?,?,?,?) ON CONFLICT(player, name, version) DO UPDATE SET value=excluded.value, updated=excluded.updated")
           .Bind(1, s.player).Bind(2, kMarker).Bind(3, version).Bind(4, 1).Bind(5, now).Run() ||
      !tx.Commit())
    return StorageError();
  std::lock_guard lock(boardsMutex_);
  if (auto it = boards_.find({kMarker, version}); it != boards_.end()) it->second->Set(s.player, 1, now);
  return out;
}

// The device-sold upgrades paid back once per account: the account's refund record and the credit
// commit together, so a refund racing another one (or repeated later) finds the record and pays
// nothing. The levels are the device's claim; each is clamped to 0..5 and priced by the table.
Result<RefundItemUpgradesResult> BackendService::OpRefundItemUpgrades(const Session& s, const RefundItemUpgradesRequest& r, const CallContext&) {
  if (r.Levels.size() > ItemUpgradeRefundRule::kItems)
    return MakeError(E::InvalidParams, "At most " + std::to_string(ItemUpgradeRefundRule::kItems) + " upgrade levels");
  RefundItemUpgradesResult out;
  int64_t total = 0;
  // The answer lists the levels as they were counted, in the order sent: a claimed 9 comes back,
  // and is priced, as 5.
  for (int level : r.Levels) {
    out.Levels.push_back(ItemUpgradeRefundRule::Clamp(level));
    total += ItemUpgradeRefundRule::Refund(out.Levels.back());
  }
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  const int64_t balance = st.Bind(1, s.player).Bind(2, "EM").Step() ? st.Int(0) : 0;
  out.Balance = static_cast<int>(balance);
  // The insert doubles as the test: RETURNING gives a row when the record is new and none when the
  // account has one already. ok() then tells an existing record from an error.
  auto& mark = c.db().Prepare("INSERT INTO upgrade_refunds(player, amount, refunded) VALUES(?,?,?) ON CONFLICT(player) DO NOTHING RETURNING player");
  if (!mark.Bind(1, s.player).Bind(2, total).Bind(3, Now()).Step()) {
    if (!mark.ok()) return StorageError();
    out.AlreadyRefunded = true;
    return out;
  }
  mark.Reset();
  // Refusing here rolls back the refund record as well, so the account can ask again once its
  // balance has room.
  if (balance + total > kMaxBalance) return MakeError(E::InvalidParams, "The balance would exceed its limit");
  if (!c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance")
           .Bind(1, s.player).Bind(2, "EM").Bind(3, balance + total).Run() ||
      !tx.Commit())
    return StorageError();
  out.Refunded = static_cast<int>(total);
  out.Balance = static_cast<int>(balance + total);
  return out;
}

// ---------------------------------------------------------------- store receipts and ad rewards

namespace {

constexpr int kAmberPerAd = 8;  // one amber, in eighths
constexpr int64_t kAdNonceLifetimeMs = 3600LL * 1000;
constexpr size_t kMaxSignedText = 4096;

// A missing field and one that is not text both read as empty, so the callers need one comparison
// and no type checks.
std::string TextField(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Signed text from the store or the ad network: the JSON object it vouches for, or nothing.
std::optional<Json> SignedObject(const std::string& text, const std::string& signature, const std::string& key) {
  // The signature is checked over the raw text before it is parsed, so its layout matters byte for
  // byte and unsigned text does not reach the parser. With no key configured nothing is accepted.
  if (key.empty() || text.size() > kMaxSignedText || !VerifyDetached(text, signature, key)) return std::nullopt;
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Adds to a balance inside the caller's transaction; false with `error` set when it cannot.
bool Credit(SqlConnection& db, int64_t player, const std::string& code, int64_t amount, int64_t& balance, BackendError& error) {
  // Reads the balance, checks it and writes the total, so it needs the caller's write transaction
  // around it. On success `balance` is the new balance; when the limit is hit it still holds the
  // old one.
  auto& st = db.Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  balance = st.Bind(1, player).Bind(2, code).Step() ? st.Int(0) : 0;
  if (balance + amount > kMaxBalance) {
    error = MakeError(E::InvalidParams, "The balance would exceed its limit");
    return false;
  }
  balance += amount;
  if (!db.Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance")
           .Bind(1, player).Bind(2, code).Bind(3, balance).Run()) {
    error = StorageError();
    return false;
  }
  return true;
}

}  // namespace

// Settles what the signed text says before the database is touched: the transaction id, the
// account and the product. The account must be the signed-in player's, so a receipt that was
// passed on pays nobody else.
Result<RedeemReceiptResult> BackendService::OpRedeemReceipt(const Session& s, const RedeemReceiptRequest& r, const CallContext&) {
  auto receipt = SignedObject(r.Receipt, r.Signature, options_.storeKey);
  if (!receipt) return MakeError(E::InvalidReceipt, "The receipt is not signed by the store");
  const std::string product = TextField(*receipt, "product"), txn = TextField(*receipt, "transactionId");
  if (txn.empty() || txn.size() > 128) return MakeError(E::InvalidReceipt, "The receipt has no transaction id");
  if (TextField(*receipt, "account") != s.pid) return MakeError(E::InvalidReceipt, "The receipt belongs to another account");
  const std::string& prefix = options_.storeProductPrefix;
  // The store's product name is the prefix followed by the item id: with the prefix "shop." the
  // product "shop.pack1" looks up "pack1". A name without the prefix finds nothing.
  const CatalogItem* item = product.starts_with(prefix) ? title_.Item(options_.storeCatalog, product.substr(prefix.size())) : nullptr;
  if (!item || !item->IsRealMoney || !item->Bundle) return MakeError(E::ItemNotFound, "The store product is not sold here");

  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  // Looked up by the transaction id alone, so a receipt redeemed by one player is used up for
  // others too.
  if (c.db().Prepare("SELECT player FROM receipts WHERE txn=?").Bind(1, txn).Step())
    return MakeError(E::ReceiptAlreadyUsed, "The receipt was already redeemed");
  // Recorded in the same transaction as the grants. If a credit fails, for example at the balance
  // limit, the record goes with it and the receipt can be redeemed later.
  if (!c.db().Prepare("INSERT INTO receipts(txn, player, product, granted) VALUES(?,?,?,?)")
           .Bind(1, txn).Bind(2, s.player).Bind(3, product).Bind(4, Now()).Run())
    return StorageError();
  RedeemReceiptResult out{txn, item->ItemId, {}};
  BackendError error;
  for (auto& [code, amount] : item->Bundle->BundledVirtualCurrencies) {
    int64_t balance = 0;
    if (!Credit(c.db(), s.player, code, amount, balance, error)) return error;
    out.VirtualCurrency[code] = static_cast<int>(balance);
  }
  const int64_t now = Now();
  for (auto& id : item->Bundle->BundledItems) {
    const CatalogItem* g = title_.Item(options_.storeCatalog, id);
    if (!g) continue;
    if (!c.db().Prepare("INSERT INTO inventory(instance, player, item, catalog, class, display, purchased, price, currency) VALUES(?,?,?,?,?,?,?,?,?)")
             .Bind(1, NewInstanceId()).Bind(2, s.player).Bind(3, g->ItemId).Bind(4, g->CatalogVersion)
             .Bind(5, g->ItemClass).Bind(6, g->DisplayName).Bind(7, now).Bind(8, 0).Bind(9, std::string("RM")).Run())
      return StorageError();
  }
  if (!tx.Commit()) return StorageError();
  return out;
}

Result<GetAdRewardNonceResult> BackendService::OpGetAdRewardNonce(const Session& s, const GetAdRewardNonceRequest& r, const CallContext&) {
  if (options_.storeKey.empty()) return MakeError(E::InvalidAdReward, "This server grants no ad rewards");
  if (r.Placement.empty() || r.Placement.size() > 64) return MakeError(E::InvalidParams, "Invalid placement");
  const bool doubling = r.Reward == "doubleEmeralds";
  if (!doubling && r.Reward != "amber") return MakeError(E::InvalidParams, "Unknown reward");
  if (doubling && (r.RunId.empty() || r.RunId.size() > RunEmeraldRule::kMaxRunIdLength))
    return MakeError(E::InvalidParams, "A doubling names its run");

  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  if (doubling) {
    // Checked here and again in OpGrantAdReward, since time passes between the two and a run may
    // have been given several nonces.
    auto& run = c.db().Prepare("SELECT emeralds FROM runs WHERE player=? AND run=?");
    if (!run.Bind(1, s.player).Bind(2, r.RunId).Step() || run.Int(0) <= 0)
      return MakeError(E::InvalidAdReward, "The run credited no emeralds");
    if (c.db().Prepare("SELECT 1 FROM ad_nonces WHERE player=? AND run=? AND reward='doubleEmeralds' AND granted IS NOT NULL")
            .Bind(1, s.player).Bind(2, r.RunId).Step())
      return MakeError(E::InvalidAdReward, "The run was already doubled");
  }
  // Nonces older than 24 lifetimes of an hour, that is a day, are removed when the player asks for
  // a new one. Until then OpGetAdReward can still report on them.
  if (!c.db().Prepare("DELETE FROM ad_nonces WHERE player=? AND created<?").Bind(1, s.player).Bind(2, now - 24 * kAdNonceLifetimeMs).Run())
    return StorageError();
  std::string nonce = NewTicket();
  if (!c.db().Prepare("INSERT INTO ad_nonces(nonce, player, placement, reward, run, created) VALUES(?,?,?,?,?,?)")
           .Bind(1, TicketHash(nonce)).Bind(2, s.player).Bind(3, r.Placement).Bind(4, r.Reward)
           .Bind(5, doubling ? r.RunId : std::string()).Bind(6, now).Run() ||
      !tx.Commit())
    return StorageError();
  return GetAdRewardNonceResult{nonce};
}

Result<AdRewardResult> BackendService::OpGrantAdReward(const Session&, const GrantAdRewardRequest& r, const CallContext&) {
  // No session is involved: the player, the placement and the reward come from the stored nonce,
  // and the signed callback has to fit it.
  auto callback = SignedObject(r.Callback, r.Signature, options_.storeKey);
  if (!callback) return MakeError(E::InvalidAdReward, "The reward is not signed by the ad network");
  if (TextField(*callback, "result") != "finished") return MakeError(E::InvalidAdReward, "Only a finished ad is rewarded");
  const std::string nonce = TextField(*callback, "nonce");

  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  auto& st = c.db().Prepare("SELECT player, placement, reward, run, created, granted FROM ad_nonces WHERE nonce=?");
  if (!st.Bind(1, TicketHash(nonce)).Step()) return MakeError(E::InvalidAdReward, "Unknown ad");
  const int64_t player = st.Int(0), created = st.Int(4);
  const std::string placement = st.Text(1), reward = st.Text(2), run = st.Text(3);
  const bool granted = !st.IsNull(5);
  // `granted` doubles as the used mark. It is set in the transaction that credits, so a callback
  // delivered twice pays once.
  if (granted) return MakeError(E::InvalidAdReward, "This ad was already rewarded");
  if (placement != TextField(*callback, "placement")) return MakeError(E::InvalidAdReward, "The ad was for another placement");
  // The age counts from when the nonce was issued; exactly one hour still passes.
  if (Now() - created > kAdNonceLifetimeMs) return MakeError(E::InvalidAdReward, "The ad came too late");

  std::string code = "AM";
  int64_t amount = kAmberPerAd;
  if (reward == "doubleEmeralds") {
    // The run's emeralds once more: exactly what the run was credited, and a run only once.
    code = "EM";
    auto& rs = c.db().Prepare("SELECT emeralds FROM runs WHERE player=? AND run=?");
    amount = rs.Bind(1, player).Bind(2, run).Step() ? rs.Int(0) : 0;
    if (amount <= 0) return MakeError(E::InvalidAdReward, "The run credited no emeralds");
    // Two nonces may have been issued for one run before either was rewarded. This lets the first
    // one rewarded win and refuses the other.
    if (c.db().Prepare("SELECT 1 FROM ad_nonces WHERE player=? AND run=? AND reward='doubleEmeralds' AND granted IS NOT NULL")
            .Bind(1, player).Bind(2, run).Step())
      return MakeError(E::InvalidAdReward, "The run was already doubled");
  }
  int64_t balance = 0;
  BackendError error;
  if (!Credit(c.db(), player, code, amount, balance, error)) return error;
  if (!c.db().Prepare("UPDATE ad_nonces SET granted=?, code=?, amount=? WHERE nonce=?")
           .Bind(1, Now()).Bind(2, code).Bind(3, amount).Bind(4, TicketHash(nonce)).Run() ||
      !tx.Commit())
    return StorageError();
  return AdRewardResult{true, code, static_cast<int>(amount), static_cast<int>(balance)};
}

Result<AdRewardResult> BackendService::OpGetAdReward(const Session& s, const GetAdRewardRequest& r, const CallContext&) {
  Conn c(*pool_);
  ReadTx tx(c.db());
  auto& st = c.db().Prepare("SELECT granted, code, amount FROM ad_nonces WHERE nonce=? AND player=?");
  if (!st.Bind(1, TicketHash(r.Nonce)).Bind(2, s.player).Step()) return MakeError(E::InvalidAdReward, "Unknown ad");
  AdRewardResult out;
  // An ad not rewarded yet is no error: the result goes back with its defaults, and the client can
  // ask again.
  if (st.IsNull(0)) return out;
  out.Granted = true;
  out.VirtualCurrency = st.Text(1);
  out.Amount = static_cast<int>(st.Int(2));
  auto& b = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
  // This is the balance now, not the one right after the reward, so later spending shows in it.
  out.Balance = b.Bind(1, s.player).Bind(2, out.VirtualCurrency).Step() ? static_cast<int>(b.Int(0)) : 0;
  return out;
}

// ---------------------------------------------------------------- the incubator

// Names the title does not know (hand-edited or retired kinds) read as empty places.
IncubatorState BackendService::IncubatorOf(SqlConnection& db, int64_t player) {
  // Rebuilds the state from ordinary user data rows. An operation that means to change it must
  // call this inside its WriteTx and hand the result to StoreIncubator there; read outside, the
  // state could be stale and overwrite a parallel change.
  std::vector<std::string> keys{kIncubatorKey, kIncubatorMetersKey};
  for (int k = 1; k <= kIncubatorSlots; ++k) keys.push_back(SlotKey(k));
  auto data = UserDataOf(db, player, keys);
  auto egg = [&](const std::string& key) -> std::string {
    auto it = data.find(key);
    return it != data.end() && title_.Egg(it->second.Value) ? it->second.Value : "none";
  };
  IncubatorState state;
  state.Incubator = egg(kIncubatorKey);
  if (const EggConfig* e = title_.Egg(state.Incubator)) {
    state.GoalMeters = e->goalMeters;
    int64_t meters = 0;
    if (auto it = data.find(kIncubatorMetersKey); it != data.end()) {
      const std::string& v = it->second.Value;
      // The whole text has to be a number: "120" gives 120, while "12x" or a number too large for
      // 64 bits gives 0.
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), meters);
      if (ec != std::errc() || end != v.data() + v.size()) meters = 0;
    }
    // Held between 0 and the goal: if a title lowers the goal from 1500 to 1000, a stored 1200
    // reads as 1000 and the egg is ready.
    state.Meters = static_cast<int>(std::clamp<int64_t>(meters, 0, e->goalMeters));
  }
  for (int k = 1; k <= kIncubatorSlots; ++k) state.Slots.push_back(egg(SlotKey(k)));
  return state;
}

// Writes the whole state, nine rows in the caller's transaction: the egg, its metres under two
// keys and the six slots. An empty place is stored as "none" rather than deleted. `state.Slots`
// must hold six entries, as IncubatorOf fills it. The caller commits.
bool BackendService::StoreIncubator(SqlConnection& db, int64_t player, const IncubatorState& state) {
  std::vector<std::pair<std::string, std::string>> rows{{kIncubatorKey, state.Incubator},
                                                        {kIncubatorMetersKey, std::to_string(state.Meters)},
                                                        {kIncubatorDeviceMetersKey, std::to_string(state.Meters)}};
  for (int k = 1; k <= kIncubatorSlots; ++k) rows.push_back({SlotKey(k), state.Slots[static_cast<size_t>(k - 1)]});
  const int64_t now = Now();
  for (auto& [k, v] : rows)
    if (!db.Prepare("INSERT INTO user_data(player, key, value, updated) VALUES(?,?,?,?) ON CONFLICT(player, key) DO UPDATE SET value=excluded.value, updated=excluded.updated")
             .Bind(1, player).Bind(2, k).Bind(3, v).Bind(4, now).Run())
      return false;
  // The same counter that OpUpdateUserData raises, so a client comparing DataVersion notices
  // incubator changes as well.
  return db.Prepare("UPDATE players SET data_version=data_version+1 WHERE id=?").Bind(1, player).Run();
}

// Metres come as one run's increment, never as a total, so a stale or forged total cannot
// overwrite progress; each call and each hour are bounded, and the egg stops at its goal.
Result<IncubatorState> BackendService::OpAddIncubatorMeters(const Session& s, const AddIncubatorMetersRequest& r, const CallContext&) {
  if (r.Meters < 0 || r.Meters > kMaxIncubatorMetersPerRun)
    return MakeError(E::InvalidParams, "Meters must be from 0 to " + std::to_string(kMaxIncubatorMetersPerRun));
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  IncubatorState state = IncubatorOf(c.db(), s.player);
  // Nothing to add counts as success: the state goes back as it is and the budget stays untouched.
  if (state.Incubator == "none" || r.Meters == 0 || state.Meters >= state.GoalMeters) return state;
  // What goes past the goal is cut before the budget is charged: at 950 of 1000, a run of 200 adds
  // 50 and spends 50.
  const int added = std::min(r.Meters, state.GoalMeters - state.Meters);
  // Borrows the hourly budget of SpendClientBudget with a currency made up on the spot:
  // "incubator_meters" is just the code under which client_adds counts, and no balance exists for
  // it.
  CurrencyConfig budget;
  budget.code = "incubator_meters";
  budget.clientAddsPerHour = kIncubatorMetersPerHour;
  // The wait below is the rest of the hour in seconds, rounded up: 500 ms before the full hour,
  // (500 + 999) / 1000 gives 1 and not 0.
  const int64_t now = Now();
  if (!SpendClientBudget(c.db(), s.player, budget, added))
    return TooMany("incubator metres this hour", static_cast<int>((kHourMs - now % kHourMs + 999) / 1000));
  state.Meters += added;
  if (!StoreIncubator(c.db(), s.player, state) || !tx.Commit()) return StorageError();
  return state;
}

Result<AddIncubatorEggsResult> BackendService::OpAddIncubatorEggs(const Session& s, const AddIncubatorEggsRequest& r, const CallContext&) {
  if (r.Eggs.size() > 100) return MakeError(E::InvalidParams, "Too many eggs in one call");
  // One unknown name refuses the whole call before anything is stored.
  for (auto& e : r.Eggs)
    if (!title_.Egg(e)) return MakeError(E::ItemNotFound, "Unknown egg: " + e.substr(0, 64));
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  AddIncubatorEggsResult out;
  out.State = IncubatorOf(c.db(), s.player);
  // Fills empty slots in order with the eggs as sent and stops when either runs out. With two free
  // slots and three eggs Added becomes 2 and the third egg is not stored, which the caller learns
  // from Added. The incubator place itself is not filled here.
  for (auto& slot : out.State.Slots) {
    if (out.Added == static_cast<int>(r.Eggs.size())) break;
    if (slot == "none") slot = r.Eggs[static_cast<size_t>(out.Added++)];
  }
  if (out.Added == 0) return out;
  if (!StoreIncubator(c.db(), s.player, out.State) || !tx.Commit()) return StorageError();
  return out;
}

Result<IncubatorState> BackendService::OpMoveIncubatorEgg(const Session& s, const MoveIncubatorEggRequest& r, const CallContext&) {
  const int from = IncubatorPlace(r.From);
  // An empty To gives -1 and means that the egg is discarded. A name that is no place also gives
  // -1, so the check below looks at the text to tell the two apart.
  const int to = r.To.empty() ? -1 : IncubatorPlace(r.To);
  if (from < 0) return MakeError(E::InvalidParams, "From must be INC_BASE_EGG or INC_INV_1 to INC_INV_6");
  if (!r.To.empty() && to < 0) return MakeError(E::InvalidParams, "To must be INC_BASE_EGG, INC_INV_1 to INC_INV_6, or empty");
  if (from == to) return MakeError(E::InvalidParams, "From and To are the same place");
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  IncubatorState state = IncubatorOf(c.db(), s.player);
  // Returns a reference, so one helper both reads and writes a place: 0 is the incubator, and 1 to
  // 6 are Slots[0] to Slots[5]. It must not be called with -1, hence the tests of `to` before its
  // use.
  auto place = [&](int p) -> std::string& { return p == 0 ? state.Incubator : state.Slots[static_cast<size_t>(p - 1)]; };
  if (place(from) == "none") return MakeError(E::ItemNotFound, "There is no egg in " + r.From);
  if (to >= 0 && place(to) != "none") return MakeError(E::InvalidParams, "There is already an egg in " + r.To);
  // A copy, because the source place is overwritten on the next line.
  const std::string egg = place(from);
  place(from) = "none";
  if (to >= 0) place(to) = egg;
  // The incubator's metres belong to the egg in it: a new egg starts from nothing.
  if (from == 0 || to == 0) state.Meters = 0;
  // Three cases: an egg moved into the incubator brings its own goal, one taken out leaves 0, and
  // a move among the slots leaves the goal of the egg in the incubator alone.
  state.GoalMeters = to == 0 ? title_.Egg(egg)->goalMeters : (from == 0 ? 0 : state.GoalMeters);
  if (!StoreIncubator(c.db(), s.player, state) || !tx.Commit()) return StorageError();
  return state;
}

// Opening checks the goal or charges the early price, rolls the egg's table and grants the
// content, all in one transaction: a repeated or parallel request finds the incubator empty.
Result<HatchIncubatorEggResult> BackendService::OpHatchIncubatorEgg(const Session& s, const HatchIncubatorEggRequest& r, const CallContext&) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  IncubatorState state = IncubatorOf(c.db(), s.player);
  const EggConfig* egg = title_.Egg(state.Incubator);
  if (!egg) return MakeError(E::ItemNotFound, "There is no egg in the incubator");
  HatchIncubatorEggResult out;
  auto balanceOf = [&](const std::string& code) {
    auto& st = c.db().Prepare("SELECT balance FROM currencies WHERE player=? AND code=?");
    return st.Bind(1, s.player).Bind(2, code).Step() ? st.Int(0) : int64_t{0};
  };
  auto setBalance = [&](const std::string& code, int64_t balance) {
    return c.db().Prepare("INSERT INTO currencies(player, code, balance) VALUES(?,?,?) ON CONFLICT(player, code) DO UPDATE SET balance=excluded.balance")
        .Bind(1, s.player).Bind(2, code).Bind(3, balance).Run();
  };
  // An egg at its goal opens without a charge, even with WithAmber set. Below the goal the client
  // must agree to pay and name the price that the server works out from the current metres, so a
  // price based on old metres is refused.
  if (state.Meters < egg->goalMeters) {
    if (!r.WithAmber) return MakeError(E::InvalidParams, "The egg has not reached its goal");
    const int price = EggOpenPrice(egg->goalMeters, state.Meters);
    if (r.Price != price) return MakeError(E::WrongPrice, "Price does not match");
    const int64_t amber = balanceOf("AM");
    // The price is in whole amber and the balance in eighths: a price of 3 needs a balance of 24.
    if (amber < static_cast<int64_t>(price) * kAmberUnitsPerAmber) return MakeError(E::InsufficientFunds, "Insufficient funds");
    if (!setBalance("AM", amber - static_cast<int64_t>(price) * kAmberUnitsPerAmber)) return StorageError();
    out.AmberCharged = price;
  }

  thread_local std::mt19937 rng(std::random_device{}());
  // Both ends are included, so there are kEggRollMax + 1 equally likely rolls.
  const int roll = std::uniform_int_distribution<int>(0, kEggRollMax)(rng);
  const EggContentConfig* content = PickEggContent(*egg, roll);
  if (!content) return MakeError(E::UnknownError, "The egg's table grants nothing for this roll");  // the title check prevents it
  out.ContentType = ContentTypeName(content->type);
  out.Key = content->key;

  // Reads the balance again instead of reusing an earlier figure, so amber charged above for
  // opening early is taken into account when the content is amber too.
  auto grantCurrency = [&](const std::string& code, int64_t amount) -> std::optional<BackendError> {
    const int64_t balance = balanceOf(code);
    if (balance + amount > kMaxBalance) return MakeError(E::InvalidParams, "The " + code + " balance would exceed its limit");
    if (!setBalance(code, balance + amount)) return StorageError();
    return std::nullopt;
  };
  auto grantItem = [&](const std::string& catalog, const std::string& id) -> std::optional<BackendError> {
    const CatalogItem* item = title_.Item(catalog, id);
    if (!item) return MakeError(E::ItemNotFound, "Item not found");  // the title check prevents it
    auto& owned = c.db().Prepare("SELECT 1 FROM inventory WHERE player=? AND item=? AND catalog=?");
    // The player has this item of this catalog already: the egg still opens, gives 50 emeralds in
    // its place, and Granted stays empty.
    if (owned.Bind(1, s.player).Bind(2, id).Bind(3, catalog).Step()) {
      out.Amount = kOwnedContentEmeralds;
      out.Shown = "Emeralds";
      return grantCurrency("EM", kOwnedContentEmeralds);
    }
    const int64_t now = Now();
    auto inst = GrantFreeItem(c.db(), s.player, *item, now);
    if (!inst) return StorageError();
    out.Granted.push_back(*inst);
    out.Amount = content->amount;
    out.Shown = item->DisplayName;
    return std::nullopt;
  };
  std::optional<BackendError> failed;
  switch (content->type) {
    case EggContentType::Currency:
      out.Amount = content->amount;
      out.Shown = content->key == "EM" ? "Emeralds" : "Amber";
      // Amount tells the player whole amber, while the balance takes eighths: a content of 2 adds
      // 16. Other currencies are added one for one.
      failed = grantCurrency(content->key, static_cast<int64_t>(content->amount) * (content->key == "AM" ? kAmberUnitsPerAmber : 1));
      break;
    case EggContentType::Dinosaurs: failed = grantItem("All_Dinosaurs", DinoItemForEggKey(content->key)); break;
    case EggContentType::Items: failed = grantItem("All_Items", content->key); break;
  }
  // Leaving here drops the transaction, so amber charged for opening early is back and the egg is
  // still in the incubator.
  if (failed) return *failed;

  state.Incubator = "none";
  state.Meters = 0;
  state.GoalMeters = 0;
  if (!StoreIncubator(c.db(), s.player, state)) return StorageError();
  // Read after the last write and before the commit on the same connection, so both figures
  // include the charge and the content.
  for (const char* code : {"EM", "AM"}) out.VirtualCurrency[code] = static_cast<int>(balanceOf(code));
  out.State = state;
  if (!tx.Commit()) return StorageError();
  return out;
}

Result<GetTimeResult> BackendService::OpGetTime(const Session&, const GetTimeRequest&, const CallContext&) {
  return GetTimeResult{Now()};
}

// ---------------------------------------------------------------- operator commands

static int64_t PlayerByPid(SqlConnection& db, const std::string& pid) {
  // Gives 0 when no player has this id, which the operator commands test for.
  auto& st = db.Prepare("SELECT id FROM players WHERE pid=?");
  return st.Bind(1, pid).Step() ? st.Int(0) : 0;
}

// The player's tickets are left alone: Authenticate looks at the bans on each call, so the ban
// takes hold with the next request. Without endMs the end is stored as NULL, which reads as
// indefinite.
bool BackendService::Ban(const std::string& pid, const std::string& reason, std::optional<int64_t> endMs, std::string& error) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  int64_t player = PlayerByPid(c.db(), pid);
  if (!player) {
    error = "no player " + pid;
    return false;
  }
  auto& st = c.db().Prepare("INSERT INTO bans(player, reason, created, expires, active) VALUES(?,?,?,?,1)");
  st.Bind(1, player).Bind(2, reason.empty() ? std::string("No reason given") : reason).Bind(3, Now());
  if (endMs) st.Bind(4, *endMs);
  else st.BindNull(4);
  if (!st.Run() || !tx.Commit()) {
    error = c.db().LastError();
    return false;
  }
  return true;
}

// Switches off the player's bans together and keeps the rows, so DescribePlayer still lists them.
// It also succeeds when there was none to lift.
bool BackendService::Unban(const std::string& pid, std::string& error) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  int64_t player = PlayerByPid(c.db(), pid);
  if (!player) {
    error = "no player " + pid;
    return false;
  }
  if (!c.db().Prepare("UPDATE bans SET active=0 WHERE player=?").Bind(1, player).Run() || !tx.Commit()) {
    error = c.db().LastError();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- account deletion

Result<EmptyResult> BackendService::OpMarkAccountForDeletion(const Session& s, const MarkAccountForDeletionRequest&, const CallContext&) {
  auto* cfg = title_.Statistic(std::string(kDeletionFlag));
  if (!cfg) return MakeError(E::StatisticNotFound, "Statistic not found: DeletionFlag");
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) return StorageError();
  const int64_t now = Now();
  // Sets a flag and deletes nothing; DeleteMarkedAccounts later removes the accounts whose flag is
  // not 0. Repeating the call renews the time and is no error.
  if (!c.db().Prepare("INSERT INTO stats(player, name, version, value, updated) VALUES(?,?,?,1,?) ON CONFLICT(player, name, version) DO UPDATE SET value=1, updated=excluded.updated")
           .Bind(1, s.player).Bind(2, std::string(kDeletionFlag)).Bind(3, StatisticVersionAt(cfg->reset, now)).Bind(4, now).Run() ||
      !tx.Commit())
    return StorageError();
  return EmptyResult{};
}

// Gives the first Sunday 00:00 UTC strictly after `ms`. For 0 the day is 0 and Sunday is three
// days on, 259200000. Asked at exactly that moment it answers a week later, 864000000, so a run
// that starts on time does not get its own moment as the next one.
int64_t BackendService::NextDeletionRun(int64_t ms) {
  constexpr int64_t kDay = 86400000LL;
  // 1970-01-01 was a Thursday: day 3 from then is the first Sunday.
  const int64_t day = ms >= 0 ? ms / kDay : (ms - kDay + 1) / kDay;
  // The second modulo keeps the result from being negative: on day 5 the difference is -2, which
  // becomes 5, and day 10 is a Sunday.
  const int64_t daysToSunday = ((3 - day) % 7 + 7) % 7;
  const int64_t sunday = (day + daysToSunday) * kDay;
  return sunday > ms ? sunday : sunday + 7 * kDay;
}

// Returns how many accounts were removed, or -1 with `error` set. They go in one transaction, so a
// failure at one account leaves the others in place too.
int BackendService::DeleteMarkedAccounts(std::string& error) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  if (!tx.ok()) {
    error = c.db().LastError();
    return -1;
  }
  std::vector<int64_t> marked;
  // DISTINCT because a player may have flag rows in more than one version, and the result is also
  // the count returned.
  auto& st = c.db().Prepare("SELECT DISTINCT player FROM stats WHERE name=? AND value<>0");
  st.Bind(1, std::string(kDeletionFlag));
  while (st.Step()) marked.push_back(st.Int(0));
  if (!st.ok()) {
    error = c.db().LastError();
    return -1;
  }
  static constexpr const char* kDeletes[] = {
      "DELETE FROM logins WHERE player=?",    "DELETE FROM tickets WHERE player=?", "DELETE FROM currencies WHERE player=?",
      "DELETE FROM inventory WHERE player=?", "DELETE FROM user_data WHERE player=?", "DELETE FROM stats WHERE player=?",
      "DELETE FROM bans WHERE player=?",      "DELETE FROM recovery WHERE player=?", "DELETE FROM runs WHERE player=?",
      "DELETE FROM client_adds WHERE player=?"};
  for (int64_t player : marked) {
    for (const char* statement : kDeletes)
      if (!c.db().Prepare(statement).Bind(1, player).Run()) {
        error = c.db().LastError();
        return -1;
      }
    if (!c.db().Prepare("DELETE FROM players WHERE id=?").Bind(1, player).Run()) {
      error = c.db().LastError();
      return -1;
    }
  }
  if (!tx.Commit()) {
    error = c.db().LastError();
    return -1;
  }
  // The boards are built again from what is left.
  if (!marked.empty()) {
    // Done after the commit, so a new load reads what is left. A load still running may have read
    // the deleted rows; the raised generation makes it throw its result away.
    std::lock_guard lock(boardsMutex_);
    boards_.clear();
    loading_.clear();
    ++boardsGeneration_;
  }
  return static_cast<int>(marked.size());
}

bool BackendService::PostNews(const std::string& title, const std::string& body, std::string& newsId, std::string& error) {
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  // Taken from the same generator as player ids and handed back through `newsId`.
  newsId = NewPlayerId();
  if (!c.db().Prepare("INSERT INTO news(nid, ts, title, body) VALUES(?,?,?,?)").Bind(1, newsId).Bind(2, Now()).Bind(3, title).Bind(4, body).Run() ||
      !tx.Commit()) {
    error = c.db().LastError();
    return false;
  }
  return true;
}

bool BackendService::GrantCurrency(const std::string& pid, const std::string& code, int amount, int& balance, std::string& error) {
  if (!title_.Currency(code)) {
    error = "unknown currency " + code;
    return false;
  }
  int64_t player;
  {
    // The look-up returns its connection at the end of the block, before ChangeCurrency borrows
    // one.
    Conn c(*pool_);
    player = PlayerByPid(c.db(), pid);
  }
  if (!player) {
    error = "no player " + pid;
    return false;
  }
  // A negative `amount` takes currency away, and as funds are checked the balance stops at 0. The
  // hourly budget for client adds does not apply here.
  auto r = WithRetries([&] { return ChangeCurrency(player, pid, code, amount, true); });
  if (!r.ok()) {
    error = r.error.message;
    return false;
  }
  balance = r.value->Balance;
  return true;
}

bool BackendService::GrantItem(const std::string& pid, const std::string& catalog, const std::string& itemId, std::string& error) {
  const CatalogItem* item = title_.Item(catalog, itemId);
  if (!item) {
    error = "no item " + itemId + " in catalog " + catalog;
    return false;
  }
  if (item->Bundle || item->IsRealMoney) {
    error = itemId + " is a bundle or a real-money item, not an item to own";
    return false;
  }
  // Look-up, ownership test and grant share one transaction and are repeated as a whole after a
  // lost race. The refusals carry a message meant for the operator, passed on below as `error`.
  auto r = WithRetries([&]() -> Result<ItemInstance> {
    Conn c(*pool_);
    WriteTx tx(writer_, c.db());
    if (!tx.ok()) return StorageError();
    const int64_t player = PlayerByPid(c.db(), pid);
    if (!player) return MakeError(E::AccountNotFound, "no player " + pid);
    auto& owned = c.db().Prepare("SELECT 1 FROM inventory WHERE player=? AND item=? AND catalog=?");
    if (owned.Bind(1, player).Bind(2, item->ItemId).Bind(3, item->CatalogVersion).Step())
      return MakeError(E::ItemAlreadyOwned, pid + " already owns " + itemId);
    auto inst = GrantFreeItem(c.db(), player, *item, Now());
    if (!inst || !tx.Commit()) return StorageError();
    return *inst;
  });
  if (!r.ok()) {
    error = r.error.message;
    return false;
  }
  return true;
}

// The operator's counterpart of OpAddIncubatorMeters, without the limits per run and per hour.
// Returns the egg's new metres, or -1 with `error` set.
int BackendService::AddIncubatorMetersFor(const std::string& pid, int meters, std::string& error) {
  if (meters <= 0) {
    error = "the metres must be more than 0";
    return -1;
  }
  auto r = WithRetries([&]() -> Result<IncubatorState> {
    Conn c(*pool_);
    WriteTx tx(writer_, c.db());
    if (!tx.ok()) return StorageError();
    const int64_t player = PlayerByPid(c.db(), pid);
    if (!player) return MakeError(E::AccountNotFound, "no player " + pid);
    IncubatorState state = IncubatorOf(c.db(), player);
    if (state.Incubator == "none") return MakeError(E::ItemNotFound, pid + " has no egg in the incubator");
    // Added in 64 bits, since two large ints could overflow, and then cut at the goal.
    state.Meters = static_cast<int>(std::min<int64_t>(int64_t{state.Meters} + meters, state.GoalMeters));
    if (!StoreIncubator(c.db(), player, state) || !tx.Commit()) return StorageError();
    return state;
  });
  if (!r.ok()) {
    error = r.error.message;
    return -1;
  }
  return r.value->Meters;
}

// Gathers one player for an operator from a single snapshot. Statistics are those of the current
// versions, and user data shows up as a number of keys without their contents. Bans that ended or
// were lifted are listed too.
std::optional<Json> BackendService::DescribePlayer(const std::string& pid, std::string& error) {
  Conn c(*pool_);
  ReadTx tx(c.db());
  int64_t player = PlayerByPid(c.db(), pid);
  if (!player) {
    error = "no player " + pid;
    return std::nullopt;
  }
  Json j;
  j["account"] = AccountInfoOf(c.db(), player);
  auto inv = InventoryOf(c.db(), player);
  j["currencies"] = inv.VirtualCurrency;
  j["inventory"] = inv.Inventory;
  j["statistics"] = StatisticsOf(c.db(), player, {}, {});
  j["userDataKeys"] = UserDataOf(c.db(), player, {}).size();
  Json bans = Json::array();
  auto& st = c.db().Prepare("SELECT reason, created, expires, active FROM bans WHERE player=? ORDER BY id");
  st.Bind(1, player);
  while (st.Step())
    bans.push_back({{"reason", st.Text(0)}, {"created", FormatUtc(st.Int(1))},
                    {"ends", st.IsNull(2) ? "Indefinite" : FormatUtc(st.Int(2))}, {"active", st.Int(3) != 0}});
  j["bans"] = bans;
  return j;
}

// Adds `count` made-up players named "runner" plus their row id, each with a value on the current
// version of the board. Everything is one transaction, so a failure leaves none of them behind.
bool BackendService::SeedBoard(const std::string& statistic, int count, std::string& error) {
  auto* cfg = title_.Statistic(statistic);
  if (!cfg) {
    error = "unknown statistic " + statistic;
    return false;
  }
  Conn c(*pool_);
  WriteTx tx(writer_, c.db());
  const int64_t now = Now();
  const int version = StatisticVersionAt(cfg->reset, now);
  // The fixed start value makes the sequence the same in each run. The upper 31 bits of the state
  // are used, and the remainder puts the values between 0 and 99999.
  uint64_t seed = 12345;
  auto nextValue = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((seed >> 33) % 100000);
  };
  if (c.db().CanCopy()) {
    // A million rows a statement at a time take minutes on a server; as three bulk copies they
    // take seconds. The ids are drawn from the table's own sequence, so no concurrent sign-up
    // can take one of them.
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(count));
    auto& next = c.db().Prepare("SELECT nextval(pg_get_serial_sequence('players', 'id')) FROM generate_series(1, ?)");
    next.Bind(1, count);
    while (next.Step()) ids.push_back(next.Int(0));
    next.Reset();
    // Fewer ids than asked for means that the query broke off.
    if (ids.size() != static_cast<size_t>(count)) {
      error = c.db().LastError();
      return false;
    }
    // Title names hold no tabs, newlines or backslashes, but the copy text must not break on one.
    std::string statName;
    // In COPY's text form a tab ends a column and a newline ends a row, so these characters are
    // written as a backslash and a letter; a backslash is doubled.
    for (char ch : statistic) {
      if (ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r') statName += '\\';
      statName += ch == '\t' ? 't' : ch == '\n' ? 'n' : ch == '\r' ? 'r' : ch;
    }
    std::string players, currencies, stats;
    const std::string created = std::to_string(now), tail = "\t" + std::to_string(version) + "\t";
    for (int64_t id : ids) {
      const std::string player = std::to_string(id), name = "runner" + player;
      // The fields follow the column order named in the COPY statements below, so the two must
      // change together. The name serves as display_key too, as it is in lower case already.
      players += player + "\t" + NewPlayerId() + "\t" + created + "\t" + name + "\t" + name + "\n";
      for (auto& cur : title_.currencies) currencies += player + "\t" + cur.code + "\t" + std::to_string(cur.initial) + "\n";
      stats += player + "\t" + statName + tail + std::to_string(nextValue()) + "\t" + created + "\n";
    }
    if (!c.db().CopyIn("COPY players(id, pid, created, display_name, display_key) FROM STDIN", players) ||
        !c.db().CopyIn("COPY currencies(player, code, balance) FROM STDIN", currencies) ||
        !c.db().CopyIn("COPY stats(player, name, version, value, updated) FROM STDIN", stats)) {
      error = c.db().LastError();
      return false;
    }
  }
  // Does nothing where the bulk copy has done the work. Here the players are made one by one with
  // CreatePlayer, which writes their currency rows as well.
  for (int i = 0; i < count && !c.db().CanCopy(); ++i) {
    std::string pid;
    int64_t player = CreatePlayer(c.db(), pid);
    int value = nextValue();
    c.db().Prepare("UPDATE players SET display_name=?, display_key=? WHERE id=?")
        .Bind(1, "runner" + std::to_string(player)).Bind(2, "runner" + std::to_string(player)).Bind(3, player).Run();
    if (!c.db().Prepare("INSERT INTO stats(player, name, version, value, updated) VALUES(?,?,?,?,?)")
             .Bind(1, player).Bind(2, statistic).Bind(3, version).Bind(4, value).Bind(5, now).Run()) {
      error = c.db().LastError();
      return false;
    }
  }
  if (!tx.Commit()) {
    error = c.db().LastError();
    return false;
  }
  // These rows went to the table without passing through the board, so its index is dropped and
  // the next read starts a new load. The horizon belongs to that index and goes with it.
  std::lock_guard lock(boardsMutex_);
  boards_.erase({statistic, version});
  boardSync_.erase({statistic, version});
  return true;
}

}  // namespace zv::backend
