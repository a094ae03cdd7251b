#pragma once
// What the core asks of a store: connections and prepared statements with bound parameters only
// (no SQL is ever built from input). SQLite and PostgreSQL implement it. Statements are written
// once, with "?" for each parameter, in the SQL both stores understand; what differs (the schema,
// how a transaction begins, whether writers must queue) is asked of the connection.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zv::backend {

class SqlStatement {
 public:
  virtual ~SqlStatement() = default;

  SqlStatement& Bind(int index, int64_t value) { return BindInt(index, value); }
  SqlStatement& Bind(int index, int value) { return BindInt(index, value); }
  SqlStatement& Bind(int index, std::string_view text) { return BindText(index, text); }
  SqlStatement& Bind(int index, const std::string& text) { return BindText(index, text); }
  SqlStatement& Bind(int index, const char* text) { return BindText(index, text); }
  virtual SqlStatement& BindNull(int index) = 0;

  // True while a row is available.
  virtual bool Step() = 0;
  // Runs to the end; false on error.
  bool Run() {
    while (Step()) {
    }
    return ok();
  }
  virtual void Reset() = 0;

  virtual int64_t Int(int col) const = 0;
  virtual std::string Text(int col) const = 0;
  virtual bool IsNull(int col) const = 0;
  virtual bool ok() const = 0;

 protected:
  virtual SqlStatement& BindInt(int index, int64_t value) = 0;
  virtual SqlStatement& BindText(int index, std::string_view text) = 0;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Runs SQL without parameters (schema, pragmas); false on error.
  virtual bool Exec(const char* sql) = 0;
  // A cached statement, reset and cleared of bindings; valid until the next Prepare of the same SQL.
  virtual SqlStatement& Prepare(const char* sql) = 0;
  // Ends every cached statement, so none keeps an old read snapshot open.
  virtual void ResetAll() = 0;
  // Rows changed by the last statement that changed rows.
  virtual int64_t Changes() const = 0;
  virtual std::string LastError() const = 0;

  // Transactions. A write transaction sees a state no concurrent one can spoil; a read one sees
  // one snapshot. Commit is false when anything in the transaction failed, so nothing half-done
  // is kept.
  virtual bool BeginWrite() = 0;
  virtual bool BeginRead() = 0;
  virtual bool Commit() = 0;
  virtual void Rollback() = 0;
  // True when writers must queue in the process (SQLite has one writer at a time; PostgreSQL
  // runs them side by side and reports the losers of a race as conflicts instead).
  virtual bool SerialWriters() const = 0;
  // Called when the connection is borrowed: reconnects one that was lost. False when it is down.
  virtual bool Revive() { return true; }
  // Bulk loading: `copy` is a "COPY table(columns) FROM STDIN" and `rows` its text-format rows
  // (tab-separated, one per line). Only stores with CanCopy take it.
  virtual bool CanCopy() const { return false; }
  virtual bool CopyIn(const char* copy, std::string_view rows) {
    (void)copy;
    (void)rows;
    return false;
  }
};

// A store raises this on the calling thread when a transaction lost a race with another one
// (PostgreSQL's serialization failures and deadlocks); the operation then runs again from the
// start. TakeConflict reads and clears it.
void NoteConflict();
bool TakeConflict();

// `postgres://` and `postgresql://` select PostgreSQL; anything else is a SQLite file.
bool IsPostgresUrl(std::string_view database);
// The database as it may be shown or logged: a URL without its password.
std::string RedactedDatabase(std::string_view database);
// `message` with every appearance of the database URL's password masked (some driver errors quote
// the part of the URL they could not read).
std::string WithoutSecrets(std::string message, std::string_view database);

}  // namespace zv::backend
