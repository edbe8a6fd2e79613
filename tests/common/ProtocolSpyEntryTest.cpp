/*
 * Tests the records of the protocol spy and the helpers around them. A record is filled through
 * setters, can be clipped to a limit with a note of how much was dropped, and is posted to a sink
 * that receives its own copy. The masking tests compare whole texts before and after, so that
 * anything besides the password that changes also fails. The clipping tests cover both forms of a
 * response, wide and UTF-8, because the limit counts different units for each.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ProtocolSpyEntry.h"

namespace {

using Telvar::ProtocolSpyEntry;

TEST(ProtocolSpyEntry, StartsAsUnknownAccountAndCopiesEveryField) {
  ProtocolSpyEntry fresh;
  EXPECT_EQ(fresh.GetAccount(), L"Unknown");
  EXPECT_EQ(fresh.GetType(), 0);
  EXPECT_FALSE(fresh.GetSucceeded());
  EXPECT_NE(fresh.GetTime().wYear, 0) << "stamped when made";

  ProtocolSpyEntry entry;
  entry.SetAccount(L"Support");
  entry.SetURL(L"https://help.example/winapp/index.php?/LiveChat/Events");
  entry.SetType(ProtocolSpyEntry::kChatUpdate);
  entry.SetRequest(L"sessionid=abc");
  entry.SetResponse(L"<ok/>");
  entry.SetSucceeded(true);
  const ProtocolSpyEntry copy = entry;
  EXPECT_EQ(copy.GetURL(), entry.GetURL());
  EXPECT_EQ(copy.GetRequest(), L"sessionid=abc");
  EXPECT_EQ(copy.GetResponse(), L"<ok/>");
  EXPECT_EQ(copy.GetTime().wSecond, entry.GetTime().wSecond);
  EXPECT_TRUE(copy.GetSucceeded());
}

// An update answer is kept as the UTF-8 text it arrived in and read as wide text; whichever
// form is set last is the response.
TEST(ProtocolSpyEntry, AUtf8ResponseReadsAsWideText) {
  ProtocolSpyEntry entry;
  // The first three escaped bytes are the euro sign. 0xff can never occur in UTF-8 and reads as
  // the replacement character U+FFFD.
  entry.SetUtf8Response("<u>\xe2\x82\xac \xff</u>");
  EXPECT_EQ(entry.GetResponse(), L"<u>\u20ac \uFFFD</u>");
  const ProtocolSpyEntry copy = entry;
  EXPECT_EQ(copy.GetResponse(), L"<u>\u20ac \uFFFD</u>");
  entry.SetResponse(L"wide");
  EXPECT_EQ(entry.GetResponse(), L"wide");
  // An empty answer still counts as set; it must not let the earlier wide text show through.
  entry.SetUtf8Response("");
  EXPECT_EQ(entry.GetResponse(), L"");
}

// A clipped text keeps its start and says how much went; a UTF-8 cut never splits a character.
TEST(ProtocolSpyEntry, ClipKeepsTheStartOfLongTextsWhole) {
  // The limit of 4 counts characters in wide texts and bytes in UTF-8. "ab", the three-byte euro
  // sign and "cd" are 7 bytes; a cut at 4 would fall inside the sign, so it moves back to 2 and
  // the note counts 5. "a", the euro sign and "bc" are 6 bytes, where 4 is a character boundary
  // and 2 are dropped.
  struct Case {
    const char* name;
    std::wstring request, wide;
    std::string utf8;
    std::wstring sent, received;
  } cases[] = {
      {"short texts stay", L"abc", L"", "ok", L"abc", L"ok"},
      {"at the limit stays", L"abcd", L"wxyz", "", L"abcd", L"wxyz"},
      {"long wide texts", L"abcdef", L"uvwxyz", "", L"abcd\n[2 more not kept]",
       L"uvwx\n[2 more not kept]"},
      {"a UTF-8 cut inside the euro sign goes back before it", L"", L"", "ab\xe2\x82\xac""cd",
       L"", L"ab\n[5 more not kept]"},
      {"a UTF-8 cut after a whole character", L"", L"", "a\xe2\x82\xac""bc", L"",
       L"a\u20ac\n[2 more not kept]"},
  };
  for (const Case& c : cases) {
    ProtocolSpyEntry entry;
    entry.SetRequest(c.request);
    // Only one setter is called, since the one called last decides the response.
    if (c.utf8.empty()) entry.SetResponse(c.wide); else entry.SetUtf8Response(c.utf8);
    entry.Clip(4);
    EXPECT_EQ(entry.GetRequest(), c.sent) << c.name;
    EXPECT_EQ(entry.GetResponse(), c.received) << c.name;
  }
}

// A record made from a buffer the caller keeps holds what the spy's clip would have kept, and
// the spy's own clip leaves it as it is.
TEST(ProtocolSpyEntry, AResponseCopiedUpToTheLimitReadsAsTheWholeResponseClipped) {
  // The last text looks like one that was clipped already but is ordinary content. At limit 4 it
  // keeps "abc" and its newline, and the new note counts the other 17 bytes.
  const std::string texts[] = {"", "ok", "abcd", "abcdef", "ab\xe2\x82\xac""cd",
                               "a\xe2\x82\xac""bc", "abc\n[9 more not kept]"};
  for (const std::string& text : texts) {
    for (const size_t limit : {size_t{0}, size_t{4}, SIZE_MAX}) {
      SCOPED_TRACE(text + " up to " + std::to_string(limit));
      ProtocolSpyEntry whole, copied;
      whole.SetUtf8Response(text);
      copied.SetUtf8Response(std::string_view(text), limit);
      // SIZE_MAX stands for no limit in the copying setter, so the whole record stays unclipped
      // for comparison.
      if (limit != SIZE_MAX) whole.Clip(limit);
      EXPECT_EQ(copied.GetResponse(), whole.GetResponse());
      if (limit == SIZE_MAX) continue;
      // The copy was cut when it was set. Clipping again must neither shorten it nor count its
      // note as text.
      copied.Clip(limit);
      EXPECT_EQ(copied.GetResponse(), whole.GetResponse()) << "clipped once only";
    }
  }
  ProtocolSpyEntry entry;
  entry.SetUtf8Response(std::string_view("abcdef"), 4);
  // Setting a new response also forgets that the old one was clipped; otherwise the Clip below
  // would leave all six characters.
  entry.SetUtf8Response(std::string("uvwxyz"));
  entry.Clip(4);
  EXPECT_EQ(entry.GetResponse(), L"uvwx\n[2 more not kept]") << "a new response is clipped again";
}

// The spy keeps fifty clipped answers of the largest updates: a clipped text holds what it kept
// and its note, not the buffer a longer text would need.
TEST(ProtocolSpyEntry, ClippedTextsHoldNoMoreThanTheyKeep) {
  constexpr size_t kLimit = 128 * 1024;
  constexpr size_t kSlack = 256;  // the note, the short texts, the allocator's rounding
  for (const bool utf8 : {true, false}) {
    ProtocolSpyEntry entry;
    entry.SetRequest(std::wstring(4 * kLimit, L'q'));
    if (utf8) entry.SetUtf8Response(std::string(4 * kLimit, 'a'));
    else entry.SetResponse(std::wstring(4 * kLimit, L'a'));
    entry.Clip(kLimit);
    // The request counts in wide characters, the response in bytes or wide characters. With a
    // four-byte wchar_t the UTF-8 case allows 524288 + 131072 = 655360 bytes plus the slack. A
    // text shortened without giving back its buffer would hold about four times that.
    const size_t kept = kLimit * sizeof(wchar_t) + kLimit * (utf8 ? 1 : sizeof(wchar_t));
    EXPECT_LE(entry.GetHeldBytes(), kept + kSlack * sizeof(wchar_t)) << (utf8 ? "UTF-8" : "wide");
  }
}

// Covers the values just outside the range on both sides; 0 is also the type of a fresh record.
TEST(ProtocolSpyEntry, TypeNames) {
  const std::pair<int, std::wstring> cases[] = {
      {1, L"Login"},        {2, L"Update"},      {3, L"End Stream"},  {4, L"Streaming Update"},
      {5, L"Chat Update"},  {6, L"Logout"},      {7, L"Avatar"},      {8, L"Status Msg"},
      {9, L"Staff Chat"},   {10, L"File Upload"}, {11, L"Phone Event"},
      {12, L"Faroly Code Request"}, {0, L"Invalid"}, {13, L"Invalid"}, {-1, L"Invalid"}};
  for (const auto& [type, name] : cases)
    EXPECT_EQ(ProtocolSpyEntry::TypeName(type), name) << "type " << type;
}

// The form is masked as sent, without decoding, so the escaped ampersand in s%26cret stays part of
// the value. The stars are eight whatever the length, and empty fields and separators are kept.
TEST(SpyMasking, FormFieldValueIsMaskedOtherFieldsStayAsSent) {
  struct Case {
    std::wstring form, expected;
  } cases[] = {
      {L"username=ann&password=s%26cret&randno=123",
       L"username=ann&password=********&randno=123"},
      {L"password=first", L"password=********"},
      {L"username=ann&password=", L"username=ann&password="},  // nothing to hide
      {L"mypassword=x&password2=y", L"mypassword=x&password2=y"},  // only the exact name
      {L"password=a&password=b", L"password=********&password=********"},
      {L"", L""},
      {L"a&&password=x&", L"a&&password=********&"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Telvar::MaskFormField(c.form, L"password"), c.expected);
}

// Only a password inside a tonvel element is masked. The stars replace everything up to the
// closing tag or, in an answer that was cut short, up to the end of the text, so a missing end tag
// does not leave the value readable. Markup inside CDATA belongs to the value and does not end it.
TEST(SpyMasking, HostedPhonePasswordInTheLoginAnswerIsMasked) {
  struct Case {
    const char* what;
    std::wstring answer, expected;
  } cases[] = {
      {"plain",
       L"<telvar_livechat><status>1</status><tonvel><accountid>7</accountid>"
       L"<password>pa&amp;ss</password><extension>12</extension></tonvel></telvar_livechat>",
       L"<telvar_livechat><status>1</status><tonvel><accountid>7</accountid>"
       L"<password>********</password><extension>12</extension></tonvel></telvar_livechat>"},
      {"cdata and attributes",
       L"<tonvel a=\"1\"><password x=\"y\"><![CDATA[<hi>]]></password></tonvel>",
       L"<tonvel a=\"1\"><password x=\"y\">********</password></tonvel>"},
      {"password elsewhere is not the phone's",
       L"<r><password>keep</password><tonvel></tonvel></r>",
       L"<r><password>keep</password><tonvel></tonvel></r>"},
      {"empty element", L"<tonvel><password/></tonvel>", L"<tonvel><password/></tonvel>"},
      {"cut answer: everything after the open element goes",
       L"<tonvel><password>secret and more", L"<tonvel><password>********"},
      {"cut inside the tag", L"<tonvel><password", L"<tonvel>********"},
      {"two blocks", L"<tonvel><password>a</password></tonvel><tonvel><password>b</password>",
       L"<tonvel><password>********</password></tonvel><tonvel><password>********</password>"},
      {"longer names are other elements", L"<tonvels><password>k</password></tonvels>",
       L"<tonvels><password>k</password></tonvels>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Telvar::MaskLoginAnswer(c.answer), c.expected) << c.what;
}

class CollectingSink : public Telvar::IProtocolSpySink {
 public:
  void OnSpyEntry(std::unique_ptr<ProtocolSpyEntry> entry) override {
    // Posts come from several threads, and the sink owns every record it is handed.
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::mutex mutex;
  std::vector<std::unique_ptr<ProtocolSpyEntry>> entries;
};

TEST(ProtocolSpySink, EveryPostArrivesOnceAsACopyAndNothingWithoutASink) {
  Telvar::PostProtocolSpyEntry(std::make_shared<ProtocolSpyEntry>());  // no sink: dropped
  CollectingSink sink;
  Telvar::SetProtocolSpySink(&sink);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        auto entry = std::make_shared<ProtocolSpyEntry>();
        // The type encodes producer and position: 2007 is record 7 of thread 2.
        entry->SetType(t * 1000 + i);
        Telvar::PostProtocolSpyEntry(entry);
        entry->SetType(-1);  // the producer may go on changing its own record
      }
    });
  for (auto& t : threads) t.join();
  Telvar::PostProtocolSpyEntry(nullptr);
  // Taken out before the last post, which must therefore not arrive: 4 * 50 records plus the one
  // for the null post make 201.
  Telvar::SetProtocolSpySink(nullptr);
  Telvar::PostProtocolSpyEntry(std::make_shared<ProtocolSpyEntry>());
  ASSERT_EQ(sink.entries.size(), size_t{kThreads * kEach + 1});
  std::vector<int> seen(kThreads, 0);
  // The last entry belongs to the null post and is checked separately below.
  for (size_t i = 0; i + 1 < sink.entries.size(); ++i) {
    const int type = sink.entries[i]->GetType();
    ASSERT_GE(type, 0) << "the copy is taken when posted";
    // Compares with the position expected from this producer and then moves it on by one.
    EXPECT_EQ(type % 1000, seen[type / 1000]++) << "one producer's records keep their order";
  }
  EXPECT_EQ(sink.entries.back()->GetAccount(), L"Unknown") << "a null record posts a fresh one";
}

}  // namespace
