// The device key-value store on SQLite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/core/SqliteKeyValueStore.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Checks a key-value store whose changes are visible at once to the object that made them but
// reach the file only through Save, which is why the tests reopen the same path and read back.
// Files that cannot be used lead to different ends: a corrupt one is moved aside and replaced by a
// fresh store, while a busy store or an impossible folder yields no store and a stated reason. Two
// tests fork a process, one to hold the database and one to be killed while saving.
TEST(Store, DefaultsForMissingKeysAndKeysOfAnotherType) {
  TempDir dir;
  Log log;
  log.SetEcho(false);
  auto store = SqliteKeyValueStore::Open(dir.Path() + "/device.db", log);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->GetInt("emeraldTotal", 5), 5);
  store->SetInt("emeraldTotal", 120);
  store->SetFloat("MasterVolume", -12.5f);
  store->SetString("name", "Ugg");
  EXPECT_EQ(store->GetInt("emeraldTotal"), 120);
  EXPECT_EQ(store->GetFloat("emeraldTotal", 1.5f), 1.5f) << "an int read as float gives the default";
  EXPECT_EQ(store->GetString("MasterVolume", "x"), "x");
  EXPECT_EQ(store->GetInt("name", -1), -1);
  ASSERT_TRUE(store->Save());

  // The first store is still open here, so a second one on the same path must open beside it and
  // see what was saved.
  auto reopened = SqliteKeyValueStore::Open(dir.Path() + "/device.db", log);
  EXPECT_EQ(reopened->GetInt("emeraldTotal"), 120);
  EXPECT_FLOAT_EQ(reopened->GetFloat("MasterVolume"), -12.5f);
  EXPECT_EQ(reopened->GetString("name"), "Ugg");
  reopened->DeleteKey("name");
  EXPECT_FALSE(reopened->HasKey("name"));
  reopened->Save();
  EXPECT_FALSE(SqliteKeyValueStore::Open(dir.Path() + "/device.db", log)->HasKey("name"));
}

TEST(Store, UnsavedChangesAreLostAndEraseAllTakesEffectOnSave) {
  TempDir dir;
  Log log;
  log.SetEcho(false);
  const std::string path = dir.Path() + "/device.db";
  {
    auto s = SqliteKeyValueStore::Open(path, log);
    s->SetInt("a", 1);
    s->SetInt("b", 2);
    s->Save();
    s->SetInt("c", 3);  // never saved
  }
  {
    auto s = SqliteKeyValueStore::Open(path, log);
    EXPECT_TRUE(s->HasKey("a"));
    EXPECT_FALSE(s->HasKey("c"));
    s->DeleteAll();
    // Set after DeleteAll but before Save, this key must survive: the erasure covers only what was
    // there when it was called.
    s->SetInt("fresh", 9);
    EXPECT_FALSE(s->HasKey("a"));
    s->Save();
  }
  auto s = SqliteKeyValueStore::Open(path, log);
  EXPECT_FALSE(s->HasKey("a"));
  EXPECT_FALSE(s->HasKey("b"));
  EXPECT_EQ(s->GetInt("fresh"), 9);
}

TEST(Store, ACorruptFileIsMovedAsideNamedInTheLogAndAFreshStoreStarts) {
  TempDir dir;
  Log log;
  log.SetEcho(false);
  log.StartCapture();
  const std::string path = dir.Path() + "/device.db";
  {
    std::ofstream f(path, std::ios::binary);
    f << "this is not a database, just forty-odd bytes of noise.................";
  }
  auto s = SqliteKeyValueStore::Open(path, log);
  ASSERT_TRUE(s);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "\"" + path + "\" could not be read"));
  // MovedAside holds the new path of the bad file and is empty when nothing was moved.
  ASSERT_FALSE(s->MovedAside().empty());
  EXPECT_TRUE(fs::exists(s->MovedAside())) << "the bad file is kept, never deleted";
  s->SetInt("k", 1);
  EXPECT_TRUE(s->Save());
}

// Looks only at the folder's own entries, not into subfolders, and accepts any text around the
// ".unreadable-" marker.
bool AnyMovedAside(const std::string& folder) {
  for (auto& f : fs::directory_iterator(folder))
    if (f.path().filename().string().find(".unreadable-") != std::string::npos) return true;
  return false;
}

// A healthy store that another process holds is neither moved nor replaced: the game says so.
TEST(Store, AStoreHeldByAnotherProcessIsLeftAloneAndSaidToBeInUse) {
  TempDir dir;
  Log log;
  log.SetEcho(false);
  log.StartCapture();
  const std::string path = dir.Path() + "/device.db";
  {
    // The block closes this store before the fork, because an open SQLite connection must not be
    // carried into a child process.
    auto s = SqliteKeyValueStore::Open(path, log);
    s->SetString("settings", "kept");
    ASSERT_TRUE(s->Save());
  }
  // The pipe carries one byte from the child once it holds the lock, so the parent does not have
  // to guess how long that takes.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    sqlite3* db = nullptr;
    // The open exclusive transaction keeps other connections out. Its update assigns each value to
    // itself and is never committed, so "kept" must still be there afterwards.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE prefs SET sval=sval;", nullptr, nullptr, nullptr) != SQLITE_OK)
      _exit(2);
    char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(3);
    // Limits how long the child lingers if the parent stops before killing it.
    sleep(30);
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process.
    _exit(0);
  }
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  std::string whyNot;
  EXPECT_FALSE(SqliteKeyValueStore::Open(path, log, &whyNot));
  kill(holder, SIGKILL);
  // Waiting here ensures that the holder has ended and its file locks are released before the
  // store is opened again.
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_NE(whyNot.find("is in use by another process"), std::string::npos) << whyNot;
  EXPECT_TRUE(log.Contains(LogLevel::Error, "\"" + path + "\" is in use by another process"));
  EXPECT_FALSE(AnyMovedAside(dir.Path()));
  auto again = SqliteKeyValueStore::Open(path, log);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetString("settings"), "kept");
}

// A folder that cannot hold the store is reported as it is; nothing claims to have been moved.
TEST(Store, AFileWhereTheFolderShouldBeIsReportedAsIs) {
  TempDir dir;
  Log log;
  log.SetEcho(false);
  log.StartCapture();
  const std::string notAFolder = dir.Path() + "/zidovezi";
  // The temporary stream closes at the end of this statement, so the file is complete before Open
  // runs.
  std::ofstream(notAFolder) << "a file, not a folder";
  std::string whyNot;
  // The path needs "zidovezi" as a folder, but a regular file has that name, so no database can be
  // created beneath it.
  EXPECT_FALSE(SqliteKeyValueStore::Open(notAFolder + "/device.db", log, &whyNot));
  EXPECT_NE(whyNot.find("\"" + notAFolder + "\" is not a folder"), std::string::npos) << whyNot;
  EXPECT_FALSE(log.Contains(LogLevel::Error, "moved to"));
  EXPECT_TRUE(fs::is_regular_file(notAFolder));
  EXPECT_FALSE(AnyMovedAside(dir.Path()));
}

// A process killed with SIGKILL in the middle of a stream of saves leaves the last completed save.
TEST(Store, KilledInTheMiddleOfSavesKeepsTheLastCompletedSave) {
  TempDir dir;
  const std::string path = dir.Path() + "/device.db";
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFd[0]);
    Log log;
    log.SetEcho(false);
    auto s = SqliteKeyValueStore::Open(path, log);
    for (int i = 1;; ++i) {
      // Several keys per save: a torn save would leave them disagreeing.
      for (int k = 0; k < 20; ++k) s->SetInt("key" + std::to_string(k), i);
      // The length runs from 200 to 249 and starts over, for example 249 at i = 49 and 200 at i =
      // 50, so the size of the stored data changes from save to save.
      s->SetString("blob", std::string(static_cast<size_t>(200 + i % 50), 'x'));
      if (!s->Save()) _exit(2);
      // The number is sent only after Save has succeeded, so whatever the parent reads stands for
      // a completed save.
      if (write(pipeFd[1], &i, sizeof i) != sizeof i) _exit(3);
    }
  }
  // With the parent's copy of the write end closed, a child that dies early makes read return 0
  // and the assertion fail; otherwise the read would block for good.
  close(pipeFd[1]);
  int last = 0;
  // The child sends 1, 2, 3 and so on, so after 200 reads last is 200.
  for (int reads = 0; reads < 200; ++reads) ASSERT_EQ(read(pipeFd[0], &last, sizeof last), (ssize_t)sizeof last);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFd[0]);
  // Confirms that the child died from the signal and did not leave by itself with code 2 or 3
  // after a failed save or write.
  ASSERT_TRUE(WIFSIGNALED(status));

  Log log;
  log.SetEcho(false);
  log.StartCapture();
  auto s = SqliteKeyValueStore::Open(path, log);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->MovedAside().empty()) << "the store must still be readable";
  const int saved = s->GetInt("key0");
  // The child may have completed more saves than the parent read before the signal arrived, so a
  // number above 200 is fine but a lower one means a lost save.
  EXPECT_GE(saved, last);
  for (int k = 1; k < 20; ++k) EXPECT_EQ(s->GetInt("key" + std::to_string(k)), saved);
}

TEST(Store, DataDirectoryComesFromTheOverrideOrTheEnvironment) {
  TempDir dir;
  // An explicit folder is used as given and is created if it does not exist.
  EXPECT_EQ(ResolveDataDir(dir.Path() + "/explicit"), dir.Path() + "/explicit");
  EXPECT_TRUE(fs::is_directory(dir.Path() + "/explicit"));
  setenv("ZIDOVEZI_DATA_DIR", (dir.Path() + "/env").c_str(), 1);
  EXPECT_EQ(ResolveDataDir(""), dir.Path() + "/env");
  // This variable has to go before the next check, since the fallback to XDG_DATA_HOME is what is
  // tested there.
  unsetenv("ZIDOVEZI_DATA_DIR");
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  // XDG_DATA_HOME is shared by many programs, so a subfolder is added to it, whereas
  // ZIDOVEZI_DATA_DIR above is taken as it stands.
  EXPECT_EQ(ResolveDataDir(""), dir.Path() + "/zidovezi");
}

}  // namespace
}  // namespace zv
