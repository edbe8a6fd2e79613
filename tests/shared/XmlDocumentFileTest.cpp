/*
 * Saves and loads XML documents through real files and compares the bytes, the text and the result
 * message. The encoding follows the declaration inside the document in both directions: UTF-8 when
 * there is none, the ANSI code page when another encoding is named. Reference files pin the exact
 * output, and the last test covers failed loads and saves, lost characters, damaged input and the
 * size limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"
#include "tests/support/TestEnv.h"

namespace {

std::string ReadBytes(const std::wstring& path) {
  return Platform::ReadWholeFile(path).value_or("<unreadable>");
}

std::wstring Golden(const char* name) {
  return Platform::Utf8ToWide(TestSupport::FixturePath(std::string("shared/golden/") + name));
}

TEST(XmlDocumentFile, WrittenFilesAreByteExact) {
  TestSupport::TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.AddElement(L"Root"));
  // Root has no child yet, so after entering it the next AddElement writes inside Root instead of
  // adding a second root behind it.
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddElement(L"Connection"));
  ASSERT_TRUE(doc.SetAttribute(L"ChatID", L"{G}"));
  ASSERT_TRUE(doc.AddChildElement(L"Chat"));
  ASSERT_TRUE(doc.SetChildAttribute(L"UserName", L"J\u00F6rg & \u20AC"));
  const std::wstring path = dir.File(L"RestorePoint.xml");
  ASSERT_TRUE(doc.SaveFile(path));
  EXPECT_EQ(ReadBytes(path), ReadBytes(Golden("RestorePoint.xml")));
  // The two counts differ by 3 because in UTF-8 the o with diaeresis takes 2 bytes and the euro
  // sign 3, while each is one wide character.
  EXPECT_EQ(doc.GetResult(), L"92 wide chars to 95 bytes");

  XmlDocument loaded;
  ASSERT_TRUE(loaded.LoadFile(path));
  EXPECT_EQ(loaded.GetResult(), L"95 bytes to 92 wide chars");
  EXPECT_EQ(loaded.GetDocument(), doc.GetDocument());

  // An empty document gives an empty file.
  ASSERT_TRUE(XmlDocument().SaveFile(dir.File(L"empty.xml")));
  EXPECT_EQ(ReadBytes(dir.File(L"empty.xml")), "");

  // Files with secrets can be written owner-only.
  ASSERT_TRUE(doc.SaveFile(dir.File(L"secret.xml"), 0600));
  struct stat st {};
  ASSERT_EQ(stat(Platform::NativePath(dir.File(L"secret.xml")).c_str(), &st), 0);
  // The mask removes the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(XmlDocumentFile, DeclaredAnsiFileIsWrittenInTheAnsiCodePage) {
  TestSupport::TempDir dir;
  XmlDocument doc;
  // A declaration without a root element is not well-formed, hence false, but the text is kept and
  // the elements below are added after it.
  ASSERT_FALSE(doc.SetDocument(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"));
  ASSERT_TRUE(doc.AddElement(L"Root"));
  ASSERT_TRUE(doc.SetAttribute(L"version", L"4.0"));
  ASSERT_TRUE(doc.AddChildElement(L"Name", L"Caf\u00E9 <&> \u20AC"));
  ASSERT_TRUE(doc.AddChildElement(L"Empty", L"", kXmlSpaceBeforeSlash));
  ASSERT_TRUE(doc.AddChildElement(L"Code", L"a]]>b", kXmlCData));
  const std::wstring path = dir.File(L"ansi.xml");
  ASSERT_TRUE(doc.SaveFile(path));
  EXPECT_EQ(ReadBytes(path), ReadBytes(Golden("Ansi.xml")));

  XmlDocument loaded;
  // Reads the reference file rather than the one just written, so loading is checked independently
  // of saving.
  ASSERT_TRUE(loaded.LoadFile(Golden("Ansi.xml")));
  ASSERT_TRUE(loaded.FindElement(L"Root"));
  ASSERT_TRUE(loaded.FindChildElement(L"Name"));
  EXPECT_EQ(loaded.GetChildText(), L"Caf\u00E9 <&> \u20AC");
  ASSERT_TRUE(loaded.FindChildElement(L"Code"));
  // The value was split over two CDATA sections when it was written, and reading joins them again.
  EXPECT_EQ(loaded.GetChildText(), L"a]]>b");
}

TEST(XmlDocumentFile, EncodingFollowsTheDeclaration) {
  struct Case {
    const char* bytes;
    const wchar_t* text;
  };
  // Under the ISO-8859-1 declaration byte 80 loads as the euro sign, which is its meaning in the
  // ANSI code page. The name UTF8 without a hyphen does not count as UTF-8, so C3 A9 becomes two
  // characters there but one under utf-8 or with no declaration. A byte-order mark stays in the
  // text as FEFF, which is how saving can write it back.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9\x80</a>",
       L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00E9\u20AC</a>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>",
       L"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\u00E9</a>"},
      {"<?xml encoding='UTF8'?><a>\xC3\xA9</a>", L"<?xml encoding='UTF8'?><a>\u00C3\u00A9</a>"},
      {"<a>\xC3\xA9</a>", L"<a>\u00E9</a>"},
      {"\xEF\xBB\xBF<a/>", L"\uFEFF<a/>"},
  };
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"x.xml");
  for (const Case& c : cases) {
    ASSERT_TRUE(Platform::WriteFileAtomically(path, c.bytes));
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(path)) << c.bytes;
    EXPECT_EQ(doc.GetDocument(), c.text) << c.bytes;
    ASSERT_TRUE(doc.SaveFile(path));
    EXPECT_EQ(ReadBytes(path), c.bytes) << "round trip";
  }
}

TEST(XmlDocumentFile, FailuresAndLosses) {
  TestSupport::TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(L"<kept/>"));
  EXPECT_FALSE(doc.LoadFile(dir.File(L"missing.xml")));
  EXPECT_EQ(doc.GetResult(), L"No such file or directory");
  EXPECT_EQ(doc.GetDocument(), L"<kept/>");

  EXPECT_FALSE(doc.SaveFile(dir.File(L"no/such/folder.xml")));
  EXPECT_EQ(doc.GetResult(), L"No such file or directory");

  // A character the ANSI code page lacks, under a non-UTF-8 declaration.
  ASSERT_TRUE(doc.SetDocument(L"<?xml encoding=\"windows-1252\"?><a>\u4E2D</a>"));
  // Losing a character does not make the save fail; only the result message tells of it.
  ASSERT_TRUE(doc.SaveFile(dir.File(L"lossy.xml")));
  // The counts stay equal because the lost character is written as a single question mark.
  EXPECT_EQ(doc.GetResult(), L"39 wide chars to 39 bytes (chars lost in conversion!)");
  EXPECT_EQ(ReadBytes(dir.File(L"lossy.xml")), "<?xml encoding=\"windows-1252\"?><a>?</a>");

  // A file that is not well-formed still loads; the result holds both messages.
  ASSERT_TRUE(Platform::WriteFileAtomically(dir.File(L"bad.xml"), "<a><b></a>"));
  EXPECT_FALSE(doc.LoadFile(dir.File(L"bad.xml")));
  // Offsets count from 0: tag b opens at 3, and 7 is the slash of the end tag.
  EXPECT_EQ(doc.GetResult(),
            L"10 bytes to 10 wide chars, End tag 'a' at offset 7 does not match start tag 'b' at "
            L"offset 3");
  ASSERT_TRUE(doc.FindElement(L"a"));

  // Invalid UTF-8 and NUL bytes load without harm.
  ASSERT_TRUE(Platform::WriteFileAtomically(dir.File(L"raw.xml"),
                                            std::string("<a>\xFF\xC3</a>\0<b/>", 14)));
  // Succeeds although a second element follows the root, because it stands behind the NUL and is
  // not counted as a sibling.
  EXPECT_TRUE(doc.LoadFile(dir.File(L"raw.xml")));
  ASSERT_TRUE(doc.FindElement(L"a"));
  // The bytes FF and C3 are both invalid here, and each becomes one replacement character.
  EXPECT_EQ(doc.GetText(), L"\uFFFD\uFFFD");

  // Larger than the limit: refused, the document stays as it was.
  doc.SetTextLimit(5);
  // The file has 10 bytes, over the limit of 5.
  EXPECT_FALSE(doc.LoadFile(dir.File(L"bad.xml")));
  // The text already held is 14 characters long, so the new limit stops the load without cutting
  // what is there.
  EXPECT_EQ(doc.GetDocument(), std::wstring(L"<a>\uFFFD\uFFFD</a>\0<b/>", 14));
}

}  // namespace
