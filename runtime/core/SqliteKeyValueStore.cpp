/*
 * Backs the in-memory store with an SQLite file. Open loads the whole table into values_, reads
 * and writes then touch only memory, and Save writes the noted changes in one transaction. A file
 * that is in use or cannot be opened is refused and left in place, while one with unreadable
 * content is renamed and replaced by a fresh store. ResolveDataDir picks and creates the folder
 * for such data.
 */
#include "runtime/core/SqliteKeyValueStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace zv {

namespace fs = std::filesystem;

namespace {
// These numbers are written to the type column, so changing one would make existing files load
// with the wrong types.
enum ValueType { kInt = 0, kFloat = 1, kString = 2 };

// Finalizes the statement when the scope ends. If preparing fails, s stays null, which callers
// must check; finalizing null does nothing.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};
}  // namespace

SqliteKeyValueStore::~SqliteKeyValueStore() { Close(); }

void SqliteKeyValueStore::Close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool SqliteKeyValueStore::Exec(const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  // SQLite may leave msg null, so the connection's own message is the fallback. The text is copied
  // into error before msg is freed.
  error = msg ? msg : sqlite3_errmsg(db_);
  sqlite3_free(msg);
  return false;
}

namespace {
// What a failed open means for the file: only a file whose content is bad may be moved aside.
SqliteKeyValueStore::OpenFailure FailureOf(sqlite3* db) {
  // The mask reduces an extended result code to its primary one, so every variant of busy or
  // corrupt reaches its case. No handle at all counts as a failure to open.
  switch (db ? sqlite3_errcode(db) & 0xFF : SQLITE_CANTOPEN) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return SqliteKeyValueStore::OpenFailure::InUse;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT: return SqliteKeyValueStore::OpenFailure::Unreadable;
    default: return SqliteKeyValueStore::OpenFailure::CannotOpen;
  }
}
}  // namespace

// Starts from empty values, so it can run a second time on the same object after the file has been
// moved aside. Any result but None leaves db_ null.
SqliteKeyValueStore::OpenFailure SqliteKeyValueStore::OpenAndLoad(std::string& error) {
  values_.clear();
  dirty_.clear();
  auto fail = [&](std::string why) {
    // The kind is read from the connection's last error, so it must be taken before Close drops
    // the handle.
    OpenFailure kind = FailureOf(db_);
    error = std::move(why);
    Close();
    return kind;
  };
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return fail(db_ ? sqlite3_errmsg(db_) : "cannot open");
  // Another process holding the store gets this long to let go before we give up.
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  // SQLite reads the file lazily, so content that is not a database usually shows up here rather
  // than at the open above.
  if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) ||
      !Exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, type INTEGER NOT NULL, "
            "ival INTEGER, fval REAL, sval TEXT)",
            error))
    return fail(error);
  {
    Statement check(db_, "PRAGMA quick_check");
    if (!check.s) return fail(sqlite3_errmsg(db_));
    int rc = sqlite3_step(check.s);
    if (rc != SQLITE_ROW) return fail(sqlite3_errmsg(db_));
    // Damage is reported as an ordinary row, not as an error code. FailureOf would therefore not
    // see it, and Unreadable is returned directly.
    if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0))) != "ok") {
      error = "integrity check failed";
      Close();
      return OpenFailure::Unreadable;
    }
  }
  Statement read(db_, "SELECT key, type, ival, fval, sval FROM prefs");
  if (!read.s) return fail(sqlite3_errmsg(db_));
  int rc;
  // Values go straight into the map rather than through Put, so loading marks nothing as changed.
  while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(read.s, 0)));
    switch (sqlite3_column_int(read.s, 1)) {
      case kInt: values_[key] = static_cast<int>(sqlite3_column_int64(read.s, 2)); break;
      case kFloat: values_[key] = static_cast<float>(sqlite3_column_double(read.s, 3)); break;
      // Any type other than int or float is read as a string, and a NULL text becomes an empty
      // one.
      default: {
        const unsigned char* t = sqlite3_column_text(read.s, 4);
        values_[key] = std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
  }
  // The loop also ends on an error, and a partly read table must not pass for the whole store.
  if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
  return OpenFailure::None;
}

// Returns null on refusal, with the reason logged and copied to whyNot if given. A store that
// replaced an unreadable file is still returned, with movedAside_ naming the old file.
std::unique_ptr<SqliteKeyValueStore> SqliteKeyValueStore::Open(const std::string& path, Log& log, std::string* whyNot) {
  std::unique_ptr<SqliteKeyValueStore> store(new SqliteKeyValueStore(path, log));  // private constructor
  auto refuse = [&](const std::string& why) {
    log.Error(why);
    if (whyNot) *whyNot = why;
    return nullptr;
  };
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    // The check, not ec, decides: what matters is that the folder exists now. ec only adds detail
    // to the message.
    if (!fs::is_directory(folder))
      return refuse("The device store \"" + path + "\" cannot be opened: \"" + folder.string() + "\" is not a folder" +
                    (ec ? " (" + ec.message() + ")" : std::string()));
  }
  std::string error;
  OpenFailure failure = store->OpenAndLoad(error);
  if (failure == OpenFailure::None) return store;
  if (failure == OpenFailure::InUse)
    return refuse("The device store \"" + path + "\" is in use by another process (" + error +
                  "); close the other game and start again. Nothing was changed.");
  if (failure == OpenFailure::CannotOpen)
    return refuse("The device store \"" + path + "\" cannot be opened (" + error + "). Nothing was changed.");

  // The file is there but its content is not a readable store: keep it beside, start afresh.
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  // The seconds since the epoch keep copies from different times apart: "prefs.db" moved at second
  // 1000 becomes "prefs.db.unreadable-1000".
  const std::string aside = path + ".unreadable-" + std::to_string(stamp);
  fs::rename(path, aside, ec);
  if (ec)
    return refuse("The device store \"" + path + "\" could not be read (" + error + ") and could not be moved aside (" +
                  ec.message() + "). Nothing was changed.");
  // The write-ahead log and its index belong to the old file. They move with it under matching
  // names, so the fresh store does not start beside them.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(path + suffix)) fs::rename(path + suffix, aside + suffix, ignored);
  }
  store->movedAside_ = aside;
  log.Error("The device store \"" + path + "\" could not be read (" + error + "); it was moved to \"" +
            aside + "\" and a fresh store was started.");
  // This time the path is free, so SQLite creates a new file and the table in it.
  if (store->OpenAndLoad(error) == OpenFailure::None) return store;
  return refuse("The device store \"" + path + "\" could not be created: " + error);
}

// Writes everything or nothing. The change records are cleared only after the commit, so a failed
// save keeps them and the next call tries again.
bool SqliteKeyValueStore::Save() {
  if (!db_) return false;
  if (dirty_.empty() && !erasedAll_) return true;
  std::string error;
  // Takes the write lock at the start, waiting up to kBusyWaitMs, so a competing writer is met
  // before any change is made.
  if (!Exec("BEGIN IMMEDIATE", error)) {
    log_.Error("Saving the device store \"" + path_ + "\" failed: " + error);
    return false;
  }
  bool ok = true;
  // Must come before the loop: keys set after DeleteAll are in dirty_ and would otherwise be wiped
  // again.
  if (erasedAll_) ok = Exec("DELETE FROM prefs", error);
  {
    Statement put(db_, "INSERT INTO prefs (key, type, ival, fval, sval) VALUES (?1, ?2, ?3, ?4, ?5) "
                       "ON CONFLICT(key) DO UPDATE SET type = ?2, ival = ?3, fval = ?4, sval = ?5");
    Statement del(db_, "DELETE FROM prefs WHERE key = ?1");
    ok = ok && put.s && del.s;
    for (auto it = dirty_.begin(); ok && it != dirty_.end(); ++it) {
      const std::string& key = *it;
      auto v = values_.find(key);
      // A changed key that is no longer in values_ was deleted, so its row is removed.
      sqlite3_stmt* s = v == values_.end() ? del.s : put.s;
      sqlite3_reset(s);
      // A reset keeps old bindings. Without this, an int saved after a string would carry that
      // string into its sval column instead of NULL.
      sqlite3_clear_bindings(s);
      sqlite3_bind_text(s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      if (v != values_.end()) {
        if (auto* i = std::get_if<int>(&v->second)) {
          sqlite3_bind_int(s, 2, kInt);
          sqlite3_bind_int64(s, 3, *i);
        } else if (auto* f = std::get_if<float>(&v->second)) {
          sqlite3_bind_int(s, 2, kFloat);
          sqlite3_bind_double(s, 4, *f);
        } else {
          auto& str = std::get<std::string>(v->second);
          sqlite3_bind_int(s, 2, kString);
          sqlite3_bind_text(s, 5, str.c_str(), static_cast<int>(str.size()), SQLITE_TRANSIENT);
        }
      }
      if (sqlite3_step(s) != SQLITE_DONE) {
        ok = false;
        error = sqlite3_errmsg(db_);
      }
    }
  }
  if (ok && Exec("COMMIT", error)) {
    dirty_.clear();
    erasedAll_ = false;
    return true;
  }
  // The rollback gets its own string so that it cannot overwrite the error reported below.
  std::string ignored;
  Exec("ROLLBACK", ignored);
  log_.Error("Saving the device store \"" + path_ + "\" failed: " + error);
  return false;
}

// The first non-empty choice wins: the argument, ZIDOVEZI_DATA_DIR, XDG_DATA_HOME, HOME, then the
// current folder. The first two are used as given, while the others get a subfolder, so
// XDG_DATA_HOME=/data gives /data/zidovezi.
std::string ResolveDataDir(const std::string& override) {
  fs::path dir;
  if (!override.empty()) {
    dir = override;
  } else if (const char* env = std::getenv("ZIDOVEZI_DATA_DIR"); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "zidovezi";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local" / "share" / "zidovezi";
  } else {
    dir = fs::current_path() / "zidovezi-data";
  }
  std::error_code ec;
  // A failure is not reported here and the path is returned anyway; Open tries to create the
  // folder again and gives the reason.
  fs::create_directories(dir, ec);
  return dir.string();
}

}  // namespace zv
