#include "services/backend/core/Sqlite.h"

#include <sqlite3.h>

#include <cstdio>

namespace zv::backend {

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

SqlStatement& SqlStatement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) ok_ = false;
  return *this;
}

SqlStatement& SqlStatement::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    ok_ = false;
  return *this;
}

SqlStatement& SqlStatement::BindBlob(int index, const void* data, size_t size) {
  if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK) ok_ = false;
  return *this;
}

SqlStatement& SqlStatement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) ok_ = false;
  return *this;
}

bool SqlStatement::Step() {
  if (!ok_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) ok_ = false;
  return false;
}

bool SqlStatement::Run() {
  while (Step()) {
  }
  return ok_;
}

void SqlStatement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  ok_ = true;
}

int64_t SqlStatement::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string SqlStatement::Text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

bool SqlStatement::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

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
  slot = std::make_unique<SqlStatement>(db_, stmt);
  return *slot;
}

void SqliteConnection::ResetAll() {
  for (auto& [sql, st] : cache_) st->Reset();
}

int64_t SqliteConnection::Changes() const { return sqlite3_changes(db_); }
int64_t SqliteConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
std::string SqliteConnection::LastError() const { return sqlite3_errmsg(db_); }

}  // namespace zv::backend
