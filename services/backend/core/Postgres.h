#pragma once
// The PostgreSQL store (libpq): a connection per pooled slot, statements prepared once per
// connection with "?" turned into "$n", every value sent as a bound parameter. Write transactions
// are SERIALIZABLE: a purchase, a name check or a record that races with another transaction is
// either serialised behind it or failed as a conflict, and the core runs a conflicted operation
// again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/backend/core/Sql.h"

struct pg_conn;
struct pg_result;

namespace zv::backend {

class PostgresConnection;

class PostgresStatement final : public SqlStatement {
 public:
  PostgresStatement(PostgresConnection& conn, std::string name, std::string sql, int params);
  ~PostgresStatement() override;
  PostgresStatement(const PostgresStatement&) = delete;
  PostgresStatement& operator=(const PostgresStatement&) = delete;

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
  friend class PostgresConnection;
  bool Slot(int index);

  PostgresConnection& conn_;
  std::string name_, sql_;
  std::vector<std::optional<std::string>> values_;
  pg_result* result_ = nullptr;
  uint64_t preparedIn_ = 0;  // the connection generation it was prepared in; 0: not yet
  int row_ = -1;
  int rows_ = 0;
  bool executed_ = false;
  bool ok_ = true;
};

class PostgresConnection final : public SqlConnection {
 public:
  // Connects to a postgres:// or postgresql:// URL. Errors never hold the URL's password.
  static std::unique_ptr<PostgresConnection> Open(const std::string& url, std::string& error);
  PostgresConnection(pg_conn* conn, std::string url);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  bool Exec(const char* sql) override;
  SqlStatement& Prepare(const char* sql) override;
  void ResetAll() override;
  int64_t Changes() const override { return changes_; }
  std::string LastError() const override { return lastError_; }

  bool BeginWrite() override;
  bool BeginRead() override;
  bool Commit() override;
  void Rollback() override;
  bool SerialWriters() const override { return false; }
  bool Revive() override;
  bool CanCopy() const override { return true; }
  bool CopyIn(const char* copy, std::string_view rows) override;

 private:
  friend class PostgresStatement;
  bool Execute(PostgresStatement& st);
  // Looks at a finished command: remembers the error (and a lost race), counts changed rows.
  bool Check(pg_result* result, bool* committed = nullptr);
  bool Begin(const char* sql);
  // Sends a BEGIN still waiting for its first statement on its own.
  bool SendPendingBegin();

  pg_conn* conn_;
  std::string url_;
  uint64_t generation_ = 1;  // goes up when the connection is re-established (prepared statements are gone)
  int nextName_ = 0;
  bool inTx_ = false;
  bool txFailed_ = false;
  bool committing_ = false;
  const char* pendingBegin_ = nullptr;  // a BEGIN not yet sent
  int64_t changes_ = 0;
  std::string lastError_;
  std::unordered_map<const char*, std::unique_ptr<PostgresStatement>> cache_;
};

// "?" placeholders as "$1", "$2", ... (none are inside quoted literals in our SQL, but those are
// skipped all the same); `count` gets the number of parameters.
std::string NumberPlaceholders(const char* sql, int& count);

}  // namespace zv::backend
