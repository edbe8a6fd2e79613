/*
 * Checks the tree of canned responses, built by hand with small helpers: how a category sorts its
 * children, finds a response by id, tells whether anything lies below it and copies itself. Order
 * is compared as a string of ids or texts, so one comparison covers content and sequence.
 * Categories sit in their parent by value, so a change to a local category shows in the tree only
 * after it is added again.
 */
#include "console/connection/CannedCategory.h"

#include <gtest/gtest.h>

namespace {

using namespace QN;

CannedResponse Response(int32_t id, const std::wstring& title) {
  CannedResponse r;
  r.id = id;
  r.title = title;
  return r;
}

CannedCategory Category(int32_t id, const std::wstring& title,
                        std::initializer_list<CannedResponse> responses = {}) {
  CannedCategory c;
  c.id = id;
  c.title = title;
  for (const CannedResponse& r : responses) c.responses[r.id] = r;
  return c;
}

std::wstring Ids(const std::vector<CannedResponse>& list) {
  std::wstring out;
  for (const auto& r : list) out += std::to_wstring(r.id) + L",";
  return out;
}

// Titles equal but for case fall back to the id: beta 7, Alpha 9 and alpha 3 give 3,9,7.
TEST(CannedCategory, SortsByTitleWithoutCaseAndKeepsIdOrderForEqualTitles) {
  struct Case { std::initializer_list<CannedResponse> responses; std::wstring order; };
  const Case cases[] = {
      {{Response(7, L"beta"), Response(9, L"Alpha"), Response(3, L"alpha")}, L"3,9,7,"},
      {{Response(1, L"ab"), Response(2, L"A")}, L"2,1,"},       // a beginning sorts first
      {{Response(5, L"b"), Response(4, L"B"), Response(6, L"a")}, L"6,4,5,"},
      {{}, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ids(Category(0, L"root", c.responses).GetSortedResponses()), c.order);

  CannedCategory root;
  root.AddSubCategory(Category(2, L"zeta"));
  root.AddSubCategory(Category(8, L"Eta"));
  root.AddSubCategory(Category(1, L"eta"));
  std::wstring order;
  for (const auto& c : root.GetSortedSubCategories()) order += std::to_wstring(c.id) + L",";
  EXPECT_EQ(order, L"1,8,2,");
}

// Id 50 stands in category 9 and in category 1 below category 3. Category 3 is searched to its
// bottom before 9, so the deeper one is found first.
TEST(CannedCategory, FindsOwnResponsesFirstThenDepthFirstByAscendingId) {
  CannedCategory deep = Category(1, L"deep", {Response(50, L"in deep")});
  CannedCategory low = Category(3, L"low");
  low.AddSubCategory(deep);
  CannedCategory high = Category(9, L"high", {Response(50, L"in high"), Response(60, L"only")});
  CannedCategory root = Category(0, L"root", {Response(70, L"own")});
  root.AddSubCategory(high);
  root.AddSubCategory(low);
  // Put into the stored copy, as changing high would no longer reach root; root's own 70 must win
  // over it.
  root.subCategories[9].responses[70] = Response(70, L"below");

  struct Case { int32_t id; const wchar_t* title; };
  const Case cases[] = {{50, L"in deep"}, {60, L"only"}, {70, L"own"}};
  for (const Case& c : cases) {
    const CannedResponse* found = root.FindResponse(c.id);
    ASSERT_NE(found, nullptr) << c.id;
    EXPECT_EQ(found->title, c.title);
  }
  EXPECT_EQ(root.FindResponse(51), nullptr);
}

TEST(CannedCategory, HasResponsesLooksAllTheWayDown) {
  CannedCategory leaf = Category(3, L"leaf");
  CannedCategory middle = Category(2, L"middle");
  CannedCategory root = Category(1, L"root");
  middle.AddSubCategory(leaf);
  root.AddSubCategory(middle);
  EXPECT_FALSE(root.HasResponses());
  // The copies inside middle and root are still empty, so both levels are added again, the inner
  // one first.
  leaf.responses[1] = Response(1, L"r");
  middle.AddSubCategory(leaf);  // replaces the empty one of the same id
  root.AddSubCategory(middle);
  EXPECT_TRUE(root.HasResponses());
  EXPECT_EQ(root.subCategories.size(), 1u);
}

TEST(CannedCategory, CopiesAreDeepAndClearKeepsIdAndTitle) {
  CannedCategory root = Category(4, L"root", {Response(1, L"r")});
  root.AddSubCategory(Category(2, L"sub", {Response(2, L"s")}));
  CannedCategory copy = root;
  root.subCategories[2].responses.clear();
  EXPECT_TRUE(copy.subCategories[2].HasResponses());
  copy.Clear();
  EXPECT_EQ(copy.id, 4);
  EXPECT_EQ(copy.title, L"root");
  EXPECT_TRUE(copy.responses.empty());
  EXPECT_TRUE(copy.subCategories.empty());
}

TEST(CannedResponse, ActionsAreOrderedByTypeStably) {
  CannedResponse r;
  // u1 stays before u2 and m1 before m2, as they were given, while the types go 1, 1, 3, 4, 4.
  r.SetActions({{4, L"m1", {}}, {1, L"u1", {}}, {3, L"c", {}}, {1, L"u2", {}}, {4, L"m2", {}}});
  std::wstring order;
  for (const auto& a : r.actions) order += a.text + L",";
  EXPECT_EQ(order, L"u1,u2,c,m1,m2,");
}

}  // namespace
