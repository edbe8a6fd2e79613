/*
 * Tests a registry of keys and typed values that is kept in a file of the user. The fixture gives
 * each test a user environment of its own and the store that belongs to it. Where persistence
 * matters, the data is written by one process or store object and read by another, so that it must
 * have passed through the file. The last test damages that file by hand and checks that the store
 * reports it, keeps a copy and goes on.
 */
#include "platform/core/RegistryStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

using Platform::RegistryRoot;
using Platform::RegistryStore;
using Platform::RegistryType;
constexpr auto HKCU = RegistryRoot::CurrentUser;

// `user` is declared before `store` because members are initialized in that order: the isolated
// environment has to be in place when CurrentUser() is called.
class RegistryStoreTest : public ::testing::Test {
 protected:
  TestSupport::IsolatedUser user;
  RegistryStore& store = RegistryStore::CurrentUser();
};

TEST_F(RegistryStoreTest, ValuesPersistAcrossProcesses) {
  const std::wstring key = L"Software\\Telvar\\TelvarDesktop";
  // The child writes and the parent reads, so the values can reach the parent only through the
  // file.
  pid_t pid = fork();
  if (pid == 0) {
    RegistryStore& child = RegistryStore::CurrentUser();
    bool ok = child.CreateKey(HKCU, key) &&
              child.SetValue(HKCU, key, L"FirstRun", RegistryType::DWord, std::string("\1\0\0\0", 4)) &&
              child.SetValue(HKCU, key, L"", RegistryType::String, "dflt");
    // _exit skips the destructors and exit handlers the child inherited, the fixture's cleanup
    // among them; the parent still needs that environment.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The path differs in case and has a trailing backslash, yet must name the same key.
  auto v = store.GetValue(HKCU, L"software\\telvar\\TELVARDESKTOP\\", L"firstrun");
  ASSERT_TRUE(v.has_value()) << "keys and names compare without regard to case";
  EXPECT_EQ(v->type, RegistryType::DWord);
  EXPECT_EQ(v->data, std::string("\1\0\0\0", 4));
  EXPECT_EQ(store.GetValue(HKCU, key, L"")->data, "dflt");

  struct stat st {};
  ASSERT_EQ(stat(Platform::NativePath(store.File()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the registry file is owner-only";
}

TEST_F(RegistryStoreTest, KeepsInsertionOrderAndDeletesTrees) {
  // Creating A\B\C creates A and A\B along the way; the lines below rely on both.
  ASSERT_TRUE(store.CreateKey(HKCU, L"A\\B\\C"));
  ASSERT_TRUE(store.CreateKey(HKCU, L"A\\Bx"));
  for (const wchar_t* name : {L"zeta", L"alpha", L"mid"})
    ASSERT_TRUE(store.SetValue(HKCU, L"A\\B", name, RegistryType::Binary, "\x00\xFF"));
  // Setting an existing name replaces its type and data but keeps its place, so zeta stays first.
  ASSERT_TRUE(store.SetValue(HKCU, L"A\\B", L"zeta", RegistryType::String, "again"));
  EXPECT_EQ(store.ValueNames(HKCU, L"A\\B"), (std::vector<std::wstring>{L"zeta", L"alpha", L"mid"}));

  EXPECT_TRUE(store.DeleteKey(HKCU, L"A\\B"));
  EXPECT_FALSE(store.KeyExists(HKCU, L"A\\B"));
  EXPECT_FALSE(store.KeyExists(HKCU, L"A\\B\\C")) << "subkeys go with their key";
  // Deleting A\B must compare whole path parts; a plain prefix match would take A\Bx along.
  EXPECT_TRUE(store.KeyExists(HKCU, L"A\\Bx")) << "a sibling with a longer name stays";
  EXPECT_TRUE(store.KeyExists(HKCU, L"A"));
}

TEST_F(RegistryStoreTest, ValuesNeedAnExistingKeyAndLocalMachineIsReadOnly) {
  EXPECT_FALSE(store.SetValue(HKCU, L"No\\Such", L"v", RegistryType::DWord, "1234"));
  EXPECT_FALSE(store.CreateKey(RegistryRoot::LocalMachine, L"SOFTWARE\\X"));
  EXPECT_FALSE(store.GetValue(RegistryRoot::LocalMachine, L"SOFTWARE\\X", L"v").has_value());
  EXPECT_FALSE(store.DeleteValue(HKCU, L"No\\Such", L"v"));
}

TEST_F(RegistryStoreTest, NamesWithAnyCharactersRoundTrip) {
  // The %20 is meant literally and must not come back as a blank; the line break in the value's
  // name must not split its entry.
  const std::wstring key = L"K e y\\%20\\\u00E9";
  const std::wstring name = L"name with spaces\nand % and \u20AC";
  ASSERT_TRUE(store.CreateKey(HKCU, key));
  ASSERT_TRUE(store.SetValue(HKCU, key, name, RegistryType::String, std::string("\0\n", 2)));
  // A second store on the same file has to read it, while the first could answer from memory.
  RegistryStore reader(store.File());
  auto v = reader.GetValue(HKCU, key, name);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->data, std::string("\0\n", 2));
}

TEST_F(RegistryStoreTest, ADamagedFileIsKeptAsideAndReported) {
  std::vector<std::wstring> logged;
  Platform::SetLogSink([&](int, const std::wstring& text) { logged.push_back(text); });
  ASSERT_TRUE(store.CreateKey(HKCU, L"Probe"));  // makes the folder
  const std::wstring file = store.File();
  ASSERT_TRUE(Platform::WriteFileAtomically(file, "telvar-registry 1\nkey %ZZ\ngarbage\n"));

  RegistryStore fresh(file);
  EXPECT_FALSE(fresh.KeyExists(HKCU, L"Probe"));
  EXPECT_FALSE(fresh.LastError().empty());
  // The damage is logged once, even though the store was asked twice.
  ASSERT_EQ(logged.size(), 1u);
  // The sink refers to the local `logged`, so it is removed before that goes out of scope.
  Platform::SetLogSink(nullptr);

  bool keptAside = false;
  const auto folder = std::filesystem::path(Platform::NativePath(file)).parent_path();
  for (auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find("registry.damaged-") == 0) {
      keptAside = Platform::ReadWholeFile(Platform::Utf8ToWide(entry.path().string())) ==
                  std::string("telvar-registry 1\nkey %ZZ\ngarbage\n");
    }
  EXPECT_TRUE(keptAside) << "the damaged file must be kept, byte for byte";
  EXPECT_TRUE(fresh.CreateKey(HKCU, L"After")) << "the store goes on with a new file";
}

}  // namespace
