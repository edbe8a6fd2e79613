/*
 * Turns a snapshot of the account, chat, phone and browser tab into a list of command states,
 * without touching any widget. EvaluateCommandStates appends an entry per rule through two local
 * helpers, and a few combined conditions, such as a logged-in current account or a visitor who can
 * be invited, gate whole groups of ids. The small functions before it translate between status
 * numbers, icon ids and menu ids, and decide which addresses have class ranges.
 */
#include "console/shell/CommandStates.h"

#include <arpa/inet.h>

#include "console/connection/UserAgent.h"
#include "console/visitors/ServerView.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The same bounds stand in MenuCmd in CommandMenus.h; a change must be made in both places.
constexpr int kAccountMenuFirst = 45100, kAccountMenuLast = 45400;

// A visitor who asks for a chat (2) or is in one (3) is not invited; any other value passes,
// unknown ones included.
bool ChatStateAllowsInvitation(int32_t chatState) { return chatState != 2 && chatState != 3; }

}  // namespace

int StatusIconId(int32_t status) {
  switch (status) {
    case 2: return 45011;
    case 3:
    case 6: return 45013;
    case 4: return 45014;
    case 5: return 45015;
    case 7: return 45016;
    default: return 45012;
  }
}

int32_t StatusFromAccountMenuId(int id) {
  // Without this check an id such as 45401 would fall through to 7. The tests below rely on their
  // ascending order: 45201 is past 45150 and 45200, so the 45250 test gives 3.
  if (id < kAccountMenuFirst || id > kAccountMenuLast) return 2;
  if (id <= 45150) return 2;
  if (id <= 45200) return 1;
  if (id <= 45250) return 3;
  if (id <= 45300) return 4;
  if (id <= 45350) return 5;
  return 7;
}

bool AccountStatusItemChecked(int id, int32_t status) {
  // No menu block yields 6, so it is folded into 3 before comparing: with status 6, id 45210 is
  // checked.
  return StatusFromAccountMenuId(id) == (status == 6 ? 3 : status);
}

bool IsDottedIPv4(const std::wstring& address) {
  in_addr parsed{};
  // inet_pton returns 1 only for four decimal parts, so short forms such as "10.1" and IPv6
  // addresses are turned down.
  return !address.empty() && inet_pton(AF_INET, Platform::WideToUtf8(address).c_str(), &parsed) == 1;
}

std::vector<CommandState> EvaluateCommandStates(const CommandFacts& f) {
  std::vector<CommandState> states;
  const auto enable = [&](int id, bool on) {
    CommandState state;
    state.id = id;
    state.enabled = on;
    states.push_back(std::move(state));
    // The pointer goes into the vector, and the next push_back may move its elements. Use it
    // before calling enable or check again.
    return &states.back();
  };
  const auto check = [&](int id, bool on) {
    CommandState state;
    state.id = id;
    state.checked = on;
    states.push_back(std::move(state));
  };

  const bool loggedIn = f.hasCurrent && f.loggedIn;

  // The status control shows the current account's status, offline without a logged-in one.
  {
    const int32_t shown = loggedIn ? f.status : 2;
    CommandState* popup = enable(23846, loggedIn);
    popup->text = GetStatusText(shown);
    popup->icon = StatusIconId(shown);
  }
  // Without a current account no entry is made for these ids, so their check marks stay as they
  // were.
  if (f.hasCurrent) {
    const struct {
      int id;
      int32_t a, b;
    } items[] = {{45011, 2, 2}, {45012, 1, 1}, {45013, 3, 6},
                 {45014, 4, 4}, {45015, 5, 5}, {45016, 7, 7}};
    for (const auto& item : items) check(item.id, f.status == item.a || f.status == item.b);
  }

  // The phone.
  enable(33209, f.phoneStarted);
  for (int n = 1; n <= 4; ++n) {
    CommandState* item = enable(33204 + n, true);
    item->checked = f.phoneStatus == n;
  }

  // The current account's server tab and its selected visitor.
  enable(32874, !f.chatTab && loggedIn)->checked = f.hasServerView && f.serverView == 1;
  // The check mark does not depend on enabling: on a chat tab the command is disabled but can
  // still show as checked.
  enable(32875, !f.chatTab && loggedIn && f.hasServerView && f.hasMap)->checked =
      f.hasServerView && f.serverView == 2;
  enable(57610, !f.streamingUpdate && loggedIn);
  const bool visitorCommands = !f.chatTab && loggedIn && f.hasVisitor;
  const bool invitable = visitorCommands && ChatStateAllowsInvitation(f.visitorChatState);
  enable(23848, invitable);
  enable(23849, visitorCommands);
  // The ban items name the range they ban; the class ranges exist for IPv4 addresses only.
  const bool classBans = visitorCommands && IsDottedIPv4(f.visitorAddress);
  const struct {
    int id;
    int32_t kind;
    const wchar_t* format;
    const wchar_t* plain;
  } bans[] = {{291, 1, L"IDS_SVR_CM_BAN_IP", L"IDS_RIBBON_SERVER_VIS_BANUSER_IP"},
              {294, 2, L"IDS_SVR_CM_BAN_C", L"IDS_RIBBON_SERVER_VIS_BANUSER_C"},
              {293, 3, L"IDS_SVR_CM_BAN_B", L"IDS_RIBBON_SERVER_VIS_BANUSER_B"},
              {292, 4, L"IDS_SVR_CM_BAN_A", L"IDS_RIBBON_SERVER_VIS_BANUSER_A"}};
  for (const auto& ban : bans) {
    CommandState* item = enable(ban.id, ban.kind == 1 ? visitorCommands : classBans);
    // The caption depends on the visitor, not on whether the item is enabled, so a disabled item
    // can still name a range. Kind 1 takes an address of any form; for the others a non-IPv4
    // address falls back to the plain caption.
    item->text = f.hasVisitor && (ban.kind == 1 || IsDottedIPv4(f.visitorAddress))
                     ? LangFormat(ban.format, ServerView::FormatBanMask(ban.kind, f.visitorAddress))
                     : LangString(ban.plain);
  }
  enable(295, invitable);
  enable(296, invitable);

  // Pending chats and the account's web pages.
  enable(23847, f.hasCurrent && f.pendingChats);
  // A current account is enough here; it need not be logged in.
  enable(22786, f.hasCurrent && f.pendingChats);
  for (int id : {33212, 23851, 23852, 32860}) enable(id, loggedIn);
  for (int id : {33201, 297}) enable(id, loggedIn && f.remoteSupport);

  // The active chat.
  const bool chat = f.chatTab && f.hasActiveChat;
  enable(367, chat && f.chatUsableStrict && f.chatRemoteSupport);
  // An observed chat disables these whatever the staff check says, while 32791 and 33233 below do
  // not look at `observed`.
  for (int id : {5076, 33203, 33204, 32784, 40141})
    enable(id, chat && !f.observed && f.chatUsableStaff);
  enable(33202, chat && !f.observed && f.phoneRegistered && f.chatUsableStrict);
  enable(32791, chat && f.chatUsableAlways);
  CommandState* roster = enable(33233, chat && f.chatUsableAlways);
  // With no active chat `checked` stays unset, so the mark is not cleared.
  if (f.hasActiveChat) roster->checked = f.rosterShown;
  for (int id : {32790, 32789, 32792, 45007}) enable(id, f.chatTab);

  // The active browser tab.
  enable(4009, f.browserTab && f.canGoBack);
  enable(4010, f.browserTab && f.canGoForward);
  // On a browser tab exactly one of 4011 and 4012 is enabled, chosen by `loading`; elsewhere both
  // are disabled.
  enable(4011, f.browserTab && !f.loading);
  enable(4012, f.browserTab && f.loading);
  enable(23859, f.browserTab);

  // Always there.
  for (int id : {4014, 4015, 32853}) enable(id, true);
  enable(32854, true)->checked = f.alwaysOnTop;
  enable(40140, true)->checked = f.hideWhileCapturing;
  return states;
}

}  // namespace QN
