#include "console/connection/UpdateReader.h"

#include <algorithm>
#include <cstring>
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
// Whether a text field reads the word "NULL" as empty.
enum class Null { Keep, Empty };

// A decimal read as the C library reads it (leading blanks, a sign, digits up to the first other
// character); text without digits gives 0. A number the field cannot hold gives nothing, so the
// caller keeps the value an absent element gives instead of a clamped or wrapped one; for an
// unsigned form that includes every negative number.
template <typename T, typename Char>
std::optional<T> ParseDecimal(std::basic_string_view<Char> text, Sign sign) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / 10 - 1;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  // Eighteen digits never pass the limit.
  for (const size_t plain = std::min(text.size(), i + 18);
       i < plain && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude > kLimit)
      tooLarge = true;
    else
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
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

// A span of the document reads as the same characters when it holds neither a reference nor
// a byte outside ASCII.
bool ReadsAsItsBytes(std::string_view span) {
  for (const char c : span)
    if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Fields the server may send as the word "NULL" when it has no value.
bool IsNull(std::wstring_view text) { return text == L"NULL"sv; }

// The texts read so far by their spans in the document: a span read again is taken from here,
// neither decoded nor looked up in the pool again. Equal spans read as equal texts, so what
// comes from here is what decoding would give. Views into the document: lives only while it is
// read.
class SpanCache {
 public:
  // A busy account's table runs to megabytes: each thread keeps the largest it made for its
  // next answer, so the table is cleared instead of allocated and faulted in afresh each time.
  SpanCache() {
    slots_.swap(SpareSlots());
    if (slots_.empty()) slots_.resize(kFirstSlots);
    else Clear();
  }
  ~SpanCache() {
    if (slots_.size() > SpareSlots().size()) slots_.swap(SpareSlots());
  }
  SpanCache(const SpanCache&) = delete;
  SpanCache& operator=(const SpanCache&) = delete;

  void Clear() {
    std::fill(slots_.begin(), slots_.end(), Entry{});
    count_ = 0;
  }
  // The text kept for `span`, or null.
  bool Find(std::string_view span, size_t hash, std::wstring_view& text) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Entry& entry = slots_[i];
      if (!entry.span) return false;
      if (entry.length == span.size() && std::memcmp(entry.span, span.data(), span.size()) == 0) {
        text = std::wstring_view(entry.text, entry.textLength);
        return true;
      }
    }
  }
  // Spans and texts are shorter than 4 GB: the document's offsets are 32-bit.
  void Add(std::string_view span, size_t hash, std::wstring_view text) {
    Place({span.data(), text.data(), static_cast<uint32_t>(span.size()),
           static_cast<uint32_t>(text.size())},
          hash);
    if (++count_ * 2 <= slots_.size()) return;
    std::vector<Entry> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Entry& entry : old)
      if (entry.span) Place(entry, HashOf({entry.span, entry.length}));
  }

  // Eight bytes per step, each step mixed by one multiplication.
  static size_t HashOf(std::string_view span) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = 0x243F6A8885A308D3ull ^ span.size();
    const char* p = span.data();
    size_t n = span.size();
    auto mix = [&h](uint64_t word) {
      h = (h ^ word) * kMultiplier;
      h ^= h >> 32;
    };
    const bool longer = n >= 8;
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    // The rest: the last eight bytes of a longer span, else two four-byte words (overlapping)
    // or three single bytes.
    if (n && longer) {
      uint64_t word;
      std::memcpy(&word, p + n - 8, 8);
      mix(word);
    } else if (n >= 4) {
      uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      mix(low | uint64_t{high} << 32);
    } else if (n) {
      const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
      mix(byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1));
    }
    h *= kMultiplier;
    return static_cast<size_t>(h ^ (h >> 29));
  }

 private:
  struct Entry {
    const char* span = nullptr;  // never null in a used entry (spans are not empty)
    const wchar_t* text = nullptr;
    uint32_t length = 0;
    uint32_t textLength = 0;
  };
  void Place(const Entry& entry, size_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].span) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  static constexpr size_t kFirstSlots = 8192;
  static std::vector<Entry>& SpareSlots() {
    thread_local std::vector<Entry> spare;
    return spare;
  }

  std::vector<Entry> slots_;
  size_t count_ = 0;
};

class UpdateReader {
 public:
  UpdateReader(XmlDocument& document, std::wstring_view ownSessionId, int64_t now)
      : doc_(document), ownSessionId_(ownSessionId), now_(now) {}

  std::shared_ptr<const UpdateInfo> Read() {
    auto update = std::make_shared<UpdateInfo>();
    doc_.ResetPosition();
    Int("status", update->result.code, Sign::Signed);
    Text("error", update->result.text);
    while (doc_.FindChildElement("visitor")) {
      doc_.EnterElement();
      auto visitor = ReadVisitor();
      doc_.LeaveElement();
      if (visitor) update->visitors.push_back(std::move(visitor));
    }
    pool_->FinishReading();
    spans_.Clear();
    doc_.ResetChildPosition();
    ReadStaffList(*update);
    doc_.ResetChildPosition();
    ReadPendingChats(*update);
    ReadQueue(*update);
    return update;
  }

 private:
  // The text of the next child of that name, when there is one; it lasts until the next read
  // of a word.
  std::optional<std::wstring_view> Child(const XmlName& name) {
    if (!doc_.FindChildElement(name)) return std::nullopt;
    word_.clear();
    doc_.AppendChildText(word_);
    return std::wstring_view(word_);
  }
  void Text(const XmlName& name, std::wstring& field) {
    if (auto text = Child(name)) field.assign(*text);
  }
  void NullText(const XmlName& name, std::wstring& field) {
    if (auto text = Child(name)) field.assign(IsNull(*text) ? std::wstring_view() : *text);
  }
  // A number or flag: the text of the next child of that name, or one of the child's
  // attribute values, as the document's bytes where they read as themselves, else decoded.
  // It lasts until the next read of a word.
  struct Word {
    std::string_view bytes;
    std::wstring_view text;
    bool decoded = false;

    template <typename T>
    std::optional<T> Decimal(Sign sign) const {
      return decoded ? ParseDecimal<T>(text, sign) : ParseDecimal<T>(bytes, sign);
    }
    bool IsOne() const { return decoded ? text == L"1"sv : bytes == "1"sv; }
  };
  Word WordOf(std::string_view span) {
    if (ReadsAsItsBytes(span)) return {span, {}, false};
    word_.clear();
    XmlDocument::AppendDecodedSpan(span, word_);
    return {{}, word_, true};
  }
  std::optional<Word> ChildWord(const XmlName& name) {
    if (!doc_.FindChildElement(name)) return std::nullopt;
    if (std::string_view span; doc_.ChildTextSpan(span)) return WordOf(span);
    word_.clear();
    doc_.AppendChildText(word_);
    return Word{{}, word_, true};
  }
  // Numbers need no rule for "NULL": it holds no digits, so it reads as 0.
  template <typename T>
  void Int(const XmlName& name, T& field, Sign sign) {
    if (auto word = ChildWord(name)) field = word->template Decimal<T>(sign).value_or(field);
  }
  void Flag(const XmlName& name, bool& field) {
    if (auto word = ChildWord(name)) field = word->IsOne();
  }
  void Flag(const XmlName& name, int32_t& field) {
    if (auto word = ChildWord(name)) field = word->IsOne() ? 1 : 0;
  }
  void Time(const XmlName& name, VisitorDateTime& field) {
    auto word = ChildWord(name);
    if (!word) return;
    if (auto seconds = word->template Decimal<int64_t>(Sign::Signed))
      field = LocalDateTime(*seconds);
  }
  // Attributes read as an empty text when absent, so an absent or unusable number reads 0.
  template <typename T>
  T ChildAttrib(const XmlName& name, Sign sign) {
    return WordOf(doc_.ChildAttributeSpan(name)).template Decimal<T>(sign).value_or(T{0});
  }
  template <typename T>
  T Attrib(std::wstring_view name, Sign sign) {
    word_ = doc_.GetAttribute(name);
    return Decimal<T>(word_, sign, T{0});
  }

  // A visitor's texts go to the update's pool, which keeps each distinct text once. Each is
  // decoded into a scratch buffer first (kept from text to text, so it rarely grows).
  template <typename Read>
  std::wstring_view Gather(Read&& read, Null null) {
    scratch_.clear();
    read(scratch_);
    if (null == Null::Empty && IsNull(scratch_)) return {};
    return pool_->Intern(scratch_);
  }
  // The same from a span of the document.
  std::wstring_view GatherSpan(std::string_view span, Null null) {
    if (span.empty()) return {};
    const size_t hash = SpanCache::HashOf(span);
    std::wstring_view text;
    if (!spans_.Find(span, hash, text)) {
      scratch_.clear();
      XmlDocument::AppendDecodedSpan(span, scratch_);
      text = pool_->Add(scratch_);
      spans_.Add(span, hash, text);
    }
    if (null == Null::Empty && IsNull(text)) return {};
    return text;
  }
  std::wstring_view GatherChildText(Null null) {
    if (std::string_view span; doc_.ChildTextSpan(span)) return GatherSpan(span, null);
    return Gather([this](std::wstring& out) { doc_.AppendChildText(out); }, null);
  }
  std::wstring_view GatherChildAttribute(const XmlName& name, Null null) {
    return GatherSpan(doc_.ChildAttributeSpan(name), null);
  }
  void ViewText(const XmlName& name, std::wstring_view& field, Null null) {
    if (doc_.FindChildElement(name)) field = GatherChildText(null);
  }

  std::shared_ptr<const SiteVisitor> ReadVisitor() {
    if (!doc_.FindChildElement("sessionid")) return nullptr;
    SiteVisitor v;
    v.sessionId = GatherChildText(Null::Keep);
    if (auto word = ChildWord("incomingchat"); word && word->IsOne()) v.chatState = 2;
    if (auto word = ChildWord("inchat"); word && word->IsOne()) v.chatState = 3;
    ViewText("department", v.department, Null::Empty);
    ViewText("chatstaffname", v.chatStaffName, Null::Empty);
    Int("waittime", v.waitTime, Sign::Unsigned);
    Time("lastvisit", v.lastVisit);
    Time("lastchat", v.lastChat);
    Int("state", v.visitorState, Sign::Signed);
    ViewText("currentpage", v.currentPage, Null::Empty);
    ViewText("pagetitle", v.pageTitle, Null::Empty);
    ViewText("referrer", v.referrer, Null::Empty);
    ViewText("noofpages", v.numberOfPages, Null::Empty);
    ViewText("chatterid", v.chatterId, Null::Empty);
    ViewText("ipaddress", v.ipAddress, Null::Empty);
    ViewText("hostname", v.hostName, Null::Empty);
    ViewText("browser", v.browser, Null::Empty);
    ViewText("browserversion", v.browserVersion, Null::Empty);
    if (auto text = Child("browsercode")) v.browserCode = BrowserCodeFromText(*text);
    ViewText("resolution", v.resolution, Null::Empty);
    ViewText("platform", v.platform, Null::Empty);
    ViewText("operatingsys", v.operatingSystem, Null::Empty);
    if (auto text = Child("searchenginecode"))
      v.searchEngineCode = SearchEngineCodeFromText(*text);
    ViewText("searchstring", v.searchString, Null::Empty);
    Int("min", v.min, Sign::Unsigned);
    Int("max", v.max, Sign::Unsigned);
    Int("diff", v.diff, Sign::Unsigned);
    if (doc_.FindChildElement("rowbgcolor"))
      v.rowBackgroundColour = GatherChildAttribute("hex", Null::Empty);
    if (doc_.FindChildElement("rowfrcolor"))
      v.rowTextColour = GatherChildAttribute("hex", Null::Empty);
    Flag("hasnotes", v.hasNotes);
    Flag("isspider", v.isSpider);
    ViewText("appversion", v.applicationVersion, Null::Empty);
    ViewText("colordepth", v.colourDepth, Null::Empty);
    ViewText("chatsessionid", v.chatSessionId, Null::Empty);
    if (doc_.FindChildElement("group")) {
      v.group = GatherChildText(Null::Empty);
      v.groupColour = GatherChildAttribute("color", Null::Empty);
    }
    Flag("hascampaign", v.hasCampaign);
    while (doc_.FindChildElement("chat")) {
      SiteVisitorChat& chat = v.chats.emplace_back();
      doc_.EnterElement();
      ReadVisitorChat(chat);
      doc_.LeaveElement();
    }
    ReadFootprints(v);
    ReadHistory(v);
    ReadNotes(v);
    ReadGeoIp(v);
    ReadVariables(v);
    ReadAlerts(v);
    for (SiteVisitorChat& chat : v.chats) chat.customFields.shrink_to_fit();
    v.chats.shrink_to_fit();
    v.history.shrink_to_fit();
    v.notes.shrink_to_fit();
    v.variables.shrink_to_fit();
    v.alerts.shrink_to_fit();
    v.ShareTexts(pool_);
    return std::make_shared<const SiteVisitor>(std::move(v));
  }

  // Inside a visitor's "chat" element; its texts keep "NULL" as it is.
  void ReadVisitorChat(SiteVisitorChat& chat) {
    chat.status = Attrib<int32_t>(L"status"sv, Sign::Unsigned);
    Int("chatobjectid", chat.chatObjectId, Sign::Unsigned);
    ViewText("chatsessionid", chat.chatSessionId, Null::Keep);
    ViewText("fullname", chat.fullName, Null::Keep);
    ViewText("email", chat.email, Null::Keep);
    ViewText("phonenumber", chat.phoneNumber, Null::Keep);
    Int("departmentid", chat.departmentId, Sign::Unsigned);
    while (doc_.FindChildElement("field")) {
      auto& field = chat.customFields.emplace_back();
      field.first = GatherChildAttribute("title", Null::Keep);
      field.second = GatherChildText(Null::Keep);
    }
    ViewText("departmenttitle", chat.departmentTitle, Null::Keep);
    Int("staffid", chat.staffId, Sign::Unsigned);
    ViewText("subject", chat.subject, Null::Keep);
    Flag("iscall", chat.isCall);
    Int("duration", chat.duration, Sign::Signed);
  }

  void ReadFootprints(SiteVisitor& v) {
    if (!doc_.FindChildElement("footprints")) return;
    doc_.EnterElement();
    size_t pages = 0;
    while (doc_.FindChildElement("footprint")) ++pages;
    doc_.ResetChildPosition();
    v.footprints.reserve(pages);
    static constexpr XmlName kAttributes[] = {"isactive", "id", "pagetitle", "referrer",
                                              "lastactivity", "dateline"};
    std::string_view spans[std::size(kAttributes)];
    while (doc_.FindChildElement("footprint")) {
      VisitorFootprint& page = v.footprints.emplace_back();
      doc_.ChildAttributeSpans(kAttributes, spans);
      page.isActive = WordOf(spans[0]).IsOne();
      page.id = WordOf(spans[1]).Decimal<int32_t>(Sign::Signed).value_or(0);
      page.pageAddress = GatherChildText(Null::Empty);
      page.pageTitle = GatherSpan(spans[2], Null::Empty);
      page.referrer = GatherSpan(spans[3], Null::Empty);
      page.lastActivity = WordOf(spans[4]).Decimal<int64_t>(Sign::Unsigned).value_or(0);
      page.landingTime = WordOf(spans[5]).Decimal<int64_t>(Sign::Unsigned).value_or(0);
      if (page.isActive) ++v.activePages;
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
    if (!doc_.FindChildElement("history")) return;
    doc_.EnterElement();
    static constexpr XmlName kAttributes[] = {"chatid", "date", "staffuser", "department"};
    std::string_view spans[std::size(kAttributes)];
    while (doc_.FindChildElement("historyitem")) {
      VisitorHistoryItem& item = v.history.emplace_back();
      doc_.ChildAttributeSpans(kAttributes, spans);
      item.chatId = WordOf(spans[0]).Decimal<int32_t>(Sign::Signed).value_or(0);
      item.fullName = GatherChildText(Null::Empty);
      item.date = WordOf(spans[1]).Decimal<int64_t>(Sign::Signed).value_or(0);
      item.staffName = GatherSpan(spans[2], Null::Empty);
      item.department = GatherSpan(spans[3], Null::Empty);
    }
    doc_.LeaveElement();
  }

  void ReadNotes(SiteVisitor& v) {
    if (!doc_.FindChildElement("notes")) return;
    doc_.EnterElement();
    while (doc_.FindChildElement("note")) {
      VisitorNote& note = v.notes.emplace_back();
      note.staffName = GatherChildAttribute("staffuser", Null::Empty);
      note.text = GatherChildText(Null::Empty);
    }
    doc_.LeaveElement();
  }

  void ReadGeoIp(SiteVisitor& v) {
    if (!doc_.FindChildElement("geoip")) return;
    doc_.EnterElement();
    ViewText("isp", v.isp, Null::Empty);
    ViewText("organization", v.organisation, Null::Empty);
    ViewText("netspeed", v.netSpeed, Null::Empty);
    if (doc_.FindChildElement("country")) {
      v.country = Gather(
          [this](std::wstring& out) {
            doc_.AppendChildText(out);
            if (!IsNull(out)) out = Platform::ToLower(out);
          },
          Null::Empty);
    }
    ViewText("countrydesc", v.countryName, Null::Empty);
    ViewText("region", v.region, Null::Empty);
    ViewText("city", v.city, Null::Empty);
    ViewText("postalcode", v.postalCode, Null::Empty);
    ViewText("latitude", v.latitude, Null::Empty);
    ViewText("longitude", v.longitude, Null::Empty);
    ViewText("metrocode", v.metroCode, Null::Empty);
    ViewText("areacode", v.areaCode, Null::Empty);
    ViewText("timezone", v.timeZone, Null::Empty);
    doc_.LeaveElement();
  }

  void ReadVariables(SiteVisitor& v) {
    if (!doc_.FindChildElement("variables")) return;
    doc_.EnterElement();
    while (doc_.FindChildElement("key")) {
      auto& variable = v.variables.emplace_back();
      variable.first = GatherChildAttribute("title", Null::Keep);
      variable.second = GatherChildText(Null::Keep);
    }
    doc_.LeaveElement();
  }

  void ReadAlerts(SiteVisitor& v) {
    if (!doc_.FindChildElement("alerts")) return;
    doc_.EnterElement();
    v.alertTimeToLive = Attrib<uint32_t>(L"ttl"sv, Sign::Unsigned);
    while (doc_.FindChildElement("alert")) {
      VisitorAlert& alert = v.alerts.emplace_back();
      alert.id = ChildAttrib<int32_t>("id", Sign::Unsigned);
      alert.title = GatherChildAttribute("title", Null::Keep);
      alert.text = GatherChildText(Null::Keep);
    }
    doc_.LeaveElement();
  }

  void ReadStaffList(UpdateInfo& update) {
    if (!doc_.FindChildElement("stafflist")) return;
    doc_.EnterElement();
    while (doc_.FindChildElement("staffgroup")) {
      auto group = std::make_shared<UpdateStaffGroup>();
      group->staffGroupId = ChildAttrib<int32_t>("staffgroupid", Sign::Signed);
      group->title = doc_.GetChildAttribute(L"title"sv);
      doc_.EnterElement();
      while (doc_.FindChildElement("staff")) {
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
    member->staffId = ChildAttrib<int32_t>("staffid", Sign::Signed);
    // Counted back from now; a time the field cannot hold reads as "online since now".
    const int64_t since = now_ - ChildAttrib<int32_t>("onlinetime", Sign::Signed);
    const bool fits = since >= std::numeric_limits<int32_t>::min() &&
                      since <= std::numeric_limits<int32_t>::max();
    member->onlineSince = static_cast<int32_t>(fits ? since : now_);
    member->status = ChildAttrib<int32_t>("status", Sign::Signed);
    member->voipStatus = ChildAttrib<int32_t>("statusvoip", Sign::Signed);
    return member;
  }

  const std::wstring& NoStatusMessage() {
    if (!noStatusMessage_) noStatusMessage_ = LangString(L"IDS_STAFFLIST_NOSTATUSMSG");
    return *noStatusMessage_;
  }

  void ReadPendingChats(UpdateInfo& update) {
    if (!doc_.FindChildElement("pendingchats")) return;
    doc_.EnterElement();
    while (doc_.FindChildElement("chat")) {
      doc_.EnterElement();
      auto chat = std::make_shared<UpdatePendingChat>();
      Int("chatobjectid", chat->chatObjectId, Sign::Unsigned);
      Text("userfullname", chat->userFullName);
      Text("useremail", chat->userEmail);
      Text("phonenumber", chat->phoneNumber);
      Text("subject", chat->subject);
      Text("departmenttitle", chat->departmentTitle);
      Text("chatsessionid", chat->chatSessionId);
      Text("visitorsessionid", chat->visitorSessionId);
      Int("transferstatus", chat->transferStatus, Sign::Unsigned);
      Int("transferfromid", chat->transferFromId, Sign::Unsigned);
      Int("transfertoid", chat->transferToId, Sign::Unsigned);
      Flag("iscall", chat->isCall);
      doc_.LeaveElement();
      update.pendingChats.push_back(std::move(chat));
    }
    while (doc_.FindChildElement("staffchat")) {
      doc_.EnterElement();
      auto chat = std::make_shared<UpdateStaffChat>();
      Int("chatobjectid", chat->chatObjectId, Sign::Unsigned);
      Text("chatsessionid", chat->chatSessionId);
      Int("staffid", chat->staffId, Sign::Unsigned);
      Text("staffname", chat->staffName);
      Text("staffemail", chat->staffEmail);
      if (auto type = Child("chattype")) chat->isInvitation = *type == L"invite"sv;
      Text("notes", chat->notes);
      doc_.LeaveElement();
      update.staffChats.push_back(std::move(chat));
    }
    doc_.LeaveElement();
  }

  void ReadQueue(UpdateInfo& update) {
    if (!doc_.FindChildElement("queue")) return;
    doc_.EnterElement();
    while (doc_.FindChildElement("chat")) {
      if (doc_.GetChildAttribute(L"type"sv) != L"user"sv) continue;
      const std::wstring status = doc_.GetChildAttribute(L"status"sv);
      if (status != L"0"sv && status != L"1"sv) continue;
      ChatQueueItem item;
      item.isPending = status == L"0"sv;
      doc_.EnterElement();
      Int("chatobjectid", item.chatObjectId, Sign::Unsigned);
      Text("userfullname", item.userFullName);
      Text("useremail", item.userEmail);
      Text("phonenumber", item.phoneNumber);
      Text("subject", item.subject);
      Text("departmenttitle", item.departmentTitle);
      Text("chatsessionid", item.chatSessionId);
      Text("visitorsessionid", item.visitorSessionId);
      int32_t transferStatus = 0;
      Int("transferstatus", transferStatus, Sign::Signed);
      item.isTransfer = transferStatus != 0;
      Flag("iscall", item.isCall);
      if (auto type = Child("chattype")) item.isInvitation = *type == L"invite"sv;
      Int("waittime", item.waitTime, Sign::Signed);
      doc_.LeaveElement();
      update.chatQueue.push_back(std::move(item));
    }
    doc_.LeaveElement();
  }

  XmlDocument& doc_;
  std::shared_ptr<VisitorTextPool> pool_ = std::make_shared<VisitorTextPool>();
  SpanCache spans_;
  std::wstring scratch_;  // the text being read
  std::wstring word_;     // the last number or flag read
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
