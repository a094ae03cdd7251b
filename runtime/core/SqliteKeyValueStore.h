#pragma once
// The device store on a SQLite file. Values live in memory; Save writes the changes in one
// transaction, so a crash in the middle of a save leaves the previous save intact.
#include <memory>
#include <string>

#include "platform/Log.h"
#include "runtime/core/MemoryKeyValueStore.h"

struct sqlite3;

namespace zv {

class SqliteKeyValueStore : public MemoryKeyValueStore {
 public:
  ~SqliteKeyValueStore() override;
  enum class OpenFailure { None, InUse, Unreadable, CannotOpen };
  // How long Open waits for another process that holds the store.
  static constexpr int kBusyWaitMs = 2000;

  // Opens (or creates) the store at `path`. A file whose content cannot be read is moved aside
  // (never deleted), the error is logged naming the file, and a fresh store is started in its
  // place. Null, with the reason logged and in `whyNot`, when the store is held by another
  // process (after waiting kBusyWaitMs), when the file or its folder cannot be opened at all, or
  // when a bad file cannot be moved aside; nothing is moved then.
  static std::unique_ptr<SqliteKeyValueStore> Open(const std::string& path, Log& log, std::string* whyNot = nullptr);
  bool Save() override;
  const std::string& Path() const { return path_; }
  // Where a bad file was moved, if one was.
  const std::string& MovedAside() const { return movedAside_; }

 private:
  SqliteKeyValueStore(std::string path, Log& log) : path_(std::move(path)), log_(log) {}
  OpenFailure OpenAndLoad(std::string& error);
  void Close();
  bool Exec(const char* sql, std::string& error);

  std::string path_;
  Log& log_;
  sqlite3* db_ = nullptr;
  std::string movedAside_;
};

// The device store's folder: `override` if given, else $ZIDOVEZI_DATA_DIR, else
// $XDG_DATA_HOME/zidovezi, else ~/.local/share/zidovezi. Created when missing.
std::string ResolveDataDir(const std::string& override);

}  // namespace zv
