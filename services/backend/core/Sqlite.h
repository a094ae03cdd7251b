#pragma once
// The SQLite store: connections and prepared statements with bound parameters only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/backend/core/Sql.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zv::backend {

class SqliteStatement final : public SqlStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement() override;

  SqlStatement& BindNull(int index) override;
  bool Step() override;
  void Reset() override;
  int64_t Int(int col) const override;
  std::string Text(int col) const override;
  bool IsNull(int col) const override;
  bool ok() const override { return ok_; }

 protected:
  SqlStatement& BindInt(int index, int64_t value) override;
  SqlStatement& BindText(int index, std::string_view text) override;

 private:
  sqlite3_stmt* stmt_;
  bool ok_ = true;
};

class SqliteConnection final : public SqlConnection {
 public:
  // Opens (and creates) the file; ":memory:" gives a private in-memory database.
  static std::unique_ptr<SqliteConnection> Open(const std::string& path, std::string& error);
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  bool Exec(const char* sql) override;
  SqlStatement& Prepare(const char* sql) override;
  void ResetAll() override;
  int64_t Changes() const override;
  std::string LastError() const override;

  // Writers queue in the process, so BEGIN IMMEDIATE takes the write lock at once and never
  // meets a busy database half-way through.
  bool BeginWrite() override { return Exec("BEGIN IMMEDIATE"); }
  bool BeginRead() override { return Exec("BEGIN"); }
  bool Commit() override;
  void Rollback() override;
  bool SerialWriters() const override { return true; }

 private:
  sqlite3* db_;
  std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> cache_;
};

}  // namespace zv::backend
