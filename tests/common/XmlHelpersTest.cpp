/*
 * Checks helpers that read and write numbers, flags, text and binary data as child elements or
 * attributes of an XML document. A document is parsed or built, an element is made current, and
 * the helpers then work on its children or on its own attributes. Bad or absent values read as 0,
 * false or an empty result instead of raising an error. The written document is compared as text
 * and also parsed again to show that the values survive.
 */
#include "common/XmlHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

TEST(XmlHelpers, ReadNumbersAndFlagsAsWindowsDoes) {
  struct Case {
    const wchar_t* text;
    int32_t asInt;
    uint32_t asUInt;
    bool asBool;
  };
  // Negative text read as unsigned wraps, so -5 becomes 4294967296 - 5. Too large a number is
  // clamped instead: 4294967296 gives the type's maximum, not 0. Reading stops at the first
  // character that is no digit, and a flag is not simply a nonzero number, as 12abc and 7 show.
  const Case cases[] = {
      {L"-5", -5, 4294967291u, false},
      {L"1", 1, 1, true},
      {L"true", 0, 0, false},
      {L"12abc", 12, 12, false},
      {L" 7", 7, 7, false},
      {L"4294967296", INT32_MAX, UINT32_MAX, false},
      {L"", 0, 0, false},
  };
  for (const Case& c : cases) {
    XmlDocument xml;
    ASSERT_TRUE(xml.SetDocument(std::wstring(L"<r v=\"") + c.text + L"\"><n>" + c.text +
                                L"</n></r>"));
    ASSERT_TRUE(xml.FindElement(L"r"));
    // Three reads in a row name the same child, so each has to find it again wherever the previous
    // one left the position.
    EXPECT_EQ(XmlGetChildInt(xml, L"n"), c.asInt) << testing::PrintToString(c.text);
    EXPECT_EQ(XmlGetChildUInt(xml, L"n"), c.asUInt) << testing::PrintToString(c.text);
    EXPECT_EQ(XmlGetChildBool(xml, L"n"), c.asBool) << testing::PrintToString(c.text);
    EXPECT_EQ(XmlGetAttribInt(xml, L"v"), c.asInt);
    EXPECT_EQ(XmlGetAttribUInt(xml, L"v"), c.asUInt);
    EXPECT_EQ(XmlGetAttribBool(xml, L"v"), c.asBool);
  }
  XmlDocument xml;
  ASSERT_TRUE(xml.SetDocument(L"<r><a>1</a><b>2</b></r>"));
  ASSERT_TRUE(xml.FindElement());
  // Reads do not depend on their order, and absent ones read as 0.
  EXPECT_EQ(XmlGetChildInt(xml, L"b"), 2);
  EXPECT_EQ(XmlGetChildInt(xml, L"a"), 1);
  EXPECT_EQ(XmlGetChildInt(xml, L"none"), 0);
  EXPECT_FALSE(XmlGetChildBool(xml, L"none"));
}

TEST(XmlHelpers, WrittenValuesReadBack) {
  XmlDocument xml;
  ASSERT_TRUE(XmlAddElemText(xml, L"Root", L""));
  ASSERT_TRUE(XmlAddChildText(xml, L"Text", L"a<b&c"));
  ASSERT_TRUE(XmlAddChildInt(xml, L"Int", -42));
  ASSERT_TRUE(XmlAddChildBool(xml, L"Flag", true));
  // The zero byte and the values above 0x7F show that the data is not handled as text. Five bytes
  // make eight Base64 characters, the last of them padding.
  const std::array<unsigned char, 5> bytes{0, 0xFF, 0x10, 'a', 0x80};
  ASSERT_TRUE(XmlAddChildBinary(xml, L"Blob", bytes.data(), bytes.size()));
  ASSERT_TRUE(XmlAddChildText(xml, L"Chat", L""));
  // Child attributes go to the child added last, here the empty Chat element, which is written as
  // a self-closing tag.
  ASSERT_TRUE(XmlSetChildAttribInt(xml, L"ChatID", -7));
  ASSERT_TRUE(XmlSetChildAttrib(xml, L"UserName", L"\"Jo\""));
  ASSERT_TRUE(XmlSetChildAttribText(xml, L"VisEmail", L"x@y"));
  ASSERT_TRUE(XmlSetChildAttribBool(xml, L"Observing", false));
  // Works on the current element, so the version lands on Root although its children have already
  // been written.
  ASSERT_TRUE(XmlSetAttrib(xml, L"version", L"4.0"));
  EXPECT_EQ(xml.GetDocument(),
            L"<Root version=\"4.0\">\r\n<Text>a&lt;b&amp;c</Text>\r\n<Int>-42</Int>\r\n"
            L"<Flag>1</Flag>\r\n<Blob>AP8QYYA=</Blob>\r\n"
            L"<Chat ChatID=\"-7\" UserName=\"&quot;Jo&quot;\" VisEmail=\"x@y\" Observing=\"0\"/>"
            L"\r\n</Root>\r\n");

  XmlDocument read;
  ASSERT_TRUE(read.SetDocument(xml.GetDocument()));
  ASSERT_TRUE(read.FindElement(L"Root"));
  EXPECT_EQ(XmlGetChildInt(read, L"Int"), -42);
  EXPECT_TRUE(XmlGetChildBool(read, L"Flag"));
  std::array<unsigned char, 5> same{};
  EXPECT_EQ(XmlGetChildBinary(read, L"Blob", same.data(), same.size()), 5u);
  EXPECT_EQ(same, bytes);
  read.ResetChildPosition();  // searches go forward from the child position
  ASSERT_TRUE(read.FindChildElement(L"Text"));
  EXPECT_EQ(read.GetChildText(), L"a<b&c");
  ASSERT_TRUE(read.FindChildElement(L"Chat"));
  EXPECT_EQ(XmlGetChildAttribInt(read, L"ChatID"), -7);
  // The same -7 read as unsigned wraps to 4294967296 - 7.
  EXPECT_EQ(XmlGetChildAttribUInt(read, L"ChatID"), 4294967289u);
  EXPECT_FALSE(XmlGetChildAttribBool(read, L"Observing"));
  EXPECT_EQ(XmlGetChildAttribInt(read, L"Missing"), 0);
}

TEST(XmlHelpers, BinaryIntoBuffersOfOtherSizes) {
  XmlDocument xml;
  ASSERT_TRUE(xml.SetDocument(L"<r><b>YWJj</b><bad>!!</bad></r>"));
  ASSERT_TRUE(xml.FindElement());
  char small[2];
  // YWJj decodes to the three bytes of "abc". A short buffer takes what fits, and the answer
  // counts the bytes stored, not those available.
  EXPECT_EQ(XmlGetChildBinary(xml, L"b", small, sizeof small), 2u);
  EXPECT_EQ(std::memcmp(small, "ab", 2), 0);
  char large[6];
  // Filling with x first makes bytes that the helper failed to clear stand out.
  std::memset(large, 'x', sizeof large);
  EXPECT_EQ(XmlGetChildBinary(xml, L"b", large, sizeof large), 3u);
  EXPECT_EQ(std::memcmp(large, "abc\0\0\0", 6), 0) << "the rest of the buffer is cleared";
  std::memset(large, 'x', sizeof large);
  EXPECT_EQ(XmlGetChildBinary(xml, L"missing", large, sizeof large), 0u);
  EXPECT_EQ(std::memcmp(large, "\0\0\0\0\0\0", 6), 0);
  EXPECT_EQ(XmlGetChildBinary(xml, L"bad", large, sizeof large), 0u);
}

}  // namespace
