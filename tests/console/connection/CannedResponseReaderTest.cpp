/*
 * Reads canned-response XML into a category tree and compares the tree with what the text held.
 * ReadTree wraps each fragment in a login answer, runs the reader and checks that the document's
 * position is unchanged; Actions flattens a response's actions into one string, so that type,
 * text, language and order are compared together. The cases cover element order, repeated ids,
 * attribute parsing, absent parts and nesting depth.
 */
#include "console/connection/CannedResponseReader.h"

#include <gtest/gtest.h>

#include "shared/XmlDocument.h"

namespace {

using namespace QN;

// Reads the canned tree of a login answer whose "canned" element holds `canned`.
CannedCategory ReadTree(const std::wstring& canned) {
  XmlDocument doc;
  // The after element follows the fragment so that a later search for it shows whether the reader
  // came back to the level it started on.
  EXPECT_TRUE(doc.SetDocument(L"<telvar_livechat><status>1</status>" + canned +
                              L"<after>x</after></telvar_livechat>"));
  EXPECT_TRUE(doc.FindElement(L"telvar_livechat"));
  CannedCategory root;
  ReadCannedResponses(doc, root);
  EXPECT_TRUE(doc.FindChildElement(L"after")) << "the reader leaves the document where it was";
  return root;
}

// Gives each action as type:text[language], for example 1:u1[] for a url without a language.
std::wstring Actions(const CannedResponse& response) {
  std::wstring out;
  for (const CannedAction& a : response.actions)
    out += std::to_wstring(a.type) + L":" + a.text + L"[" + a.language + L"],";
  return out;
}

TEST(CannedResponseReader, ReadsTheFirstCategoryAsRoot) {
  const CannedCategory root = ReadTree(
      L"<canned>"
      L"<category id=\"1\" title=\"Root\">"
      L"  <category id=\"20\" title=\"Sales\">"
      L"    <category id=\"21\" title=\"Deep\"><response id=\"5\" title=\"Deep one\">"
      L"      <message>hi &amp; bye</message></response></category>"
      L"    <response id=\"3\" title=\"Price\"><url>http://p</url></response>"
      L"  </category>"
      L"  <category id=\"10\" title=\"Empty\" />"
      L"  <response id=\"7\" title=\"Hello\"><url>u1</url><url>u2</url><code>c</code></response>"
      L"</category>"
      L"<category id=\"2\" title=\"Second\"><response id=\"99\" title=\"x\" /></category>"
      L"</canned>");
  EXPECT_EQ(root.id, 1);
  EXPECT_EQ(root.title, L"Root");
  // A category without content still counts, so Empty is stored beside Sales.
  ASSERT_EQ(root.subCategories.size(), 2u);
  EXPECT_EQ(root.subCategories.at(10).title, L"Empty");
  ASSERT_EQ(root.responses.size(), 1u);
  // Urls have type 1 and code has type 3; u1 stays before u2 because equal types keep document
  // order.
  EXPECT_EQ(Actions(root.responses.at(7)), L"1:u1[],1:u2[],3:c[],");
  const CannedCategory& sales = root.subCategories.at(20);
  EXPECT_EQ(Actions(sales.responses.at(3)), L"1:http://p[],");
  EXPECT_EQ(Actions(sales.subCategories.at(21).responses.at(5)), L"4:hi & bye[],");
  EXPECT_EQ(root.FindResponse(99), nullptr) << "only the first category under canned is read";
  EXPECT_TRUE(root.HasResponses());
}

// Every kind of element is read wherever it stands; one kind keeps its document order and the
// actions end up ordered by type.
TEST(CannedResponseReader, ReadsElementsInAnyOrder) {
  struct Case { const char* name; std::wstring category; std::wstring check; };
  const Case cases[] = {
      {"message before url",
       L"<response id=\"1\" title=\"r\"><message>m</message><url>u</url></response>",
       L"1:u[],4:m[],"},
      {"kinds interleaved keep their own order",
       L"<response id=\"1\" title=\"r\"><code>c1</code><url>u1</url><message>m</message>"
       L"<image>i</image><url>u2</url><code>c2</code></response>",
       L"1:u1[],1:u2[],2:i[],3:c1[],3:c2[],4:m[],"},
      {"grouped actions all read",
       L"<response id=\"1\" title=\"r\"><url>u</url><image>i</image><code>c</code>"
       L"<message>m</message></response>", L"1:u[],2:i[],3:c[],4:m[],"},
      {"second response of the same id replaces the first",
       L"<response id=\"1\" title=\"a\"><url>old</url></response>"
       L"<response id=\"1\" title=\"b\"><url>new</url></response>", L"1:new[],"},
      {"responses around a sub-category",
       L"<response id=\"1\" title=\"r\"><url>u</url></response>"
       L"<category id=\"4\" title=\"sub\"><response id=\"8\" title=\"s\" /></category>"
       L"<response id=\"2\" title=\"late\" />", L"1:u[],"},
  };
  for (const Case& c : cases) {
    const CannedCategory root =
        ReadTree(L"<canned><category id=\"0\" title=\"t\">" + c.category + L"</category></canned>");
    // Only response 1 is compared here, so the late response 2 of the last case is not looked at;
    // the mixed tree below covers responses that follow a category.
    ASSERT_EQ(root.responses.count(1), 1u) << c.name;
    EXPECT_EQ(Actions(root.responses.at(1)), c.check) << c.name;
  }
  const CannedCategory mixed = ReadTree(
      L"<canned><category id=\"0\"><response id=\"1\" title=\"r\" />"
      L"<category id=\"4\" title=\"first\"><response id=\"5\" title=\"a\" /></category>"
      L"<response id=\"2\" title=\"s\" />"
      L"<category id=\"4\" title=\"second\"><response id=\"6\" title=\"b\" /></category>"
      L"<category id=\"3\" title=\"after the responses\" /></category></canned>");
  EXPECT_EQ(mixed.responses.size(), 2u) << "responses before and between categories are read";
  ASSERT_EQ(mixed.subCategories.size(), 2u);
  EXPECT_EQ(mixed.subCategories.at(4).title, L"second") << "a later category of one id wins";
  EXPECT_NE(mixed.FindResponse(6), nullptr);
  // Replacing is whole, not a merge: response 5 went away with the first category 4, and 6 came
  // with the second.
  EXPECT_EQ(mixed.FindResponse(5), nullptr);
  EXPECT_EQ(mixed.subCategories.at(3).title, L"after the responses");
}

TEST(CannedResponseReader, IdsAndTitles) {
  struct Case { std::wstring attributes; int32_t id; std::wstring title; };
  // An id is read as far as its leading number goes: 12abc gives 12, while x and an absent id give
  // 0. An absent title is empty.
  const Case cases[] = {
      {L"id=\"12abc\" title=\"T\"", 12, L"T"},
      {L"id=\"-4\"", -4, L""},
      {L"", 0, L""},
      {L"id=\"x\" title=\"a &lt; b\"", 0, L"a < b"},
      {L"id=\"6907\" title=\"beyond the menus' range\"", 6907, L"beyond the menus' range"},
  };
  for (const Case& c : cases) {
    const CannedCategory root = ReadTree(L"<canned><category id=\"0\"><response " +
                                         c.attributes + L" /></category></canned>");
    ASSERT_EQ(root.responses.size(), 1u) << c.attributes;
    // The map key has to be the parsed id too, not just the field inside the response.
    EXPECT_EQ(root.responses.begin()->first, c.id) << c.attributes;
    EXPECT_EQ(root.responses.begin()->second.title, c.title) << c.attributes;
  }
}

TEST(CannedResponseReader, MissingPartsGiveAnEmptyTree) {
  for (const wchar_t* canned : {L"", L"<canned />", L"<canned><other /></canned>"}) {
    // None of these texts has a category under canned, so the root must stay as empty as it was
    // made.
    const CannedCategory root = ReadTree(canned);
    EXPECT_TRUE(root.responses.empty() && root.subCategories.empty()) << canned;
    EXPECT_FALSE(root.HasResponses());
  }
}

// A hostile answer nesting categories deeper than any real tree must not exhaust the stack.
TEST(CannedResponseReader, NestingIsCapped) {
  constexpr int kLevels = 5000;
  std::wstring nested;
  // Each level holds exactly one category, so following the first child further down walks the
  // whole tree.
  for (int i = 0; i < kLevels; ++i) nested += L"<category id=\"" + std::to_wstring(i) + L"\">";
  nested += L"<response id=\"1\" title=\"bottom\" />";
  for (int i = 0; i < kLevels; ++i) nested += L"</category>";
  const CannedCategory root = ReadTree(L"<canned>" + nested + L"</canned>");
  // The root counts as level 1, so the limit includes it.
  int depth = 1;
  const CannedCategory* at = &root;
  while (!at->subCategories.empty()) {
    at = &at->subCategories.begin()->second;
    ++depth;
  }
  EXPECT_EQ(depth, kMaxCannedCategoryDepth);
  // The only response sits in the innermost of 5000 categories, below the limit, so it is dropped
  // with the levels that hold it.
  EXPECT_FALSE(root.HasResponses());
}

}  // namespace
