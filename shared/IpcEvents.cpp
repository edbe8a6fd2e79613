/*
 * Supplies the record sizes and the reading and writing of fixed text arrays for the IPC records.
 * The static readers take a plain EventBase and reach fields by byte offset, using the id to tell
 * how long the text is and the size field to tell whether it is present.
 */
#include "shared/IpcEvents.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Text.h"

namespace IPC {
namespace {

// Indexed by event id, with 0 for the unused id 0. A new event needs its size here and a higher
// kLastEventId, or the assertion below fails.
constexpr uint32_t kSizes[] = {0,   36,  24,   20,   20,   20,   24, 4120, 532, 280, 48,
                               20,  8216, 20, 4120, 8216, 20,   20,   20,   20,  20,  20};
static_assert(std::size(kSizes) == kLastEventId + 1);

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Where a record's text at offset 20 ends, by the record's id.
size_t TextUnitsAt20(uint32_t id) {
  switch (static_cast<EventId>(id)) {
    case EventId::AddressChange:
    case EventId::OpenInNewTab:
    case EventId::Navigate:
    case EventId::NavigatePost:
      return kUrlUnits;
    case EventId::TitleChange:
      return kTitleUnits;
    case EventId::StatusMessage:
      return kStatusUnits;
    default:
      return 0;
  }
}

}  // namespace

uint32_t RecordSize(uint32_t id) { return id <= kLastEventId ? kSizes[id] : 0; }

void CopyText(char16_t* array, size_t units, std::wstring_view text) {
  if (units == 0) return;
  std::u16string utf16 = Platform::WideToUtf16(text);
  size_t count = std::min(utf16.size(), units - 1);
  // Cutting must not split a pair: with 4 units, "ab" plus an emoji (two units) and "c" is cut at
  // 3, ends on a high surrogate, and drops to 2.
  if (count > 0 && count < utf16.size() && IsHighSurrogate(utf16[count - 1])) --count;
  std::copy_n(utf16.data(), count, array);
  std::fill(array + count, array + units, u'\0');
}

std::wstring ReadText(const char16_t* array, size_t units) {
  size_t length = 0;
  while (length < units && array[length] != u'\0') ++length;
  return Platform::Utf16ToWide(std::u16string_view(array, length));
}

namespace {

const uint8_t* Bytes(const EventBase* event) { return reinterpret_cast<const uint8_t*>(event); }

}  // namespace

uint8_t BrowserEvent::GetFlag(const EventBase* event) {
  return event && event->size > 20 ? Bytes(event)[20] : 0;
}

uint8_t BrowserEvent::GetFlag2(const EventBase* event) {
  return event && event->size > 21 ? Bytes(event)[21] : 0;
}

const char16_t* UrlEvent::GetTextPointer(const EventBase* event) {
  if (!event) return nullptr;
  size_t units = TextUnitsAt20(event->id);
  // A URL needs 20 + 2049 * 2 = 4118 bytes, which is also where the POST text starts.
  if (units == 0 || event->size < 20 + units * 2) return nullptr;
  return reinterpret_cast<const char16_t*>(Bytes(event) + 20);
}

std::wstring UrlEvent::GetText(const EventBase* event) {
  const char16_t* text = GetTextPointer(event);
  return text ? ReadText(text, TextUnitsAt20(event->id)) : std::wstring();
}

const char16_t* UrlPostEvent::GetPostText(const EventBase* event) {
  if (!event || event->size < 4118 + kUrlUnits * 2) return nullptr;
  return reinterpret_cast<const char16_t*>(Bytes(event) + 4118);
}

}  // namespace IPC
