#pragma once
// A small SQLite wrapper: connections and prepared statements with bound parameters only (no SQL
// is ever built from input).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zv::backend {

class SqlStatement {
 public:
  SqlStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  ~SqlStatement();

  SqlStatement& Bind(int index, int64_t value);
  SqlStatement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  SqlStatement& Bind(int index, std::string_view text);
  SqlStatement& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  SqlStatement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  SqlStatement& BindBlob(int index, const void* data, size_t size);
  SqlStatement& BindNull(int index);

  // True while a row is available.
  bool Step();
  // Runs to the end; false on error.
  bool Run();
  void Reset();

  int64_t Int(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;
  bool ok() const { return ok_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool ok_ = true;
};

class SqliteConnection {
 public:
  // Opens (and creates) the file; ":memory:" gives a private in-memory database.
  static std::unique_ptr<SqliteConnection> Open(const std::string& path, std::string& error);
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  bool Exec(const char* sql);
  // A cached statement, reset and cleared of bindings; valid until the next Prepare of the same SQL.
  SqlStatement& Prepare(const char* sql);
  // Ends every cached statement, so none keeps an old read snapshot open.
  void ResetAll();
  int64_t Changes() const;
  int64_t LastInsertRowId() const;
  std::string LastError() const;

 private:
  sqlite3* db_;
  std::unordered_map<const char*, std::unique_ptr<SqlStatement>> cache_;
};

}  // namespace zv::backend
