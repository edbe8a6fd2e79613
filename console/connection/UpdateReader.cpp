#include "console/connection/UpdateReader.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "common/Log.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"

namespace QN {
namespace {

using namespace std::string_view_literals;

// Within one level the reader searches forward from the element it found last, so the order of
// the calls below is the order the server writes the elements in; an element standing before
// one already read is not seen.

enum class Sign { Signed, Unsigned };

// A decimal read as the C library reads it (leading blanks, a sign, digits up to the first other
// character); text without digits gives 0. A number the field cannot hold gives nothing, so the
// caller keeps the value an absent element gives instead of a clamped or wrapped one; for an
// unsigned form that includes every negative number.
template <typename T>
std::optional<T> ParseDecimal(std::wstring_view text, Sign sign) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / 10 - 1;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    if (magnitude > kLimit)
      tooLarge = true;
    else
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - L'0');
  }
  if (tooLarge) return std::nullopt;
  if (magnitude == 0) return T{0};
  if (negative) {
    if (sign == Sign::Unsigned || !std::numeric_limits<T>::is_signed) return std::nullopt;
    const uint64_t lowest = uint64_t{1} + static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (magnitude > lowest) return std::nullopt;
    return static_cast<T>(-static_cast<int64_t>(magnitude - 1) - 1);
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(magnitude);
}

template <typename T>
T Decimal(std::wstring_view text, Sign sign, T fallback) {
  return ParseDecimal<T>(text, sign).value_or(fallback);
}

// Fields the server may send as the word "NULL" when it has no value.
bool IsNull(std::wstring_view text) { return text == L"NULL"sv; }

std::wstring NullRule(std::wstring text) {
  if (IsNull(text)) text.clear();
  return text;
}

// Seconds since 1970 as a local date and time; not valid outside the years 100 to 9999.
VisitorDateTime LocalDateTime(int64_t seconds) {
  VisitorDateTime result;
  constexpr int64_t kYears = 10000LL * 366 * 86400;  // keeps time_t and tm_year in range
  if (seconds < -kYears || seconds > kYears) return result;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return result;
  const int year = local.tm_year + 1900;
  if (year < 100 || year > 9999) return result;
  result.unixSeconds = seconds;
  result.local.wYear = static_cast<uint16_t>(year);
  result.local.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  result.local.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  result.local.wDay = static_cast<uint16_t>(local.tm_mday);
  result.local.wHour = static_cast<uint16_t>(local.tm_hour);
  result.local.wMinute = static_cast<uint16_t>(local.tm_min);
  result.local.wSecond = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  result.valid = true;
  return result;
}

class UpdateReader {
 public:
  UpdateReader(XmlDocument& document, std::wstring_view ownSessionId, int64_t now)
      : doc_(document), ownSessionId_(ownSessionId), now_(now) {}

  std::shared_ptr<const UpdateInfo> Read() {
    auto update = std::make_shared<UpdateInfo>();
    doc_.ResetPosition();
    Int(L"status"sv, update->result.code, Sign::Signed);
    Text(L"error"sv, update->result.text);
    while (doc_.FindChildElement(L"visitor"sv)) {
      doc_.EnterElement();
      auto visitor = ReadVisitor();
      doc_.LeaveElement();
      if (visitor) update->visitors.push_back(std::move(visitor));
    }
    doc_.ResetChildPosition();
    ReadStaffList(*update);
    doc_.ResetChildPosition();
    ReadPendingChats(*update);
    ReadQueue(*update);
    return update;
  }

 private:
  // The text of the next child of that name, when there is one.
  std::optional<std::wstring> Child(std::wstring_view name) {
    if (!doc_.FindChildElement(name)) return std::nullopt;
    return doc_.GetChildText();
  }
  void Text(std::wstring_view name, std::wstring& field) {
    if (auto text = Child(name)) field = std::move(*text);
  }
  void NullText(std::wstring_view name, std::wstring& field) {
    if (auto text = Child(name)) field = NullRule(std::move(*text));
  }
  template <typename T>
  void Int(std::wstring_view name, T& field, Sign sign, bool nullRule = false) {
    if (auto text = Child(name))
      field = Decimal<T>(nullRule && IsNull(*text) ? std::wstring_view() : *text, sign, field);
  }
  void Flag(std::wstring_view name, bool& field) {
    if (auto text = Child(name)) field = *text == L"1"sv;
  }
  void Flag(std::wstring_view name, int32_t& field) {
    if (auto text = Child(name)) field = *text == L"1"sv ? 1 : 0;
  }
  void Time(std::wstring_view name, VisitorDateTime& field) {
    auto text = Child(name);
    if (!text) return;
    if (auto seconds = ParseDecimal<int64_t>(*text, Sign::Signed)) field = LocalDateTime(*seconds);
  }
  // Attributes read as an empty text when absent, so an absent or unusable number reads 0.
  template <typename T>
  T ChildAttrib(std::wstring_view name, Sign sign) {
    return Decimal<T>(doc_.GetChildAttribute(name), sign, T{0});
  }
  template <typename T>
  T Attrib(std::wstring_view name, Sign sign) {
    return Decimal<T>(doc_.GetAttribute(name), sign, T{0});
  }

  std::shared_ptr<const SiteVisitor> ReadVisitor() {
    auto sessionId = Child(L"sessionid"sv);
    if (!sessionId) return nullptr;
    auto visitor = std::make_shared<SiteVisitor>();
    SiteVisitor& v = *visitor;
    v.sessionId = std::move(*sessionId);
    if (auto text = Child(L"incomingchat"sv); text && *text == L"1"sv) v.chatState = 2;
    if (auto text = Child(L"inchat"sv); text && *text == L"1"sv) v.chatState = 3;
    NullText(L"department"sv, v.department);
    NullText(L"chatstaffname"sv, v.chatStaffName);
    Int(L"waittime"sv, v.waitTime, Sign::Unsigned);
    Time(L"lastvisit"sv, v.lastVisit);
    Time(L"lastchat"sv, v.lastChat);
    Int(L"state"sv, v.visitorState, Sign::Signed, true);
    NullText(L"currentpage"sv, v.currentPage);
    NullText(L"pagetitle"sv, v.pageTitle);
    NullText(L"referrer"sv, v.referrer);
    NullText(L"noofpages"sv, v.numberOfPages);
    NullText(L"chatterid"sv, v.chatterId);
    NullText(L"ipaddress"sv, v.ipAddress);
    NullText(L"hostname"sv, v.hostName);
    NullText(L"browser"sv, v.browser);
    NullText(L"browserversion"sv, v.browserVersion);
    if (auto text = Child(L"browsercode"sv)) v.browserCode = BrowserCodeFromText(NullRule(std::move(*text)));
    NullText(L"resolution"sv, v.resolution);
    NullText(L"platform"sv, v.platform);
    NullText(L"operatingsys"sv, v.operatingSystem);
    if (auto text = Child(L"searchenginecode"sv))
      v.searchEngineCode = SearchEngineCodeFromText(NullRule(std::move(*text)));
    NullText(L"searchstring"sv, v.searchString);
    Int(L"min"sv, v.min, Sign::Unsigned);
    Int(L"max"sv, v.max, Sign::Unsigned);
    Int(L"diff"sv, v.diff, Sign::Unsigned);
    if (doc_.FindChildElement(L"rowbgcolor"sv))
      v.rowBackgroundColour = NullRule(doc_.GetChildAttribute(L"hex"sv));
    if (doc_.FindChildElement(L"rowfrcolor"sv))
      v.rowTextColour = NullRule(doc_.GetChildAttribute(L"hex"sv));
    Flag(L"hasnotes"sv, v.hasNotes);
    Flag(L"isspider"sv, v.isSpider);
    NullText(L"appversion"sv, v.applicationVersion);
    NullText(L"colordepth"sv, v.colourDepth);
    NullText(L"chatsessionid"sv, v.chatSessionId);
    if (auto text = Child(L"group"sv)) {
      v.group = NullRule(std::move(*text));
      v.groupColour = NullRule(doc_.GetChildAttribute(L"color"sv));
    }
    Flag(L"hascampaign"sv, v.hasCampaign);
    while (doc_.FindChildElement(L"chat"sv)) {
      doc_.EnterElement();
      v.chats.push_back(ReadVisitorChat());
      doc_.LeaveElement();
    }
    ReadFootprints(v);
    ReadHistory(v);
    ReadNotes(v);
    ReadGeoIp(v);
    ReadVariables(v);
    ReadAlerts(v);
    return visitor;
  }

  // Inside a visitor's "chat" element; its texts keep "NULL" as it is.
  SiteVisitorChat ReadVisitorChat() {
    SiteVisitorChat chat;
    chat.status = Attrib<int32_t>(L"status"sv, Sign::Unsigned);
    Int(L"chatobjectid"sv, chat.chatObjectId, Sign::Unsigned);
    Text(L"chatsessionid"sv, chat.chatSessionId);
    Text(L"fullname"sv, chat.fullName);
    Text(L"email"sv, chat.email);
    Text(L"phonenumber"sv, chat.phoneNumber);
    Int(L"departmentid"sv, chat.departmentId, Sign::Unsigned);
    while (doc_.FindChildElement(L"field"sv))
      chat.customFields.emplace_back(doc_.GetChildAttribute(L"title"sv), doc_.GetChildText());
    Text(L"departmenttitle"sv, chat.departmentTitle);
    Int(L"staffid"sv, chat.staffId, Sign::Unsigned);
    Text(L"subject"sv, chat.subject);
    Flag(L"iscall"sv, chat.isCall);
    Int(L"duration"sv, chat.duration, Sign::Signed);
    return chat;
  }

  void ReadFootprints(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"footprints"sv)) return;
    doc_.EnterElement();
    size_t pages = 0;
    while (doc_.FindChildElement(L"footprint"sv)) ++pages;
    doc_.ResetChildPosition();
    v.footprints.reserve(pages);
    while (doc_.FindChildElement(L"footprint"sv)) {
      VisitorFootprint page;
      page.isActive = doc_.GetChildAttribute(L"isactive"sv) == L"1"sv;
      page.id = ChildAttrib<int32_t>(L"id"sv, Sign::Signed);
      page.pageAddress = NullRule(doc_.GetChildText());
      page.pageTitle = NullRule(doc_.GetChildAttribute(L"pagetitle"sv));
      page.referrer = NullRule(doc_.GetChildAttribute(L"referrer"sv));
      page.lastActivity = ChildAttrib<int64_t>(L"lastactivity"sv, Sign::Unsigned);
      page.landingTime = ChildAttrib<int64_t>(L"dateline"sv, Sign::Unsigned);
      if (page.isActive) ++v.activePages;
      v.footprints.push_back(std::move(page));
    }
    doc_.LeaveElement();
    SortNewestLandingFirst(v.footprints);
  }

  // Stable. The usual short lists are sorted in place, without the buffer stable_sort takes;
  // pages listed oldest first (times strictly rising) only need reversing.
  static void SortNewestLandingFirst(std::vector<VisitorFootprint>& pages) {
    const auto newer = [](const VisitorFootprint& a, const VisitorFootprint& b) {
      return a.landingTime > b.landingTime;
    };
    const auto notRising = [](const VisitorFootprint& a, const VisitorFootprint& b) {
      return a.landingTime >= b.landingTime;
    };
    if (std::adjacent_find(pages.begin(), pages.end(), notRising) == pages.end()) {
      std::reverse(pages.begin(), pages.end());
      return;
    }
    if (pages.size() > 32) {
      std::stable_sort(pages.begin(), pages.end(), newer);
      return;
    }
    for (auto next = pages.begin(); next != pages.end(); ++next) {
      const auto at = std::upper_bound(pages.begin(), next, *next, newer);
      std::rotate(at, next, next + 1);
    }
  }

  void ReadHistory(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"history"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"historyitem"sv)) {
      VisitorHistoryItem item;
      item.chatId = Decimal<int32_t>(NullRule(doc_.GetChildAttribute(L"chatid"sv)), Sign::Signed, 0);
      item.fullName = NullRule(doc_.GetChildText());
      item.date = Decimal<int64_t>(NullRule(doc_.GetChildAttribute(L"date"sv)), Sign::Signed, 0);
      item.staffName = NullRule(doc_.GetChildAttribute(L"staffuser"sv));
      item.department = NullRule(doc_.GetChildAttribute(L"department"sv));
      v.history.push_back(std::move(item));
    }
    doc_.LeaveElement();
  }

  void ReadNotes(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"notes"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"note"sv))
      v.notes.push_back({NullRule(doc_.GetChildAttribute(L"staffuser"sv)),
                         NullRule(doc_.GetChildText())});
    doc_.LeaveElement();
  }

  void ReadGeoIp(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"geoip"sv)) return;
    doc_.EnterElement();
    NullText(L"isp"sv, v.isp);
    NullText(L"organization"sv, v.organisation);
    NullText(L"netspeed"sv, v.netSpeed);
    if (auto text = Child(L"country"sv)) v.country = Platform::ToLower(NullRule(std::move(*text)));
    NullText(L"countrydesc"sv, v.countryName);
    NullText(L"region"sv, v.region);
    NullText(L"city"sv, v.city);
    NullText(L"postalcode"sv, v.postalCode);
    NullText(L"latitude"sv, v.latitude);
    NullText(L"longitude"sv, v.longitude);
    NullText(L"metrocode"sv, v.metroCode);
    NullText(L"areacode"sv, v.areaCode);
    NullText(L"timezone"sv, v.timeZone);
    doc_.LeaveElement();
  }

  void ReadVariables(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"variables"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"key"sv))
      v.variables.emplace_back(doc_.GetChildAttribute(L"title"sv), doc_.GetChildText());
    doc_.LeaveElement();
  }

  void ReadAlerts(SiteVisitor& v) {
    if (!doc_.FindChildElement(L"alerts"sv)) return;
    doc_.EnterElement();
    v.alertTimeToLive = Attrib<uint32_t>(L"ttl"sv, Sign::Unsigned);
    while (doc_.FindChildElement(L"alert"sv)) {
      VisitorAlert alert;
      alert.id = ChildAttrib<int32_t>(L"id"sv, Sign::Unsigned);
      alert.title = doc_.GetChildAttribute(L"title"sv);
      alert.text = doc_.GetChildText();
      v.alerts.push_back(std::move(alert));
    }
    doc_.LeaveElement();
  }

  void ReadStaffList(UpdateInfo& update) {
    if (!doc_.FindChildElement(L"stafflist"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"staffgroup"sv)) {
      auto group = std::make_shared<UpdateStaffGroup>();
      group->staffGroupId = ChildAttrib<int32_t>(L"staffgroupid"sv, Sign::Signed);
      group->title = doc_.GetChildAttribute(L"title"sv);
      doc_.EnterElement();
      while (doc_.FindChildElement(L"staff"sv)) {
        auto member = ReadStaffMember();
        if (member->sessionId == ownSessionId_)
          update.ownStaffMember = std::move(member);
        else
          group->members.push_back(std::move(member));
      }
      doc_.LeaveElement();
      update.staffGroups.push_back(std::move(group));
    }
    if (!update.ownStaffMember) Log(1, L"Error: Couldn't find user in staff listing!");
    doc_.LeaveElement();
  }

  // From the attributes of the "staff" child at the child position.
  std::shared_ptr<const UpdateStaffMember> ReadStaffMember() {
    auto member = std::make_shared<UpdateStaffMember>();
    member->fullName = doc_.GetChildAttribute(L"fullname"sv);
    member->userName = doc_.GetChildAttribute(L"username"sv);
    member->statusMessage = doc_.GetChildAttribute(L"statusmsg"sv);
    if (member->statusMessage.empty()) member->statusMessage = NoStatusMessage();
    member->location = doc_.GetChildAttribute(L"location"sv);
    member->language = doc_.GetChildAttribute(L"language"sv);
    member->sessionId = doc_.GetChildAttribute(L"sessionid"sv);
    member->extension = doc_.GetChildAttribute(L"extension"sv);
    member->isEnabled = doc_.GetChildAttribute(L"isenabled"sv) == L"1"sv;
    member->staffId = ChildAttrib<int32_t>(L"staffid"sv, Sign::Signed);
    // Counted back from now; a time the field cannot hold reads as "online since now".
    const int64_t since = now_ - ChildAttrib<int32_t>(L"onlinetime"sv, Sign::Signed);
    const bool fits = since >= std::numeric_limits<int32_t>::min() &&
                      since <= std::numeric_limits<int32_t>::max();
    member->onlineSince = static_cast<int32_t>(fits ? since : now_);
    member->status = ChildAttrib<int32_t>(L"status"sv, Sign::Signed);
    member->voipStatus = ChildAttrib<int32_t>(L"statusvoip"sv, Sign::Signed);
    return member;
  }

  const std::wstring& NoStatusMessage() {
    if (!noStatusMessage_) noStatusMessage_ = LangString(L"IDS_STAFFLIST_NOSTATUSMSG");
    return *noStatusMessage_;
  }

  void ReadPendingChats(UpdateInfo& update) {
    if (!doc_.FindChildElement(L"pendingchats"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"chat"sv)) {
      doc_.EnterElement();
      auto chat = std::make_shared<UpdatePendingChat>();
      Int(L"chatobjectid"sv, chat->chatObjectId, Sign::Unsigned);
      Text(L"userfullname"sv, chat->userFullName);
      Text(L"useremail"sv, chat->userEmail);
      Text(L"phonenumber"sv, chat->phoneNumber);
      Text(L"subject"sv, chat->subject);
      Text(L"departmenttitle"sv, chat->departmentTitle);
      Text(L"chatsessionid"sv, chat->chatSessionId);
      Text(L"visitorsessionid"sv, chat->visitorSessionId);
      Int(L"transferstatus"sv, chat->transferStatus, Sign::Unsigned);
      Int(L"transferfromid"sv, chat->transferFromId, Sign::Unsigned);
      Int(L"transfertoid"sv, chat->transferToId, Sign::Unsigned);
      Flag(L"iscall"sv, chat->isCall);
      doc_.LeaveElement();
      update.pendingChats.push_back(std::move(chat));
    }
    while (doc_.FindChildElement(L"staffchat"sv)) {
      doc_.EnterElement();
      auto chat = std::make_shared<UpdateStaffChat>();
      Int(L"chatobjectid"sv, chat->chatObjectId, Sign::Unsigned);
      Text(L"chatsessionid"sv, chat->chatSessionId);
      Int(L"staffid"sv, chat->staffId, Sign::Unsigned);
      Text(L"staffname"sv, chat->staffName);
      Text(L"staffemail"sv, chat->staffEmail);
      if (auto type = Child(L"chattype"sv)) chat->isInvitation = *type == L"invite"sv;
      Text(L"notes"sv, chat->notes);
      doc_.LeaveElement();
      update.staffChats.push_back(std::move(chat));
    }
    doc_.LeaveElement();
  }

  void ReadQueue(UpdateInfo& update) {
    if (!doc_.FindChildElement(L"queue"sv)) return;
    doc_.EnterElement();
    while (doc_.FindChildElement(L"chat"sv)) {
      if (doc_.GetChildAttribute(L"type"sv) != L"user"sv) continue;
      const std::wstring status = doc_.GetChildAttribute(L"status"sv);
      if (status != L"0"sv && status != L"1"sv) continue;
      ChatQueueItem item;
      item.isPending = status == L"0"sv;
      doc_.EnterElement();
      Int(L"chatobjectid"sv, item.chatObjectId, Sign::Unsigned);
      Text(L"userfullname"sv, item.userFullName);
      Text(L"useremail"sv, item.userEmail);
      Text(L"phonenumber"sv, item.phoneNumber);
      Text(L"subject"sv, item.subject);
      Text(L"departmenttitle"sv, item.departmentTitle);
      Text(L"chatsessionid"sv, item.chatSessionId);
      Text(L"visitorsessionid"sv, item.visitorSessionId);
      int32_t transferStatus = 0;
      Int(L"transferstatus"sv, transferStatus, Sign::Signed);
      item.isTransfer = transferStatus != 0;
      Flag(L"iscall"sv, item.isCall);
      if (auto type = Child(L"chattype"sv)) item.isInvitation = *type == L"invite"sv;
      Int(L"waittime"sv, item.waitTime, Sign::Signed);
      doc_.LeaveElement();
      update.chatQueue.push_back(std::move(item));
    }
    doc_.LeaveElement();
  }

  XmlDocument& doc_;
  std::wstring_view ownSessionId_;
  int64_t now_;
  std::optional<std::wstring> noStatusMessage_;
};

}  // namespace

std::shared_ptr<const UpdateInfo> ParseUpdate(XmlDocument& document,
                                              std::wstring_view ownSessionId, int64_t now) {
  return UpdateReader(document, ownSessionId, now).Read();
}

std::shared_ptr<const UpdateInfo> ParseUpdate(XmlDocument& document,
                                              std::wstring_view ownSessionId) {
  return ParseUpdate(document, ownSessionId, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace QN
