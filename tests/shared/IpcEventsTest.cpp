/*
 * Pins down the binary form of the event records and the rules for accepting them, all within one
 * process. Each record type is built through its constructor, flattened to bytes and compared with
 * an image assembled by hand. Later tests read cut texts and flag bytes back through the static
 * accessors, then feed well-formed and malformed buffers to the dispatcher. Handlers registered
 * for the dispatcher outlive the call that registers them, so the dispatch tests share a fixture
 * that empties the registry before and after each one.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "shared/IpcEvents.h"
#include "shared/IpcTransport.h"

namespace {

using namespace IPC;
using Bytes = std::vector<uint8_t>;

// Takes the length from the record's own size field, so `event` must refer to a complete derived
// record even though it is passed as its base. Padding bytes are copied too, and so get compared.
Bytes BytesOf(const EventBase& event) {
  const auto* p = reinterpret_cast<const uint8_t*>(&event);
  return Bytes(p, p + event.size);
}

// The expected record: zeros of `size` with little-endian words and UTF-16 texts placed at
// their offsets, written out independently of the record types.
struct Golden {
  // Writes go through at(), so a misplaced offset in the table throws instead of corrupting
  // memory.
  Bytes bytes;
  explicit Golden(size_t size) : bytes(size, 0) {}
  // Lowest byte first: 0x104 at offset 24 becomes 04 01 00 00.
  Golden& U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Golden& U8(size_t at, uint8_t v) {
    bytes.at(at) = v;
    return *this;
  }
  // Writes no terminator; the zero fill supplies it. A character outside the basic plane takes two
  // units, so "Café" plus a space and the emoji fills 7 units, or 14 bytes.
  Golden& Text(size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      bytes.at(at + 2 * i) = static_cast<uint8_t>(text[i] & 0xFF);
      bytes.at(at + 2 * i + 1) = static_cast<uint8_t>(text[i] >> 8);
    }
    return *this;
  }
  // The size word comes from the length given to the constructor, so that one number fixes both
  // the expected length and the field at offset 4.
  Golden& Header(uint32_t id, uint32_t pid, uint32_t key) {
    return U32(0, id).U32(4, static_cast<uint32_t>(bytes.size())).U32(8, pid).U32(12, key);
  }
};

struct GoldenCase {
  const char* name;
  std::function<Bytes()> make;
  Bytes expected;
};

// Text offsets follow from the array sizes. A URL array holds 2049 units, or 4098 bytes, so one
// starting at 20 ends at 4118: the post text begins there, and a second array ends at 8216. A
// record with only the URL is padded from 4118 to 4120.
TEST(IpcEvents, EveryRecordMatchesItsWireLayoutByteForByte) {
  const GoldenCase cases[] = {
      {"BrowserCreated", [] { return BytesOf(BrowserCreatedEvent(4242, 0x11, 0x22, 7, true)); },
       Golden(36).Header(1, 4242, 0).U32(20, 0x11).U32(24, 0x22).U32(28, 7).U8(32, 1).bytes},
      {"BrowserClosed", [] { return BytesOf(BrowserClosedEvent(4242, 0x33, true)); },
       Golden(24).Header(2, 4242, 0x33).U8(20, 1).bytes},
      {"BeforeBrowse", [] { return BytesOf(BrowserEvent(EventId::BeforeBrowse, 0, 4242, 0x33)); },
       Golden(20).Header(3, 4242, 0x33).bytes},
      {"LoadStart", [] { return BytesOf(BrowserEvent(EventId::LoadStart, 0, 4242, 0x33)); },
       Golden(20).Header(4, 4242, 0x33).bytes},
      {"LoadEnd", [] { return BytesOf(BrowserEvent(EventId::LoadEnd, 0, 4242, 0x33)); },
       Golden(20).Header(5, 4242, 0x33).bytes},
      {"NavState", [] { return BytesOf(NavStateEvent(4242, 0x33, true, false)); },
       Golden(24).Header(6, 4242, 0x33).U8(20, 1).U8(21, 0).bytes},
      {"AddressChange",
       [] { return BytesOf(UrlEvent(EventId::AddressChange, L"https://a.example/\u00e9", 0, 4242, 0x33)); },
       Golden(4120).Header(7, 4242, 0x33).Text(20, u"https://a.example/\u00e9").bytes},
      {"TitleChange", [] { return BytesOf(TitleEvent(4242, 0x33, L"Caf\u00e9 \U0001F600")); },
       Golden(532).Header(8, 4242, 0x33).Text(20, u"Caf\u00e9 \U0001F600").bytes},
      {"StatusMessage", [] { return BytesOf(StatusTextEvent(4242, 0x33, L"Done")); },
       Golden(280).Header(9, 4242, 0x33).Text(20, u"Done").bytes},
      {"KeyDown", [] { return BytesOf(KeyEvent(4242, WM_SYSKEYDOWN, 0x74, kKeyCtrl | kKeyAlt)); },
       Golden(48).Header(10, 4242, 0).U32(24, 0x104).U32(28, 0x74).U32(32, 6).bytes},
      {"LoadCancelled", [] { return BytesOf(BrowserEvent(EventId::LoadCancelled, 0, 4242, 0x33)); },
       Golden(20).Header(11, 4242, 0x33).bytes},
      {"OpenInNewTab",
       [] { return BytesOf(UrlPostEvent(EventId::OpenInNewTab, L"https://b.example/", L"", 0, 4242)); },
       Golden(8216).Header(12, 4242, 0).Text(20, u"https://b.example/").bytes},
      {"BrowserCrashed", [] { return BytesOf(BrowserEvent(EventId::BrowserCrashed, 0, 4242)); },
       Golden(20).Header(13, 4242, 0).bytes},
      {"Navigate", [] { return BytesOf(UrlEvent(EventId::Navigate, L"https://c.example/", 0x55)); },
       Golden(4120).Header(14, 0, 0).U32(16, 0x55).Text(20, u"https://c.example/").bytes},
      {"NavigatePost",
       [] { return BytesOf(UrlPostEvent(EventId::NavigatePost, L"https://d.example/", L"a=1&b=2", 0x55)); },
       Golden(8216).Header(15, 0, 0).U32(16, 0x55).Text(20, u"https://d.example/").Text(4118, u"a=1&b=2").bytes},
      {"GoBack", [] { return BytesOf(BrowserEvent(EventId::GoBack, 0x55)); },
       Golden(20).Header(16, 0, 0).U32(16, 0x55).bytes},
      {"GoForward", [] { return BytesOf(BrowserEvent(EventId::GoForward, 0x55)); },
       Golden(20).Header(17, 0, 0).U32(16, 0x55).bytes},
      {"Stop", [] { return BytesOf(BrowserEvent(EventId::Stop, 0x55)); },
       Golden(20).Header(18, 0, 0).U32(16, 0x55).bytes},
      {"Reload", [] { return BytesOf(BrowserEvent(EventId::Reload, 0x55)); },
       Golden(20).Header(19, 0, 0).U32(16, 0x55).bytes},
      {"ReloadIgnoreCache", [] { return BytesOf(BrowserEvent(EventId::ReloadIgnoreCache, 0x55)); },
       Golden(20).Header(20, 0, 0).U32(16, 0x55).bytes},
      {"CloseBrowser", [] { return BytesOf(BrowserEvent(EventId::CloseBrowser, 0x55)); },
       Golden(20).Header(21, 0, 0).U32(16, 0x55).bytes},
  };
  for (const auto& c : cases) {
    Bytes actual = c.make();
    // Must be fatal and come first, because the loop below indexes both buffers by the actual
    // size.
    ASSERT_EQ(actual.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < actual.size(); ++i)
      ASSERT_EQ(actual[i], c.expected[i]) << c.name << ": byte " << i << " differs";
    // The first byte is enough to stand for the id, since the ids in the table run from 1 to 21
    // and the word is little-endian.
    EXPECT_EQ(RecordSize(c.expected[0]), c.expected.size()) << c.name;
  }
}

TEST(IpcEvents, LongTextsAreCutToTheirArrayWithATerminatingNul) {
  struct Case {
    const char* name;
    // Units put in, chosen to exceed the array; `kept` is what must come back, one less than the
    // array so that the terminator fits.
    size_t length;
    std::function<std::wstring(const std::wstring&)> roundTrip;
    size_t kept;
  };
  const Case cases[] = {
      {"url", 3000, [](const std::wstring& t) {
         UrlEvent e(EventId::Navigate, t);
         EXPECT_EQ(e.url[2048], u'\0');
         return UrlEvent::GetText(&e);
       }, 2048},
      {"post", 3000, [](const std::wstring& t) {
         UrlPostEvent e(EventId::NavigatePost, L"u", t);
         // The accessor gives a bare pointer into the record, so the read needs its own bound.
         return ReadText(UrlPostEvent::GetPostText(&e), kUrlUnits);
       }, 2048},
      {"title", 300, [](const std::wstring& t) {
         TitleEvent e(1, 2, t);
         return UrlEvent::GetText(&e);
       }, 255},
      {"status", 200, [](const std::wstring& t) {
         StatusTextEvent e(1, 2, t);
         return UrlEvent::GetText(&e);
       }, 128},
  };
  for (const auto& c : cases) {
    std::wstring text;
    // A repeating alphabet rather than one letter, so text that is shifted or taken from the wrong
    // place also fails, not just text of the wrong length.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
    EXPECT_EQ(c.roundTrip(text), text.substr(0, c.kept)) << c.name;
  }
}

TEST(IpcEvents, CutNeverSplitsASurrogatePair) {
  std::wstring title(254, L'x');
  title += L"\U0001F600";  // needs units 255 and 256 of a 256-unit array
  TitleEvent e(1, 2, title);
  EXPECT_EQ(UrlEvent::GetText(&e), std::wstring(254, L'x'));
  // Index 254 has room for the first half of the pair, but the second half would take index 255,
  // which the terminator needs. Both halves must be dropped, leaving the terminator here.
  EXPECT_EQ(e.title[254], u'\0');
}

TEST(IpcEvents, FlagsReadTheSingleBytesAtOffsets20And21) {
  // The false/true record tells a one-byte read from a wider one: bytes 00 01 read as a
  // little-endian word would give 256, not 0.
  NavStateEvent both(1, 2, true, true), forwardOnly(1, 2, false, true);
  EXPECT_EQ(BrowserEvent::GetFlag(&both), 1);
  EXPECT_EQ(BrowserEvent::GetFlag2(&both), 1);
  EXPECT_EQ(BrowserEvent::GetFlag(&forwardOnly), 0);
  EXPECT_EQ(BrowserEvent::GetFlag2(&forwardOnly), 1);
  // This record ends at byte 20, exactly where the first flag or text would start, so the
  // accessors must notice the size before reading.
  BrowserEvent plain(EventId::Stop, 9);
  EXPECT_EQ(BrowserEvent::GetFlag(&plain), 0) << "a 20-byte record has no flag byte";
  EXPECT_EQ(UrlEvent::GetTextPointer(&plain), nullptr) << "no text in a plain record";
  EXPECT_EQ(UrlPostEvent::GetPostText(&plain), nullptr);
}

// Handlers here capture test locals by reference. Clearing them in TearDown, which also runs after
// a fatal assertion, keeps a later dispatch from calling into a finished test's stack.
class IpcDispatch : public ::testing::Test {
 protected:
  void SetUp() override { ClearHandlers(); }
  void TearDown() override { ClearHandlers(); }
};

TEST_F(IpcDispatch, RejectsRecordsItCannotHandleWithoutReadingPastThem) {
  int calls = 0;
  // Every valid id gets a handler that answers true, so a false result below can only come from
  // the record check and not from a missing handler.
  for (uint32_t id = kFirstEventId; id <= kLastEventId; ++id)
    RegisterHandler(id, [&](const EventBase*) { return ++calls, true; });

  BrowserEvent stop(EventId::Stop, 5);
  Bytes good = BytesOf(stop);
  UrlEvent url(EventId::Navigate, L"https://x.example/");
  Bytes shortUrl = BytesOf(url);
  shortUrl.resize(100);  // header says 4120, only 100 bytes arrived

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // `length` must be at least 4 for the id; the size word is written only when it fits. The rest
  // stays zero.
  auto withHeader = [&](uint32_t id, uint32_t sizeField, size_t length) {
    Bytes b(length, 0);
    std::memcpy(b.data(), &id, 4);
    if (length >= 8) std::memcpy(b.data() + 4, &sizeField, 4);
    return b;
  };
  // Three numbers have to agree: the bytes received, the size field and the size belonging to the
  // id. The last case has the first two equal at 24, yet id 18 calls for 20.
  const Case cases[] = {
      {"id 0", withHeader(0, 20, 20)},
      {"id 22", withHeader(22, 20, 20)},
      {"id far above", withHeader(0xFFFFFFFF, 20, 20)},
      {"shorter than a header", withHeader(18, 20, 8)},
      {"URL record cut short", shortUrl},
      {"size field larger than the data", withHeader(18, 24, 20)},
      {"size field smaller than the id's record", withHeader(7, 20, 4120)},
      {"data longer than the id's record", withHeader(18, 24, 24)},
  };
  for (const auto& c : cases) {
    // An exact-size heap copy, so a read past its end shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(DispatchEvent(exact.get(), c.bytes.size())) << c.name;
  }
  EXPECT_FALSE(DispatchEvent(nullptr, 20));
  EXPECT_EQ(calls, 0);
  // The control case: an intact record does reach its handler, so the zero count above is
  // meaningful.
  EXPECT_TRUE(DispatchEvent(good.data(), good.size()));
  EXPECT_EQ(calls, 1);
}

TEST_F(IpcDispatch, AnswersFalseWithoutHandlerAndWithTheHandlersResultOtherwise) {
  BrowserEvent reload(EventId::Reload, 5);
  EXPECT_FALSE(DispatchEvent(&reload, reload.size)) << "no handler registered";
  // A handler's false looks the same to the caller as having no handler.
  RegisterHandler(EventId::Reload, [](const EventBase*) { return false; });
  EXPECT_FALSE(DispatchEvent(&reload, reload.size));
  uint32_t seenBrowser = 0;
  RegisterHandler(EventId::Reload, [&](const EventBase* e) {
    // The cast holds because the dispatcher has already matched the record's size to its id.
    seenBrowser = static_cast<const BrowserEvent*>(e)->browser;
    return true;
  });
  EXPECT_TRUE(DispatchEvent(&reload, reload.size)) << "a second registration replaces the first";
  EXPECT_EQ(seenBrowser, 5u);
}

TEST_F(IpcDispatch, UnterminatedTextsArriveTerminatedWithinTheirArray) {
  TitleEvent title(1, 2, L"");
  // Overwrites all 256 units, leaving no terminator for a reader to stop at. The handler must see
  // 255 letters, the last unit being given up to the terminator.
  std::fill(std::begin(title.title), std::end(title.title), u'T');
  std::wstring received;
  RegisterHandler(EventId::TitleChange, [&](const EventBase* e) {
    received = UrlEvent::GetText(e);
    return true;
  });
  ASSERT_TRUE(DispatchEvent(&title, title.size));
  EXPECT_EQ(received, std::wstring(255, L'T'));
}

TEST_F(IpcDispatch, SendEventRefusesWhatItCannotSend) {
  BrowserEvent stop(EventId::Stop, 5);
  EXPECT_FALSE(SendEvent(nullptr, nullptr));
  EXPECT_FALSE(SendEvent(&stop, nullptr));
  BrowserEvent forged = stop;
  forged.size = 4000;  // would read past the record
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A connected pair gives the send a usable channel, so the refusal has to come from the size
  // field, 4000 against the 20 bytes of a Stop record.
  Platform::IpcChannel a(fds[0]), b(fds[1]);
  EXPECT_FALSE(SendEvent(&forged, &a));
}

}  // namespace
