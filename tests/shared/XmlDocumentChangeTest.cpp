/*
 * Edits XML documents in memory and checks both the resulting text and what can be read from it
 * afterwards. Edits work on a current element or on a child position below it, so Find, Enter and
 * Leave calls come before them. The tables pin down exact layouts, and further tests cover refused
 * edits, shifted offsets and attribute reads after a change. The last two tests rest on one rule:
 * an edited document must give the same reads as a new parse of its text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shared/XmlDocument.h"
#include "tests/shared/XmlDump.h"

namespace {

using namespace std::string_literals;

TEST(XmlDocumentChange, BuildsFilesInTheirLayout) {
  XmlDocument doc;
  ASSERT_TRUE(doc.AddElement(L"root"));
  // The root just added is already the current element, so children can be added without a Find
  // call.
  ASSERT_TRUE(doc.AddChildElement(L"item", L"x"));
  EXPECT_EQ(doc.GetDocument(), L"<root>\r\n<item>x</item>\r\n</root>\r\n");
  ASSERT_TRUE(doc.AddChildElement(L"item", L"a<b&c"));
  ASSERT_TRUE(doc.AddChildElement(L"empty", L"", kXmlSpaceBeforeSlash));
  // Acts on the child added last. The space asked for before the slash stays behind the new
  // attribute.
  ASSERT_TRUE(doc.SetChildAttribute(L"n", L"\"1\" & '2'"));
  // In element text the quotes may stay as they are, but in an attribute value both kinds are
  // escaped along with the ampersand.
  EXPECT_EQ(doc.GetDocument(),
            L"<root>\r\n<item>x</item>\r\n<item>a&lt;b&amp;c</item>\r\n"
            L"<empty n=\"&quot;1&quot; &amp; &apos;2&apos;\" />\r\n</root>\r\n");
  EXPECT_TRUE(XmlDocument().SetDocument(doc.GetDocument()));

  // A second element at the document level: written, and a later parse reports it.
  ASSERT_TRUE(doc.AddElement(L"second"));
  // The expected ending is 11 characters long: 9 for the tag and 2 for the line break.
  EXPECT_EQ(doc.GetDocument().substr(doc.GetDocument().size() - 11), L"<second/>\r\n");
  XmlDocument reparsed;
  EXPECT_FALSE(reparsed.SetDocument(doc.GetDocument()));
  EXPECT_EQ(reparsed.GetResult(), L"Root element has sibling");
}

TEST(XmlDocumentChange, AddingLayoutsByFlagsAndParents) {
  // With asChild the element goes inside the one found in start, otherwise it goes after it as a
  // sibling.
  struct Case {
    const wchar_t* start;
    bool asChild;
    const wchar_t* name;
    const wchar_t* value;
    unsigned flags;
    const wchar_t* expected;
  };
  // An empty parent is opened into a start and an end tag, with line breaks around the child
  // unless kXmlNoLineBreaks is given; a space before its slash survives. After the text t no break
  // is put in front of the child. CDATA cannot contain its own end mark, so the value a]]>b is
  // split over two sections, the first ending in ]] and the second starting with the bracket. With
  // kXmlKeepReferences an existing reference stays and only the bare ampersand is escaped.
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
      {L"<p/>", true, L"x y", L"", 0, L"<p>\r\n<x y />\r\n</p>"},  // "<x y/>" would not end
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
    if (c.asChild) {
      // The new child becomes the child position, and its text reads back unescaped. The value
      // passed with kXmlKeepReferences already held one reference, so it comes back as two plain
      // ampersands.
      EXPECT_EQ(doc.GetChildText(), (c.flags & kXmlKeepReferences) ? L"& &" : c.value);
    }
  }
}

TEST(XmlDocumentChange, AttributesAndData) {
  struct Case {
    const wchar_t* start;
    bool data;  // WriteData on the element, else SetAttribute x
    const wchar_t* value;
    const wchar_t* expected;
  };
  // Attributes that are not touched keep their quote style, and a new one goes behind them. In the
  // x=1/ case the slash belongs to the unquoted value, so replacing the value removes it and
  // leaves a start tag. WriteData replaces all content between the tags, so the comment goes with
  // the old text.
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
    // The result is not checked, because one of the starts is left without an end tag; elements
    // can be found in it all the same.
    doc.SetDocument(c.start);
    ASSERT_TRUE(doc.FindElement());
    const bool changed = c.data ? doc.WriteData(doc.GetCurrentPosition(), c.value)
                                : doc.SetAttribute(L"x", c.value);
    ASSERT_TRUE(changed) << testing::PrintToString(c.start);
    EXPECT_EQ(doc.GetDocument(), c.expected) << testing::PrintToString(c.start);
    if (c.data) {
      EXPECT_EQ(doc.GetText(), c.value);
    } else {
      EXPECT_EQ(doc.GetAttribute(L"x"), c.value);
    }
  }
}

TEST(XmlDocumentChange, RefusedChangesLeaveEverythingAsItWas) {
  const std::wstring start = L"<r><a>1</a><b/></r>";
  XmlDocument doc;
  doc.SetDocument(start);
  EXPECT_FALSE(doc.AddChildElement(L"c"));  // no current element
  EXPECT_FALSE(doc.SetAttribute(L"x", L"1"));
  EXPECT_FALSE(doc.SetChildAttribute(L"x", L"1"));
  // Position 0 stands for no element.
  EXPECT_FALSE(doc.WriteData(0, L"x"));
  ASSERT_TRUE(doc.FindElement(L"r"));
  EXPECT_FALSE(doc.WriteData(doc.GetCurrentPosition(), L"x"));  // has child elements
  // An element without an end tag has nowhere to end its text, so a value is refused with this
  // flag.
  EXPECT_FALSE(doc.AddChildElement(L"c", L"v", kXmlNoEndTag));
  EXPECT_FALSE(doc.AddChildElement(L""));
  EXPECT_FALSE(doc.AddChildElement(L"1c"));
  // Written as it stands, this name would close its own tag and start another element.
  EXPECT_FALSE(doc.AddChildElement(L"c><x"));
  // The length of 3 is passed because the wide string would otherwise stop at the NUL and hold
  // only the a.
  EXPECT_FALSE(doc.AddChildElement(L"c", std::wstring(L"a\0b", 3)));
  // Attribute names are checked more strictly than element names: the layout table above accepts
  // an element name with a space in it.
  EXPECT_FALSE(doc.SetAttribute(L"x y", L"1"));
  EXPECT_FALSE(doc.SetAttribute(L"x=\"2\"", L"1"));
  EXPECT_FALSE(doc.SetChildAttribute(L"x", L"1"));  // no child position
  // One comparison covers all the refusals above, as a change by any of them would still show in
  // the text.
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
  // Opening p makes the text grow from 4 to 19 characters there, so q moves from offset 7 to 22.
  // The stored offsets of q, s and t must all shift by 15, or the reads below would return the
  // wrong pieces of text.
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

// Attributes are read from an index of the element read last; every change must drop it, also
// a new text whose element has the same offset and tag length but other attributes.
TEST(XmlDocumentChange, AttributeReadsFollowEveryChange) {
  struct Case {
    const char* what;
    // Runs with b as the child position and must leave a child position behind, as both attributes
    // are read through it afterwards.
    std::function<void(XmlDocument&)> change;
    const wchar_t* expectedX;  // x of <b>, read before and after the change
    const wchar_t* expectedY;
  };
  const Case cases[] = {
      {"same-length value", [](XmlDocument& d) { d.SetChildAttribute(L"x", L"9"); }, L"9", L"2"},
      {"longer value", [](XmlDocument& d) { d.SetChildAttribute(L"x", L"a&b"); }, L"a&b", L"2"},
      {"new attribute before it",
       [](XmlDocument& d) { d.SetAttribute(L"z", L"long"); }, L"1", L"2"},
      {"text of the element", [](XmlDocument& d) { d.WriteData(d.GetChildPosition(), L"t"); },
       L"1", L"2"},
      {"element added before it",
       [](XmlDocument& d) {
         d.EnterElement();
         d.ResetChildPosition();
         d.AddChildElement(L"c", L"v");
         // Makes b the child position again for the reads that follow.
         d.LeaveElement();
       },
       L"1", L"2"},
      {"new text, same tag length",
       [](XmlDocument& d) {
         // The two values hold two characters together both before and after, so b stays at offset
         // 3 with a tag of 16 characters. Offset and length alone cannot tell the new element from
         // the old one.
         d.SetDocument(L"<a><b x=\"78\" y=\"\"/></a>");
         d.FindElement();
         d.FindChildElement();
       },
       L"78", L""},
      {"assigned from another document",
       [](XmlDocument& d) {
         XmlDocument other;
         other.SetDocument(L"<a><b x=\"\" y=\"56\"/></a>");
         other.FindElement();
         other.FindChildElement();
         // The positions found in other come along with the assignment; d makes no Find call of
         // its own.
         d = other;
       },
       L"", L"56"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(L"<a><b x=\"1\" y=\"2\"/></a>");
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    // This read is what fills the index. Without it there would be nothing outdated for the change
    // to leave behind.
    ASSERT_EQ(doc.GetChildAttribute(L"x"), L"1") << c.what;
    c.change(doc);
    // Rules out a lost position, which would make the reads below fail for a different reason.
    ASSERT_TRUE(doc.GetChildPosition() != 0) << c.what;
    EXPECT_EQ(doc.GetChildAttribute(L"x"), c.expectedX) << c.what;
    EXPECT_EQ(doc.GetChildAttribute(L"y"), c.expectedY) << c.what;
  }
}

TEST(XmlDocumentChange, OddMarkupNeverLetsAChangeReadDifferently) {
  struct Case {
    const char* what;
    const wchar_t* start;
    bool attributeSet;  // x="v" on the innermost element
    bool childAdded;    // then a child element in it
  };
  const Case cases[] = {
      // The scanner reads ab="<d0 as the tag name, the attribute search a quote that never
      // closes: the new attribute must still land inside the tag.
      {"unclosed quote in the name", L"<ab=\"<d0>t</ab=\"<d0>", true, true},
      // Setting the valueless x turns "<a x/>" (not ended) into an empty tag.
      {"valueless attribute before /", L"<r><a x/></r>", true, true},
      {"plain empty tag", L"<r><a/></r>", true, true},
      {"slash in an unquoted value", L"<r><a y=3/></r>", true, true},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(c.start);
    ASSERT_TRUE(doc.FindElement()) << c.what;
    if (doc.FindChildElement()) {
      ASSERT_TRUE(doc.EnterElement());
    } else {
      // There is no child, so the root is the innermost element; resetting lets FindElement start
      // over and select it again.
      doc.ResetPosition();
      ASSERT_TRUE(doc.FindElement());
    }
    EXPECT_EQ(doc.SetAttribute(L"x", L"v"), c.attributeSet) << c.what;
    EXPECT_EQ(doc.AddChildElement(L"c", L"1"), c.childAdded) << c.what;
    // The edited document keeps its own offsets up to date, while this one works them out from the
    // text alone. A difference between the dumps means that an edit left wrong offsets or wrote
    // markup that parses in another way.
    XmlDocument fresh;
    fresh.SetDocument(doc.GetDocument());
    XmlDocument edited = doc;
    EXPECT_EQ(DumpAllReads(edited), DumpAllReads(fresh))
        << c.what << ": " << testing::PrintToString(doc.GetDocument());
  }

  // At the document level nothing may be added where trailing text would swallow it, nor
  // where it would change how that text ends (a declaration's "<" looks two characters ahead).
  for (const std::wstring& start : {L"<a/><!-- open"s, L"<a/>\0x"s, L"<!-- open"s,
                                    L"<a/><!DOCTYPE a [<>"s, L"<!DOCTYPE a [<>"s}) {
    XmlDocument doc;
    // The s literals carry their length, so the NUL in one of them reaches the parser instead of
    // cutting the text short.
    doc.SetDocument(start);
    EXPECT_FALSE(doc.AddElement(L"b")) << testing::PrintToString(start);
    EXPECT_EQ(doc.GetDocument(), start);
  }
}

TEST(XmlDocumentChange, ChangedDocumentReadsLikeAFreshParse) {
  // The fixed seed lets a failing round and step come up again on the next run.
  std::mt19937 random(20261216);
  // Gives 0 to n - 1. The calls below pass the array sizes as plain numbers, so adding a value,
  // flag or start also means raising its bound there.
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
      // Results are ignored on purpose: many steps find nothing or are refused for lack of a
      // position, and the comparison must hold after those as well.
      switch (pick(9)) {
        case 0: doc.FindElement(kDumpNames[pick(3)]); break;
        case 1: doc.FindChildElement(pick(2) ? kDumpNames[pick(3)] : L""); break;
        case 2: doc.EnterElement(); break;
        case 3: doc.LeaveElement(); break;
        case 4: {
          doc.AddElement(kDumpNames[pick(3)], values[pick(7)], flagChoices[pick(6)]);
          break;
        }
        case 5: {
          doc.AddChildElement(kDumpNames[pick(3)], values[pick(7)], flagChoices[pick(6)]);
          break;
        }
        case 6: doc.SetAttribute(kDumpAttributes[pick(2)], values[pick(7)]); break;
        case 7: doc.SetChildAttribute(kDumpAttributes[pick(2)], values[pick(7)]); break;
        case 8:
          // pick(4) reaches just the first four flag choices, so kXmlKeepReferences and
          // kXmlEscapeQuotes are not tried with WriteData.
          doc.WriteData(pick(2) ? doc.GetCurrentPosition() : doc.GetChildPosition(),
                        values[pick(7)], flagChoices[pick(4)]);
          break;
      }
      XmlDocument fresh;
      fresh.SetDocument(doc.GetDocument());
      // Dumping a copy leaves the positions in doc as they are, so the next step goes on from
      // where this one ended.
      XmlDocument edited = doc;
      // Stops at the first difference, since later steps would build on a document that is already
      // wrong.
      ASSERT_EQ(DumpAllReads(edited), DumpAllReads(fresh))
          << "round " << round << " step " << step << "\n"
          << testing::PrintToString(doc.GetDocument());
    }
  }
}

}  // namespace
