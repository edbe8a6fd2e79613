// One visitor of the watched web sites as an update answer describes it, with its chats,
// visited pages, earlier chats, notes and the alert rules it triggered.
#pragma once

#include <cstdint>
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

// One chat of a visitor, held by value in the visitor's list.
struct SiteVisitorChat {
  int32_t status = 1;
  int32_t chatObjectId = 0;
  std::wstring chatSessionId;
  int32_t departmentId = 0;
  int32_t staffId = 0;
  std::wstring fullName;
  std::wstring email;
  std::wstring subject;
  std::wstring departmentTitle;
  std::wstring phoneNumber;
  std::vector<std::pair<std::wstring, std::wstring>> customFields;  // (title, value)
  int32_t duration = 0;
  bool isCall = false;
};

// One page the visitor has visited.
struct VisitorFootprint {
  bool isActive = false;
  int32_t id = 0;
  std::wstring pageAddress;
  std::wstring pageTitle;
  std::wstring referrer;
  int64_t lastActivity = 0;  // seconds since 1970
  int64_t landingTime = 0;   // seconds since 1970
};

// One earlier chat of the visitor.
struct VisitorHistoryItem {
  int32_t chatId = 0;
  std::wstring fullName;
  int64_t date = 0;  // seconds since 1970
  std::wstring staffName;
  std::wstring department;
};

struct VisitorNote {
  std::wstring staffName;
  std::wstring text;
};

// One alert rule that the visitor triggered.
struct VisitorAlert {
  int32_t id = 0;
  std::wstring title;
  std::wstring text;
  int32_t announced = 0;  // left 0 by the reader; the connection's record of a shown pop-up
};

// Texts are stored exactly as the server sent them (apart from the "NULL" rule of the reader);
// they come from anonymous visitors, so every view escapes them.
struct SiteVisitor {
  std::wstring chatterId;
  int32_t visitorState = 1;
  int32_t chatState = 1;  // 1 browsing, 2 asks for a chat, 3 in a chat
  std::wstring department;
  std::wstring chatStaffName;
  uint32_t min = 0;
  uint32_t max = 0;
  uint32_t diff = 0;
  int32_t mapMarkerState = 0;  // the world map's
  uint32_t waitTime = 0;
  std::wstring currentPage;
  std::wstring referrer;
  std::wstring sessionId;  // the key of the visitor everywhere
  VisitorDateTime lastVisit;
  VisitorDateTime lastChat;
  std::wstring pageTitle;
  std::wstring numberOfPages;
  std::wstring ipAddress;
  std::wstring hostName;
  std::wstring browser;
  std::wstring browserVersion;
  int32_t browserCode = 0;
  std::wstring resolution;
  std::wstring platform;
  std::wstring operatingSystem;
  int32_t searchEngineCode = 0;
  std::wstring searchString;
  std::wstring rowBackgroundColour;
  std::wstring rowTextColour;
  std::wstring applicationVersion;
  std::wstring colourDepth;
  std::wstring chatSessionId;
  std::wstring monitorText;  // not in the answer; the visitor monitor's
  std::wstring isp;
  std::wstring organisation;
  std::wstring netSpeed;
  std::wstring country;  // lower case
  std::wstring countryName;
  std::wstring region;
  std::wstring city;
  std::wstring postalCode;
  std::wstring latitude;
  std::wstring longitude;
  std::wstring metroCode;
  std::wstring areaCode;
  std::wstring timeZone;
  int32_t isSpider = 0;
  int32_t hasNotes = 0;
  int32_t hasCampaign = 0;
  int32_t activePages = 0;
  std::wstring group;
  std::wstring groupColour;
  std::vector<SiteVisitorChat> chats;
  int64_t chatsStamp = 0;  // the four stamps are not in the answer; the visitor monitor's
  std::vector<VisitorFootprint> footprints;  // newest landing first
  int64_t footprintsStamp = 0;
  std::vector<VisitorHistoryItem> history;
  int64_t historyStamp = 0;
  std::vector<VisitorNote> notes;
  int64_t notesStamp = 0;
  std::vector<std::pair<std::wstring, std::wstring>> variables;  // (title, value)
  std::vector<VisitorAlert> alerts;
  uint32_t alertTimeToLive = 0;
  int32_t updatePass = 0;  // the server tab's mark of the pass that last listed the visitor
};

// Browser codes (15-20) and search-engine codes (21-37) share one range; unknown texts give 0.
int32_t BrowserCodeFromText(std::wstring_view text);
int32_t SearchEngineCodeFromText(std::wstring_view text);

}  // namespace QN
