// The records the console and its browser hosts exchange. They travel byte for byte as laid
// out here: little-endian 32-bit fields, 32-bit window handles, UTF-16 text in fixed arrays.
// Every byte is a named field (padding included), so a record copies to the wire without
// leaking memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace IPC {

static_assert(std::endian::native == std::endian::little, "records are sent in memory order");

enum class EventId : uint32_t {
  BrowserCreated = 1,
  BrowserClosed = 2,
  BeforeBrowse = 3,
  LoadStart = 4,
  LoadEnd = 5,
  NavState = 6,
  AddressChange = 7,
  TitleChange = 8,
  StatusMessage = 9,
  KeyDown = 10,
  LoadCancelled = 11,
  OpenInNewTab = 12,
  BrowserCrashed = 13,
  Navigate = 14,
  NavigatePost = 15,
  GoBack = 16,
  GoForward = 17,
  Stop = 18,
  Reload = 19,
  ReloadIgnoreCache = 20,
  CloseBrowser = 21,
};

inline constexpr uint32_t kFirstEventId = 1;
inline constexpr uint32_t kLastEventId = 21;

// Text array lengths in UTF-16 units, the terminating NUL included.
inline constexpr size_t kUrlUnits = 2049;
inline constexpr size_t kTitleUnits = 256;
inline constexpr size_t kStatusUnits = 129;

inline constexpr uint32_t WM_KEYDOWN = 0x100;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x104;

// Copies `text` into a UTF-16 array of `units`: at most units-1 units, never half a surrogate
// pair, NUL-terminated, the rest zero.
void CopyText(char16_t* array, size_t units, std::wstring_view text);
// The text of an array up to its first NUL (or its end).
std::wstring ReadText(const char16_t* array, size_t units);

struct EventBase {
  uint32_t id = 0;
  uint32_t size = 0;
  uint32_t processId = 0;
  uint32_t key = 0;

  EventBase() = default;
  EventBase(EventId eventId, uint32_t recordSize, uint32_t process, uint32_t eventKey)
      : id(static_cast<uint32_t>(eventId)), size(recordSize), processId(process), key(eventKey) {}
  uint32_t GetKey() const { return key; }
};

struct BrowserEvent : EventBase {
  uint32_t browser = 0;

  BrowserEvent() = default;
  BrowserEvent(EventId eventId, uint32_t browserWindow, uint32_t process = 0, uint32_t eventKey = 0)
      : EventBase(eventId, 20, process, eventKey), browser(browserWindow) {}

  // The byte at offset 20 (popup flag of BrowserClosed, can-go-back of NavState) and at 21
  // (can-go-forward); 0 when the record is shorter.
  static uint8_t GetFlag(const EventBase* event);
  static uint8_t GetFlag2(const EventBase* event);

 protected:
  BrowserEvent(EventId eventId, uint32_t recordSize, uint32_t browserWindow, uint32_t process,
               uint32_t eventKey)
      : EventBase(eventId, recordSize, process, eventKey), browser(browserWindow) {}
};

struct BrowserCreatedEvent : EventBase {
  uint32_t zero = 0;
  uint32_t ipcWindow = 0;
  uint32_t browser = 0;
  uint32_t userData = 0;
  uint8_t popup = 0;
  uint8_t padding[3] = {};

  BrowserCreatedEvent() = default;
  BrowserCreatedEvent(uint32_t process, uint32_t hostIpcWindow, uint32_t browserWindow,
                      uint32_t data, bool isPopup)
      : EventBase(EventId::BrowserCreated, 36, process, 0),
        ipcWindow(hostIpcWindow), browser(browserWindow), userData(data), popup(isPopup ? 1 : 0) {}
};

struct BrowserClosedEvent : BrowserEvent {
  uint8_t popup = 0;
  uint8_t padding[3] = {};

  BrowserClosedEvent() = default;
  BrowserClosedEvent(uint32_t process, uint32_t browserWindow, bool isPopup)
      : BrowserEvent(EventId::BrowserClosed, 24, 0, process, browserWindow),
        popup(isPopup ? 1 : 0) {}
};

struct NavStateEvent : BrowserEvent {
  uint8_t canGoBack = 0;
  uint8_t canGoForward = 0;
  uint8_t padding[2] = {};

  NavStateEvent() = default;
  NavStateEvent(uint32_t process, uint32_t browserWindow, bool back, bool forward)
      : BrowserEvent(EventId::NavState, 24, 0, process, browserWindow),
        canGoBack(back ? 1 : 0), canGoForward(forward ? 1 : 0) {}
};

struct UrlEvent : BrowserEvent {
  char16_t url[kUrlUnits] = {};
  char16_t padding = 0;

  UrlEvent() = default;
  UrlEvent(EventId eventId, std::wstring_view text, uint32_t browserWindow = 0,
           uint32_t process = 0, uint32_t eventKey = 0)
      : BrowserEvent(eventId, 4120, browserWindow, process, eventKey) {
    CopyText(url, kUrlUnits, text);
  }

  // The text at offset 20 (URL, title or status text), read within the record's size; empty
  // (null) for a record without text.
  static std::wstring GetText(const EventBase* event);
  static const char16_t* GetTextPointer(const EventBase* event);
};

struct UrlPostEvent : BrowserEvent {
  char16_t url[kUrlUnits] = {};
  char16_t post[kUrlUnits] = {};

  UrlPostEvent() = default;
  UrlPostEvent(EventId eventId, std::wstring_view urlText, std::wstring_view postText,
               uint32_t browserWindow = 0, uint32_t process = 0)
      : BrowserEvent(eventId, 8216, browserWindow, process, 0) {
    CopyText(url, kUrlUnits, urlText);
    CopyText(post, kUrlUnits, postText);
  }

  // The POST text at offset 4118; null when the record is shorter.
  static const char16_t* GetPostText(const EventBase* event);
};

struct TitleEvent : BrowserEvent {
  char16_t title[kTitleUnits] = {};

  TitleEvent() = default;
  TitleEvent(uint32_t process, uint32_t browserWindow, std::wstring_view text)
      : BrowserEvent(EventId::TitleChange, 532, 0, process, browserWindow) {
    CopyText(title, kTitleUnits, text);
  }
};

struct StatusTextEvent : BrowserEvent {
  char16_t text[kStatusUnits] = {};
  char16_t padding = 0;

  StatusTextEvent() = default;
  StatusTextEvent(uint32_t process, uint32_t browserWindow, std::wstring_view status)
      : BrowserEvent(EventId::StatusMessage, 280, 0, process, browserWindow) {
    CopyText(text, kStatusUnits, status);
  }
};

// A Windows MSG with 32-bit handles.
struct KeyMessage {
  uint32_t window = 0;
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  uint32_t time = 0;
  int32_t x = 0;
  int32_t y = 0;
};

struct KeyEvent : BrowserEvent {
  KeyMessage msg;

  KeyEvent() = default;
  // `modifiers` (1 Shift, 2 Ctrl, 4 Alt) go into lParam: the console cannot read another
  // process's key state.
  KeyEvent(uint32_t process, uint32_t message, uint32_t virtualKey, uint32_t modifiers)
      : BrowserEvent(EventId::KeyDown, 48, 0, process, 0) {
    msg.message = message;
    msg.wParam = virtualKey;
    msg.lParam = modifiers;
  }
};

inline constexpr uint32_t kKeyShift = 1;
inline constexpr uint32_t kKeyCtrl = 2;
inline constexpr uint32_t kKeyAlt = 4;

// The record size an id calls for; 0 for an unknown id.
uint32_t RecordSize(uint32_t id);

template <typename T>
inline constexpr bool kIsWireRecord =
    std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>;

static_assert(sizeof(EventBase) == 16 && kIsWireRecord<EventBase>);
static_assert(sizeof(BrowserEvent) == 20 && kIsWireRecord<BrowserEvent>);
static_assert(sizeof(BrowserCreatedEvent) == 36 && kIsWireRecord<BrowserCreatedEvent>);
static_assert(sizeof(BrowserClosedEvent) == 24 && kIsWireRecord<BrowserClosedEvent>);
static_assert(sizeof(NavStateEvent) == 24 && kIsWireRecord<NavStateEvent>);
static_assert(sizeof(UrlEvent) == 4120 && kIsWireRecord<UrlEvent>);
static_assert(sizeof(UrlPostEvent) == 8216 && kIsWireRecord<UrlPostEvent>);
static_assert(sizeof(TitleEvent) == 532 && kIsWireRecord<TitleEvent>);
static_assert(sizeof(StatusTextEvent) == 280 && kIsWireRecord<StatusTextEvent>);
static_assert(sizeof(KeyEvent) == 48 && kIsWireRecord<KeyEvent>);

}  // namespace IPC
