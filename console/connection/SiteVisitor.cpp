/*
 * Keeps a visitor record's text views valid through copying, assigning and detaching, and stores
 * the texts they point at. VisitorTextPool hands out views into its chunks, and a record holds
 * that pool through shared_, while texts added by Keep lie in the record's own kept_ blocks. A
 * plain copy shares the pool but duplicates the blocks, so Rebase moves its views over; OwnCopy
 * gathers all texts in one new block and lets the pool go. The rest turns server codes and times
 * into names, picture files and local dates.
 */
#include "console/connection/SiteVisitor.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "console/connection/VisitorCodes.h"
#include "shared/LangManager.h"

namespace QN {

// The list copies the views as they are, so those into kept_ still point at the blocks of `other`
// until Rebase moves them below. A new member has to be added here, and a new text member to
// ForEachText too, or copies lose it or view freed text.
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
  // Texts kept by hand are the record's own: the copy gets one buffer with all of them.
  size_t total = 0;
  for (const Block& block : other.kept_) total += block.length;
  shared_ = other.shared_;
  if (total == 0) return;
  Block& own = kept_.emplace_back();
  own.characters = std::make_unique_for_overwrite<wchar_t[]>(total);
  own.length = total;
  wchar_t* to = own.characters.get();
  for (const Block& block : other.kept_) {
    std::copy_n(block.characters.get(), block.length, to);
    // Blocks are laid end to end: with lengths 5 and 3 the buffer holds 8, and a view at offset 1
    // of the second block ends up at 6.
    Rebase(block.characters.get(), block.length, to);
    to += block.length;
  }
}

SiteVisitor& SiteVisitor::operator=(const SiteVisitor& other) {
  // The copy is complete before the old texts go, and moving a Block hands over its pointer, so
  // the views made for the temporary stay valid here.
  if (this != &other) *this = SiteVisitor(other);
  return *this;
}

void SiteVisitor::Rebase(const wchar_t* from, size_t length, const wchar_t* to) {
  // Views may point into unrelated arrays, where the built-in < gives no specified order;
  // std::less does.
  const std::less<const wchar_t*> before;
  ForEachText([&](std::wstring_view& text) {
    const wchar_t* at = text.data();
    if (at == nullptr || before(at, from) || before(from + length, at + text.size())) return;
    text = std::wstring_view(to + (at - from), text.size());
  });
}

std::wstring SiteVisitor::GetStateText() const {
  static constexpr std::wstring_view kIds[] = {
      L"IDS_MON_STATE_BROWSING",       L"IDS_MON_STATE_PENDINGCHAT",
      L"IDS_MON_STATE_INCHAT",         L"IDS_MON_STATE_PROACTIVESENT",
      L"IDS_MON_STATE_PROACTIVEDECLINED", L"IDS_MON_STATE_PROACTIVEACCEPTED",
      L"IDS_MON_STATE_CHATENDED"};
  // The reader stores the server's number unchecked, so this guards the index: 7 takes kIds[6],
  // while 0 and 8 give an empty text.
  if (visitorState < 1 || visitorState > 7) return {};
  return LangString(kIds[visitorState - 1]);
}

void SiteVisitor::UpdateFrom(const SiteVisitor& other) {
  if (this == &other) return;
  // hostName may view a block or pool that the assignment releases, so its characters are saved
  // first; Keep must follow the assignment, which replaces kept_.
  const std::wstring host(hostName);
  *this = other;
  hostName = Keep(host);
}

std::shared_ptr<const SiteVisitor> SiteVisitor::OwnCopy(
    const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor || !visitor->shared_) return visitor;
  auto copy = std::make_shared<SiteVisitor>(*visitor);
  // One buffer for all texts; a text several members view (a page and its title repeat from
  // footprint to footprint) goes into it once.
  std::map<std::pair<const wchar_t*, size_t>, size_t> offsets;
  size_t total = 0;
  copy->ForEachText([&](std::wstring_view& text) {
    // The key is the address and length, so two footprints viewing one 5-character title add 5 to
    // the total once, while equal texts at different addresses are both counted.
    if (!text.empty() && offsets.try_emplace({text.data(), text.size()}, total).second)
      total += text.size();
  });
  Block own;
  if (total != 0) own.characters = std::make_unique_for_overwrite<wchar_t[]>(total);
  own.length = total;
  copy->ForEachText([&](std::wstring_view& text) {
    if (text.empty()) {
      text = {};
      return;
    }
    wchar_t* to = own.characters.get() + offsets.at({text.data(), text.size()});
    std::copy(text.begin(), text.end(), to);
    text = std::wstring_view(to, text.size());
  });
  // Only now does no member view the old blocks or the pool, so both can be released.
  copy->kept_.clear();
  if (total != 0) copy->kept_.push_back(std::move(own));
  copy->shared_.reset();
  return copy;
}

std::wstring_view SiteVisitor::Keep(std::wstring_view text) {
  if (text.empty()) return {};
  // Each text gets its own allocation, so when kept_ grows only the pointers move and views given
  // out earlier stay valid.
  Block& block = kept_.emplace_back();
  block.characters = std::make_unique_for_overwrite<wchar_t[]>(text.size());
  block.length = text.size();
  std::copy(text.begin(), text.end(), block.characters.get());
  return std::wstring_view(block.characters.get(), block.length);
}

// VisitorTextPool

namespace {
constexpr size_t kPoolChunk = 32 * 1024;  // characters
std::atomic<size_t> livePools{0};
std::atomic<size_t> livePoolCharacters{0};
}  // namespace

// Open addressing over the pool's texts, with each text's hash beside it; an empty slot holds an
// empty view (no text in the pool is empty).
struct VisitorTextPool::Index {
  struct Slot {
    std::wstring_view text;
    size_t hash = 0;
  };
  // The number of slots stays a power of two, because Find wraps with a mask.
  std::vector<Slot> slots = std::vector<Slot>(16384);
  size_t count = 0;

  // Two characters per step, each step mixed by one multiplication.
  static size_t Hash(std::wstring_view text) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = 0x243F6A8885A308D3ull ^ text.size();
    const wchar_t* c = text.data();
    size_t n = text.size();
    auto mix = [&h](uint64_t word) {
      h = (h ^ word) * kMultiplier;
      h ^= h >> 32;
    };
    for (; n >= 2; n -= 2, c += 2)
      mix(uint64_t{static_cast<uint32_t>(c[0])} | uint64_t{static_cast<uint32_t>(c[1])} << 32);
    if (n) mix(static_cast<uint32_t>(c[0]));
    h *= kMultiplier;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  // The slot holding `text`, or the empty slot where it belongs.
  Slot& Find(std::wstring_view text, size_t hash) {
    const size_t mask = slots.size() - 1;
    // Ends at an empty slot at the latest, and one always exists because Add keeps at most half
    // the slots used.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.text.empty() || (slot.hash == hash && slot.text == text)) return slot;
    }
  }
  void Add(std::wstring_view text, size_t hash) {
    Find(text, hash) = {text, hash};
    // The 8,193rd text makes 16,386 > 16,384 and doubles the table to 32,768; the texts are then
    // placed anew by their stored hashes, since the mask has changed.
    if (++count * 2 <= slots.size()) return;
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    for (const Slot& kept : old)
      if (!kept.text.empty()) Find(kept.text, kept.hash) = kept;
  }
};

VisitorTextPool::VisitorTextPool() { livePools.fetch_add(1, std::memory_order_relaxed); }

VisitorTextPool::~VisitorTextPool() {
  livePools.fetch_sub(1, std::memory_order_relaxed);
  livePoolCharacters.fetch_sub(held_, std::memory_order_relaxed);
}

VisitorTextPool::Census VisitorTextPool::Live() {
  return {livePools.load(std::memory_order_relaxed),
          livePoolCharacters.load(std::memory_order_relaxed)};
}

std::wstring_view VisitorTextPool::Intern(std::wstring_view text) {
  if (text.empty()) return {};
  // After FinishReading there is no index, so a text is stored without looking for an equal one.
  if (!reading_) return Store(text);
  if (!index_) index_ = std::make_unique<Index>();
  const size_t hash = Index::Hash(text);
  if (const std::wstring_view found = index_->Find(text, hash).text; !found.empty())
    return found;
  const std::wstring_view kept = Store(text);
  // The index must hold the pool's view, not `text`, whose buffer the reader reuses.
  index_->Add(kept, hash);
  return kept;
}

std::wstring_view VisitorTextPool::Add(std::wstring_view text) {
  if (text.empty()) return {};
  // index_ is left alone, so Intern does not find a text stored this way.
  return Store(text);
}

std::wstring_view VisitorTextPool::Store(std::wstring_view text) {
  // used_ never exceeds capacity_, so the subtraction cannot wrap; both start at 0, which makes
  // the first text open a chunk. With 8 characters left, a text of 10 opens a new chunk and the 8
  // stay unused.
  if (capacity_ - used_ < text.size()) {
    // A long text gets a chunk of its own, so the chunk being filled goes on.
    const size_t size = std::max(kPoolChunk, text.size());
    auto chunk = std::make_unique_for_overwrite<wchar_t[]>(size);
    held_ += size;
    livePoolCharacters.fetch_add(size, std::memory_order_relaxed);
    if (size > kPoolChunk && !chunks_.empty()) {
      std::copy(text.begin(), text.end(), chunk.get());
      const std::wstring_view kept(chunk.get(), text.size());
      // Goes before the last chunk, because used_ and capacity_ describe the last one. With no
      // chunk yet, a long text takes the path below instead and becomes a last chunk that is
      // already full.
      chunks_.insert(chunks_.end() - 1, std::move(chunk));
      return kept;
    }
    chunks_.push_back(std::move(chunk));
    used_ = 0;
    capacity_ = size;
  }
  wchar_t* at = chunks_.back().get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  return std::wstring_view(at, text.size());
}

void VisitorTextPool::FinishReading() {
  reading_ = false;
  index_.reset();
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
  // Checked after the conversion, since the time zone can move a moment near the limits into
  // another year.
  if (year < 100 || year > 9999) return result;
  result.unixSeconds = seconds;
  result.local.wYear = static_cast<uint16_t>(year);
  result.local.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  result.local.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  result.local.wDay = static_cast<uint16_t>(local.tm_mday);
  result.local.wHour = static_cast<uint16_t>(local.tm_hour);
  result.local.wMinute = static_cast<uint16_t>(local.tm_min);
  // A leap second may arrive as 60, but SYSTEMTIME seconds end at 59.
  result.local.wSecond = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  result.valid = true;
  return result;
}

int32_t BrowserCodeFromText(std::wstring_view text) {
  for (const BrowserCodeEntry& entry : kBrowserCodes)
    if (entry.text == text) return entry.code;
  return 0;
}

int32_t SearchEngineCodeFromText(std::wstring_view text) {
  for (const SearchEngineCodeEntry& entry : kSearchEngineCodes)
    if (entry.name == text) return entry.code;
  return 0;
}

void SiteVisitor::GetSearchEngine(std::wstring& name, std::wstring& file) const {
  name.clear();
  file.clear();
  for (const SearchEngineCodeEntry& entry : kSearchEngineCodes) {
    if (entry.code != searchEngineCode) continue;
    name = entry.name;
    file = entry.file;
    return;
  }
}

void SiteVisitor::GetBrowser(std::wstring& name, std::wstring& file) const {
  name = browser;
  // Stays in place when no entry has the code, as with the 0 an unknown text gives.
  file = kUnknownBrowserFile;
  for (const BrowserCodeEntry& entry : kBrowserCodes)
    if (entry.code == browserCode) file = entry.file;
}

}  // namespace QN
