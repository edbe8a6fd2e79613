// One visitor of the watched web sites as an update answer describes it, with its chats,
// visited pages, earlier chats, notes and the alert rules it triggered.
//
// Records are made once and then shared read-only, so they are laid out for the 2,000 of them
// an update may hold: the text members are views, and the texts lie in a pool the reader
// fills for all visitors of one update, a text the answer repeats only once (pages, titles,
// browsers and places repeat from visitor to visitor). Every record holds the pool, so a
// record kept after its update keeps that pool too; a copy shares it. A text set by hand must
// be kept by the record first (`Keep`), or be a literal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/WinTypes.h"

namespace QN {

// A moment the server sends as seconds since 1970, with the local date and time made from it.
// Not valid when the answer did not carry it, or when the seconds lie outside the years a
// calendar date can show (100 to 9999).
struct VisitorDateTime {
  int64_t unixSeconds = 0;
  SYSTEMTIME local;
  bool valid = false;
};

// Seconds since 1970 as a local date and time; not valid outside the years 100 to 9999.
VisitorDateTime LocalDateTime(int64_t seconds);

// One chat of a visitor, held by value in the visitor's list.
struct SiteVisitorChat {
  int32_t status = 1;
  int32_t chatObjectId = 0;
  std::wstring_view chatSessionId;
  int32_t departmentId = 0;
  int32_t staffId = 0;
  std::wstring_view fullName;
  std::wstring_view email;
  std::wstring_view subject;
  std::wstring_view departmentTitle;
  std::wstring_view phoneNumber;
  std::vector<std::pair<std::wstring_view, std::wstring_view>> customFields;  // (title, value)
  int32_t duration = 0;
  bool isCall = false;

  // Back to the state of a new entry.
  void Reset() { *this = SiteVisitorChat(); }
};

// One page the visitor has visited.
struct VisitorFootprint {
  bool isActive = false;
  int32_t id = 0;
  std::wstring_view pageAddress;
  std::wstring_view pageTitle;
  std::wstring_view referrer;
  int64_t lastActivity = 0;  // seconds since 1970
  int64_t landingTime = 0;   // seconds since 1970
};

// One earlier chat of the visitor.
struct VisitorHistoryItem {
  int32_t chatId = 0;
  std::wstring_view fullName;
  int64_t date = 0;  // seconds since 1970
  std::wstring_view staffName;
  std::wstring_view department;
};

struct VisitorNote {
  std::wstring_view staffName;
  std::wstring_view text;
};

// One alert rule that the visitor triggered.
struct VisitorAlert {
  int32_t id = 0;
  std::wstring_view title;
  std::wstring_view text;
};

// Texts are stored exactly as the server sent them (apart from the "NULL" rule of the reader);
// they come from anonymous visitors, so every view escapes them.
struct SiteVisitor {
  SiteVisitor() = default;
  SiteVisitor(const SiteVisitor& other);
  SiteVisitor& operator=(const SiteVisitor& other);
  SiteVisitor(SiteVisitor&&) noexcept = default;
  SiteVisitor& operator=(SiteVisitor&&) noexcept = default;

  std::wstring_view chatterId;
  int32_t visitorState = 1;
  int32_t chatState = 1;  // 1 browsing, 2 asks for a chat, 3 in a chat
  std::wstring_view department;
  std::wstring_view chatStaffName;
  uint32_t min = 0;
  uint32_t max = 0;
  uint32_t diff = 0;
  uint32_t waitTime = 0;
  std::wstring_view currentPage;
  std::wstring_view referrer;
  std::wstring_view sessionId;  // the key of the visitor everywhere
  VisitorDateTime lastVisit;
  VisitorDateTime lastChat;
  std::wstring_view pageTitle;
  std::wstring_view numberOfPages;
  std::wstring_view ipAddress;
  std::wstring_view hostName;
  std::wstring_view browser;
  std::wstring_view browserVersion;
  int32_t browserCode = 0;
  std::wstring_view resolution;
  std::wstring_view platform;
  std::wstring_view operatingSystem;
  int32_t searchEngineCode = 0;
  std::wstring_view searchString;
  std::wstring_view rowBackgroundColour;
  std::wstring_view rowTextColour;
  std::wstring_view applicationVersion;
  std::wstring_view colourDepth;
  std::wstring_view chatSessionId;
  std::wstring_view isp;
  std::wstring_view organisation;
  std::wstring_view netSpeed;
  std::wstring_view country;  // lower case
  std::wstring_view countryName;
  std::wstring_view region;
  std::wstring_view city;
  std::wstring_view postalCode;
  std::wstring_view latitude;
  std::wstring_view longitude;
  std::wstring_view metroCode;
  std::wstring_view areaCode;
  std::wstring_view timeZone;
  int32_t isSpider = 0;
  int32_t hasNotes = 0;
  int32_t hasCampaign = 0;
  int32_t activePages = 0;
  std::wstring_view group;
  std::wstring_view groupColour;
  std::vector<SiteVisitorChat> chats;
  std::vector<VisitorFootprint> footprints;  // newest landing first
  std::vector<VisitorHistoryItem> history;
  std::vector<VisitorNote> notes;
  std::vector<std::pair<std::wstring_view, std::wstring_view>> variables;  // (title, value)
  std::vector<VisitorAlert> alerts;
  uint32_t alertTimeToLive = 0;

  // The language text of the visitor's state (1-7); empty for any other value.
  std::wstring GetStateText() const;
  // The search engine's name and picture file by its code; both empty for an unknown code.
  void GetSearchEngine(std::wstring& name, std::wstring& file) const;
  // The browser's own text as name, and the picture file by its code ("unknown.png" for none).
  void GetBrowser(std::wstring& name, std::wstring& file) const;
  // Takes every field of `other` but keeps this record's host name (looked up by the console).
  void UpdateFrom(const SiteVisitor& other);

  // A copy of `text` that the record keeps for as long as it lives (its copies get theirs),
  // for a record made by hand.
  std::wstring_view Keep(std::wstring_view text);
  // For the reader: the owner of the texts the members view.
  void ShareTexts(std::shared_ptr<const void> owner) { shared_ = std::move(owner); }
  // A copy with texts of its own, for a record kept long after its update (an alert that
  // waits for an answer): a record that shares its update's pool keeps the texts of every
  // visitor of that update. A record without a pool is returned as it is.
  static std::shared_ptr<const SiteVisitor> OwnCopy(
      const std::shared_ptr<const SiteVisitor>& visitor);

  // Calls `visit` with every text member, lists included.
  template <typename Visit>
  void ForEachText(Visit&& visit);

 private:
  struct Block {
    std::unique_ptr<wchar_t[]> characters;
    size_t length = 0;
  };
  // Points every member that views [from, from + length) at the same place in `to`.
  void Rebase(const wchar_t* from, size_t length, const wchar_t* to);

  std::shared_ptr<const void> shared_;  // the pool of the update that listed the visitor
  std::vector<Block> kept_;             // what Keep added
};

// The texts of the visitors of one update, each once. Filled by one reader, then only read
// (through the records' views).
class VisitorTextPool {
 public:
  VisitorTextPool();
  ~VisitorTextPool();
  VisitorTextPool(const VisitorTextPool&) = delete;
  VisitorTextPool& operator=(const VisitorTextPool&) = delete;

  // The pool's copy of `text` (empty for an empty text).
  std::wstring_view Intern(std::wstring_view text);
  // The same for a text the caller knows is not in the pool yet (it keeps its own index).
  std::wstring_view Add(std::wstring_view text);
  // Drops what only adding needs; the texts stay.
  void FinishReading();

  // The pools alive, over all updates, and the characters they have room for.
  struct Census {
    size_t pools = 0;
    size_t characters = 0;
  };
  static Census Live();

 private:
  struct Index;
  std::wstring_view Store(std::wstring_view text);
  std::vector<std::unique_ptr<wchar_t[]>> chunks_;
  size_t used_ = 0;       // of the last chunk
  size_t capacity_ = 0;   // of the last chunk
  size_t held_ = 0;       // characters in all chunks
  std::unique_ptr<Index> index_;  // made by the first Intern
  bool reading_ = true;
};

// Browser codes (15-20) and search-engine codes (21-37) share one range; unknown texts give 0.
int32_t BrowserCodeFromText(std::wstring_view text);
int32_t SearchEngineCodeFromText(std::wstring_view text);

template <typename Visit>
void SiteVisitor::ForEachText(Visit&& visit) {
  for (std::wstring_view* text :
       {&chatterId, &department, &chatStaffName, &currentPage, &referrer, &sessionId,
        &pageTitle, &numberOfPages, &ipAddress, &hostName, &browser, &browserVersion,
        &resolution, &platform, &operatingSystem, &searchString, &rowBackgroundColour,
        &rowTextColour, &applicationVersion, &colourDepth, &chatSessionId, &isp, &organisation,
        &netSpeed, &country, &countryName, &region, &city, &postalCode, &latitude, &longitude,
        &metroCode, &areaCode, &timeZone, &group, &groupColour})
    visit(*text);
  for (SiteVisitorChat& chat : chats) {
    for (std::wstring_view* text : {&chat.chatSessionId, &chat.fullName, &chat.email,
                                    &chat.subject, &chat.departmentTitle, &chat.phoneNumber})
      visit(*text);
    for (auto& [title, value] : chat.customFields) {
      visit(title);
      visit(value);
    }
  }
  for (VisitorFootprint& page : footprints) {
    visit(page.pageAddress);
    visit(page.pageTitle);
    visit(page.referrer);
  }
  for (VisitorHistoryItem& item : history) {
    visit(item.fullName);
    visit(item.staffName);
    visit(item.department);
  }
  for (VisitorNote& note : notes) {
    visit(note.staffName);
    visit(note.text);
  }
  for (auto& [title, value] : variables) {
    visit(title);
    visit(value);
  }
  for (VisitorAlert& alert : alerts) {
    visit(alert.title);
    visit(alert.text);
  }
}

}  // namespace QN
