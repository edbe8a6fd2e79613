/*
 * Runs the avatar cache against real files. Pictures go in as Base64 records through StoreAvatars,
 * and the tests then compare the path GetAvatarPath gives, the bytes stored there and the number
 * of files in the cache folder. Each test declares its IsolatedUser before the cache, so the cache
 * is built after it and destroyed before it. The chooser for the own picture is set through a free
 * function, not on the cache, so it would outlive a test that did not take it out again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>

#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "console/connection/AvatarCache.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using QN::AvatarCache;

std::string Utf8(const std::wstring& text) { return Platform::WideToUtf8(text); }

size_t FilesIn(const std::wstring& folder) {
  size_t count = 0;
  // The error_code overload makes a missing folder an empty range, so it counts as 0 instead of
  // throwing.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Utf8(folder), error)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(AvatarCacheTest, EachMembersPictureReplacesTheLastAndStaysInTheFolder) {
  TestSupport::IsolatedUser user;
  AvatarCache cache;
  const std::wstring stock = cache.GetAvatarPath(2);
  EXPECT_TRUE(stock.ends_with(L"/resources/avatars/000.gif")) << Utf8(stock);

  const std::wstring gif = Base64Encode("GIF89a-one", 10);
  // Both members get the same bytes but a file each, which is why the folder later holds 2.
  cache.StoreAvatars({{2, gif, L"gif"}, {3, gif, L"png"}});
  const std::wstring first = cache.GetAvatarPath(2);
  EXPECT_TRUE(first.ends_with(L".gif"));
  EXPECT_EQ(Platform::ReadWholeFile(first), std::optional<std::string>("GIF89a-one"));

  cache.StoreAvatars({{2, Base64Encode("GIF89a-two", 10), L"gif"}});
  // The same member and type still give a new path, so a changed path shows that the picture
  // changed.
  EXPECT_NE(cache.GetAvatarPath(2), first);
  EXPECT_FALSE(fs::exists(Utf8(first))) << "the replaced picture is deleted";
  EXPECT_EQ(FilesIn(AvatarCache::Folder()), 2u);

  // The type names the file's extension; one that is not a plain word cannot lead elsewhere.
  for (const wchar_t* type : {L"../../../escape", L"png/x", L"", L"a.b", L"verylongtype"}) {
    // Every round replaces member 4's picture. The last type is letters only, so length counts
    // too.
    cache.StoreAvatars({{4, gif, type}});
    const fs::path path(Utf8(cache.GetAvatarPath(4)));
    EXPECT_EQ(path.parent_path(), fs::path(Utf8(AvatarCache::Folder()))) << Utf8(type);
    EXPECT_EQ(path.extension(), ".img") << Utf8(type);
  }
  QN::ClearAvatarFolder();
  EXPECT_EQ(FilesIn(AvatarCache::Folder()), 0u);
}

TEST(AvatarCacheTest, TheOwnPictureIsReadFromTheChosenFile) {
  TestSupport::IsolatedUser user;
  AvatarCache cache;
  QN::AvatarRequest request;
  std::wstring path;
  QN::SetAvatarChooser(nullptr);
  EXPECT_FALSE(cache.ReadOwnAvatar(1, request, path)) << "no chooser";
  QN::SetAvatarChooser([](std::wstring&) { return false; });
  EXPECT_FALSE(cache.ReadOwnAvatar(1, request, path)) << "cancelled";

  const std::wstring chosen = user.root().File(L"me.png");
  QN::SetAvatarChooser([&](std::wstring& out) {
    out = chosen;
    return true;
  });
  EXPECT_FALSE(cache.ReadOwnAvatar(1, request, path)) << "the file is missing";
  // The hex escape stops at P, which is no hex digit, so the literal is 4 bytes. The chooser is
  // unchanged; only the file now existing turns failure into success.
  ASSERT_TRUE(WriteFileBinary(chosen, "\x89PNG", 4));
  ASSERT_TRUE(cache.ReadOwnAvatar(1, request, path));
  EXPECT_EQ(request.data, Base64Encode("\x89PNG", 4));
  EXPECT_EQ(request.type, L"png");
  EXPECT_EQ(path, chosen);
  EXPECT_TRUE(cache.GetAvatarPath(1).ends_with(L".png"));
  // The chooser holds a reference to the local string chosen, so it must not stay set once the
  // test returns.
  QN::SetAvatarChooser(nullptr);
}

TEST(AvatarCacheTest, EmptyRecordsWriteNothingAndKeepThePicture) {
  TestSupport::IsolatedUser user;
  AvatarCache cache;
  cache.StoreAvatars({{5, Base64Encode("GIF89a", 6), L"gif"}});
  const std::wstring kept = cache.GetAvatarPath(5);
  // Member 5 gets empty data and then text without any Base64 character, member 6 only empty data;
  // none of the three may touch the folder.
  cache.StoreAvatars({{5, L"", L"gif"}, {6, L"", L"png"}, {5, L"!!!!", L"gif"}});
  EXPECT_EQ(cache.GetAvatarPath(5), kept);
  EXPECT_TRUE(fs::exists(Utf8(kept)));
  EXPECT_TRUE(cache.GetAvatarPath(6).ends_with(L"/000.gif")) << "no empty file for a new member";
  EXPECT_EQ(FilesIn(AvatarCache::Folder()), 1u);
}

TEST(AvatarCacheTest, FailedWriteKeepsTheOldEntryOnAnExistingFile) {
  TestSupport::IsolatedUser user;
  AvatarCache cache;
  cache.StoreAvatars({{7, Base64Encode("old", 3), L"gif"}});
  const std::wstring old = cache.GetAvatarPath(7);
  // The folder cannot take a file: a plain file stands in its place.
  const std::string folder = Utf8(AvatarCache::Folder());
  // Moving the folder aside keeps the old picture for the final check while the store below fails.
  fs::rename(folder, folder + ".away");
  ASSERT_TRUE(WriteFileBinary(AvatarCache::Folder(), "x", 1));
  cache.StoreAvatars({{7, Base64Encode("new", 3), L"gif"}});
  EXPECT_EQ(cache.GetAvatarPath(7), old);
  fs::remove(folder);
  fs::rename(folder + ".away", folder);
  EXPECT_EQ(Platform::ReadWholeFile(old), std::optional<std::string>("old"))
      << "the old picture was not deleted before the new one was written";
}

TEST(AvatarCacheTest, WorkerStoresWhileTheUiThreadReads) {
  TestSupport::IsolatedUser user;
  AvatarCache cache;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int round = 0; round < 50; ++round)
      cache.StoreAvatars({{1, Base64Encode("one", 3), L"gif"}, {2, Base64Encode("two", 3), L"png"}});
    done = true;
  });
  size_t reads = 0;
  while (!done) {
    const std::wstring path = cache.GetAvatarPath(1 + static_cast<int>(reads % 2));
    EXPECT_FALSE(path.empty());
    ++reads;
  }
  // Joining first means the last replacement is over before the files are counted; 50 rounds must
  // still leave 2.
  worker.join();
  EXPECT_EQ(FilesIn(AvatarCache::Folder()), 2u) << "one file per member";
  EXPECT_EQ(Platform::ReadWholeFile(cache.GetAvatarPath(2)), std::optional<std::string>("two"));
}

}  // namespace
