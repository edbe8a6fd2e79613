#include "console/connection/SiteVisitor.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace QN {
namespace {

using CodeTable = std::pair<std::wstring_view, int32_t>;

constexpr CodeTable kBrowserCodes[] = {
    {L"IE", 15}, {L"MO", 16}, {L"SF", 17}, {L"OP", 18}, {L"KO", 19}, {L"CH", 20},
};

// 27 and 31 are a web portal and an open web directory, which the server names by domain.
constexpr CodeTable kSearchEngineCodes[] = {
    {L"Google", 21},    {L"Yahoo!", 22},       {L"Bing", 23},      {L"AOL", 24},
    {L"Netscape", 25},  {L"Lycos", 26},        {L"msn.com", 27},   {L"HotBot", 28},
    {L"Excite", 29},    {L"DogPile", 30},      {L"dmoz.org", 31},  {L"Ask", 32},
    {L"Altavista", 33}, {L"Alltheweb", 34},    {L"C|Net Search", 35}, {L"Baidu", 36},
    {L"Alexa", 37},
};

template <size_t N>
int32_t Lookup(const CodeTable (&table)[N], std::wstring_view text) {
  for (const auto& [name, code] : table)
    if (name == text) return code;
  return 0;
}

}  // namespace

SiteVisitor::SiteVisitor(const SiteVisitor& other)
    : chatterId(other.chatterId),
      visitorState(other.visitorState),
      chatState(other.chatState),
      department(other.department),
      chatStaffName(other.chatStaffName),
      min(other.min),
      max(other.max),
      diff(other.diff),
      waitTime(other.waitTime),
      currentPage(other.currentPage),
      referrer(other.referrer),
      sessionId(other.sessionId),
      lastVisit(other.lastVisit),
      lastChat(other.lastChat),
      pageTitle(other.pageTitle),
      numberOfPages(other.numberOfPages),
      ipAddress(other.ipAddress),
      hostName(other.hostName),
      browser(other.browser),
      browserVersion(other.browserVersion),
      browserCode(other.browserCode),
      resolution(other.resolution),
      platform(other.platform),
      operatingSystem(other.operatingSystem),
      searchEngineCode(other.searchEngineCode),
      searchString(other.searchString),
      rowBackgroundColour(other.rowBackgroundColour),
      rowTextColour(other.rowTextColour),
      applicationVersion(other.applicationVersion),
      colourDepth(other.colourDepth),
      chatSessionId(other.chatSessionId),
      isp(other.isp),
      organisation(other.organisation),
      netSpeed(other.netSpeed),
      country(other.country),
      countryName(other.countryName),
      region(other.region),
      city(other.city),
      postalCode(other.postalCode),
      latitude(other.latitude),
      longitude(other.longitude),
      metroCode(other.metroCode),
      areaCode(other.areaCode),
      timeZone(other.timeZone),
      isSpider(other.isSpider),
      hasNotes(other.hasNotes),
      hasCampaign(other.hasCampaign),
      activePages(other.activePages),
      group(other.group),
      groupColour(other.groupColour),
      chats(other.chats),
      footprints(other.footprints),
      history(other.history),
      notes(other.notes),
      variables(other.variables),
      alerts(other.alerts),
      alertTimeToLive(other.alertTimeToLive) {
  // The members still view the other record's buffers: one buffer of this record's own takes
  // all of them.
  size_t total = other.texts_.length;
  for (const Block& block : other.kept_) total += block.length;
  if (total == 0) return;
  texts_.characters = std::make_unique_for_overwrite<wchar_t[]>(total);
  texts_.length = total;
  wchar_t* to = texts_.characters.get();
  auto take = [&](const Block& block) {
    if (block.length == 0) return;
    std::copy_n(block.characters.get(), block.length, to);
    Rebase(block.characters.get(), block.length, to);
    to += block.length;
  };
  take(other.texts_);
  for (const Block& block : other.kept_) take(block);
}

SiteVisitor& SiteVisitor::operator=(const SiteVisitor& other) {
  if (this != &other) *this = SiteVisitor(other);
  return *this;
}

void SiteVisitor::Rebase(const wchar_t* from, size_t length, const wchar_t* to) {
  const std::less<const wchar_t*> before;
  ForEachText([&](std::wstring_view& text) {
    const wchar_t* at = text.data();
    if (at == nullptr || before(at, from) || before(from + length, at + text.size())) return;
    text = std::wstring_view(to + (at - from), text.size());
  });
}

std::wstring_view SiteVisitor::Keep(std::wstring_view text) {
  if (text.empty()) return {};
  Block& block = kept_.emplace_back();
  block.characters = std::make_unique_for_overwrite<wchar_t[]>(text.size());
  block.length = text.size();
  std::copy(text.begin(), text.end(), block.characters.get());
  return std::wstring_view(block.characters.get(), block.length);
}

void SiteVisitor::Adopt(std::wstring_view scratch) {
  Block block;
  if (!scratch.empty()) {
    block.characters = std::make_unique_for_overwrite<wchar_t[]>(scratch.size());
    block.length = scratch.size();
    std::copy(scratch.begin(), scratch.end(), block.characters.get());
  }
  Rebase(scratch.data(), scratch.size(), block.characters.get());
  if (texts_.length) kept_.push_back(std::move(texts_));
  texts_ = std::move(block);
}

int32_t BrowserCodeFromText(std::wstring_view text) { return Lookup(kBrowserCodes, text); }

int32_t SearchEngineCodeFromText(std::wstring_view text) {
  return Lookup(kSearchEngineCodes, text);
}

}  // namespace QN
