/*
 * Checks the HTML and the page calls that a chat transcript view makes, without a page. Escaping,
 * links, time stamps and fragments are compared as strings. The page calls go to a RecordingView,
 * which keeps each one with its callback, and a test plays the page by running a callback when the
 * answer should arrive. The fixture loads the default language pack once and sets time zone and
 * locale for each test, because the expected strings contain the pack's texts and a fixed clock
 * time.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <thread>

#include "common/ShownText.h"
#include "console/chat/ChatMessageView.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/chat/RecordingLinkOpener.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::ChatMessageView;

// The view puts the ticket id straight behind this address, so it has to end where the id belongs.
constexpr wchar_t kTicketUrl[] = L"https://desk.example/staff/ticket?id=";
constexpr wchar_t kId[] = L"0A1B2C3D-4E5F-4061-8A9B-ABCDEF012345";
// 2 March 2009, 14:05:09 UTC.
constexpr int64_t kTime = 1236002709;
// What kTime looks like in UTC, the zone the fixture sets.
constexpr wchar_t kStamp[] = L"<span class='timestamp'>[14:05:09]</span>";

// The page calls a view makes, recorded in place of a page.
class RecordingView : public ChatMessageView {
 public:
  RecordingView() : ChatMessageView(kTicketUrl, nullptr) {}
  // The arguments are those the page's function would get. The callback is kept so that a test can
  // hand in the page's answer later, or never.
  struct Recorded {
    std::wstring name;
    QJsonArray arguments;
    Telvar::ScriptCallback callback;
  };
  std::vector<Recorded> calls;
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const Recorded& c : calls) names.push_back(c.name);
    return names;
  }

 protected:
  // Records instead of posting and runs no callback, so a RosterAdd stays unanswered until the
  // test answers it.
  void PostScriptCall(std::unique_ptr<Telvar::ScriptCallRequest> request) override {
    std::lock_guard lock(mutex_);
    calls.push_back({request->name, request->arguments, request->callback});
  }

 private:
  std::mutex mutex_;
};

class ChatEntries : public ::testing::Test {
 protected:
  // Loads the texts once for all tests of the suite; the fragments below contain them, for
  // instance "has left the chat."
  static void SetUpTestSuite() {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  // The environment guards below are members and so are in place before SetUp runs; tzset then
  // makes the C library read the new TZ.
  void SetUp() override { tzset(); }
  TestSupport::ScopedEnv tz_{"TZ", "UTC"};
  TestSupport::ScopedEnv locale_{"LC_ALL", "C"};
  std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
};

TEST_F(ChatEntries, EscapesKeepTheirOwnCharacterSets) {
  // EscapeHtml replaces the ampersand, both angle brackets and both kinds of quote. An ampersand
  // that already begins an entity is escaped again, so it must run only once over a text.
  EXPECT_EQ(ChatMessageView::EscapeHtml(L"a&b<c>d\"e'f&amp;"),
            L"a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;");
  // EscapeMessageText replaces less: the ampersand and the less-than sign become entities, while
  // the greater-than sign and quotes stay. CR LF and a lone LF each become one br tag, but a lone
  // CR is kept.
  struct Case {
    const wchar_t* text;
    const wchar_t* escaped;
  } cases[] = {
      {L"2 < 3 & 4 > 1", L"2 &lt; 3 &amp; 4 > 1"},
      {L"say \"hi\" it's", L"say \"hi\" it's"},
      {L"</span><script>x()</script>", L"&lt;/span>&lt;script>x()&lt;/script>"},
      {L"one\r\ntwo\nthree\rfour", L"one<br>two<br>three\rfour"},
      {L"\u2028", L"\u2028"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(view_->EscapeMessageText(c.text, true), c.escaped) << c.text;
  // With false as the second argument the line breaks stay as they are.
  EXPECT_EQ(view_->EscapeMessageText(L"a\r\nb", false), L"a\r\nb");
}

TEST_F(ChatEntries, LinksAreFoundWhereTheyStand) {
  // The id appears three times: behind the ticket address, in data-ticket and as the text. Ids
  // link in two shapes, ABC-123-45678 and ABC-123456, in upper or lower case, and only as whole
  // words: an x in front or one more digit at the end rules them out. Punctuation behind an id
  // stays outside the link.
  auto ticket = [](const std::wstring& id) {
    return L"<a href=\"https://desk.example/staff/ticket?id=" + id + L"\" data-ticket=\"" + id +
           L"\">" + id + L"</a>";
  };
  // The address as typed is both target and text. It runs to the next white space or the end, so a
  // full stop right behind it belongs to the link, and an address wrapped in brackets or quotes is
  // not linked at all. http, https and ftp link, in capitals too; the other schemes in the table
  // and bare host names do not.
  auto link = [](const std::wstring& url) { return L"<a href=\"" + url + L"\">" + url + L"</a>"; };
  // Linkify takes text that is already escaped: an entity in an address reaches the link
  // unchanged. An id inside an address does not become a second link within the first.
  struct Case {
    std::wstring text, linked;
  } cases[] = {
      {L"Ticket ABC-123-45678.", L"Ticket " + ticket(L"ABC-123-45678") + L"."},
      {L"abc-123456 is mine", ticket(L"abc-123456") + L" is mine"},
      {L"xABC-123-45678 ABC-123-456789 ABC-12-345678", L"xABC-123-45678 ABC-123-456789 ABC-12-345678"},
      {L"ABC-123-45678 DEF-654321", ticket(L"ABC-123-45678") + L" " + ticket(L"DEF-654321")},
      {L"end ABC-123-45678\r\nnext", L"end " + ticket(L"ABC-123-45678") + L"\r\nnext"},
      {L"ABC-123-45678?", ticket(L"ABC-123-45678") + L"?"},
      {L"see http://a.com/x?a=1&amp;b=2 now", L"see " + link(L"http://a.com/x?a=1&amp;b=2") + L" now"},
      {L"go to http://a.com/page.", L"go to " + link(L"http://a.com/page.")},
      {L"(http://a.com) \"http://a.com\" 'http://a.com'", L"(http://a.com) \"http://a.com\" 'http://a.com'"},
      {L"www.a.com a.com/x", L"www.a.com a.com/x"},
      {L"http://a.com https://b.org/", link(L"http://a.com") + L" " + link(L"https://b.org/")},
      {L"HTTPS://A.COM:8443/x FTP://files.example.org/f.zip",
       link(L"HTTPS://A.COM:8443/x") + L" " + link(L"FTP://files.example.org/f.zip")},
      {L"http://user:pw@a.com/", link(L"http://user:pw@a.com/")},
      {L"javascript:alert(1) file:///etc/passwd mailto:a@b.com data:text/html,x",
       L"javascript:alert(1) file:///etc/passwd mailto:a@b.com data:text/html,x"},
      // The address is shown and kept as typed: no script decodes its backslash.
      {L"http://a.com\\x40b.org", link(L"http://a.com\\x40b.org")},
      {L"ABC-123-45678 http://a.com", ticket(L"ABC-123-45678") + L" " + link(L"http://a.com")},
      {L"http://a.com/ABC-123-45678", link(L"http://a.com/ABC-123-45678")},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(view_->Linkify(c.text), c.linked) << c.text;
}

TEST_F(ChatEntries, TheTicketAddressIsEscapedAndLinksSurviveMessageEscaping) {
  // A view whose ticket address itself contains a quote and a tag. Both have to be escaped in the
  // href, or the address would close the attribute.
  class PrefixView : public ChatMessageView {
   public:
    PrefixView() : ChatMessageView(L"http://x/\"><script>", nullptr) {}
  } view;
  EXPECT_EQ(view.Linkify(L"ABC-123456"),
            L"<a href=\"http://x/&quot;&gt;&lt;script&gt;ABC-123456\" data-ticket=\"ABC-123456\">"
            L"ABC-123456</a>");
  // Escaping and linking must not get in each other's way: the less-than sign and the ampersand
  // stand in the link as entities, escaped once and not twice. The greater-than sign stays, which
  // a quoted attribute allows.
  EXPECT_EQ(view_->EscapeMessageText(L"http://a.com/?q=<b>&x=1 ok", true),
            L"<a href=\"http://a.com/?q=&lt;b>&amp;x=1\">http://a.com/?q=&lt;b>&amp;x=1</a> ok");
  // Quotes pass through the message escaping, so an address with one in it must not become a link:
  // the quote would end the href, and what follows would be read as further attributes.
  EXPECT_EQ(view_->EscapeMessageText(L"http://a.com/\"onmouseover=\"x()", true),
            L"http://a.com/\"onmouseover=\"x()")
      << "an address runs up to a quote and needs white space after it";
}

TEST_F(ChatEntries, LongMessagesAreLinkedOrLeftAsTheyAre) {
  // An address of 200,013 characters must still come out as one link, complete in both the href
  // and the text.
  const std::wstring longUrl = L"http://a.com/" + std::wstring(200000, L'x');
  EXPECT_EQ(view_->Linkify(longUrl), L"<a href=\"" + longUrl + L"\">" + longUrl + L"</a>");
  std::wstring noise;
  // Each round adds 20 characters, a million in all, with two near misses: an address that stops
  // at its dot and an id with a single digit in its last group.
  for (int i = 0; i < 50000; ++i) noise += L"http://a. ABC-123-4 ";
  const std::wstring linked = view_->Linkify(noise);
  EXPECT_EQ(linked, noise) << "nothing to link, nothing lost";
}

TEST_F(ChatEntries, MessageIdsMustBeGuids) {
  // The id goes unescaped between single quotes into the fragments, so whatever is no GUID has to
  // be turned away. Braces are accepted, and so is leaving out all the dashes. Refused are one
  // digit too few, the letter G, a hex digit in the place of the last dash, a text with quotes and
  // the empty string.
  struct Case {
    const wchar_t* id;
    bool ok;
  } cases[] = {
      {kId, true},
      {L"{0A1B2C3D-4E5F-4061-8A9B-ABCDEF012345}", true},
      {L"0a1b2c3d4e5f40618a9babcdef012345", true},
      {L"0A1B2C3D-4E5F-4061-8A9B-ABCDEF01234", false},
      {L"0A1B2C3D-4E5F-4061-8A9B-ABCDEF01234G", false},
      {L"0A1B2C3D-4E5F-4061-8A9BAABCDEF012345", false},
      {L"x' onmouseover='alert(1)", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatMessageView::IsMessageId(c.id), c.ok) << c.id;
}

TEST_F(ChatEntries, TimeStampsUseTheLocalesTimeFormatWithSeconds) {
  EXPECT_EQ(ChatMessageView::FormatTimeStamp(kTime), kStamp);
  {
    // Berlin is one hour ahead of UTC on 2 March, before summer time begins, so 14:05:09 becomes
    // 15:05:09.
    TestSupport::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(ChatMessageView::FormatTimeStamp(kTime), L"<span class='timestamp'>[15:05:09]</span>");
  }
  // The guard has put TZ back to UTC at the end of the block, but the C library may keep the
  // Berlin zone until tzset reads the variable again.
  tzset();
  // Neither a German locale nor a name the system does not know may change the stamp or make it
  // fail.
  for (const char* locale : {"de_DE.UTF-8", "no_SUCH.locale"}) {
    TestSupport::ScopedEnv lc("LC_ALL", locale);
    EXPECT_EQ(ChatMessageView::FormatTimeStamp(kTime), kStamp) << locale;
  }
  // 0 is now: one of the two seconds around the call.
  auto at = [](time_t t) {
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%H:%M:%S", &local);
    std::string s(text);
    // The text is digits and colons, plain ASCII, so widening it character by character is enough.
    return L"<span class='timestamp'>[" + std::wstring(s.begin(), s.end()) + L"]</span>";
  };
  const time_t before = time(nullptr);
  const std::wstring now = ChatMessageView::FormatTimeStamp(0);
  const time_t after = time(nullptr);
  EXPECT_TRUE(now == at(before) || now == at(after)) << now;
}

TEST_F(ChatEntries, FragmentsOfTheEntriesWithIdsAndEventTimes) {
  const std::wstring id = kId, stamp = kStamp, kLong(100000, L'x');
  // Types 1, 2 and 3 give the classes myname, customername and staffname. Names are escaped like
  // EscapeHtml and texts like EscapeMessageText, so a greater-than sign is an entity in a name and
  // stays in a text. The name is cut before it is escaped: the four characters of the tag and line
  // break, kShownTextLimit - 5 times M and the ellipsis make exactly the limit.
  struct Case {
    const char* kind;
    // Pushed addresses are escaped with their quotes, since the image's src stands in single
    // quotes. A pushed URL that is not a web address is shown as plain text, without a link. The
    // code fragment holds an empty pre element; the code follows in a separate InsertCode call. An
    // html without a value would mean that no fragment was made.
    std::optional<std::wstring> html, expected;
  } cases[] = {
      {"own", view_->TextMessageHtml(id, 1, L"Me <&>", L"hi & bye", kTime),
       L"<div id='" + id + L"' class='textmessage myname'>" + stamp +
           L"Me &lt;&amp;&gt;: <span class='textmessage_contents'>hi &amp; bye</span></div>"},
      {"visitor", view_->TextMessageHtml(id, 2, L"Anna", L"ABC-123456", kTime),
       L"<div id='" + id + L"' class='textmessage customername'>" + stamp +
           L"Anna: <span class='textmessage_contents'><a "
           L"href=\"https://desk.example/staff/ticket?id=ABC-123456\" "
           L"data-ticket=\"ABC-123456\">ABC-123456</a></span></div>"},
      {"staff", view_->TextMessageHtml(id, 3, L"Bo", L"a\r\nb", kTime),
       L"<div id='" + id + L"' class='textmessage staffname'>" + stamp +
           L"Bo: <span class='textmessage_contents'>a<br>b</span></div>"},
      // A name of a megabyte is a label cut short; the visitor's text stays whole.
      {"visitor, hostile name",
       view_->TextMessageHtml(id, 2, L"<i>\n" + std::wstring(1 << 20, L'M'), L"<b>" + kLong, kTime),
       L"<div id='" + id + L"' class='textmessage customername'>" + stamp + L"&lt;i&gt;\n" +
           std::wstring(kShownTextLimit - 5, L'M') + L"\u2026: <span class='textmessage_contents'>"
           L"&lt;b>" + kLong + L"</span></div>"},
      {"image", ChatMessageView::PushImageHtml(id, L"Bo's", L"http://a.com/i.png?a=1&b='2'", kTime),
       L"<div id='" + id +
           L"' class='box_container'><div class='notification box'><div "
           L"class='pushimageheader'>" +
           stamp +
           L"Bo&#39;s pushed an image:</div><div class='pushimagecontents'><img "
           L"class='pushedimage' src='http://a.com/i.png?a=1&amp;b=&#39;2&#39;' "
           L"onload='AfterMessageAppend();'/></div></div></div>"},
      {"url", ChatMessageView::PushUrlHtml(id, L"Bo", L"https://a.com/?a=1&b=2", kTime),
       L"<div id='" + id +
           L"' class='box_container'><div class='notification box'><div class='pushurlcontents'>" +
           stamp +
           L"Bo pushed the address <a href=\"https://a.com/?a=1&amp;b=2\">https://a.com/?a=1&amp;b=2</a>"
           L"</div></div></div>"},
      {"url, not a link", ChatMessageView::PushUrlHtml(id, L"Bo", L"javascript:alert('x')", kTime),
       L"<div id='" + id +
           L"' class='box_container'><div class='notification box'><div class='pushurlcontents'>" +
           stamp + L"Bo pushed the address javascript:alert(&#39;x&#39;)</div></div></div>"},
      {"code", ChatMessageView::PushCodeHtml(id, 4, L"Bo", kTime),
       L"<div id='" + id +
           L"' class='box_container'><div class='pushcodecontainer'><div class='notification "
           L"box'><div class='pushcodeheader'>" +
           stamp +
           L"Bo pushed code (C++):</div><div class='pushcodecontents'><pre "
           L"class='brush:cpp'></pre></div></div></div></div>"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.html.has_value()) << c.kind;
    EXPECT_EQ(*c.html, *c.expected) << c.kind;
  }
}

TEST_F(ChatEntries, FragmentsOfTheNoticesAtTheCurrentTime) {
  // InfoHtml and WarningHtml insert their argument as HTML, so their callers have to escape
  // whatever is not meant as markup; the system, part and join notices escape theirs. States 2 and
  // 3 of the faroly notice leave the name out. The glimra notice's last argument becomes a link in
  // state 1, is quoted as plain text in state 2 and does not appear in state 3.
  struct Case {
    const char* kind;
    // A function and not a finished string, so that the fragment is made between the two stamps
    // taken in the loop.
    std::function<std::optional<std::wstring>()> make;
    std::wstring head, body;
  } cases[] = {
      {"info", [] { return ChatMessageView::InfoHtml(L"<i>x</i>"); },
       L"<div class='notification box'><div class='infocontents'>", L"<i>x</i></div></div>"},
      {"warning", [] { return ChatMessageView::WarningHtml(L"<i>x</i>"); },
       L"<div class='warning box'><div class='warningcontents'>", L"<i>x</i></div></div>"},
      {"system", [] { return ChatMessageView::SystemMessageHtml(L"<img src=x onerror=y>"); },
       L"<div class='notification box'><div class='infocontents'>",
       L"<b>System Message:</b> &lt;img src=x onerror=y&gt;</div></div>"},
      {"part", [] { return ChatMessageView::PartHtml(L"<A>"); },
       L"<div class='notification box'><div class='infocontents'>",
       L"&lt;A&gt; has left the chat.</div></div>"},
      {"join", [] { return ChatMessageView::JoinHtml(L"<A>"); },
       L"<div class='notification box'><div class='infocontents'>",
       L"&lt;A&gt; has joined the chat.</div></div>"},
      {"faroly 1", [] { return ChatMessageView::FarolyNoticeHtml(1, L"<A>"); },
       L"<div class='notification box'><div class='farolycontents'>",
       L"Starting a remote-support session with &lt;A&gt;...</div></div>"},
      {"faroly 2", [] { return ChatMessageView::FarolyNoticeHtml(2, L"<A>"); },
       L"<div class='notification box'><div class='farolycontents'>",
       L"The remote-support invitation was sent.</div></div>"},
      {"faroly 3", [] { return ChatMessageView::FarolyNoticeHtml(3, L"<A>"); },
       L"<div class='notification box'><div class='farolycontents'>",
       L"The remote-support viewer was started.</div></div>"},
      {"glimra 1", [] { return ChatMessageView::GlimraNoticeHtml(1, L"<A>", L"http://v/?a&b"); },
       L"<div class='notification box'><div class='glimracontents'>",
       L"&lt;A&gt; invites you to view their screen: <a href=\"http://v/?a&amp;b\">http://v/?a&amp;b</a>"
       L"</div></div>"},
      {"glimra 2", [] { return ChatMessageView::GlimraNoticeHtml(2, L"<A>", L"\"d\""); },
       L"<div class='notification box'><div class='glimracontents'>",
       L"&lt;A&gt; is connected to the screen view &quot;d&quot;.</div></div>"},
      {"glimra 3", [] { return ChatMessageView::GlimraNoticeHtml(3, L"<A>", L"d"); },
       L"<div class='notification box'><div class='glimracontents'>",
       L"&lt;A&gt; ended the screen view.</div></div>"},
  };
  for (const Case& c : cases) {
    // The fragments carry the current time, and the second can turn while one is made, so the
    // stamp from before or the one from after may match.
    const std::wstring before = ChatMessageView::FormatTimeStamp(0);
    const std::optional<std::wstring> html = c.make();
    const std::wstring after = ChatMessageView::FormatTimeStamp(0);
    ASSERT_TRUE(html.has_value()) << c.kind;
    EXPECT_TRUE(*html == c.head + before + c.body || *html == c.head + after + c.body)
        << c.kind << ": " << std::string(html->begin(), html->end());
  }
}

TEST_F(ChatEntries, UnknownTypesLanguagesStatesAndBadIdsMakeNoPageCall) {
  // The values lie outside the accepted ranges: 1 to 3 for text types, 1 to 16 for languages, 1 to
  // 3 for states. A refused entry makes no call at all, not even BeforeMessageAppend, so the page
  // is not left in the middle of an append.
  view_->AppendTextMessage(kId, 0, L"a", L"b", kTime);
  view_->AppendTextMessage(kId, 4, L"a", L"b", kTime);
  view_->AppendTextMessage(L"x' onclick='y", 1, L"a", L"b", kTime);
  view_->AppendPushImage(L"bad", L"a", L"http://a/i.png", kTime);
  view_->AppendPushURL(L"bad", L"a", L"http://a/", kTime);
  for (int language : {0, 17, -1}) view_->AppendPushCode(kId, language, L"a", L"code", kTime);
  view_->AppendPushCode(L"bad", 4, L"a", L"code", kTime);
  for (int state : {0, 4}) {
    view_->AppendFarolyNotice(state, L"a");
    view_->AppendGlimraNotice(state, L"a", L"d");
  }
  EXPECT_TRUE(view_->calls.empty()) << view_->calls.size() << " calls";

  // A text id that comes back unchanged is taken here as one without a text in the pack.
  for (int language = 1; language <= 16; ++language) {
    EXPECT_NE(LangString(ChatMessageView::CodeLanguageTextId(language)),
              ChatMessageView::CodeLanguageTextId(language))
        << "every language has a display name";
  }
  // 16 is the highest language. The first three calls append the empty fragment; the next ones
  // insert the code, highlight it and finish the append once more.
  view_->AppendPushCode(kId, 16, L"a", L"Dim x", kTime);
  EXPECT_EQ(view_->Names(),
            (std::vector<std::wstring>{L"BeforeMessageAppend", L"MessageAppend",
                                       L"AfterMessageAppend", L"InsertCode", L"HighlightSyntax",
                                       L"AfterMessageAppend"}));
  // The fourth call hands over the code as an argument of its own, outside the HTML, together with
  // the id of the message it belongs to.
  EXPECT_EQ(view_->calls[3].arguments,
            (QJsonArray{QString::fromStdWString(kId), QStringLiteral("Dim x")}));
}

TEST_F(ChatEntries, RosterElementsAreNeverLeftOrphaned) {
  // Entries with the same sid are the same person to the view; the status tells the versions apart
  // in the checks below.
  auto staff = [](const wchar_t* sid, int status) {
    auto m = std::make_shared<QN::UpdateStaffMember>();
    m->sessionId = sid;
    m->fullName = L"Staff " + std::wstring(sid);
    m->status = status;
    m->statusMessage = L"msg";
    m->avatarPath = L"/tmp/a b.png";
    return m;
  };
  // Answers the oldest unanswered RosterAdd with the element number given.
  size_t answered = 0;
  auto answer = [&](const QVariant& element) {
    for (; answered < view_->calls.size(); ++answered) {
      if (view_->calls[answered].name != L"RosterAdd") continue;
      // Copied before it runs, because the callback records further calls, and these can move the
      // vector's elements. The index is already past this call by then, so the next answer goes to
      // a later RosterAdd.
      auto callback = view_->calls[answered++].callback;
      callback(element, 0);
      return;
    }
    FAIL() << "no RosterAdd to answer";
  };
  // Returns a copy, which stays valid when later calls are recorded. There must be at least one
  // call.
  auto last = [&] { return view_->calls.back(); };

  // The first argument tells staff (false) from visitors (true). The page's answer to this call is
  // the number by which later calls name the element.
  view_->AddStaffRosterEntry(staff(L"s1", 5));
  EXPECT_EQ(last().arguments, (QJsonArray{false, QJsonValue()}));
  // Status 3 would show as Away. The update is dropped because there is no element yet, so the
  // answer below fills the entry with the add's status 5, Busy.
  view_->UpdateStaffRosterEntry(staff(L"s1", 3));  // not added yet: nothing
  EXPECT_EQ(view_->calls.size(), 1u);
  answer(1);
  EXPECT_EQ(last().name, L"RosterUpdate");
  // An update sends the element number, the avatar as a file URL with its space encoded, the name,
  // the status text and the status message.
  EXPECT_EQ(last().arguments, (QJsonArray{1, QStringLiteral("file:///tmp/a%20b.png"),
                                          QStringLiteral("Staff s1"), QStringLiteral("Busy"),
                                          QStringLiteral("msg")}))
      << "filled from the add's copy";
  // Status 7 has no text of its own and is sent as a single space.
  view_->UpdateStaffRosterEntry(staff(L"s1", 7));
  EXPECT_EQ(last().arguments.at(3).toString(), QStringLiteral(" "));
  // Each poll tells every entry again: an unchanged one is not sent to the page.
  const size_t shown = view_->calls.size();
  view_->UpdateStaffRosterEntry(staff(L"s1", 7));
  EXPECT_EQ(view_->calls.size(), shown) << "the same entry was sent again";

  // Removed before the page answered the add: the element goes as soon as it exists.
  view_->AddStaffRosterEntry(staff(L"s2", 1));
  view_->RemoveStaffRosterEntry(staff(L"s2", 1));
  answer(2);
  EXPECT_EQ(last().name, L"RosterRemove");
  EXPECT_EQ(last().arguments, QJsonArray{2});

  // Two adds in flight: the first answer is dropped from the page, the second kept.
  view_->AddStaffRosterEntry(staff(L"s3", 1));
  view_->AddStaffRosterEntry(staff(L"s3", 4));
  // Element 3 belongs to the add that was overtaken and is taken off the page; element 4 is then
  // filled with status 4, from the second add.
  answer(3);
  EXPECT_EQ(last().name, L"RosterRemove");
  EXPECT_EQ(last().arguments, QJsonArray{3});
  answer(4);
  EXPECT_EQ(last().name, L"RosterUpdate");
  EXPECT_EQ(last().arguments.at(3).toString(), QStringLiteral("Back in 5 minutes"));

  // A second add after the first was answered replaces the element on the page.
  view_->AddStaffRosterEntry(staff(L"s3", 6));
  // Answer 5 has to cause two calls: RosterRemove for element 4, which was on the page until now,
  // and RosterUpdate for element 5.
  const size_t before = view_->calls.size();
  answer(5);
  ASSERT_EQ(view_->calls.size(), before + 2);
  EXPECT_EQ(view_->calls[before].name, L"RosterRemove");
  EXPECT_EQ(view_->calls[before].arguments, QJsonArray{4});
  EXPECT_EQ(last().arguments.at(3).toString(), QStringLiteral("Away"));
  view_->UpdateStaffRosterEntry(staff(L"s3", 6));
  EXPECT_EQ(view_->calls.size(), before + 2) << "the replacing add's copy is what the page shows";
  // The update goes to element 5, which shows that the new number has taken the place of 4.
  view_->UpdateStaffRosterEntry(staff(L"s3", 4));
  ASSERT_EQ(view_->calls.size(), before + 3);
  EXPECT_EQ(last().arguments.at(0), 5);
  EXPECT_EQ(last().arguments.at(3).toString(), QStringLiteral("Back in 5 minutes"));

  // An answer that is not an element stores nothing.
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = L"v1";
  visitor->chatterId = L"Anna";
  view_->AddVisitorRosterEntry(visitor);
  EXPECT_EQ(last().arguments, (QJsonArray{true, QJsonValue()}));
  const size_t count = view_->calls.size();
  // An empty QVariant holds no element number. The visitor then counts as not added, so the update
  // and the removal after it send nothing.
  answer(QVariant());
  view_->UpdateVisitorRosterEntry(visitor);
  view_->RemoveVisitorRosterEntry(visitor);
  EXPECT_EQ(view_->calls.size(), count);

  // A visitor's name of a megabyte goes to the page as a bounded line.
  auto hostile = std::make_shared<QN::SiteVisitor>();
  hostile->sessionId = L"v2";
  // Has to outlive the calls below, and so is a named variable and not a temporary.
  const std::wstring hostileName(1 << 20, L'M');  // the record's texts are views
  hostile->chatterId = hostileName;
  view_->AddVisitorRosterEntry(hostile);
  answer(6);
  EXPECT_EQ(last().name, L"RosterUpdate");
  // What is left is kShownTextLimit - 1 letters and the ellipsis, together exactly the limit.
  EXPECT_EQ(last().arguments.at(2).toString(),
            QString(kShownTextLimit - 1, QLatin1Char('M')) + QChar(0x2026));

  // The session id alone finds the entry: this copy has status 1, while the page was last told
  // status 4.
  view_->RemoveStaffRosterEntry(staff(L"s3", 1));
  EXPECT_EQ(last().arguments, QJsonArray{5});
  // Null entries are ignored, so the removal of element 5 is still the last call.
  view_->AddStaffRosterEntry(nullptr);
  view_->UpdateStaffRosterEntry(nullptr);
  view_->RemoveVisitorRosterEntry(nullptr);
  EXPECT_EQ(last().arguments, QJsonArray{5});
}

TEST_F(ChatEntries, StaffStatusTexts) {
  // Statuses 3 and 6 share one text. Those without a text give a space, not an empty string.
  struct Case {
    int status;
    const wchar_t* text;
  } cases[] = {{3, L"Away"}, {6, L"Away"}, {4, L"Back in 5 minutes"}, {5, L"Busy"},
               {1, L" "},    {2, L" "},    {7, L" "},                 {0, L" "}};
  for (const Case& c : cases) EXPECT_EQ(ChatMessageView::StaffStatusText(c.status), c.text) << c.status;
}

TEST_F(ChatEntries, SaveNamesAndTheSavedFilesHeader) {
  // The date is day, month and year without leading zeros. Path separators, the other characters
  // Windows forbids in file names and control characters, 0x7f included, are dropped, while
  // letters outside ASCII stay. An empty stem is allowed and leaves a name that begins with the
  // dash.
  struct Case {
    std::wstring stem;
    int day, month, year;
    std::wstring name;
  } cases[] = {
      {L"Anna", 2, 3, 2009, L"Anna-2-3-2009.html"},
      {L"Ann/a\\B:o*b?\"x\"<y>|z\x01\x1f\x7f", 31, 12, 2026, L"AnnaBobxyz-31-12-2026.html"},
      {L"", 1, 1, 2000, L"-1-1-2000.html"},
      {L"Zoë 李", 9, 10, 2011, L"Zoë 李-9-10-2011.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChatMessageView::DefaultSaveName(c.stem, c.day, c.month, c.year), c.name);
  // Date and extension take 14 characters here, so 246 of the 400 letters remain and the name is
  // 260 long. The stem is what gets cut, so the extension survives.
  const std::wstring longName = ChatMessageView::DefaultSaveName(std::wstring(400, L'n'), 2, 3, 2009);
  EXPECT_EQ(longName.size(), 260u);
  EXPECT_TRUE(longName.ends_with(L"nnn-2-3-2009.html"));

  // The first argument decides about the style block: with false, the styles passed in are left
  // out.
  EXPECT_EQ(ChatMessageView::DocumentHtml(true, {L"a{}", L"b{}"}, L"<p>x</p>"),
            L"<HTML>\n<HEAD>\n<meta charset=\"utf-8\">\n<STYLE TYPE='text/css'>\na{}\nb{}\n"
            L"</STYLE>\n</HEAD><BODY><p>x</p></BODY></HTML>");
  EXPECT_EQ(ChatMessageView::DocumentHtml(false, {L"a{}"}, L""),
            L"<HTML>\n<HEAD>\n<meta charset=\"utf-8\">\n</HEAD><BODY></BODY></HTML>");
}

TEST_F(ChatEntries, OnlyWebLinksLeaveTheTranscript) {
  RecordingLinkOpener opener;
  // This click is lost and not kept for later: its address is missing from the tabs checked below.
  view_->OnLinkClick(L"http://a.com");  // no main window: nothing
  view_->SetLinkOpener(&opener);
  // The scheme decides, in capitals or not, and an address that passes reaches the opener exactly
  // as it was clicked.
  for (const wchar_t* url : {L"http://a.com/?a=1&b=2", L"HTTPS://b.org", L"ftp://c.net/f",
                             L"javascript:alert(1)", L"file:///etc/passwd", L"telvar://app/x",
                             L"data:text/html,x", L"", L"mailto:a@b.c"})
    view_->OnLinkClick(url);
  EXPECT_EQ(opener.tabs,
            (std::vector<std::wstring>{L"http://a.com/?a=1&b=2", L"HTTPS://b.org", L"ftp://c.net/f"}));
  // The opener gets the bare id, not the ticket address.
  view_->OnTicketLinkClick(L"ABC-123456");
  EXPECT_EQ(opener.tickets, std::vector<std::wstring>{L"ABC-123456"});
  EXPECT_FALSE(view_->IsUploadCancelled());
  // The view keeps the request as a flag, which IsUploadCancelled reports.
  view_->OnUploadCancel();
  EXPECT_TRUE(view_->IsUploadCancelled());
}

}  // namespace
