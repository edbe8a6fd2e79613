#include "console/visitors/VisitorCommands.h"

#include <arpa/inet.h>

#include "console/visitors/ServerView.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The public web map whose search shows a place with a label; the visitor's query follows "?".
constexpr wchar_t kWebMapSearch[] = L"https://maps.google.com/maps?";

// Every byte of the text's UTF-8 outside the unreserved characters as "%XX".
std::wstring PercentEncode(std::wstring_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  for (unsigned char c : Platform::WideToUtf8(std::wstring(text))) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      encoded += static_cast<wchar_t>(c);
    } else {
      encoded += L'%';
      encoded += static_cast<wchar_t>(kHex[c >> 4]);
      encoded += static_cast<wchar_t>(kHex[c & 0xF]);
    }
  }
  return encoded;
}

bool IsDottedIPv4(std::wstring_view address) {
  in_addr parsed{};
  return inet_pton(AF_INET, Platform::WideToUtf8(std::wstring(address)).c_str(), &parsed) == 1;
}

VisitorMenuItem Item(int command, const wchar_t* textId, bool enabled = true) {
  return {command, LangString(textId), enabled, false, {}};
}

VisitorMenuItem Submenu(const wchar_t* textId, std::vector<VisitorMenuItem> items,
                        bool enabled = true) {
  return {0, LangString(textId), enabled, false, std::move(items)};
}

VisitorMenuItem BanItem(int command, int32_t kind, std::wstring_view address) {
  return {command,
          LangFormat(BanItemTextId(kind), ServerView::FormatBanMask(kind, std::wstring(address))),
          true, false, {}};
}

}  // namespace

int32_t BanKindOfCommand(int command) {
  switch (command) {
    case VisitorCmd::kBanIp: return kBanKindIp;
    case VisitorCmd::kBanClassC: return kBanKindClassC;
    case VisitorCmd::kBanClassB: return kBanKindClassB;
    case VisitorCmd::kBanClassA: return kBanKindClassA;
    default: return 0;
  }
}

const wchar_t* BanItemTextId(int32_t banKind) {
  switch (banKind) {
    case kBanKindIp: return L"IDS_SVR_CM_BAN_IP";
    case kBanKindClassC: return L"IDS_SVR_CM_BAN_C";
    case kBanKindClassB: return L"IDS_SVR_CM_BAN_B";
    case kBanKindClassA: return L"IDS_SVR_CM_BAN_A";
    default: return L"";
  }
}

bool HasGeoPosition(const SiteVisitor& visitor) {
  return !visitor.latitude.empty() && !visitor.longitude.empty();
}

std::vector<VisitorMenuItem> BuildVisitorMenu(const SiteVisitor& visitor,
                                              const VisitorMenuState& state) {
  using namespace VisitorCmd;
  std::vector<VisitorMenuItem> menu;
  const size_t chats = visitor.chats.size();
  switch (visitor.chatState) {
    case 1:
      menu.push_back(Submenu(L"IDS_SVR_CM_PROACTIVECHAT",
                             {Item(kEngageAlert, L"IDS_SVR_CM_ENGAGE_ALERT"),
                              Item(kEngageInline, L"IDS_SVR_CM_ENGAGE_INLINE")},
                             visitor.isSpider == 0));
      break;
    case 2:
      if (chats == 1) menu.push_back(Item(kAccept, L"IDS_SVR_CM_ACCEPTCHAT"));
      else if (chats > 1) menu.push_back(Item(kChooseAccept, L"IDS_SVR_CM_CHOOSEACCEPTCHAT"));
      break;
    case 3:
      if (chats == 1 && state.canObserve)
        menu.push_back(Submenu(L"IDS_SVR_CM_JOINPOPUP",
                               {Item(kJoin, L"IDS_SVR_CM_CONFERENCE"),
                                Item(kJoinAsObserver, L"IDS_SVR_CM_CONFERENCE_OBSERVER")}));
      else if (chats == 1) menu.push_back(Item(kJoin, L"IDS_SVR_CM_CONFERENCE"));
      else if (chats > 1) menu.push_back(Item(kChooseJoin, L"IDS_SVR_CM_CHOOSECHAT"));
      break;
    default:
      break;
  }
  menu.push_back(Submenu(L"IDS_SVR_CM_OPEN", {Item(kOpenCurrentPage, L"IDS_SVR_CM_CURRENTPAGE"),
                                              Item(kOpenReferrer, L"IDS_SVR_CM_REFERRER")}));
  // A network range can only be read from a dotted IPv4 address.
  std::vector<VisitorMenuItem> bans = {BanItem(kBanIp, kBanKindIp, visitor.ipAddress)};
  if (IsDottedIPv4(visitor.ipAddress)) {
    bans.push_back(BanItem(kBanClassC, kBanKindClassC, visitor.ipAddress));
    bans.push_back(BanItem(kBanClassB, kBanKindClassB, visitor.ipAddress));
    bans.push_back(BanItem(kBanClassA, kBanKindClassA, visitor.ipAddress));
  }
  menu.push_back(Submenu(L"IDS_SVR_CM_BAN", std::move(bans)));
  menu.push_back({});
  menu.push_back(Item(kShowInformation, L"IDS_SVR_CM_INFORMATION"));
  menu.push_back(Item(kShowFootprints, L"IDS_SVR_CM_FOOTPRINTS"));
  menu.push_back({});
  const bool placed = HasGeoPosition(visitor);
  if (state.currentView == kVisitorViewGrid) menu.push_back(Item(kShowMap, L"IDS_SVR_CM_GEOIP", placed));
  else menu.push_back(Item(kShowGrid, L"IDS_SVR_CM_GRID"));
  menu.push_back(Item(kWebMap, L"IDS_SVR_CM_GOOGLEMAPS", placed));
  menu.push_back({});
  menu.push_back(Item(kAddNote, L"IDS_SVR_CM_ADDNOTE"));
  menu.push_back({});
  if (visitor.chatState == 2 || visitor.chatState == 3) menu.front().isDefault = true;
  return menu;
}

VisitorActivation ChooseVisitorActivation(const SiteVisitor& visitor, int32_t pendingChats) {
  switch (visitor.chatState) {
    case 3:
      return visitor.chats.size() > 1 ? VisitorActivation::kChooseJoin : VisitorActivation::kJoin;
    case 2:
      return pendingChats > 1 ? VisitorActivation::kChooseAccept : VisitorActivation::kAccept;
    default:
      return visitor.chats.empty() ? VisitorActivation::kNothing : VisitorActivation::kAccept;
  }
}

std::wstring WebMapQuery(const SiteVisitor& visitor) {
  const std::wstring_view title = visitor.chatterId.empty() ? visitor.ipAddress : visitor.chatterId;
  return L"q=" + std::wstring(visitor.latitude) + L"%2C" + std::wstring(visitor.longitude) + L"(" +
         PercentEncode(title) + L")&z=6&t=h";
}

std::wstring WebMapUrl(const SiteVisitor& visitor) {
  if (!HasGeoPosition(visitor)) return {};
  return kWebMapSearch + WebMapQuery(visitor);
}

}  // namespace QN
