/*
 * Runs the path, file, size, search and text helpers over small tables of inputs and exact
 * results, and checks how outside text is cut down for display. Tests that touch the disk create a
 * temporary folder or an isolated user first and build the expected paths from its root, so
 * nothing depends on the machine's own folders. The file readers are also checked for what they
 * leave in the output argument when they fail.
 */
#include "common/StringUtil.h"
#include "common/ShownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

using TestSupport::TempDir;

TEST(Paths, JoinAndSplit) {
  struct Case { std::wstring folder, name, joined; };
  // A slash at the end of the folder and one at the start of the name merge: "/x/" and "/y" give
  // "/x/y". Further slashes in the folder stay, as in "/x//y". An empty folder adds no slash,
  // while an empty name leaves the folder with one at its end.
  const Case joins[] = {
      {L"", L"", L""}, {L"", L"y", L"y"}, {L"/x", L"y", L"/x/y"}, {L"/x/", L"/y", L"/x/y"},
      {L"/x//", L"y", L"/x//y"}, {L"/x", L"", L"/x/"},
  };
  for (const Case& c : joins) EXPECT_EQ(PathJoin(c.folder, c.name), c.joined);

  struct Split { std::wstring path, extension, name, folder; };
  // The extension is whatever follows the last dot of the whole path, not of the name, so
  // "/dir.d/file" yields "d/file". A trailing slash stays with the name ("b/"), and the folder of
  // "/top" is "/" rather than empty.
  const Split splits[] = {
      {L"/a/archive.tar.gz", L"gz", L"archive.tar.gz", L"/a"},
      {L"README", L"", L"README", L""},
      {L"/dir.d/file", L"d/file", L"file", L"/dir.d"},
      {L"/top", L"", L"top", L"/"},
      {L"/a/b/", L"", L"b/", L"/a/b"},
  };
  for (const Split& s : splits) {
    EXPECT_EQ(GetFileExtension(s.path), s.extension) << s.path;
    EXPECT_EQ(GetFileNamePart(s.path), s.name) << s.path;
    EXPECT_EQ(GetFolderPart(s.path), s.folder) << s.path;
  }
}

TEST(Paths, AppDataAndProgramFolders) {
  TestSupport::IsolatedUser user;
  EXPECT_EQ(GetAppDataPath(L"Telvar Desktop"),
            user.root().wpath() + L"/data/Telvar/Telvar Desktop");
  EXPECT_TRUE(CreateAppDataFolder(L"Telvar Desktop"));
  EXPECT_TRUE(CreateAppDataFolder(L"Telvar Desktop")) << "an existing folder counts as success";
  EXPECT_TRUE(std::filesystem::is_directory(user.root().path() + "/data/Telvar/Telvar Desktop"));
  const std::wstring program = GetProgramFolder();
  // Must be fatal: calling back() on an empty string is undefined.
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), L'/');
  EXPECT_EQ(GetTempFolder().back(), L'/');
}

TEST(Files, TextRoundTripAndNulCut) {
  TempDir dir;
  const std::wstring path = dir.File(L"t.txt");
  const std::wstring text = L"caf\u00E9 \U0001F600\r\nline";
  ASSERT_TRUE(WriteFileText(path, text));
  std::string bytes;
  ASSERT_TRUE(ReadFileBinary(path, bytes));
  // Four bytes cover c, a, f and the first byte of the two-byte é; a byte-order mark would put EF
  // BB BF in front of them.
  EXPECT_EQ(bytes.substr(0, 4), "caf\xC3") << "UTF-8 without byte-order mark";
  std::wstring read = L"untouched";
  ASSERT_TRUE(ReadTextFile(path, read));
  EXPECT_EQ(read, text);

  // The length 5 counts the NUL, so the bytes behind it are handed over too and the cut is left to
  // the reader.
  ASSERT_TRUE(WriteFileBinary(path, "ab\0cd", 5));
  ASSERT_TRUE(ReadTextFile(path, read));
  EXPECT_EQ(read, L"ab") << "a NUL byte ends the text";

  // A failed read must leave the output argument as it was.
  read = L"untouched";
  EXPECT_FALSE(ReadTextFile(dir.File(L"missing"), read));
  EXPECT_EQ(read, L"untouched");
}

TEST(Files, SizeTexts) {
  struct Case { uint64_t size; int unit; std::wstring text; };
  // The unit steps up at each power of 1024, with two decimals from KiB on: 1536 / 1024 gives
  // 1.50. At 1024 TiB the units run out, and the result is unit 0 with an empty text.
  const Case cases[] = {
      {0, 1, L"0 Bytes"}, {1023, 1, L"1023 Bytes"}, {1024, 2, L"1.00 KiB"},
      {1536, 2, L"1.50 KiB"}, {1048576, 3, L"1.00 MiB"}, {1073741824ULL * 3, 4, L"3.00 GiB"},
      {1099511627776ULL * 2, 5, L"2.00 TiB"}, {1099511627776ULL * 1024, 0, L""},
  };
  for (const Case& c : cases) {
    FileSizeInfo info;
    FillFileSizeInfo(c.size, info);
    EXPECT_EQ(info.unit, c.unit) << c.size;
    EXPECT_EQ(info.text, c.text) << c.size;
  }
  TempDir dir;
  ASSERT_TRUE(WriteFileBinary(dir.File(L"f"), std::string(1536, 'x').data(), 1536));
  FileSizeInfo info;
  ASSERT_TRUE(GetFileSizeInfo(dir.File(L"f"), info));
  EXPECT_EQ(info.text, L"1.50 KiB");
  EXPECT_FALSE(GetFileSizeInfo(dir.File(L"missing"), info));
}

TEST(Files, FindFilesWalksSubfoldersWithoutFollowingLinks) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() + "/sub/deeper");
  // A folder whose name fits the pattern: mode 0 must leave it out of its three files, and mode 1
  // must report it alone.
  fs::create_directories(dir.path() + "/folder.aspell");
  for (const char* f : {"/en_US.aspell", "/sub/de.ASPELL", "/sub/deeper/fr.aspell", "/sub/x.txt"})
    std::ofstream(dir.path() + f) << "x";
  // The link leads back to the root, so following it would find the same files again under
  // /sub/loop and push the count above 3.
  fs::create_directory_symlink(dir.path(), dir.path() + "/sub/loop");

  std::vector<std::wstring> found;
  Telvar::OutputIteratorCallbackT callback(std::back_inserter(found));
  EXPECT_EQ(FindFiles(dir.wpath(), L"*.aspell", 0, callback), 3);
  // Directory listings come in no fixed order, so the names are sorted before comparing. That
  // de.ASPELL is among them shows that the pattern ignores case.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{dir.wpath() + L"/en_US.aspell",
                                               dir.wpath() + L"/sub/de.ASPELL",
                                               dir.wpath() + L"/sub/deeper/fr.aspell"}));
  // The callback can be used again after this, because a back_inserter refers to the container and
  // not to a position in it.
  found.clear();
  EXPECT_EQ(FindFiles(dir.wpath(), L"*.aspell", 1, callback), 1) << "mode 1 reports folders";
}

TEST(Text, CountsAndPercentEscapes) {
  // A count of -1 reads up to the first NUL; an explicit count carries NULs through.
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0c", 4), -1), "ab");
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0c", 4), 4), std::string("ab\0c", 4));
  // Byte 0x80 is the euro sign in Windows-1252, and the count of 2 leaves "yz" out.
  EXPECT_EQ(AnsiToWide("\x80xyz", 2), L"\u20ACx");
  // 65001 is the code page number of UTF-8.
  EXPECT_EQ(WideToMultiByteEx(L"\u00E9", -1, 65001), "\xC3\xA9");
  EXPECT_EQ(EscapePercent(L"100% of %s"), L"100%% of %%s");
  // Escaping followed by formatting must give back the original text, with "%d" not taken for a
  // missing argument.
  EXPECT_EQ(FormatString(EscapePercent(L"50% %d")), L"50% %d");
  EXPECT_EQ(FormatString(L""), L"");
}

}  // namespace

// Outside texts bounded for one label: the shown text never grows with the input.
TEST(ShownTextTest, BoundsAndFlattensOutsideTexts) {
  struct Case { std::wstring text; size_t limit; std::wstring shown; };
  // The limit includes the ellipsis: nine characters at limit 8 become seven plus the ellipsis,
  // while exactly eight stay whole. Line breaks, tabs, U+2028 and DEL each turn into one space, so
  // "\r\n" gives two.
  const Case cases[] = {
      {L"", 8, L""},
      {L"Ann Lee", 8, L"Ann Lee"},
      {L"12345678", 8, L"12345678"},
      {L"123456789", 8, L"1234567\u2026"},
      {L"a\r\nb\tc\u2028d\x7f", 16, L"a  b c d "},
      {L"<script>x</script>", 64, L"<script>x</script>"},  // markup is the widget's to escape
      {L"Tr\uFFFD\uFFFDudy", 8, L"Tr\uFFFD\uFFFDudy"},
      {L"abc", 0, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.limit), c.shown) << c.limit;
    // The check holds exactly when ShownText would change nothing, so "abc" with limit 0 fails it.
    EXPECT_EQ(IsShownText(c.text, c.limit), c.text == c.shown) << c.limit;
  }
  // Bounded alone keeps the text as written, line breaks and all.
  EXPECT_EQ(BoundedText(L"a\r\nb", 8), L"a\r\nb");
  // Ten characters with limit 8: the first seven, counting \r and \n, and then the ellipsis.
  EXPECT_EQ(BoundedText(L"a\r\nbcdefgh", 8), L"a\r\nbcde\u2026");
  EXPECT_EQ(BoundedText(L"abc", 0), L"");

  const std::wstring huge(1 << 20, L'M');
  const std::wstring shown = ShownText(huge);
  EXPECT_EQ(shown.size(), kShownTextLimit);
  EXPECT_EQ(shown.back(), L'\u2026');
  EXPECT_EQ(shown.substr(0, 3), L"MMM");
}
