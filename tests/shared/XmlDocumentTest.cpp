/*
 * Feeds short literal documents and very large generated ones to XmlDocument, then compares the
 * parse result, the positions reached and the texts read with fixed expectations or with a second
 * way of reading the same thing. The usual path is SetDocument, then FindElement, then
 * FindChildElement, then a read, because reads answer for the current element or its found child.
 * ASSERT guards the steps that later ones depend on, and EXPECT lets a table go on to its next
 * case. The tests share no state: documents are created inside the test or its loop.
 */
#include "shared/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Text.h"

namespace {

using namespace std::string_literals;

// Pins the exact wording of the parse messages along with the verdict, so a change of text or
// offset in the parser shows up here.
TEST(XmlDocumentParse, ResultTextsAndWellFormedness) {
  struct Case {
    std::wstring text;
    bool wellFormed;
    std::wstring result;
  };
  // Offsets count from zero but do not all point at the same spot of a tag. In <a><b></a> the
  // mismatched end tag starts at 6 and is reported at 7, its slash, while the lone end tag in
  // <a></b></a> is reported at 3, its opening bracket. The text with the embedded NUL needs the s
  // suffix: a plain literal would be cut at the NUL before the parser saw it.
  const Case cases[] = {
      {L"", false, L"Empty document"},
      {L"just text", false, L"No root element"},
      {L"<a>1</a>", true, L""},
      {L"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a>1</a>\r\n", true, L""},
      {L"<!DOCTYPE a [<!ENTITY x 'y>'><!-- > -->]><a/>", true, L""},
      {L"\uFEFF<a/>", true, L""},
      {L"<a><b></a>", false, L"End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
      {L"<a></b></a>", false, L"No start tag for end tag 'b' at offset 3"},
      {L"<a/><b/>", false, L"Root element has sibling"},
      {L"<a y=3/>", false, L"Element 'a' at offset 0 not ended"},
      {L"<a>", false, L"Element 'a' at offset 0 not ended"},
      {L"<a><1/></a>", false, L"Incorrect tag name character at offset 3"},
      {L"<a><!x></a>", false, L"Incorrect ! tag at offset 3"},
      {L"<a><!-x></a>", false, L"Incorrect comment tag at offset 3"},
      {L"<a><![x></a>", false, L"Incorrect tag at offset 3"},
      {L"<a><!-- c", false, L"Comment at offset 3 unterminated"},
      {L"<a><![CDATA[x", false, L"CDATA Section at offset 3 unterminated"},
      {L"<a><?pi x", false, L"Processing instruction at offset 3 unterminated"},
      {L"<r><a x='1>", false, L"Element tag at offset 3 unterminated"},
      {L"<a x='1>", false, L"No root element"},  // the document-level text replaces it
      {L"<a></a", false, L"Element end tag at offset 3 unterminated"},
      {L"<r/><!DOCTYPE a", false, L"Doctype at offset 4 unterminated"},
      {L"<a><", false, L"tag at offset 3 unterminated"},
      {L"<a>x\0y</a>"s, false, L"Element 'a' at offset 0 not ended"},
  };
  // The result text is read before CheckWellFormed, which must then still give the verdict
  // SetDocument returned.
  for (const Case& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.SetDocument(c.text), c.wellFormed) << "text: " << testing::PrintToString(c.text);
    EXPECT_EQ(doc.GetResult(), c.result) << "text: " << testing::PrintToString(c.text);
    EXPECT_EQ(doc.CheckWellFormed(), c.wellFormed);
  }
}

TEST(XmlDocumentParse, NewDocumentIsEmpty) {
  XmlDocument doc;
  EXPECT_EQ(doc.GetResult(), L"Empty document");
  EXPECT_FALSE(doc.CheckWellFormed());
  EXPECT_FALSE(doc.FindElement());
  // A null pointer is taken as an empty text, not as an error of its own.
  EXPECT_FALSE(doc.SetDocument(static_cast<const wchar_t*>(nullptr)));
  EXPECT_EQ(doc.GetResult(), L"Empty document");
}

// A failed parse still leaves an index to walk, so callers that ignore the verdict get predictable
// answers from broken markup.
TEST(XmlDocumentParse, MalformedDocumentsStayReadable) {
  XmlDocument doc;
  doc.SetDocument(L"<a><b>1</a>");
  ASSERT_TRUE(doc.FindElement(L"a"));
  // b is not ended, so its content is not its own; a keeps its end tag.
  ASSERT_TRUE(doc.FindChildElement(L"b"));
  EXPECT_EQ(doc.GetChildText(), L"");

  // The lone end tag is left out of the index: it neither closes a nor counts as a child.
  doc.SetDocument(L"<a></b></a>");
  ASSERT_TRUE(doc.FindElement(L"a"));
  EXPECT_FALSE(doc.FindChildElement());

  // A start tag without end tag gives up its children: they become its following siblings.
  doc.SetDocument(L"<r><p><c>1</c><d>2</d></r>");
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  std::vector<std::wstring> seen;
  while (doc.FindElement()) seen.push_back(doc.GetText());
  // The empty text is that of p itself; c and d follow it on the same level with 1 and 2.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"", L"1", L"2"}));
  // The end tag of r starts at 22, so its slash gives 23; p starts right after <r>, at 3.
  EXPECT_EQ(doc.GetResult(), L"End tag 'r' at offset 23 does not match start tag 'p' at offset 3");
}

// Covers sizes where recursion would exhaust the stack, a repeated search would take quadratic
// time, or a length would not fit its field.
TEST(XmlDocumentParse, HostileSizesNeverCrash) {
  XmlDocument doc;
  // 100,000 nested elements, all closed and then none closed.
  std::wstring deep;
  for (int i = 0; i < 100000; ++i) deep += L"<e>";
  // The x makes the innermost element hold text, so the closed document ends its 100,000 levels
  // around real content.
  std::wstring closed = deep + L"x";
  for (int i = 0; i < 100000; ++i) closed += L"</e>";
  EXPECT_TRUE(doc.SetDocument(closed));
  // None ended: each one's children move up, so all end up side by side.
  EXPECT_FALSE(doc.SetDocument(deep));
  // Moving the children up leaves many elements at root level, so this text is reported instead of
  // the first element being not ended.
  EXPECT_EQ(doc.GetResult(), L"Root element has sibling");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_TRUE(doc.EnterElement());

  // Lone end tags against a deep stack of other names stay quick and harmless.
  std::wstring lone = deep;
  // No open element is called f, so looking through the whole stack for every end tag would cost
  // 100,000 times 100,000 comparisons.
  for (int i = 0; i < 100000; ++i) lone += L"</f>";
  EXPECT_FALSE(doc.SetDocument(L"<r>" + lone + L"</r>"));
  // The first lone end tag is the one reported: 3 characters of <r> plus 100,000 times 3 of <e>
  // give 300003.
  EXPECT_EQ(doc.GetResult(), L"No start tag for end tag 'f' at offset 300003");

  // A start tag too long for the index's tag-length field is a bad node.
  const std::wstring longName(5000000, L'n');
  // One oversized tag does not spoil the rest: r is still found afterwards, merely without a
  // child.
  EXPECT_FALSE(doc.SetDocument(L"<r><" + longName + L"/></r>"));
  EXPECT_EQ(doc.GetResult(), L"Element tag at offset 3 too long");
  ASSERT_TRUE(doc.FindElement(L"r"));
  EXPECT_FALSE(doc.FindChildElement());

  // End tags have a much lower limit than start tags: the start tag with this same name is
  // accepted. It takes 2000 characters plus two brackets, which puts the end tag at 2002.
  const std::wstring endName(2000, L'n');
  EXPECT_FALSE(doc.SetDocument(L"<" + endName + L"></" + endName + L">"));
  EXPECT_EQ(doc.GetResult(), L"Element end tag at offset 2002 too long");

  // Truncated text at every length of a realistic document.
  const std::wstring full =
      L"<?xml version=\"1.0\"?><r a=\"1\"><v id='2'>x &amp; y</v><!-- c --><![CDATA[z]]></r>";
  // Every proper prefix is parsed and read, so the cut falls inside each kind of markup in turn.
  // Results are ignored because many prefixes hold no element; what counts is that the reads stay
  // within the text.
  for (size_t n = 0; n < full.size(); ++n) {
    doc.SetDocument(full.substr(0, n));
    doc.FindElement();
    doc.FindChildElement();
    doc.GetText();
    doc.GetChildText();
    doc.GetAttribute(L"a");
    doc.GetChildAttribute(L"id");
  }
}

// Builds 140,001 elements, so that the index has to grow past one page and sibling links have to
// cross from page to page.
TEST(XmlDocumentParse, IndexSpansSeveralPages) {
  std::wstring text = L"<r>";
  const int count = 140000;
  for (int i = 0; i < count; ++i) text += L"<i>" + std::to_wstring(i) + L"</i>";
  text += L"</r>";
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(text));
  ASSERT_TRUE(doc.FindElement(L"r"));
  int seen = 0;
  std::wstring last;
  // Each search goes on after the child found before, so the loop ends only when the siblings run
  // out. A link lost at a page border would lower the count or change the last text, 139999.
  while (doc.FindChildElement(L"i")) {
    ++seen;
    last = doc.GetChildText();
  }
  EXPECT_EQ(seen, count);
  EXPECT_EQ(last, std::to_wstring(count - 1));
}

TEST(XmlDocumentNavigation, NameMatching) {
  struct Case {
    const wchar_t* request;
    const wchar_t* expectedText;  // null: no element matches
  };
  // A request ends where a name cannot go on, so item[1], item=x and item/ all find item. The
  // whole name has to match, case included: it finds nothing, items passes over item, and
  // HOTKEY_10 passes over HOTKEY_1.
  const Case cases[] = {
      {L"item[1]", L"1"},      {L"it", nullptr},          {L"item", L"1"},
      {L"items", L"2"},        {L"Item", nullptr},        {L"HOTKEY_1", L"3"},
      {L"HOTKEY_10", L"4"},    {L"item=x", L"1"},         {L"item/", L"1"},
      {L"Telvar Desktop_Settings", L"5"},
  };
  const std::wstring text =
      L"<r><item>1</item><items>2</items><HOTKEY_1>3</HOTKEY_1><HOTKEY_10>4</HOTKEY_10>"
      L"<Telvar Desktop_Settings>5</Telvar Desktop_Settings></r>";
  // A new document for each case, since a found child moves the child position and the next search
  // would start behind it.
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDocument(text));
    ASSERT_TRUE(doc.FindElement(L"r"));
    const bool found = doc.FindChildElement(c.request);
    EXPECT_EQ(found, c.expectedText != nullptr) << "request " << testing::PrintToString(c.request);
    if (found && c.expectedText) {
      EXPECT_EQ(doc.GetChildText(), c.expectedText);
    }
  }
}

// Names written into the program match exactly as their wide forms do.
TEST(XmlDocumentNavigation, ProgramNamesMatchAsWideNames) {
  // The expected answer comes from the wide search itself, so the table needs no texts, only the
  // same name in both forms.
  struct Case {
    XmlName name;
    const wchar_t* wide;
  };
  const Case cases[] = {
      {"item[1]", L"item[1]"},  {"it", L"it"},         {"item", L"item"},
      {"items", L"items"},      {"Item", L"Item"},     {"HOTKEY_10", L"HOTKEY_10"},
      {"item=x", L"item=x"},    {"item/", L"item/"},   {"", L""},
      {"Telvar Desktop_Settings", L"Telvar Desktop_Settings"},
  };
  const std::wstring text =
      L"<r><item a='1' b>1</item><items>2</items><HOTKEY_1>3</HOTKEY_1><HOTKEY_10>4</HOTKEY_10>"
      L"<Telvar Desktop_Settings>5</Telvar Desktop_Settings></r>";
  for (const Case& c : cases) {
    // Two documents, because one search would move the position the other starts from.
    XmlDocument narrow, wide;
    ASSERT_TRUE(narrow.SetDocument(text));
    ASSERT_TRUE(wide.SetDocument(text));
    ASSERT_TRUE(narrow.FindElement(L"r"));
    ASSERT_TRUE(wide.FindElement(L"r"));
    const bool found = narrow.FindChildElement(c.name);
    EXPECT_EQ(found, wide.FindChildElement(std::wstring_view(c.wide)))
        << testing::PrintToString(c.wide);
    // Equal positions show that both found the same element, and that a failed search left both in
    // the same place.
    EXPECT_EQ(narrow.GetChildPosition(), wide.GetChildPosition());
  }
}

// Follows one document through a chain of moves; each step relies on the position the step before
// left, so the order of the lines matters.
TEST(XmlDocumentNavigation, PositionsMoveAsDescribed) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(L"<r><w/><x>1</x><y>2</y><z><q>3</q></z></r>"));
  // FindChildElement without a current element enters the first element.
  ASSERT_TRUE(doc.FindChildElement(L"x"));
  EXPECT_EQ(doc.GetChildText(), L"1");
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.GetText(), L"1");
  // FindElement after EnterElement searches the siblings after x.
  EXPECT_FALSE(doc.FindElement(L"w"));
  ASSERT_TRUE(doc.FindElement(L"y"));
  EXPECT_EQ(doc.GetText(), L"2");
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.GetChildText(), L"2");  // y is the child position again
  ASSERT_TRUE(doc.FindChildElement());  // continues after y
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindChildElement(L"q"));
  EXPECT_EQ(doc.GetChildText(), L"3");
  // Leaving z makes r current again. As r is the root, the next call has nowhere to go and returns
  // false.
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_FALSE(doc.LeaveElement());
  // EnterElement without a found child walks the children from the first.
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.GetText(), L"");
  // EnterElement stops before the first child, not on it, which is why the text above is empty.
  // The first search then reaches w and the second x, whose text is 1.
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetText(), L"1");
  // A failed search leaves the positions as they were.
  EXPECT_FALSE(doc.FindElement(L"none"));
  EXPECT_EQ(doc.GetText(), L"1");
  doc.ResetPosition();
  // After a reset there is no current element to enter, and a read without one gives an empty
  // text.
  EXPECT_FALSE(doc.EnterElement());
  EXPECT_EQ(doc.GetText(), L"");
}

TEST(XmlDocumentRead, Attributes) {
  struct Case {
    const wchar_t* text;
    const wchar_t* name;
    const wchar_t* expected;
  };
  // An unquoted value runs to the next space or closing bracket, so y=3/ takes the slash with it
  // and the element counts as not ended. An attribute without a value reads as its own name. A
  // name has to match whole, so data-x is not x, and the element's own name is not an attribute.
  const Case cases[] = {
      {L"<a x='1>2' y=\"3\"/>", L"y", L"3"},
      {L"<a x='1>2' y=\"3\"/>", L"x", L"1>2"},
      {L"<a x='1>2' y=\"3\"/>", L"z", L""},
      {L"<a y=3/>", L"y", L"3/"},
      {L"<a b>", L"b", L"b"},
      {L"<a b c='2'/>", L"b", L"b"},
      {L"<a b = \"v w\" />", L"b", L"v w"},
      {L"<a q=\"&lt;&quot;&#x1F600;\"/>", L"q", L"<\"\U0001F600"},
      {L"<a data-x=\"1\" x=\"2\"/>", L"x", L"2"},
      {L"<a x=\"1\">", L"a", L""},
      {L"<a x=\"1\" x=\"2\"/>", L"x", L"1"},  // the first of the same name
      {L"<a b 'q' c=2>", L"b", L"q"},          // a quoted text right after a name is its value
      {L"<a b= c=2>", L"b", L"c=2"},
      {L"<a b= >", L"b", L"b"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // The verdict is not checked, because some cases, such as <a b>, are not well-formed and still
    // have to give their attributes.
    doc.SetDocument(c.text);
    ASSERT_TRUE(doc.FindElement()) << testing::PrintToString(c.text);
    EXPECT_EQ(doc.GetAttribute(c.name), c.expected)
        << testing::PrintToString(c.text) << " attribute " << testing::PrintToString(c.name);
  }
  XmlDocument doc;
  EXPECT_EQ(doc.GetAttribute(L"x"), L"");  // no current element
  doc.SetDocument(L"<a x='1>2' y=\"3\"/>");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_FALSE(doc.FindChildElement());  // an empty element has no children
}

TEST(XmlDocumentRead, ElementData) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  // The text is joined from the pieces around comments and processing instructions; CDATA is taken
  // as it stands, while references outside it are decoded. White space alone is kept, but not once
  // a comment splits it. An element with a child element has no text of its own, even if text
  // follows the child.
  const Case cases[] = {
      {L"<a>1<!--c--><![CDATA[<2>]]>&amp;3</a>", L"1<2>&3"},
      {L"<a> x <?pi?> y </a>", L" x  y "},
      {L"<a>  <!-- c -->  </a>", L""},
      {L"<a>  </a>", L"  "},
      {L"<a/>", L""},
      {L"<a><b/>t</a>", L""},
      {L"<a>&lt;&#65;&#x42;&#X43;&eacute;&nbsp;</a>", L"<ABC\u00E9\u00A0"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(c.text);
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetText(), c.expected) << testing::PrintToString(c.text);
  }
}

// A span of the document decodes to what the reading functions give; text that holds markup
// has no span.
TEST(XmlDocumentRead, SpansDecodeAsTheTextsRead) {
  struct Case {
    const wchar_t* child;
    bool hasSpan;
  };
  // A span is one unbroken stretch of the stored text, so 1<![CDATA[<2>]]>3 and a<!-- b -->c have
  // none: their texts are pieced together. An element with only a child element does have a span,
  // and it decodes to the same empty text that GetChildText gives.
  const Case cases[] = {
      {L"<c v='a&amp;b' w=\"&#x42;\" bare>x&lt;y&#233;z</c>", true},
      {L"<c v=plain>caf\u00E9 \U0001F600</c>", true},
      {L"<c v=''/>", true},
      {L"<c></c>", true},
      {L"<c>&bogus; &#0; &#xD800;</c>", true},
      {L"<c>1<![CDATA[<2>]]>3</c>", false},
      {L"<c>a<!-- b -->c</c>", false},
      {L"<c><d>inner</d></c>", true},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.SetDocument(std::wstring(L"<r>") + c.child + L"</r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(XmlName("c")));
    std::string_view span;
    EXPECT_EQ(doc.ChildTextSpan(span), c.hasSpan) << testing::PrintToString(c.child);
    if (c.hasSpan) {
      std::wstring text;
      // The span is still in its written form, with references undecoded; the decoded text is
      // appended, so the target has to start empty.
      XmlDocument::AppendDecodedSpan(span, text);
      EXPECT_EQ(text, doc.GetChildText()) << testing::PrintToString(c.child);
    }
    // The name absent checks that a missing attribute gives a span that decodes to an empty text,
    // as GetChildAttribute does.
    for (const wchar_t* name : {L"v", L"w", L"bare", L"absent"}) {
      std::wstring value;
      XmlDocument::AppendDecodedSpan(doc.ChildAttributeSpan(name), value);
      EXPECT_EQ(value, doc.GetChildAttribute(name)) << testing::PrintToString(c.child);
    }
    EXPECT_EQ(doc.ChildAttributeSpan(XmlName("v")), doc.ChildAttributeSpan(L"v"));
  }
}

// Several attributes read at once give what reading them one by one gives, whatever order and
// form they stand in.
TEST(XmlDocumentRead, AttributesAtOnceReadAsOneByOne) {
  static constexpr XmlName kNames[] = {"id", "lastactivity", "title", "x[1]", "absent", "bare"};
  // The tags cover swapped order, repeated names, unquoted and bare values, loose quoted text, and
  // near misses such as lastactivit, which is one letter short of a requested name.
  const wchar_t* const tags[] = {
      L"<c id='1' lastactivity=\"1700000000\" title='t' x='2' bare/>",
      L"<c bare title=\"t\" lastactivity='9' id=7>",
      L"<c id='1' id='2' title = \"first\" title='second'/>",
      L"<c idx='1' lastactivityx='2' titl='3' lastactivit='4'/>",
      L"<c x[1]='bracket' x='plain' id=\"a&amp;b\"/>",
      L"<c \"loose\" id==\"q\" title='a>b'/>",
      L"<c/>",
  };
  for (const wchar_t* tag : tags) {
    XmlDocument doc;
    doc.SetDocument(std::wstring(L"<r>") + tag + L"</r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(XmlName("c")));
    std::string_view spans[std::size(kNames)];
    // Fills one span for each name, at the same index, so both arrays need the same length.
    doc.ChildAttributeSpans(kNames, spans);
    for (size_t k = 0; k < std::size(kNames); ++k) {
      EXPECT_EQ(spans[k], doc.ChildAttributeSpan(kNames[k]))
          << testing::PrintToString(tag) << " " << kNames[k].Bytes();
    }
  }
}

TEST(XmlDocumentEntities, Decode) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  // Case tells eacute (U+00E9) from Eacute (U+00C9), yet AMP is still read as amp. Leading zeros
  // do no harm: &#00000065; is A. Whatever cannot be decoded stays as written, including zero,
  // surrogates and numbers above 0x10FFFF, so no text is lost.
  const Case cases[] = {
      {L"&lt;&#65;&#x42;&#X43;&eacute;&nbsp;", L"<ABC\u00E9\u00A0"},
      {L"&Eacute;", L"\u00C9"},
      {L"&AMP;", L"&"},
      {L"&apos;&quot;&gt;&euro;&hArr;&thetasym;", L"'\">\u20AC\u21D4\u03D1"},
      {L"&foo;", L"&foo;"},
      {L"&#0;", L"&#0;"},
      {L"&#;&#x;", L"&#;&#x;"},
      {L"&abcdefghij;", L"&abcdefghij;"},
      {L"&#00000065;", L"A"},
      {L"& amp;", L"& amp;"},
      {L"a & b", L"a & b"},
      {L"&amp", L"&amp"},
      {L"&#x1F600;&#128512;", L"\U0001F600\U0001F600"},
      {L"&#xD800;&#x110000;&#-65;&#99999999999;", L"&#xD800;&#x110000;&#-65;&#99999999999;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XmlDocument::DecodeEntities(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(XmlDocumentEntities, EncodeAndCData) {
  // Quotes stay as they are unless kXmlEscapeQuotes asks for them to be escaped.
  EXPECT_EQ(XmlDocument::EncodeEntities(L"a&b<c>'\""), L"a&amp;b&lt;c&gt;'\"");
  EXPECT_EQ(XmlDocument::EncodeEntities(L"a&b<c'\"", kXmlEscapeQuotes),
            L"a&amp;b&lt;c&apos;&quot;");
  // With kXmlKeepReferences an ampersand is kept only if a name or number and a semicolon follow.
  // A name may hold - and . but not start with a digit, so &a-b.c; stays and &1; is escaped.
  EXPECT_EQ(XmlDocument::EncodeEntities(L"&amp; & x &#65; &a-b.c; &1;", kXmlKeepReferences),
            L"&amp; &amp; x &#65; &a-b.c; &amp;1;");
  EXPECT_EQ(XmlDocument::EncodeEntities(L"&amp", kXmlKeepReferences), L"&amp;amp");

  // The texts holding ]]> would end a CDATA section early, so this writes each one and reads it
  // back through the parser.
  for (const wchar_t* text : {L"", L"]]>", L"a]]>b]]>", L"]]]>>", L"<x>&"}) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDocument(L"<a>" + XmlDocument::EncodeCData(text) + L"</a>"));
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetText(), text);
  }
  // The section is split inside the end mark: the first keeps ]] and the second starts with the
  // bracket, so neither contains ]]> as data.
  EXPECT_EQ(XmlDocument::EncodeCData(L"a]]>b"), L"<![CDATA[a]]]]><![CDATA[>b]]>");
}

TEST(XmlDocumentEntities, DeclaredEncoding) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  // A declaration counts only at the start, after optional spaces, and only when it is complete:
  // one behind <a/> or without its end gives an empty text.
  const Case cases[] = {
      {L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", L"ISO-8859-1"},
      {L"  <?xml encoding='utf-8'?>", L"utf-8"},
      {L"<?xml version=\"1.0\"?><a/>", L""},
      {L"<a/><?xml encoding=\"x\"?>", L""},
      {L"<?xml encoding=\"x\"", L""},
      {L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XmlDocument::ReadDeclaredEncoding(c.text), c.expected)
        << testing::PrintToString(c.text);
}

// The document keeps its text as UTF-8: every wide text still reads back exactly, offsets and
// limits still count characters, and UTF-8 input reads as its wide form would.
TEST(XmlDocumentText, WideTextsReadBackAsGiven) {
  // Lone surrogates and values beyond U+10FFFF have no standard UTF-8 form, but must still survive
  // the way into the stored bytes and back. The largest ones need a wchar_t of 32 bits.
  const std::wstring values[] = {
      L"\u00e9t\u00e9 \u20ac 5", L"\U0001F600 smile", L"lone \xD800 surrogate",
      std::wstring(L"beyond ") + static_cast<wchar_t>(0x110000),
      std::wstring(L"top ") + static_cast<wchar_t>(0x7FFFFFFF) + static_cast<wchar_t>(-5),
  };
  for (const std::wstring& value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    const std::wstring text = L"<r \u00e9=\"" + value + L"\"><\u00e9l>" + value + L"</\u00e9l></r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDocument(text));
    EXPECT_EQ(doc.GetDocument(), text);
    ASSERT_TRUE(doc.FindElement(L"r"));
    EXPECT_EQ(doc.GetAttribute(L"\u00e9"), value);
    ASSERT_TRUE(doc.FindChildElement(L"\u00e9l"));
    EXPECT_EQ(doc.GetChildText(), value);
    // Changes write such values the same way.
    ASSERT_TRUE(doc.SetChildAttribute(L"v", value));
    EXPECT_EQ(doc.GetChildAttribute(L"v"), value);
    EXPECT_EQ(doc.TakeDocument(), L"<r \u00e9=\"" + value + L"\"><\u00e9l v=\"" + value + L"\">" +
                                      value + L"</\u00e9l></r>");
  }
}

TEST(XmlDocumentText, OffsetsAndLimitsCountCharacters) {
  XmlDocument doc;
  EXPECT_FALSE(doc.SetDocument(L"<\u00e9\u20ac><b></\u00e9\u20ac>"));
  EXPECT_EQ(doc.GetResult(),
            L"End tag '\u00e9\u20ac' at offset 8 does not match start tag 'b' at offset 4");
  EXPECT_FALSE(doc.SetDocument(L"<r>\U0001F600\U0001F600<1/></r>"));
  EXPECT_EQ(doc.GetResult(), L"Incorrect tag name character at offset 5");

  // Eleven characters, nineteen bytes.
  const std::wstring eleven = L"<a>\u20ac\u20ac\u20ac\u20ac</a>";
  doc.SetTextLimit(9);
  EXPECT_FALSE(doc.SetDocument(eleven));
  EXPECT_EQ(doc.GetResult(), L"Document of 11 characters is longer than 9");
  EXPECT_FALSE(doc.SetUtf8Document(Platform::WideToUtf8(eleven)));
  EXPECT_EQ(doc.GetResult(), L"Document of 11 characters is longer than 9");
  // Five euro signs make 7 + 5 = 12 characters, exactly the limit, and six make 13. The refused
  // write leaves the five in place.
  doc.SetTextLimit(12);
  ASSERT_TRUE(doc.SetUtf8Document(Platform::WideToUtf8(eleven)));
  ASSERT_TRUE(doc.FindElement());
  EXPECT_TRUE(doc.WriteData(doc.GetCurrentPosition(), L"\u20ac\u20ac\u20ac\u20ac\u20ac"));
  EXPECT_FALSE(doc.WriteData(doc.GetCurrentPosition(), L"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"));
  EXPECT_EQ(doc.GetDocument(), L"<a>\u20ac\u20ac\u20ac\u20ac\u20ac</a>");

  // Tag limits too: a start tag of 3,000,000 two-byte characters has more bytes than the
  // limit of 4,194,303 characters but fewer characters.
  const std::wstring name(3000000, L'\u00e9');
  // Puts the default back, as the limit of 12 would refuse the long documents below.
  doc.SetTextLimit(XmlDocument::kDefaultTextLimit);
  EXPECT_TRUE(doc.SetDocument(L"<r><" + name + L"/></r>"));
  ASSERT_TRUE(doc.FindElement(L"r"));
  EXPECT_TRUE(doc.FindChildElement(name));
  // The end tag limit counts characters as well: this name has 600 of them but 1800 bytes.
  const std::wstring endName(600, L'\u20ac');
  EXPECT_TRUE(doc.SetDocument(L"<" + endName + L"></" + endName + L">"));
}

TEST(XmlDocumentText, Utf8TextReadsAsItsWideForm) {
  const std::string texts[] = {
      "<a x='\xc3\xa9'>\xe2\x82\xac \xf0\x9f\x98\x80 &amp; &#233;</a>",
      "<a x='\xff'>bad \xff byte</a>",            // not UTF-8 at all
      "<a>cut \xe2\x82</a>",                      // a sequence cut short
      "<a>\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80</a>",  // surrogate, overlong, beyond U+10FFFF
      "<a>\xc3</a",                               // malformed and not well-formed
      "",
  };
  for (const std::string& bytes : texts) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // The expected form comes from the platform's own conversion, so malformed bytes have to be
    // replaced in exactly the same way by both paths.
    const std::wstring wide = Platform::Utf8ToWide(bytes);
    XmlDocument fromBytes, fromWide;
    EXPECT_EQ(fromBytes.SetUtf8Document(bytes), fromWide.SetDocument(wide));
    EXPECT_EQ(fromBytes.GetResult(), fromWide.GetResult());
    EXPECT_EQ(fromBytes.GetDocument(), wide);
    // The empty text has no element, so reads are compared only where the byte form found one.
    if (fromBytes.FindElement()) {
      ASSERT_TRUE(fromWide.FindElement());
      EXPECT_EQ(fromBytes.GetText(), fromWide.GetText());
      EXPECT_EQ(fromBytes.GetAttribute(L"x"), fromWide.GetAttribute(L"x"));
    }
    // What is taken back is UTF-8 again (malformed sequences as U+FFFD) and leaves it empty.
    EXPECT_EQ(fromBytes.TakeUtf8Document(), Platform::WideToUtf8(wide));
    EXPECT_EQ(fromBytes.GetDocument(), L"");
    EXPECT_FALSE(fromBytes.FindElement());
  }
}

TEST(XmlDocumentLimit, LongerTextsAreRefused) {
  XmlDocument doc;
  doc.SetTextLimit(10);
  // Nine characters of markup plus ab make 11, one over the limit. The text is dropped, but the
  // result still names the reason instead of calling the document empty.
  EXPECT_FALSE(doc.SetDocument(L"<abcdef/>ab"));
  EXPECT_EQ(doc.GetDocument(), L"");
  EXPECT_EQ(doc.GetResult(), L"Document of 11 characters is longer than 10");
  EXPECT_FALSE(doc.FindElement());
  EXPECT_TRUE(doc.SetDocument(L"<abcdef/>"));
  // A change that would pass the limit fails and leaves the text as it was.
  ASSERT_TRUE(doc.FindElement());
  // One character is left below the limit, while x="1" with its space needs six; the child and the
  // data need more than one too.
  EXPECT_FALSE(doc.SetAttribute(L"x", L"1"));
  EXPECT_FALSE(doc.AddChildElement(L"b"));
  EXPECT_FALSE(doc.WriteData(doc.GetCurrentPosition(), L"12"));
  EXPECT_EQ(doc.GetDocument(), L"<abcdef/>");
}

}  // namespace
