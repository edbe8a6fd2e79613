// The pure parts of downloads: sizes and times as text, the speed average, joining and making
// names, the server's name made safe, the private folder and which files open without asking.
#include "webpane/BrowserDownloadFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "webpane/BrowserDownloadProgressDlg.h"

namespace {

TEST(BrowserDownloadFilesTest, FileSizes) {
  struct Case {
    int64_t size;
    bool decimals;
    const wchar_t* text;
  };
  // Fractions are cut off, not rounded: 1048575 / 1024 is 1023.999, shown as 1023.99, and 1536
  // without decimals is 1 KB. Negative sizes stay in bytes whatever their magnitude. INT64_MAX
  // times 100 would not fit in 64 bits, so the hundredths must not be computed that way.
  const Case cases[] = {
      {0, true, L"0.00 Bytes"},
      {1023, true, L"1023.00 Bytes"},
      {1024, true, L"1.00 KB"},
      {1536, true, L"1.50 KB"},
      {1536, false, L"1 KB"},
      {1048575, true, L"1023.99 KB"},
      {1048576, true, L"1.00 MB"},
      {1073741823, true, L"1023.99 MB"},
      {5368709120, true, L"5.00 GB"},
      {-5, true, L"-5.00 Bytes"},
      {-4096, false, L"-4096 Bytes"},
      {INT64_MAX, true, L"8589934591.99 GB"},  // no overflow in the hundredths
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFileSize(c.size, c.decimals), c.text) << c.size << " " << c.decimals;
}

TEST(BrowserDownloadFilesTest, JoinPaths) {
  struct Case {
    const wchar_t *folder, *name, *path;
  };
  // Exactly one slash separates the parts, whether neither, one or both bring their own. An empty
  // folder adds no slash, so a bare name stays relative and does not become a path under the root.
  const Case cases[] = {
      {L"/home/a", L"x.txt", L"/home/a/x.txt"},  {L"/home/a/", L"x.txt", L"/home/a/x.txt"},
      {L"/home/a/", L"/x.txt", L"/home/a/x.txt"}, {L"/", L"x", L"/x"},
      {L"", L"x.txt", L"x.txt"},                  {L"", L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.path) << c.folder;
}

TEST(BrowserDownloadFilesTest, UniqueNamesCountUpBeforeTheExtension) {
  TestSupport::TempDir dir;
  struct Case {
    const wchar_t* name;
    std::vector<const wchar_t*> expected;  // three downloads of the name, one after the other
  };
  // The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (1).gz". A
  // leading dot starts a name and not an extension, hence ".profile (1)".
  const Case cases[] = {
      {L"a.txt", {L"a.txt", L"a (1).txt", L"a (2).txt"}},
      {L"name", {L"name", L"name (1)", L"name (2)"}},
      {L"archive.tar.gz", {L"archive.tar.gz", L"archive.tar (1).gz", L"archive.tar (2).gz"}},
      {L".profile", {L".profile", L".profile (1)", L".profile (2)"}},
  };
  for (const Case& c : cases) {
    for (const wchar_t* expected : c.expected) {
      const std::wstring path = MakeUniqueFileName(dir.File(c.name));
      EXPECT_EQ(path, dir.File(expected));
      // MakeUniqueFileName only picks a name. Writing the file here makes that name taken, which
      // moves the next round on to (1) and then (2).
      std::ofstream(Platform::NativePath(path)) << "x";
    }
  }
  // A dangling link is a name taken: nothing is written through it.
  ASSERT_EQ(symlink("/nonexistent/target", Platform::NativePath(dir.File(L"l.txt")).c_str()), 0);
  EXPECT_EQ(MakeUniqueFileName(dir.File(L"l.txt")), dir.File(L"l (1).txt"));
}

TEST(BrowserDownloadFilesTest, ServerNamesStayInsideTheFolder) {
  struct Case {
    std::wstring suggested, name;
  };
  // Both kinds of slash separate folders and only the last part is kept. Control characters are
  // dropped, outer spaces are trimmed, and a result that is empty, "." or ".." gives way to the
  // fallback name. The long name is cut to 240 characters, 236 plus the 4 of ".txt", so the
  // extension survives.
  const Case cases[] = {
      {L"report.pdf", L"report.pdf"},
      {L"../../x", L"x"},
      {L"/a/x", L"x"},
      {L"a\\b", L"b"},
      {L"..\\..\\evil.sh", L"evil.sh"},
      {L"a/..", kFallbackDownloadName},
      {L"..", kFallbackDownloadName},
      {L".", kFallbackDownloadName},
      {L"", kFallbackDownloadName},
      {L"dir/", kFallbackDownloadName},
      {L"  spaced.txt ", L"spaced.txt"},
      {L"new\nline\r.txt", L"newline.txt"},
      {std::wstring(L"nul\0byte.txt", 12), L"nulbyte.txt"},
      {L"tab\there\x7F\x85.txt", L"tabhere.txt"},
      {L"\x0001\x001F", kFallbackDownloadName},
      {L"Bericht \x00FC" L"ber.txt", L"Bericht \x00FC" L"ber.txt"},
      {std::wstring(300, L'a') + L".txt", std::wstring(236, L'a') + L".txt"},
  };
  for (const Case& c : cases) {
    const std::wstring name = SafeDownloadName(c.suggested);
    EXPECT_EQ(name, c.name) << Platform::WideToUtf8(c.suggested);
    EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    // Joined to a folder, the name must still lie below it; rfind with position 0 is a test for
    // the prefix.
    EXPECT_EQ(JoinPath(L"/downloads", name).rfind(L"/downloads/", 0), 0u);
  }
}

TEST(BrowserDownloadFilesTest, ThePrivateFolderIsTheUsersAlone) {
  TestSupport::IsolatedUser user;
  const std::wstring folder = PrivateDownloadFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(Platform::UserDataFolder(), 0), 0u) << "never the shared temp folder";
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
  ASSERT_EQ(lstat(Platform::NativePath(folder).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Opened up by someone: closed again before use.
  ASSERT_EQ(chmod(Platform::NativePath(folder).c_str(), 0755), 0);
  // The second call finds the folder already there and has to set its mode back to 0700 while
  // returning the same path.
  EXPECT_EQ(PrivateDownloadFolder(), folder);
  ASSERT_EQ(lstat(Platform::NativePath(folder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in its place is not used.
  TestSupport::TempDir elsewhere;
  // rmdir works only on an empty folder, which also shows that the calls above left nothing
  // inside.
  ASSERT_EQ(rmdir(Platform::NativePath(folder).c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), Platform::NativePath(folder).c_str()), 0);
  // An empty string reports that there is no usable folder, even though the link leads to a real
  // one.
  EXPECT_EQ(PrivateDownloadFolder(), L"");
}

TEST(BrowserDownloadFilesTest, ProgramsScriptsAndDesktopEntriesAreNeverOpenedWithoutAsking) {
  struct Case {
    const wchar_t* name;
    std::string head;
    bool mayOpen;
  };
  // The name and the first bytes are judged separately and either can refuse. "tool.exe" is
  // refused with no content at all, "data.txt" because of its first bytes. The extension is
  // compared without regard to case.
  const Case cases[] = {
      {L"report.pdf", "%PDF-1.4", true},
      {L"notes.txt", "plain words", true},
      {L"photo.png", "\x89PNG\r\n", true},
      {L"export.csv", "a,b,c", true},
      {L"install.sh", "echo hi", false},
      {L"INSTALL.SH", "echo hi", false},
      {L"launcher.desktop", "", false},
      {L"tool.exe", "", false},
      {L"tool.AppImage", "", false},
      {L"run.py", "", false},
      {L"readme", "#!/bin/sh\nrm -rf ~", false},        // a script by its content
      {L"data.txt", "\x7F" "ELF\x02\x01\x01", false},   // a program named as text
      {L"link.txt", "[Desktop Entry]\nExec=x", false},  // a desktop entry named as text
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayOpenWithoutAsking(c.name, c.head), c.mayOpen) << Platform::WideToUtf8(c.name);
}

TEST(BrowserDownloadFilesTest, RemainingTimes) {
  // The units come from the language pack, so it has to be loaded before any time is formatted.
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/browser-default.xml"));
  struct Case {
    int seconds;
    const wchar_t* text;
  };
  // A unit changes only past 60 seconds, so 60 is still "60 seconds" and 61 is "1 minute", while
  // 3600 is already "1 hour". Whole units are cut off: 119 seconds is 1 minute.
  const Case cases[] = {
      {1, L"1 second"},    {0, L"0 seconds"},    {59, L"59 seconds"},  {60, L"60 seconds"},
      {61, L"1 minute"},   {119, L"1 minute"},   {120, L"2 minutes"},  {3599, L"59 minutes"},
      {3600, L"1 hour"},   {7199, L"1 hour"},    {7200, L"2 hours"},   {-5, L"-5 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRemainingTime(c.seconds), c.text) << c.seconds;
}

TEST(BrowserDownloadFilesTest, SpeedIsTheMeanOfTheLastTenSeconds) {
  DownloadSpeed speed;
  // A second without data counts too: (1000 + 2000 + 0) / 3 = 1000. Before ten ticks the sum is
  // divided by the ticks so far.
  const int64_t ticks[] = {1000, 2000, 0};
  int64_t average = 0;
  for (int64_t bytes : ticks) {
    speed.Add(bytes);
    average = speed.Tick();
  }
  EXPECT_EQ(average, 1000);
  EXPECT_EQ(FormatFileSize(average, false), L"1000 Bytes");

  // Fifteen ticks: 100, 200 ... 1500 bytes; only the last ten (600 ... 1500) count.
  DownloadSpeed later;
  for (int i = 1; i <= 15; ++i) {
    // Add collects bytes until Tick closes the second; for i = 1 the parts are 60 and 40. The last
    // ten sums add up to 10500, so the mean is 1050, where all fifteen would give 800.
    later.Add(60);  // bytes may arrive in several parts within one second
    later.Add(i * 100 - 60);
    average = later.Tick();
  }
  EXPECT_EQ(average, 1050);
}

}  // namespace
