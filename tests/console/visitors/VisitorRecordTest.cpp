/*
 * Checks the console's visitor and chat records by themselves: the text for a state number, the
 * merge of an update into a stored record and the reset of a chat entry. The record's text fields
 * refer to characters held elsewhere, so a text built at run time goes through Keep, which gives
 * the record a lasting copy. UpdateFrom has to carry texts over just as lastingly, because the
 * update is destroyed right after the merge.
 */
#include <gtest/gtest.h>

#include <memory>

#include "console/connection/SiteVisitor.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"

namespace {

TEST(SiteVisitorStateText, NamesStatesOneToSevenOnly) {
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  // A null id marks a number outside 1 to 7, whose text is empty.
  const std::pair<int, const wchar_t*> cases[] = {
      {1, L"IDS_MON_STATE_BROWSING"},         {2, L"IDS_MON_STATE_PENDINGCHAT"},
      {3, L"IDS_MON_STATE_INCHAT"},           {4, L"IDS_MON_STATE_PROACTIVESENT"},
      {5, L"IDS_MON_STATE_PROACTIVEDECLINED"}, {6, L"IDS_MON_STATE_PROACTIVEACCEPTED"},
      {7, L"IDS_MON_STATE_CHATENDED"},        {0, nullptr},
      {8, nullptr},                            {-1, nullptr}};
  for (const auto& [state, id] : cases) {
    SCOPED_TRACE(state);
    QN::SiteVisitor visitor;
    visitor.visitorState = state;
    if (!id) {
      EXPECT_EQ(visitor.GetStateText(), L"");
      continue;
    }
    // The flag is checked too, so that a missing pack entry cannot pass as two equal fallback
    // texts.
    bool found = false;
    const std::wstring text = LangString(id, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(visitor.GetStateText(), text);
  }
}

TEST(SiteVisitorUpdateFrom, TakesEverythingButTheHostName) {
  QN::SiteVisitor stored;
  stored.sessionId = L"s-1";
  stored.currentPage = L"/old";
  stored.visitorState = 1;
  {
    std::wstring host = L"kept.example.net";
    stored.hostName = stored.Keep(host);
  }  // the source text is gone: the record holds its own copy

  auto newer = std::make_unique<QN::SiteVisitor>();
  newer->sessionId = newer->Keep(L"s-1");
  newer->currentPage = newer->Keep(L"/new");
  // A string literal lives as long as the program, so it needs no Keep.
  newer->hostName = L"server-side.example";
  newer->visitorState = 3;
  newer->chats.emplace_back().fullName = L"Ann";

  stored.UpdateFrom(*newer);
  newer.reset();  // the update's record and its texts go away
  EXPECT_EQ(stored.currentPage, L"/new");
  EXPECT_EQ(stored.visitorState, 3);
  ASSERT_EQ(stored.chats.size(), 1u);
  EXPECT_EQ(stored.chats[0].fullName, L"Ann");
  EXPECT_EQ(stored.hostName, L"kept.example.net");

  // The source does have a host name here: the target's own value wins even when it is empty.
  QN::SiteVisitor unnamed;
  unnamed.UpdateFrom(stored);
  EXPECT_EQ(unnamed.hostName, L"") << "a record without a host name keeps having none";
  EXPECT_EQ(unnamed.currentPage, L"/new");
}

TEST(SiteVisitorChatReset, GivesTheNewEntryState) {
  QN::SiteVisitorChat chat;
  chat.status = 4;
  chat.chatObjectId = 9;
  chat.chatSessionId = L"c";
  chat.departmentId = chat.staffId = 3;
  chat.fullName = chat.email = chat.subject = chat.departmentTitle = chat.phoneNumber = L"x";
  chat.customFields.emplace_back(L"a", L"b");
  chat.duration = 60;
  chat.isCall = true;
  chat.Reset();
  // Status goes back to 1, not to 0 like the other numbers.
  EXPECT_EQ(chat.status, 1);
  EXPECT_EQ(chat.chatObjectId, 0);
  EXPECT_TRUE(chat.chatSessionId.empty() && chat.fullName.empty() && chat.email.empty() &&
              chat.subject.empty() && chat.departmentTitle.empty() && chat.phoneNumber.empty());
  EXPECT_EQ(chat.departmentId + chat.staffId + chat.duration, 0);
  EXPECT_TRUE(chat.customFields.empty());
  EXPECT_FALSE(chat.isCall);
}

}  // namespace
