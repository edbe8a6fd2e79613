// What a staff member can do to one visitor of a server tab: the command ids, the visitor's
// context menu as plain data (the tab turns it into a menu), the double click's choice and the
// web-map address of a visitor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/connection/SiteVisitor.h"

namespace QN {

// The server tab's visitor commands. The ban commands do not run in the order of their kinds.
namespace VisitorCmd {
inline constexpr int kAccept = 102, kJoin = 103, kOpenCurrentPage = 104, kOpenReferrer = 105,
                     kShowInformation = 106, kShowFootprints = 107, kShowMap = 110,
                     kShowGrid = 111, kWebMap = 112, kAddNote = 113;
inline constexpr int kBanIp = 291, kBanClassA = 292, kBanClassB = 293, kBanClassC = 294;
inline constexpr int kEngageInline = 295, kEngageAlert = 296;
inline constexpr int kChooseJoin = 334, kChooseAccept = 335, kJoinAsObserver = 347;
}  // namespace VisitorCmd

// The main window's own ids of the ban and invitation split buttons (the button's click).
inline constexpr int kCommandBanSplit = 23849;      // as the IP ban
inline constexpr int kCommandEngageSplit = 23848;   // as the alert invitation

// Ban kinds (1 the address, 2-4 its class C, B, A network) and invitation kinds.
inline constexpr int32_t kBanKindIp = 1, kBanKindClassC = 2, kBanKindClassB = 3,
                         kBanKindClassA = 4;
inline constexpr int32_t kEngageKindInline = 1, kEngageKindAlert = 2;

// The ban kind of a ban command (291-294), else 0.
int32_t BanKindOfCommand(int command);
// The language id of a ban kind's menu text (formatted with the kind's mask), else empty.
const wchar_t* BanItemTextId(int32_t banKind);

// One entry of the visitor menu: an item (command id), a submenu (items, command 0) or a
// separator (no text).
struct VisitorMenuItem {
  int command = 0;
  std::wstring text;
  bool enabled = true;
  bool isDefault = false;  // shown bold; Enter picks it
  std::vector<VisitorMenuItem> submenu;

  bool IsSeparator() const { return text.empty(); }
  bool IsSubmenu() const { return !submenu.empty(); }
};

struct VisitorMenuState {
  bool canObserve = false;  // the login's permission to observe chats
  int32_t currentView = 1;  // the tab's view: 1 grid, 2 map
};

// The visitor's menu in its order, its texts from the language pack.
std::vector<VisitorMenuItem> BuildVisitorMenu(const SiteVisitor& visitor,
                                              const VisitorMenuState& state);

// What a double click on a visitor does.
enum class VisitorActivation { kNothing, kAccept, kJoin, kChooseAccept, kChooseJoin };
// `pendingChats` counts the account's waiting chats of the visitor.
VisitorActivation ChooseVisitorActivation(const SiteVisitor& visitor, int32_t pendingChats);

// A visitor without both coordinates has no place on a map.
bool HasGeoPosition(const SiteVisitor& visitor);
// The query of the web map's search for a visitor: the place and, in brackets, the visitor's
// chatter id, else its address (percent-encoded: it is the visitor's own text).
std::wstring WebMapQuery(const SiteVisitor& visitor);
// The web map's page for a visitor; empty without a position.
std::wstring WebMapUrl(const SiteVisitor& visitor);

}  // namespace QN
