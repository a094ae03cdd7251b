#include "services/backend/core/Sqlite.h"

#include <sqlite3.h>

#include <cstdio>

namespace zv::backend {

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqlStatement& SqliteStatement::BindInt(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) ok_ = false;
  return *this;
}

SqlStatement& SqliteStatement::BindText(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    ok_ = false;
  return *this;
}

SqlStatement& SqliteStatement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) ok_ = false;
  return *this;
}

bool SqliteStatement::Step() {
  if (!ok_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) ok_ = false;
  return false;
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  ok_ = true;
}

int64_t SqliteStatement::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string SqliteStatement::Text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

bool SqliteStatement::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  return std::make_unique<SqliteConnection>(db);
}

SqliteConnection::~SqliteConnection() {
  cache_.clear();
  sqlite3_close(db_);
}

bool SqliteConnection::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

SqlStatement& SqliteConnection::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->Reset();
    return *it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    // A broken statement is a programming error: say so; the null statement fails every step.
    std::fprintf(stderr, "backend: bad statement: %s: %s\n", sqlite3_errmsg(db_), sql);
    stmt = nullptr;
  }
  auto& slot = cache_[sql];
  slot = std::make_unique<SqliteStatement>(stmt);
  return *slot;
}

void SqliteConnection::ResetAll() {
  for (auto& [sql, st] : cache_) st->Reset();
}

int64_t SqliteConnection::Changes() const { return sqlite3_changes(db_); }
std::string SqliteConnection::LastError() const { return sqlite3_errmsg(db_); }

bool SqliteConnection::Commit() {
  ResetAll();
  if (Exec("COMMIT")) return true;
  Exec("ROLLBACK");
  return false;
}

void SqliteConnection::Rollback() {
  ResetAll();
  Exec("ROLLBACK");
}

}  // namespace zv::backend
