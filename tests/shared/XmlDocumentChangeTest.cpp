#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared/XmlDocument.h"

namespace {

TEST(XmlDocumentChange, BuildsFilesInTheirLayout) {
  XmlDocument doc;
  ASSERT_TRUE(doc.AddElement(L"root"));
  ASSERT_TRUE(doc.AddChildElement(L"item", L"x"));
  EXPECT_EQ(doc.GetDocument(), L"<root>\r\n<item>x</item>\r\n</root>\r\n");
  ASSERT_TRUE(doc.AddChildElement(L"item", L"a<b&c"));
  ASSERT_TRUE(doc.AddChildElement(L"empty", L"", kXmlSpaceBeforeSlash));
  ASSERT_TRUE(doc.SetChildAttribute(L"n", L"\"1\" & '2'"));
  EXPECT_EQ(doc.GetDocument(),
            L"<root>\r\n<item>x</item>\r\n<item>a&lt;b&amp;c</item>\r\n"
            L"<empty n=\"&quot;1&quot; &amp; &apos;2&apos;\" />\r\n</root>\r\n");
  EXPECT_TRUE(XmlDocument().SetDocument(doc.GetDocument()));

  // A second element at the document level: written, and a later parse reports it.
  ASSERT_TRUE(doc.AddElement(L"second"));
  EXPECT_EQ(doc.GetDocument().substr(doc.GetDocument().size() - 11), L"<second/>\r\n");
  XmlDocument reparsed;
  EXPECT_FALSE(reparsed.SetDocument(doc.GetDocument()));
  EXPECT_EQ(reparsed.GetResult(), L"Root element has sibling");
}

TEST(XmlDocumentChange, AddingLayoutsByFlagsAndParents) {
  struct Case {
    const wchar_t* start;
    bool asChild;
    const wchar_t* name;
    const wchar_t* value;
    unsigned flags;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"<p/>", true, L"c", L"", 0, L"<p>\r\n<c/>\r\n</p>"},
      {L"<p />", true, L"c", L"1", 0, L"<p >\r\n<c>1</c>\r\n</p>"},
      {L"<p/>", true, L"c", L"1", kXmlNoLineBreaks, L"<p><c>1</c></p>"},
      {L"<p></p>", true, L"c", L"", 0, L"<p>\r\n<c/>\r\n</p>"},
      {L"<p>\r\n<a/>\r\n</p>", true, L"c", L"", 0, L"<p>\r\n<a/>\r\n<c/>\r\n</p>"},
      {L"<p>t</p>", true, L"c", L"", 0, L"<p>t<c/>\r\n</p>"},
      {L"<p/>", true, L"c", L"", kXmlNoEndTag, L"<p>\r\n<c>\r\n</p>"},
      {L"<p/>", true, L"c", L"a]]>b", kXmlCData, L"<p>\r\n<c><![CDATA[a]]]]><![CDATA[>b]]></c>\r\n</p>"},
      {L"<p/>", true, L"c", L"&amp; &", kXmlKeepReferences, L"<p>\r\n<c>&amp; &amp;</c>\r\n</p>"},
      {L"<p/>", true, L"c", L"'", kXmlEscapeQuotes, L"<p>\r\n<c>&apos;</c>\r\n</p>"},
      {L"<p/>", false, L"s", L"", 0, L"<p/><s/>\r\n"},
      {L"<p/>\r\n", false, L"s", L"", 0, L"<p/>\r\n<s/>\r\n"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(c.start);
    ASSERT_TRUE(doc.FindElement());
    const bool added = c.asChild ? doc.AddChildElement(c.name, c.value, c.flags)
                                 : doc.AddElement(c.name, c.value, c.flags);
    ASSERT_TRUE(added) << testing::PrintToString(c.start);
    EXPECT_EQ(doc.GetDocument(), c.expected) << testing::PrintToString(c.start);
    if (c.asChild) EXPECT_EQ(doc.GetChildText(), (c.flags & kXmlKeepReferences) ? L"& &" : c.value);
  }
}

TEST(XmlDocumentChange, AttributesAndData) {
  struct Case {
    const wchar_t* start;
    bool data;  // WriteData on the element, else SetAttribute x
    const wchar_t* value;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"<a x=\"1\" y=\"2\"/>", false, L"9", L"<a x=\"9\" y=\"2\"/>"},
      {L"<a y='2'/>", false, L"9", L"<a y='2' x=\"9\"/>"},
      {L"<a/>", false, L"<", L"<a x=\"&lt;\"/>"},
      {L"<a />", false, L"1", L"<a x=\"1\" />"},
      {L"<a x>t</a>", false, L"1", L"<a x=\"1\">t</a>"},
      {L"<a x=1/>", false, L"1", L"<a x=\"1\">"},
      {L"<a>old</a>", true, L"n&w", L"<a>n&amp;w</a>"},
      {L"<a/>", true, L"v", L"<a>v</a>"},
      {L"<a></a>", true, L"", L"<a></a>"},
      {L"<a>x<!-- c --></a>", true, L"y", L"<a>y</a>"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(c.start);
    ASSERT_TRUE(doc.FindElement());
    const bool changed = c.data ? doc.WriteData(doc.GetCurrentPosition(), c.value)
                                : doc.SetAttribute(L"x", c.value);
    ASSERT_TRUE(changed) << testing::PrintToString(c.start);
    EXPECT_EQ(doc.GetDocument(), c.expected) << testing::PrintToString(c.start);
    if (c.data) EXPECT_EQ(doc.GetText(), c.value);
    else EXPECT_EQ(doc.GetAttribute(L"x"), c.value);
  }
}

TEST(XmlDocumentChange, RefusedChangesLeaveEverythingAsItWas) {
  const std::wstring start = L"<r><a>1</a><b/></r>";
  XmlDocument doc;
  doc.SetDocument(start);
  EXPECT_FALSE(doc.AddChildElement(L"c"));  // no current element
  EXPECT_FALSE(doc.SetAttribute(L"x", L"1"));
  EXPECT_FALSE(doc.SetChildAttribute(L"x", L"1"));
  EXPECT_FALSE(doc.WriteData(0, L"x"));
  ASSERT_TRUE(doc.FindElement(L"r"));
  EXPECT_FALSE(doc.WriteData(doc.GetCurrentPosition(), L"x"));  // has child elements
  EXPECT_FALSE(doc.AddChildElement(L"c", L"v", kXmlNoEndTag));
  EXPECT_FALSE(doc.AddChildElement(L""));
  EXPECT_FALSE(doc.AddChildElement(L"1c"));
  EXPECT_FALSE(doc.AddChildElement(L"c><x"));
  EXPECT_FALSE(doc.AddChildElement(L"c", std::wstring(L"a\0b", 3)));
  EXPECT_FALSE(doc.SetAttribute(L"x y", L"1"));
  EXPECT_FALSE(doc.SetAttribute(L"x=\"2\"", L"1"));
  EXPECT_FALSE(doc.SetChildAttribute(L"x", L"1"));  // no child position
  EXPECT_EQ(doc.GetDocument(), start);
  ASSERT_TRUE(doc.FindChildElement(L"b"));
  EXPECT_EQ(doc.GetChildText(), L"");
}

TEST(XmlDocumentChange, OpeningAnEmptyParentKeepsLaterOffsetsValid) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(L"<r><p/><q a=\"1\">2</q><s><t>3</t></s></r>"));
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.FindChildElement(L"p"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddChildElement(L"c", L"x"));
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.FindChildElement(L"q"));
  EXPECT_EQ(doc.GetChildAttribute(L"a"), L"1");
  EXPECT_EQ(doc.GetChildText(), L"2");
  ASSERT_TRUE(doc.FindChildElement(L"s"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindChildElement(L"t"));
  EXPECT_EQ(doc.GetChildText(), L"3");
}

// Every read the document offers, over the whole tree, as one text: equal dumps mean equal
// answers to every navigation and read.
const wchar_t* const kNames[] = {L"a", L"b", L"c"};
const wchar_t* const kAttributes[] = {L"x", L"y"};

std::wstring Dump(XmlDocument& doc) {
  std::wstring out;
  doc.ResetPosition();
  // Depth-first over FindElement / EnterElement / LeaveElement, without recursion.
  std::vector<int> depthStack{0};
  while (!depthStack.empty()) {
    if (doc.FindElement()) {
      out += L"<" + std::to_wstring(depthStack.size()) + L":" + doc.GetText();
      for (const wchar_t* name : kNames) {
        XmlDocument probe = doc;
        probe.ResetChildPosition();
        int count = 0;
        while (probe.FindChildElement(name)) ++count;
        out += L"|" + std::wstring(name) + std::to_wstring(count);
      }
      for (const wchar_t* attribute : kAttributes) out += L"|" + doc.GetAttribute(attribute);
      doc.EnterElement();
      depthStack.push_back(0);
    } else {
      depthStack.pop_back();
      out += L">";
      if (!doc.LeaveElement()) break;
    }
  }
  return out;
}

TEST(XmlDocumentChange, ChangedDocumentReadsLikeAFreshParse) {
  std::mt19937 random(20261216);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const wchar_t* const values[] = {L"", L"v", L"a<b", L"&amp;", L"]]>", L"\"q'", L" s "};
  // Not kXmlNoEndTag: an element without end tag is malformed markup on purpose, and a
  // later end tag of the same name would close it on a new parse.
  const unsigned flagChoices[] = {0, kXmlNoLineBreaks, kXmlSpaceBeforeSlash, kXmlCData,
                                  kXmlKeepReferences, kXmlEscapeQuotes};
  const wchar_t* const starts[] = {
      L"", L"<a/>", L"<a x=\"1\">t</a>", L"<a>\r\n<b y='2'/>\r\n<c>3</c>\r\n</a>\r\n",
      L"<?xml version=\"1.0\"?>\r\n<a><!-- c --><b>1<![CDATA[2]]></b><c/></a>"};
  for (int round = 0; round < 300; ++round) {
    XmlDocument doc;
    doc.SetDocument(starts[pick(5)]);
    for (int step = 0; step < 25; ++step) {
      switch (pick(9)) {
        case 0: doc.FindElement(kNames[pick(3)]); break;
        case 1: doc.FindChildElement(pick(2) ? kNames[pick(3)] : L""); break;
        case 2: doc.EnterElement(); break;
        case 3: doc.LeaveElement(); break;
        case 4: {
          doc.AddElement(kNames[pick(3)], values[pick(7)], flagChoices[pick(6)]);
          break;
        }
        case 5: {
          doc.AddChildElement(kNames[pick(3)], values[pick(7)], flagChoices[pick(6)]);
          break;
        }
        case 6: doc.SetAttribute(kAttributes[pick(2)], values[pick(7)]); break;
        case 7: doc.SetChildAttribute(kAttributes[pick(2)], values[pick(7)]); break;
        case 8:
          doc.WriteData(pick(2) ? doc.GetCurrentPosition() : doc.GetChildPosition(),
                        values[pick(7)], flagChoices[pick(4)]);
          break;
      }
      XmlDocument fresh;
      fresh.SetDocument(doc.GetDocument());
      XmlDocument edited = doc;
      ASSERT_EQ(Dump(edited), Dump(fresh))
          << "round " << round << " step " << step << "\n"
          << testing::PrintToString(doc.GetDocument());
    }
  }
}

}  // namespace
