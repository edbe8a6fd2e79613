// Whether the main window's commands can act, and which check mark, caption and icon they show,
// worked out from a snapshot of what the window knows: the current account, the active tab and
// chat, the server tab's selection, the phone, the active browser tab and three settings. The
// snapshot is taken on the UI thread; working out the states touches nothing else, so the rules
// can be read and tested as one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QN {

struct CommandFacts {
  // The current account.
  bool hasCurrent = false;
  bool loggedIn = false;
  int32_t status = 2;
  bool pendingChats = false;
  bool remoteSupport = false;
  bool hasServerView = false;
  int32_t serverView = 1;  // 1 grid, 2 map
  bool hasMap = false;
  // The visitor selected in the current account's grid.
  bool hasVisitor = false;
  int32_t visitorChatState = 1;  // 1 browsing, 2 asks for a chat, 3 in a chat
  std::wstring visitorAddress;

  // The active tab.
  bool chatTab = false;
  bool observed = false;
  bool hasActiveChat = false;
  // The active chat's own check with (when observing, in a staff chat) allowed.
  bool chatUsableStrict = false;   // (false, false)
  bool chatUsableStaff = false;    // (false, true)
  bool chatUsableAlways = false;   // (true, true)
  bool rosterShown = false;
  bool chatRemoteSupport = false;  // remote support of the chat's own account
  bool browserTab = false;
  bool canGoBack = false, canGoForward = false, loading = false;

  // The phone.
  bool phoneStarted = false;
  bool phoneRegistered = false;
  int32_t phoneStatus = 4;

  // Settings.
  bool streamingUpdate = false;
  bool alwaysOnTop = false;
  bool hideWhileCapturing = false;
};

// What one rule says of one command; what it leaves out is not touched.
struct CommandState {
  int id = 0;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::wstring> text;  // the caption as shown
  std::optional<int> icon;           // the command whose icon stands for it
};

// The command whose icon stands for an account status: 2 -> 45011, 3 and 6 -> 45013,
// 4 -> 45014, 5 -> 45015, 7 -> 45016, anything else 45012.
int StatusIconId(int32_t status);
// The status an item of the per-account status menus sets, by the block its id lies in:
// 45100-45150 offline, 45151-45200 online, 45201-45250 away, 45251-45300 back soon,
// 45301-45350 busy, 45351-45400 invisible; any other id offline.
int32_t StatusFromAccountMenuId(int id);
// Whether a per-account status item shows its check mark for the account's `status`
// (automatic away counts as away).
bool AccountStatusItemChecked(int id, int32_t status);
// Whether `address` is a dotted IPv4 address, the only kind the class bans can cover.
bool IsDottedIPv4(const std::wstring& address);

// Every rule over the snapshot, one state per command it decides.
std::vector<CommandState> EvaluateCommandStates(const CommandFacts& facts);

}  // namespace QN
