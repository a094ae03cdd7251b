#include "services/backend/core/Postgres.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zv::backend {

namespace {

// Serialization failures and deadlocks: the transaction lost a race and may simply run again.
bool IsConflict(const char* sqlstate) {
  return sqlstate && (std::strcmp(sqlstate, "40001") == 0 || std::strcmp(sqlstate, "40P01") == 0);
}

void IgnoreNotice(void*, const char*) {}

// Every statement here is a lookup by key whose plan does not depend on the values, so each is
// planned once per connection. (Left to itself the server re-plans a statement whenever its
// generic plan looks costlier, as with the 100-place list of a board page's names, and planning
// costs more than running it.)
bool SetUp(PGconn* conn) {
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  PGresult* r = PQexec(conn, "SET plan_cache_mode = force_generic_plan");
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

}  // namespace

std::string NumberPlaceholders(const char* sql, int& count) {
  std::string out;
  count = 0;
  bool quoted = false;
  for (const char* p = sql; *p; ++p) {
    if (*p == '\'') quoted = !quoted;
    if (*p == '?' && !quoted) {
      out += '$';
      out += std::to_string(++count);
    } else {
      out += *p;
    }
  }
  return out;
}

// ---------------------------------------------------------------- statements

PostgresStatement::PostgresStatement(PostgresConnection& conn, std::string name, std::string sql, int params)
    : conn_(conn), name_(std::move(name)), sql_(std::move(sql)), values_(static_cast<size_t>(params)) {}

PostgresStatement::~PostgresStatement() { PQclear(result_); }

bool PostgresStatement::Slot(int index) {
  if (index < 1 || index > static_cast<int>(values_.size())) {
    ok_ = false;
    return false;
  }
  return true;
}

SqlStatement& PostgresStatement::BindInt(int index, int64_t value) {
  if (Slot(index)) values_[static_cast<size_t>(index - 1)] = std::to_string(value);
  return *this;
}

SqlStatement& PostgresStatement::BindText(int index, std::string_view text) {
  // Text goes over as a C string: a NUL inside would cut it short, so it is refused instead.
  if (text.find('\0') != std::string_view::npos) ok_ = false;
  else if (Slot(index)) values_[static_cast<size_t>(index - 1)] = std::string(text);
  return *this;
}

SqlStatement& PostgresStatement::BindNull(int index) {
  if (Slot(index)) values_[static_cast<size_t>(index - 1)].reset();
  return *this;
}

bool PostgresStatement::Step() {
  if (!ok_) return false;
  if (!executed_) {
    executed_ = true;
    if (!conn_.Execute(*this)) {
      ok_ = false;
      return false;
    }
    rows_ = PQntuples(result_);
    row_ = -1;
  }
  if (row_ + 1 >= rows_) return false;
  ++row_;
  return true;
}

void PostgresStatement::Reset() {
  PQclear(result_);
  result_ = nullptr;
  for (auto& v : values_) v.reset();
  executed_ = false;
  row_ = -1;
  rows_ = 0;
  ok_ = true;
}

int64_t PostgresStatement::Int(int col) const {
  if (!result_ || row_ < 0) return 0;
  const char* v = PQgetvalue(result_, row_, col);
  if (v[0] == 't' && v[1] == 0) return 1;  // a boolean column
  return std::strtoll(v, nullptr, 10);
}

std::string PostgresStatement::Text(int col) const {
  if (!result_ || row_ < 0 || PQgetisnull(result_, row_, col)) return {};
  return std::string(PQgetvalue(result_, row_, col), static_cast<size_t>(PQgetlength(result_, row_, col)));
}

bool PostgresStatement::IsNull(int col) const { return !result_ || row_ < 0 || PQgetisnull(result_, row_, col); }

// ---------------------------------------------------------------- connections

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& url, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    error = conn ? PQerrorMessage(conn) : "out of memory";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    error = WithoutSecrets(error, url);
    PQfinish(conn);
    return nullptr;
  }
  if (!SetUp(conn)) {
    error = WithoutSecrets(PQerrorMessage(conn), url);
    PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PostgresConnection>(conn, url);
}

PostgresConnection::PostgresConnection(pg_conn* conn, std::string url) : conn_(conn), url_(std::move(url)) {}

PostgresConnection::~PostgresConnection() {
  cache_.clear();
  PQfinish(conn_);
}

bool PostgresConnection::Check(PGresult* result, bool* committed) {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    const char* tag = PQcmdStatus(result);
    if (std::strncmp(tag, "INSERT", 6) == 0 || std::strncmp(tag, "UPDATE", 6) == 0 || std::strncmp(tag, "DELETE", 6) == 0)
      changes_ = std::atoll(PQcmdTuples(result));
    // COMMIT of a transaction that failed answers "ROLLBACK" without an error.
    if (committed) *committed = std::strcmp(tag, "COMMIT") == 0;
    return true;
  }
  lastError_ = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
  while (!lastError_.empty() && (lastError_.back() == '\n' || lastError_.back() == ' ')) lastError_.pop_back();
  // A lost race, or a connection lost before COMMIT was sent: the transaction is gone and may run
  // again. A connection lost during COMMIT leaves the outcome unknown, so that one is not.
  if ((result && IsConflict(PQresultErrorField(result, PG_DIAG_SQLSTATE))) || (PQstatus(conn_) == CONNECTION_BAD && !committing_))
    NoteConflict();
  if (inTx_) txFailed_ = true;
  return false;
}

bool PostgresConnection::SendPendingBegin() {
  if (!pendingBegin_) return true;
  const char* begin = pendingBegin_;
  pendingBegin_ = nullptr;
  PGresult* b = PQexec(conn_, begin);
  bool begun = Check(b);
  PQclear(b);
  return begun;
}

bool PostgresConnection::Exec(const char* sql) {
  if (!SendPendingBegin()) return false;
  PGresult* r = PQexec(conn_, sql);
  bool ok = Check(r);
  PQclear(r);
  return ok;
}

bool PostgresConnection::CopyIn(const char* copy, std::string_view rows) {
  if (!SendPendingBegin()) return false;
  PGresult* r = PQexec(conn_, copy);
  const bool started = r && PQresultStatus(r) == PGRES_COPY_IN;
  if (!started) {
    Check(r);
    PQclear(r);
    return false;
  }
  PQclear(r);
  bool sent = true;
  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; sent && at < rows.size(); at += kPiece) {
    const size_t n = std::min(kPiece, rows.size() - at);
    sent = PQputCopyData(conn_, rows.data() + at, static_cast<int>(n)) == 1;
  }
  sent = PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") == 1 && sent;
  bool ok = true;
  while (PGresult* done = PQgetResult(conn_)) {
    ok = Check(done) && ok;
    PQclear(done);
  }
  return ok && sent;
}

SqlStatement& PostgresConnection::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->Reset();
    return *it->second;
  }
  int params = 0;
  std::string text = NumberPlaceholders(sql, params);
  auto& slot = cache_[sql];
  slot = std::make_unique<PostgresStatement>(*this, "zv" + std::to_string(++nextName_), std::move(text), params);
  return *slot;
}

bool PostgresConnection::Execute(PostgresStatement& st) {
  if (st.preparedIn_ != generation_) {
    PGresult* r = PQprepare(conn_, st.name_.c_str(), st.sql_.c_str(), static_cast<int>(st.values_.size()), nullptr);
    bool ok = Check(r);
    PQclear(r);
    if (!ok) {
      // A broken statement is a programming error: say so (a lost connection is not one).
      if (PQstatus(conn_) == CONNECTION_OK) std::fprintf(stderr, "backend: bad statement: %s: %s\n", lastError_.c_str(), st.sql_.c_str());
      return false;
    }
    st.preparedIn_ = generation_;
  }
  std::vector<const char*> values;
  values.reserve(st.values_.size());
  for (auto& v : st.values_) values.push_back(v ? v->c_str() : nullptr);
  PQclear(st.result_);
  st.result_ = nullptr;
  const int n = static_cast<int>(values.size());
  if (!pendingBegin_) {
    st.result_ = PQexecPrepared(conn_, st.name_.c_str(), n, values.data(), nullptr, nullptr, 0);
    return Check(st.result_);
  }
  // The transaction's BEGIN travels with its first statement: one round trip, not two.
  const char* begin = pendingBegin_;
  pendingBegin_ = nullptr;
  if (!PQenterPipelineMode(conn_)) return Check(nullptr);
  bool sent = PQsendQueryParams(conn_, begin, 0, nullptr, nullptr, nullptr, nullptr, 0) &&
              PQsendQueryPrepared(conn_, st.name_.c_str(), n, values.data(), nullptr, nullptr, 0) && PQpipelineSync(conn_);
  bool ok = sent;
  if (sent) {
    // Each command's result comes followed by a null, then the sync's.
    PGresult* r = PQgetResult(conn_);
    ok = Check(r);
    PQclear(r);
    PQclear(PQgetResult(conn_));
    st.result_ = PQgetResult(conn_);
    if (ok) ok = Check(st.result_);
    PQclear(PQgetResult(conn_));
    PQclear(PQgetResult(conn_));  // the sync
  }
  if (!PQexitPipelineMode(conn_) || !sent) {
    Check(nullptr);
    return false;
  }
  return ok;
}

void PostgresConnection::ResetAll() {
  for (auto& [sql, st] : cache_) st->Reset();
}

bool PostgresConnection::Begin(const char* sql) {
  ResetAll();
  // Sent with the first statement; a transaction that runs none sends nothing at all.
  pendingBegin_ = sql;
  inTx_ = true;
  txFailed_ = false;
  return PQstatus(conn_) == CONNECTION_OK;
}

bool PostgresConnection::BeginWrite() { return Begin("BEGIN ISOLATION LEVEL SERIALIZABLE"); }
bool PostgresConnection::BeginRead() { return Begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }

bool PostgresConnection::Commit() {
  ResetAll();
  if (!inTx_) return false;
  if (txFailed_) {
    Rollback();
    return false;
  }
  if (pendingBegin_) {  // nothing ran, so there is nothing to commit
    pendingBegin_ = nullptr;
    inTx_ = false;
    return true;
  }
  inTx_ = false;
  committing_ = true;
  PGresult* r = PQexec(conn_, "COMMIT");
  bool committed = false;
  bool ok = Check(r, &committed) && committed;
  committing_ = false;
  PQclear(r);
  return ok;
}

void PostgresConnection::Rollback() {
  ResetAll();
  inTx_ = false;
  if (pendingBegin_) {
    pendingBegin_ = nullptr;
    return;
  }
  PGresult* r = PQexec(conn_, "ROLLBACK");
  PQclear(r);
}

bool PostgresConnection::Revive() {
  if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    // An idle connection has nothing to read unless the server has gone away (it says so, then
    // closes the socket): look, without waiting, so no operation starts on a dead connection.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (poll(&p, 1, 0) == 0) return true;
    if (PQconsumeInput(conn_) && PQstatus(conn_) == CONNECTION_OK) return true;
  }
  // Lost (the server restarted, the network broke) or left inside a transaction: start again.
  ResetAll();
  PQreset(conn_);
  ++generation_;
  inTx_ = false;
  pendingBegin_ = nullptr;
  return PQstatus(conn_) == CONNECTION_OK && SetUp(conn_);
}

}  // namespace zv::backend
