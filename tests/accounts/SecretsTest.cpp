// Where secrets go: the credential stores themselves, and a sign-in whose secrets must show up in
// no device key, no log line and no file that others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/PlayFabAuthService.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "runtime/credentials/CredentialStores.h"
#include "services/backend/client/BackendClient.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes, so binary database files can be searched too. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives the permission bits only, without the file type. A failed stat gives 0, so comparing with
// 0600 also proves that the file exists.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Each test runs once per kind of store, and the parameter is both the switch in SetUp and the
// expected Kind().
class CredentialStores : public ::testing::TestWithParam<std::string> {
 protected:
  // FAIL and GTEST_SKIP both return from here with store still null; GoogleTest then does not run
  // the test body.
  void SetUp() override {
    if (GetParam() == "file") {
      store = std::make_unique<FileCredentialStore>(dir.Path() + "/credentials.json");
      return;
    }
    store = SecretServiceCredentialStore::Connect();
    if (store) return;
    // The keyring run (tests/accounts/with-keyring.sh) must reach one; elsewhere there may be none.
    if (std::getenv("ZV_REQUIRE_KEYRING")) FAIL() << "no Secret Service on the session bus";
    GTEST_SKIP() << "no Secret Service on the session bus (the keyring run starts one)";
  }
  // Declared before the store, so it is destroyed after it and the file's directory outlives the
  // store.
  TempDir dir;
  std::unique_ptr<CredentialStore> store;
};

TEST_P(CredentialStores, KeepReplaceAndForgetSecretsByName) {
  EXPECT_EQ(store->Kind(), GetParam());
  // A keyring can outlive the run, so this also needs the names to be left empty by the run
  // before; the test erases both at its end.
  EXPECT_FALSE(store->Load("zv-test-a"));
  ASSERT_TRUE(store->Store("zv-test-a", "first secret"));
  // Quotes and a line break must come back unchanged, which in the JSON file takes escaping.
  ASSERT_TRUE(store->Store("zv-test-b", "other \"quoted\"\nsecret"));
  EXPECT_EQ(store->Load("zv-test-a"), "first secret");
  ASSERT_TRUE(store->Store("zv-test-a", "second secret"));
  EXPECT_EQ(store->Load("zv-test-a"), "second secret");
  EXPECT_TRUE(store->Erase("zv-test-a"));
  EXPECT_FALSE(store->Load("zv-test-a"));
  EXPECT_TRUE(store->Erase("zv-test-a"));  // nothing left to forget is no failure
  EXPECT_EQ(store->Load("zv-test-b"), "other \"quoted\"\nsecret");
  EXPECT_TRUE(store->Erase("zv-test-b"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CredentialStores, ::testing::Values("file", "keyring"),
                         [](const auto& p) { return p.param; });

TEST(FileCredentialStore, TheFileIsTheUsersAloneWrittenWholeAndNeverOverwrittenWhenDamaged) {
  TempDir dir;
  // Nothing here creates the directory sub, so the store has to.
  const fs::path path = fs::path(dir.Path()) / "sub" / "credentials.json";
  FileCredentialStore store(path.string());
  ASSERT_TRUE(store.Store("k", "v"));
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  // A copy left readable by others (an older version, a careless restore) is closed first.
  ::chmod(path.c_str(), 0644);
  // Loading is what closes the file: the mode goes from 0644 back to 0600, and the secret is still
  // returned.
  EXPECT_EQ(store.Load("k"), "v");
  EXPECT_EQ(Mode(path), 0600u);

  // A damaged file is neither read nor replaced by one holding only the new secret.
  { std::ofstream(path, std::ios::trunc) << "{\"k\": \"v\", truncated"; }
  // The pair for k can still be made out in the text, but a file that does not parse as a whole
  // gives no value. Store refuses as well, and the bytes stay as they were.
  EXPECT_FALSE(store.Load("k"));
  EXPECT_FALSE(store.Store("other", "x"));
  EXPECT_EQ(ReadAll(path), "{\"k\": \"v\", truncated");
}

TEST(Secrets, ASignInLeavesNoSecretInTheDeviceStoreTheLogOrAFileOthersCanRead) {
  TestWorld tw;
  World& w = tw.world();
  const fs::path data = tw.DataDir();
  // A real database file, so that the device keys end up on disk where the search below can read
  // them.
  auto deviceStore = SqliteKeyValueStore::Open((data / "device.db").string(), w.log());
  ASSERT_TRUE(deviceStore);
  w.SetStore(std::move(deviceStore));
  w.AddSystem<CredentialStore>(std::make_unique<FileCredentialStore>((data / "credentials.json").string(), &w.log()));
  // The backend's database lies under the same directory, so the search walks over it too.
  GameBackend* backend = w.AddSystem(MakeEmbeddedBackend(w, (data / "backend" / "backend.db").string()));

  const std::string password = "Pa55word-no-one-sees";
  bool registered = false;
  backend->RegisterPlayFabUser({"secret@example.com", password, "keeper", ""},
                               [&](const RegisterPlayFabUserResult&) { registered = true; },
                               [&](const BackendError& e) { FAIL() << e.GenerateErrorReport(); });
  ASSERT_TRUE(tw.StepUntil([&] {
    // The short sleep makes the wait take real time and not only stepped frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return registered;
  }));
  // Ends the session that registering opened, so the sign-in below is made by the auth service
  // with its own e-mail and password.
  backend->ForgetAllCredentials();

  PlayFabAuthService& auth = PlayFabAuthService::Instance(w);
  auth.SetRememberMe(true);
  auth.Email = "secret@example.com";
  auth.Password = password;
  auth.Authenticate(Authtypes::EmailAndPassword);
  ASSERT_TRUE(tw.StepUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The remembered id is one of the secrets to search for, so the search must not begin before
    // it is there.
    return !auth.RememberMeId().empty();
  }));
  // Writes the device keys out before the files are read.
  w.store().Save();

  // The order matters: the last check uses index 1, the remembered id.
  const std::vector<std::string> secrets = {password, auth.RememberMeId(), backend->SessionTicket()};
  // An empty secret would be found in every text and a very short one by chance, so the length is
  // checked first.
  for (const std::string& secret : secrets) ASSERT_GE(secret.size(), 16u);
  for (const LogLine& line : tw.log().Captured())
    for (const std::string& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  int readable = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadAll(entry.path());
    // The mask 077 keeps the bits of group and others: 0600 leaves 0, while 0644 leaves 044.
    const bool private_ = (Mode(entry.path()) & 077) == 0;
    // A match at position 0 is a prefix test, so files SQLite puts beside the database, such as
    // device.db-wal, count as well. They are searched even when private, because no secret belongs
    // in the device store at all.
    const bool deviceStoreFile = entry.path().filename().string().rfind("device.db", 0) == 0;
    if (private_ && !deviceStoreFile) continue;
    ++readable;
    for (const std::string& secret : secrets)
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds a secret";
  }
  EXPECT_GT(readable, 0);  // the device store at least was read
  // The remembered id is in the credential file, which only the user can read.
  EXPECT_EQ(Mode(data / "credentials.json"), 0600u);
  // The counterpart of the search: the id was really saved, so its absence elsewhere means
  // something.
  EXPECT_NE(ReadAll(data / "credentials.json").find(secrets[1]), std::string::npos);
}

}  // namespace
}  // namespace zv::test
