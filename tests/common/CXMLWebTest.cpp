/*
 * Tests the web request class at three levels. CheckAnswer gets hand-built answers,
 * XmlWebPacketStream gets raw bytes cut at chosen points, and GetURL and OpenStream run against
 * loopback HTTP and HTTPS servers started by the test itself. Framed and Packet build the wire
 * formats, so the same strings serve the pure parsing tests and the server tests. Many checks
 * expect bare text ids such as IDS_XMLWEBSUCCEEDED; this holds as long as no language pack
 * defining them is loaded, which is why ScopedDefaultPack swaps in a nearly empty pack when it
 * ends. Server tests register their handlers first, then start the server, then send requests.
 */
#include "common/CXMLWeb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <set>
#include <thread>

#include "platform/core/Crypto.h"
#include "common/StringUtil.h"
#include "platform/core/Event.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "platform/core/Text.h"
#include "tests/support/http/ChildProcess.h"
#include "tests/support/http/HttpTestSuite.h"
#include "tests/support/http/TestCertificates.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

using TestSupport::Gate;
using TestSupport::TestHttpServer;

// The buffer starts at zlib's worst-case size for this input. compress() then overwrites size with
// the number of bytes it really produced, and the resize cuts off the unused zeros, so that
// z.size() can go into the header as the true compressed length.
std::string Compress(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

// An answer as the helpdesk server frames it.
std::string Framed(const std::string& payload, bool compressed = false) {
  // The digest covers the payload before compression, in both forms, so a receiver has to inflate
  // first and compare afterwards. The fields are kind, an empty one, digest, length as sent,
  // length inflated, then the bytes: Framed("-1") ends in ";2;2;-1".
  const std::string digest = Platform::Md5Hex(payload);
  if (!compressed)
    return "uncompressed;;" + digest + ";" + std::to_string(payload.size()) + ";" +
           std::to_string(payload.size()) + ";" + payload;
  const std::string z = Compress(payload);
  return "compressed;;" + digest + ";" + std::to_string(z.size()) + ";" +
         std::to_string(payload.size()) + ";" + z;
}

std::string Upper(std::string text) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The line break before the END marker belongs to the framing, not to the answer: the stream tests
// expect the payload back without it.
std::string Packet(const std::string& name, const std::string& answer) {
  return "------ BEGIN PACKET (" + name + ") ------\n" + answer + "\n------ END PACKET (" +
         name + ") ------\n";
}

// Runs both overloads of CheckAnswer over one table of framed answers, good and damaged, and
// checks the result code together with the text left in the output parameter.
TEST(CXMLWebAnswer, ChecksFramingDigestAndInflation) {
  const std::string xml = "<update><v>Grüße</v></update>";
  const std::string z = Compress(xml);
  const std::string md5 = Platform::Md5Hex(xml);
  struct AnswerCase {
    std::string answer;
    GetURLResult result;
    std::wstring text;  // empty: the raw answer (as ANSI) is expected
    // True for answers that fail the header or digest check: there the caller gets the input back
    // instead of a payload, and the text column is ignored.
    bool raw;
    const char* why;
  };
  // The rows change one field at a time, so a failure points at one check. The size limit is
  // probed with 67108865, which is 64 * 1024 * 1024 + 1. The payloads -1 and -2 are well framed
  // with a correct digest; they are status codes in place of XML and leave the text empty.
  const AnswerCase cases[] = {
      {Framed(xml), GUR_SUCCESS, L"<update><v>Grüße</v></update>", false, "plain answer"},
      {Framed(xml, true), GUR_SUCCESS, L"<update><v>Grüße</v></update>", false,
       "compressed answer"},
      {"uncompressed;;" + Upper(md5) + ";1;1;" + xml, GUR_BADDIGEST, L"", true,
       "the digest is compared in lower case only"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";" +
           std::to_string(xml.size()) + ";" + std::string(z.size(), 'x'),
       GUR_BADDIGEST, L"", true, "a damaged zlib stream"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";5;" + z, GUR_BADDIGEST, L"",
       true, "inflating beyond the declared size fails"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";99999999999;" + z,
       GUR_INVALIDHEADER, L"", true, "an absurd inflated size is refused before allocating"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";67108865;" + z,
       GUR_INVALIDHEADER, L"", true, "just over 64 MiB is refused"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";0;" + z, GUR_INVALIDHEADER,
       L"", true, "a zero inflated size"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size()) + ";-5;" + z, GUR_INVALIDHEADER,
       L"", true, "a negative inflated size"},
      {"compressed;;" + md5 + ";" + std::to_string(z.size() + 1) + ";" +
           std::to_string(xml.size()) + ";" + z,
       GUR_INVALIDHEADER, L"", true, "a compressed length beyond the bytes present"},
      {"uncompressed;;" + md5 + ";x;y;" + xml, GUR_SUCCESS, L"<update><v>Grüße</v></update>",
       false, "lengths are read for compressed answers only"},
      {"a;b;c;" + xml, GUR_INVALIDHEADER, L"", true, "fewer than five fields"},
      {xml, GUR_INVALIDHEADER, L"", true, "bare XML without the header"},
      {"Compressed;;" + md5 + ";1;1;" + xml, GUR_INVALIDHEADER, L"", true,
       "the first field is exact"},
      {Framed("-1"), GUR_SESSIONEXPIRED, L"", false, "session expired"},
      {Framed("-2"), GUR_AUTHFAILED, L"", false, "authentication failed"},
      {Framed("", false), GUR_SUCCESS, L"", false, "an empty payload with its digest"},
      {Framed("<a>\xff</a>", true), GUR_SUCCESS, L"<a>\uFFFD</a>", false,
       "a byte that is not UTF-8"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.why);
    CXMLWeb web;
    // Starting from "old" shows that the output is replaced in each case, also where the expected
    // text is empty. An untouched parameter would fail the comparison.
    std::wstring text = L"old";
    EXPECT_EQ(web.CheckAnswer(c.answer, text), c.result);
    if (c.raw) {
      // Compressed bytes can hold a zero byte, and the raw text is expected to end at the first
      // one. Without a zero byte find returns npos, and substr then takes the whole answer.
      const std::string visible = c.answer.substr(0, c.answer.find('\0'));
      EXPECT_EQ(text, Platform::AnsiToWide(visible)) << "the raw answer is kept for diagnosis";
    } else {
      EXPECT_EQ(text, c.text);
    }
    // The UTF-8 form, which the update road takes, says the same.
    std::string utf8 = "old";
    // The second call reuses the same object, so it also shows that the first check leaves nothing
    // behind that changes the result.
    EXPECT_EQ(web.CheckAnswer(c.answer, utf8), c.result);
    // Compares the two overloads with each other rather than with the table: decoding the UTF-8
    // text must give exactly the wide text, for raw answers as well as for payloads.
    EXPECT_EQ(Platform::Utf8ToWide(utf8), text);
  }
}

// Checks the text id that each kind of outcome leaves in GetLastError. The code stays 0 even for
// failures, since these answers are judged without any transfer that could supply an error number.
TEST(CXMLWebAnswer, LastErrorNamesTheOutcome) {
  struct ErrorCase {
    std::string answer;
    const wchar_t* lastError;
  };
  // "x;y" has too few fields and so fails as a header. The last row has a complete header, but 00
  // cannot be the digest of its payload, so it gets as far as the digest check and is reported as
  // bad data.
  const ErrorCase cases[] = {
      {Framed("<a/>"), L"IDS_XMLWEBSUCCEEDED"},
      {Framed("-1"), L"IDS_XMLWEBFAILEDSESSIONEXP"},
      {Framed("-2"), L"IDS_XMLWEBFAILEDAUTHFAIL"},
      {"x;y", L"IDS_XMLWEBFAILEDINVALIDHEADER"},
      {"uncompressed;;00;1;1;<a/>", L"IDS_XMLWEBFAILEDBADDATA"},
  };
  for (const ErrorCase& c : cases) {
    CXMLWeb web;
    std::wstring text;
    web.CheckAnswer(c.answer, text);
    EXPECT_EQ(web.GetLastError().text, c.lastError);
    EXPECT_EQ(web.GetLastError().code, 0);
  }
}

// Feeds one byte stream in three pieces, cut at many places, and expects the same packets and the
// same leftover bytes each time. A marker, a digest or a line break inside a payload may thus fall
// across two Append calls.
TEST(XmlWebPacketStream, DeliversEveryPacketOnceWhateverTheSplit) {
  const std::string stream = "noise before\n" + Packet("update", Framed("<a>1</a>")) +
                             Packet("update", Framed("<a>\r\n2</a>")) +
                             Packet("Chat", Framed("<b/>")) + "------ BEGIN PACKET (update)";
  const std::vector<std::string> expected = {Framed("<a>1</a>"), Framed("<a>\r\n2</a>"),
                                             Framed("<b/>")};
  for (size_t split = 0; split <= stream.size(); ++split) {
    // The first cut visits every offset, while the second moves in steps of seven to keep the
    // number of pairs down. Both cuts may coincide or sit at an end, so empty pieces are covered
    // too.
    for (size_t second = split; second <= stream.size(); second += 7) {
      // The limit of 1 MiB is far above the length of this stream, so it plays no part here;
      // FailsBeyondItsLimit covers it.
      XmlWebPacketStream packets(1 << 20);
      std::vector<std::string> got;
      auto collect = [&](const std::string& p) { got.push_back(p); };
      packets.Append(stream.data(), split, collect);
      packets.Append(stream.data() + split, second - split, collect);
      packets.Append(stream.data() + second, stream.size() - second, collect);
      ASSERT_EQ(got, expected) << "split at " << split << " and " << second;
      // Delivered packets are cut out of the buffer and the bytes around them stay. The noise
      // before the first packet therefore ends up directly in front of the unfinished marker that
      // closed the stream.
      EXPECT_EQ(packets.Buffer(), "noise before\n------ BEGIN PACKET (update)");
    }
  }
}

// Both packets arrive in a single Append, so the first END marker has to close the first packet
// although a second END with the same name follows.
TEST(XmlWebPacketStream, SameNamedPacketsInOneBlockStayApart) {
  const std::string block = Packet("u", "first") + Packet("u", "second");
  XmlWebPacketStream packets(1 << 20);
  std::vector<std::string> got;
  packets.Append(block.data(), block.size(), [&](const std::string& p) { got.push_back(p); });
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}))
      << "a greedy match would merge both into one payload";
  EXPECT_TRUE(packets.Buffer().empty());
}

// The opening marker is 31 bytes long. With the first filler the buffer holds 631 bytes, still
// within 1000; the second filler would make it 1231, and that call has to fail.
TEST(XmlWebPacketStream, FailsBeyondItsLimit) {
  XmlWebPacketStream packets(1000);
  const std::string begin = "------ BEGIN PACKET (u) ------\n";
  const std::string filler(600, 'x');
  int delivered = 0;
  auto count = [&](const std::string&) { ++delivered; };
  EXPECT_TRUE(packets.Append(begin.data(), begin.size(), count));
  EXPECT_TRUE(packets.Append(filler.data(), filler.size(), count));
  EXPECT_FALSE(packets.Append(filler.data(), filler.size(), count));
  EXPECT_TRUE(packets.Failed());
  EXPECT_TRUE(packets.Buffer().empty()) << "the oversized buffer must be released";
  const std::string packet = Packet("u", "late");
  // The late packet is complete and would fit easily by itself. It is refused because failure is
  // permanent for this object.
  EXPECT_FALSE(packets.Append(packet.data(), packet.size(), count));
  EXPECT_EQ(delivered, 0) << "a failed stream delivers nothing more";
}

// The leading ampersand yields no field, a value keeps further equals signs because the cut is at
// the first one, and a name without an equals sign gets an empty value. Empty input yields an
// empty list.
TEST(ParsePostText, CutsAtEveryAmpersand) {
  EXPECT_EQ(ParsePostText(L"&a=1&b=x=y&c"),
            (XmlWebFormFields{{L"a", L"1"}, {L"b", L"x=y"}, {L"c", L""}}));
  EXPECT_TRUE(ParsePostText(L"").empty());
}

// Collects the status texts a request reports.
struct StatusLog {
  std::vector<std::wstring> texts;
  // Static, so that it can be passed as a plain function pointer; the log it writes to travels
  // separately as the context pointer. Callers pass &StatusLog::Record and the address of the log
  // together.
  static void Record(const std::wstring& text, void* self) {
    static_cast<StatusLog*>(self)->texts.push_back(text);
  }
};

// Adds a helper for canned POST replies to the shared HTTP suite. The servers are locals of the
// tests, except in the stream fixture derived from this class.
class CXMLWebServerTest : public TestSupport::HttpTestSuite {
 protected:
  static void Answer(TestHttpServer& server, const std::string& path, int status,
                     const std::string& body) {
    // The handler runs later, when a request comes in, so it holds its own copies of status and
    // body; references to the parameters would dangle by then.
    server.PostForm(path, [status, body](const auto&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "text/plain");
    });
  }
};

// Sends one request per row and checks three things together: the result code, the returned text
// and the text id of the last error. Several rows share a result code and differ only in the last
// error, for example 404 and 403.
TEST_F(CXMLWebServerTest, EveryOutcomeTheServerCanProvoke) {
  TestHttpServer http;
  Answer(http, "/ok", 200, Framed("<ok/>"));
  Answer(http, "/zip", 200, Framed("<zipped/>", true));
  Answer(http, "/upper", 200, "uncompressed;;" + Upper(Platform::Md5Hex("<a/>")) + ";4;4;<a/>");
  Answer(http, "/bare", 200, "<ok/>");
  Answer(http, "/badheader", 200, "gzip;;x;1;1;<ok/>");
  Answer(http, "/empty", 200, "");
  Answer(http, "/expired", 200, Framed("-1"));
  Answer(http, "/denied", 200, Framed("-2"));
  Answer(http, "/missing", 404, "not here");
  Answer(http, "/forbidden", 403, "no");
  Answer(http, "/broken", 500, "oops");
  Answer(http, "/teapot", 418, "tea");
  // A POST that is answered with 302 is followed by a GET, which is why /target is registered for
  // GET. The URL is built inside the handler, when the server is already running.
  http.PostForm("/moved", [&](const auto&, httplib::Response& res) {
    res.set_redirect(http.Url("/target"), 302);
  });
  http.server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Framed("<moved/>"), "text/plain");
  });
  ASSERT_TRUE(http.Start());
  TestHttpServer https(TestHttpServer::Tls::Valid);
  Answer(https, "/ok", 200, Framed("<secure/>"));
  ASSERT_TRUE(https.Start());
  // This server would send a perfectly framed answer, so if the row fails, the certificate is the
  // reason and not the content.
  TestHttpServer wrongHost(TestHttpServer::Tls::WrongHost);
  Answer(wrongHost, "/ok", 200, Framed("<forged/>"));
  ASSERT_TRUE(wrongHost.Start());
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(TestSupport::FreeLoopbackPort()) + "/x";

  struct ServerCase {
    std::string url;
    // Passed as the last argument of GetURL. It changes the result code of some transport
    // failures: the same refused connection gives GUR_TRANSFERFAILED with false and GUR_TIMEOUT
    // with true, while the error text stays the same.
    bool timeoutClass;
    GetURLResult result;
    std::wstring text;
    std::wstring lastError;
  };
  // Answers that fail the header or digest check come back as received, but the body of an error
  // status such as "not here" is dropped. Status 418 has no text id of its own and falls back to
  // the default one. An empty body with status 200 counts as a failure of its own kind.
  const ServerCase cases[] = {
      {http.Url("/ok"), false, GUR_SUCCESS, L"<ok/>", L"IDS_XMLWEBSUCCEEDED"},
      {http.Url("/zip"), false, GUR_SUCCESS, L"<zipped/>", L"IDS_XMLWEBSUCCEEDED"},
      {http.Url("/upper"), false, GUR_BADDIGEST, L"uncompressed;;" +
           Platform::Utf8ToWide(Upper(Platform::Md5Hex("<a/>"))) + L";4;4;<a/>",
       L"IDS_XMLWEBFAILEDBADDATA"},
      {http.Url("/bare"), false, GUR_INVALIDHEADER, L"<ok/>", L"IDS_XMLWEBFAILEDINVALIDHEADER"},
      {http.Url("/badheader"), false, GUR_INVALIDHEADER, L"gzip;;x;1;1;<ok/>",
       L"IDS_XMLWEBFAILEDINVALIDHEADER"},
      {http.Url("/empty"), false, GUR_EMPTYANSWER, L"", L"IDS_XMLWEBREQUESTFAIL"},
      {http.Url("/expired"), false, GUR_SESSIONEXPIRED, L"", L"IDS_XMLWEBFAILEDSESSIONEXP"},
      {http.Url("/denied"), false, GUR_AUTHFAILED, L"", L"IDS_XMLWEBFAILEDAUTHFAIL"},
      {http.Url("/missing"), false, GUR_HTTPSTATUS, L"", L"IDS_XMLWEBERROR404"},
      {http.Url("/forbidden"), false, GUR_HTTPSTATUS, L"", L"IDS_XMLWEBERROR403"},
      {http.Url("/broken"), false, GUR_HTTPSTATUS, L"", L"IDS_XMLWEBERROR500"},
      {http.Url("/teapot"), false, GUR_HTTPSTATUS, L"", L"IDS_XMLWEBERRORDEFAULT"},
      {http.Url("/moved"), false, GUR_SUCCESS, L"<moved/>", L"IDS_XMLWEBSUCCEEDED"},
      {https.Url("/ok"), false, GUR_SUCCESS, L"<secure/>", L"IDS_XMLWEBSUCCEEDED"},
      {wrongHost.Url("/ok"), false, GUR_TRANSFERFAILED, L"",
       L"IDS_XMLWEB_ERROR_SSLSERVERCERTFAILED"},
      {refused, false, GUR_TRANSFERFAILED, L"", L"IDS_XMLWEB_ERROR_CONNECTFAILED"},
      {refused, true, GUR_TIMEOUT, L"", L"IDS_XMLWEB_ERROR_CONNECTFAILED"},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.url);
    CXMLWeb web;
    std::wstring answer;
    EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(c.url), L"a=1", answer, nullptr, nullptr,
                         nullptr, c.timeoutClass),
              c.result);
    EXPECT_EQ(answer, c.text);
    EXPECT_EQ(web.GetLastError().text, c.lastError);
  }
}

// Keeps where the body was received, to tell a handed-on block from a copy.
class BlockRecordingRequest : public XmlWebRequest {
 public:
  // The address goes into a variable of the caller because GetURL takes ownership of the request
  // object. The variable has to outlive the request.
  explicit BlockRecordingRequest(const char** block) : block_(block) {}

 protected:
  void OnData(const char* data, size_t length) override {
    // The base class has to store the data first. The body may move to a larger block as it grows,
    // so the address is noted again after each piece, and the last one noted is the block that
    // holds the complete body.
    XmlWebRequest::OnData(data, length);
    *block_ = body_.data();
  }

 private:
  const char** block_;
};

// Uses a payload of over 3 MiB to check that a plain answer reaches the caller in the block it was
// received into, without a copy, and that compressed, damaged and status-only answers still give
// the right text.
TEST_F(CXMLWebServerTest, ALargeAnswerIsCheckedAndHandedOnWhole) {
  std::string payload = "<update>";
  while (payload.size() < (3u << 20)) payload += "<visitor id=\"" + std::to_string(payload.size()) + "\"/>";
  payload += "</update>";
  std::string corrupt = Framed(payload);
  // Flips one bit in the middle, far behind the short header. The header stays readable and the
  // payload keeps its length, so only the digest can reveal the change.
  corrupt[corrupt.size() / 2] ^= 1;
  TestHttpServer http;
  Answer(http, "/plain", 200, Framed(payload));
  Answer(http, "/zip", 200, Framed(payload, true));
  Answer(http, "/corrupt", 200, corrupt);
  Answer(http, "/expired", 200, Framed("-1"));
  ASSERT_TRUE(http.Start());

  struct LargeCase {
    const char* path;
    GetURLResult result;
    std::string text;
    bool sameBlock;  // handed on in the block it was received into
  };
  // The inflated answer lives in a new buffer by nature, so its block is not compared. /plain
  // comes again at the end because object and answer string are reused: a failed request before it
  // must not spoil the next one.
  const LargeCase cases[] = {
      {"/plain", GUR_SUCCESS, payload, true},
      {"/zip", GUR_SUCCESS, payload, false},
      {"/corrupt", GUR_BADDIGEST, corrupt, false},
      {"/expired", GUR_SESSIONEXPIRED, "", false},
      {"/plain", GUR_SUCCESS, payload, true},
  };
  CXMLWeb web;
  std::string answer = "left from before";
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.path);
    const char* block = nullptr;
    EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(http.Url(c.path)), XmlWebFormFields{}, answer,
                         nullptr, nullptr, nullptr, false,
                         std::make_unique<BlockRecordingRequest>(&block)),
              c.result);
    EXPECT_EQ(answer.size(), c.text.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the size
    // check before it gives a first hint.
    EXPECT_TRUE(answer == c.text);
    // The cast to void pointers makes a failure print addresses. As char pointers the framework
    // would print the whole text behind them.
    if (c.sameBlock) EXPECT_EQ(static_cast<const void*>(answer.data()), block) << "copied";
  }
}

// Loads the default language pack for one test and leaves a pack without these texts behind.
class ScopedDefaultPack {
 public:
  // The result is kept in a member because a constructor returns nothing; tests assert on loaded
  // before they rely on any text.
  ScopedDefaultPack() { loaded = LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"); }
  // The loaded pack outlives the test that loaded it. Replacing it with one that holds just
  // IDS_UNUSED makes lookups of the other ids return the id itself again, which the rest of the
  // tests compare against.
  ~ScopedDefaultPack() {
    TestSupport::TempDir dir;
    const std::wstring path = dir.File(L"other.xml");
    WriteFileText(path, L"<languagepack><code>xx</code><title>x</title><rtl>false</rtl>"
                        L"<string id=\"IDS_UNUSED\">x</string></languagepack>");
    LangLoadPack(path);
  }
  bool loaded = false;
};

// Checks that error and status texts go through the language pack. The 418 row is spelled out
// because the status number has to be filled into the default text.
TEST_F(CXMLWebServerTest, TextsComeFromTheLanguagePack) {
  TestHttpServer http;
  Answer(http, "/teapot", 418, "tea");
  Answer(http, "/missing", 404, "gone");
  ASSERT_TRUE(http.Start());
  ScopedDefaultPack pack;
  ASSERT_TRUE(pack.loaded);
  const struct {
    const char* path;
    std::wstring lastError;
  } cases[] = {
      {"/teapot", L"The server answered with HTTP status 418."},
      {"/missing", LangString(L"IDS_XMLWEBERROR404")},
  };
  for (const auto& c : cases) {
    CXMLWeb web;
    std::wstring answer;
    StatusLog status;
    EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(http.Url(c.path)), L"", answer, nullptr,
                         &StatusLog::Record, &status),
              GUR_HTTPSTATUS);
    EXPECT_EQ(web.GetLastError().text, c.lastError);
    ASSERT_FALSE(status.texts.empty());
    EXPECT_EQ(status.texts.front(), LangString(L"IDS_XMLWEBCONNECTING"));
    // LangString returns the id when the pack has no such text, so the comparison above would also
    // pass with a missing entry. This line rules that out.
    EXPECT_NE(status.texts.front(), L"IDS_XMLWEBCONNECTING") << "the pack has this text";
  }
}

// Walks the transport error codes from XWTE_NONE to XWTE_AUTHFAILED. The set drops duplicates, so
// two codes with one text make it too small. The expected size assumes that the codes start at 0
// without gaps; if a code is added behind XWTE_AUTHFAILED, both bounds have to move.
TEST_F(CXMLWebServerTest, EveryTransportErrorHasATextOfItsOwn) {
  ScopedDefaultPack pack;
  ASSERT_TRUE(pack.loaded);
  std::set<std::wstring> texts;
  for (int32_t code = XWTE_NONE; code <= XWTE_AUTHFAILED; ++code) {
    const std::wstring id = XmlWebTransportErrorTextId(code);
    EXPECT_NE(LangString(id.c_str()), id) << "no text in the pack for " << code;
    texts.insert(LangString(id.c_str()));
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(XWTE_AUTHFAILED) + 1) << "two codes share a text";
}

TEST_F(CXMLWebServerTest, CertificateFailuresSayWhatHappened) {
  const TestSupport::TestCertificates& certs = TestSupport::TestCertificates::Get();
  struct TlsCase {
    const char* name;
    TestHttpServer::Tls tls;
    std::string trusted;  // the CA file trusted for this case
    const wchar_t* text;
  };
  // Each row pairs a server certificate with the CA file the client trusts. The first row uses a
  // good certificate and makes the trust store the wrong one; the others keep the test CA and vary
  // the certificate.
  const TlsCase cases[] = {
      // The test CA's certificate while only another certificate is trusted.
      {"unknown CA", TestHttpServer::Tls::Valid, certs.selfSignedCert,
       L"IDS_XMLWEB_ERROR_SSLPEERCACERTFAILED"},
      {"self-signed", TestHttpServer::Tls::SelfSigned, certs.caFile,
       L"IDS_XMLWEB_ERROR_SSLPEERCACERTFAILED"},
      {"wrong host", TestHttpServer::Tls::WrongHost, certs.caFile,
       L"IDS_XMLWEB_ERROR_SSLSERVERCERTFAILED"},
      {"expired", TestHttpServer::Tls::Expired, certs.caFile, L"IDS_XMLWEB_ERROR_SSLCERTEXPIRED"},
  };
  ScopedDefaultPack pack;
  ASSERT_TRUE(pack.loaded);
  const std::wstring hostText = LangString(L"IDS_XMLWEB_ERROR_SSLSERVERCERTFAILED");
  for (const TlsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer https(c.tls);
    Answer(https, "/ok", 200, Framed("<secure/>"));
    ASSERT_TRUE(https.Start());
    // This setting is static and applies to later requests in the whole process, so it is set anew
    // for each case and put back to the test CA after the loop.
    Web::HttpRequest::SetTrustedCertificates(c.trusted);
    CXMLWeb web;
    std::wstring answer;
    EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(https.Url("/ok")), L"", answer, nullptr, nullptr,
                         nullptr, true),
              GUR_TRANSFERFAILED)
        << "a certificate failure is not of the time-out class";
    EXPECT_EQ(web.GetLastError().text, LangString(c.text));
    // The rows other than the wrong host must not end up with the host name text, which would send
    // the user looking for the wrong cause.
    if (std::wstring(c.text) != L"IDS_XMLWEB_ERROR_SSLSERVERCERTFAILED") {
      EXPECT_NE(web.GetLastError().text, hostText);
    }
    // The answer would have been valid, so the request list is the real proof: the handshake has
    // to fail before the form fields leave the client.
    EXPECT_TRUE(https.Requests().empty()) << "a request went to an unverified server";
  }
  Web::HttpRequest::SetTrustedCertificates(certs.caFile);
}

// Sends two requests from one object to see the order and lifetime of the posted variables, the
// headers, and the sequence of status texts.
TEST_F(CXMLWebServerTest, SendsFieldsHeadersAndReportsStatus) {
  TestHttpServer http;
  Answer(http, "/events", 200, Framed("<ok/>"));
  ASSERT_TRUE(http.Start());

  CXMLWeb web;
  // Added out of name order, and zeta twice, to show that variables are sent sorted by name and
  // that a later value replaces the earlier one. The XML value holds an ampersand and equals
  // signs, which must survive form encoding.
  web.AddPostVariable(L"zeta", L"last");
  web.AddPostVariable(L"alpha", L"<x a=\"1\">&amp;</x>");
  web.AddPostVariable(L"zeta", L"replaced");
  StatusLog status;
  std::wstring answer;
  // Two MiB of data make the body large enough for the 100-continue handshake, as the second
  // request shows. The last argument of the first call turns that handshake off.
  const std::wstring big(2 << 20, L'b');
  ASSERT_EQ(web.GetURL(Platform::Utf8ToWide(http.Url("/events")),
                       XmlWebFormFields{{L"sessionid", L"s1"}, {L"big", big}}, answer, nullptr,
                       &StatusLog::Record, &status, false, nullptr, 1, true),
            GUR_SUCCESS);
  // Has no status callback, so the log checked below belongs to the first request alone. It also
  // adds no variables, so any extra field would be left over from before.
  ASSERT_EQ(web.GetURL(Platform::Utf8ToWide(http.Url("/events")),
                       XmlWebFormFields{{L"big", big}}, answer),
            GUR_SUCCESS);

  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& first = requests[0];
  ASSERT_EQ(first.fields.size(), 4u);
  EXPECT_EQ(first.fields[0].first, "sessionid");
  EXPECT_EQ(first.fields[1].first, "big");
  EXPECT_EQ(first.fields[2], std::make_pair(std::string("alpha"),
                                            std::string("<x a=\"1\">&amp;</x>")))
      << "variables follow the fields, in name order, with & intact";
  EXPECT_EQ(first.fields[3], std::make_pair(std::string("zeta"), std::string("replaced")));
  EXPECT_EQ(first.Header("Cache-control"), "no-store");
  EXPECT_EQ(first.Header("Pragma"), "no-cache");
  EXPECT_EQ(first.Header("Expect"), "") << "the flag must stop the 100-continue handshake";
  EXPECT_EQ(requests[1].fields.size(), 1u) << "variables are used by one request only";
  EXPECT_EQ(requests[1].Header("Expect"), "100-continue");

  ASSERT_FALSE(status.texts.empty());
  EXPECT_EQ(status.texts.front(), L"IDS_XMLWEBCONNECTING");
  EXPECT_EQ(status.texts.back(), L"IDS_XMLWEBSUCCEEDED");
  // Counted rather than just searched for: a large transfer arrives in many pieces, and a status
  // repeated for each piece would fail here.
  for (const wchar_t* expected : {L"IDS_XMLWEBREQUESTINGDATA", L"IDS_XMLWEBREQUESTDOWNLOADING",
                                  L"IDS_XMLWEBPARSING"})
    EXPECT_EQ(std::count(status.texts.begin(), status.texts.end(), expected), 1) << expected;
}

// A peer that takes the connection, reads the request and closes without a word.
class SilentPeer {
 public:
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. If a step fails, port_ stays at -1, no thread is started and ok() returns false.
  SilentPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      // Read the whole request head first: closing on unread data would reset the connection.
      std::string request;
      char buffer[4096];
      // A blank line ends the request head. The test sends a GET, which has no body, so nothing is
      // left unread after it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      close(peer);
    });
  }
  ~SilentPeer() {
    // Shutdown comes first because it wakes a thread that still waits in accept when no client
    // ever connected; the join would otherwise hang. The join itself is required, since destroying
    // a joinable std::thread ends the program.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  bool ok() const { return port_ > 0; }

 private:
  int listener_ = -1;
  int port_ = -1;
  std::thread thread_;
};

// An empty reply is a transport failure that becomes GUR_TIMEOUT when the caller asks for that
// class; the error text is the same either way. The peer serves a single connection, so each pass
// creates a new one.
TEST_F(CXMLWebServerTest, AnEmptyReplyIsOfTheTimeOutClass) {
  for (bool timeoutClass : {false, true}) {
    SilentPeer peer;
    ASSERT_TRUE(peer.ok());
    CXMLWeb web;
    std::wstring answer;
    EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(peer.Url()), L"", answer, nullptr, nullptr,
                         nullptr, timeoutClass, nullptr, Web::HttpRequest::kMethodGet),
              timeoutClass ? GUR_TIMEOUT : GUR_TRANSFERFAILED);
    EXPECT_EQ(web.GetLastError().text, L"IDS_XMLWEB_ERROR_EMPTYRESPONSE");
  }
}

TEST_F(CXMLWebServerTest, CancelEventEndsARequest) {
  TestHttpServer http;
  Gate& release = http.NewGate();
  http.PostForm("/slow", [&](const auto&, httplib::Response& res) {
    // Sends the first 13 bytes of an answer and then waits at the gate. The request cannot finish
    // by itself, so its end has to come from the cancel event.
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("uncompressed;", 13);
      release.Wait();
      sink.done();
      return true;
    });
  });
  ASSERT_TRUE(http.Start());

  Platform::Event cancel(true);
  // Raises the event from the status callback, once the request has reached the stage of asking
  // for data. This places the cancellation in the middle of a running request without a timed
  // wait.
  struct Canceller {
    Platform::Event* event;
    static void OnStatus(const std::wstring& text, void* self) {
      if (text == L"IDS_XMLWEBREQUESTINGDATA") static_cast<Canceller*>(self)->event->Set();
    }
  } canceller{&cancel};
  CXMLWeb web;
  std::wstring answer;
  EXPECT_EQ(web.GetURL(Platform::Utf8ToWide(http.Url("/slow")), L"", answer, &cancel,
                       &Canceller::OnStatus, &canceller),
            GUR_CANCELLED);
  EXPECT_EQ(web.GetLastError().text, L"IDS_XMLWEBCANCELED");
  // Opened after the checks so that the handler, which may still wait at the gate, can return
  // before the server is torn down.
  release.Open();
}

// Fixture for OpenStream: one server and one client per test. Serve decides how the bytes are cut
// into writes, and Open records what the packet callback receives.
class CXMLWebStreamTest : public CXMLWebServerTest {
 protected:
  // Serves `pieces` as separate writes of one chunked answer; waits for `gate` before the end
  // when one is given.
  void Serve(const std::string& path, std::vector<std::string> pieces, Gate* gate = nullptr) {
    // Pieces and gate pointer are copied into both lambdas because the provider runs after the
    // handler has returned. A failed write means the client has gone, and false then ends the
    // answer early.
    http.PostForm(path, [pieces, gate](const auto&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [pieces, gate](size_t,
                                                                    httplib::DataSink& sink) {
        for (const auto& piece : pieces)
          if (!sink.write(piece.data(), piece.size())) return false;
        if (gate) gate->Wait();
        sink.done();
        return true;
      });
    });
  }
  struct Received {
    GetURLResult result;
    std::wstring text;
  };
  GetURLResult Open(const std::string& path, std::vector<Received>& received,
                    std::wstring& remainder, Platform::Event* cancel = nullptr,
                    std::function<void()> onPacket = nullptr) {
    return web.OpenStream(
        Platform::Utf8ToWide(http.Url(path)), {{L"stream", L"1"}},
        [&](GetURLResult result, const std::wstring& text, CXMLWeb&) {
          // The packet is recorded before onPacket runs. A test that cancels from onPacket
          // therefore still finds the packet that triggered it.
          received.push_back({result, text});
          if (onPacket) onPacket();
        },
        remainder, 1, cancel);
  }

  TestHttpServer http;
  CXMLWeb web;
};

TEST_F(CXMLWebStreamTest, PacketsArriveWhateverTheWrites) {
  const std::string one = Packet("update", Framed("<u>1</u>"));
  const std::string two = Packet("update", Framed("<u>2</u>", true));
  const std::string bad = Packet("update", "uncompressed;;00;1;1;<u/>");
  Serve("/together", {one + two});
  // The first cut after 20 bytes falls inside the opening marker, right before "(update)". The
  // second cut is 50 bytes into the other packet: 36 for the marker line, 12 for "compressed;;"
  // and two digits of the digest.
  Serve("/split", {one.substr(0, 20), one.substr(20) + two.substr(0, 50), two.substr(50)});
  Serve("/withbad", {one + bad + "tail"});
  Serve("/nothing", {"no packets at all"});
  ASSERT_TRUE(http.Start());

  struct StreamCase {
    const char* path;
    GetURLResult result;
    std::vector<GetURLResult> packets;
    std::wstring remainder;
  };
  // A packet with a bad digest is reported to the callback with its own result and does not end
  // the stream or change the overall result. A stream without any packet counts as an invalid
  // header, and its bytes are returned as the remainder.
  const StreamCase cases[] = {
      {"/together", GUR_SUCCESS, {GUR_SUCCESS, GUR_SUCCESS}, L""},
      {"/split", GUR_SUCCESS, {GUR_SUCCESS, GUR_SUCCESS}, L""},
      {"/withbad", GUR_SUCCESS, {GUR_SUCCESS, GUR_BADDIGEST}, L"tail"},
      {"/nothing", GUR_INVALIDHEADER, {}, L"no packets at all"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Received> received;
    std::wstring remainder;
    EXPECT_EQ(Open(c.path, received, remainder), c.result);
    ASSERT_EQ(received.size(), c.packets.size());
    for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].result, c.packets[i]);
    // Leaves out /withbad, which also delivers two packets but whose second one has no valid
    // payload to compare.
    if (received.size() == 2 && c.packets[1] == GUR_SUCCESS) {
      EXPECT_EQ(received[0].text, L"<u>1</u>");
      EXPECT_EQ(received[1].text, L"<u>2</u>");
    }
    EXPECT_EQ(remainder, c.remainder);
    EXPECT_FALSE(web.IsStreaming());
  }
}

TEST_F(CXMLWebStreamTest, ARequestFromInsideItsOwnCallbackIsRefused) {
  Serve("/one", {Packet("update", Framed("<u/>"))});
  ASSERT_TRUE(http.Start());
  // Starts as success so that the check at the end also fails if the callback never ran.
  GetURLResult nested = GUR_SUCCESS;
  std::wstring remainder;
  EXPECT_EQ(web.OpenStream(Platform::Utf8ToWide(http.Url("/one")), {},
                           [&](GetURLResult, const std::wstring&, CXMLWeb& source) {
                             std::wstring answer;
                             nested = source.GetURL(L"http://127.0.0.1:1/", L"", answer);
                           },
                           remainder),
            GUR_SUCCESS);
  EXPECT_EQ(nested, GUR_INTERNALERROR) << "the object is busy with its stream";
}

TEST_F(CXMLWebStreamTest, AnOversizedStreamFails) {
  std::vector<std::string> pieces{"------ BEGIN PACKET (update) ------\n"};
  // The packet is opened and never closed, so its bytes pile up in the buffer, a little over 17
  // MiB in total. Each piece ends in dashes, which look like the start of a marker without
  // completing one.
  for (int i = 0; i < 17; ++i) pieces.push_back(std::string(1 << 20, 'x') + "------\n");
  Serve("/endless", pieces);
  ASSERT_TRUE(http.Start());
  std::vector<Received> received;
  std::wstring remainder;
  // The result code is the one also used for bad HTTP statuses; the last error text tells the two
  // cases apart.
  EXPECT_EQ(Open("/endless", received, remainder), GUR_HTTPSTATUS);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(remainder.empty());
  EXPECT_EQ(web.GetLastError().text, L"IDS_XMLWEBFAILEDBADSTREAMDATA");
}

TEST_F(CXMLWebStreamTest, CancelAfterAPacketCountsAsSuccess) {
  Gate& release = http.NewGate();
  Serve("/live", {Packet("update", Framed("<u/>"))}, &release);
  Gate& quietStarted = http.NewGate();
  http.PostForm("/quiet", [&](const auto&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("------ BEGIN", 12);
      quietStarted.Open();
      release.Wait();
      sink.done();
      return true;
    });
  });
  ASSERT_TRUE(http.Start());

  Platform::Event cancel(true);
  std::vector<Received> received;
  std::wstring remainder;
  // The server keeps /live open, so the cancel event raised in the callback is what ends the
  // stream. One delivered packet is enough to make that a success.
  EXPECT_EQ(Open("/live", received, remainder, &cancel, [&] { cancel.Set(); }), GUR_SUCCESS);
  EXPECT_EQ(received.size(), 1u);

  // Without any packet a cancelled stream reports that nothing came.
  received.clear();
  // The event is still set from the first stream and would cancel the second one at once.
  cancel.Reset();
  std::thread canceller([&] {
    // Waits until the server has written the start of a marker, so the cancellation hits a stream
    // that is open but has not delivered a packet.
    quietStarted.Wait();
    cancel.Set();
  });
  EXPECT_EQ(Open("/quiet", received, remainder, &cancel), GUR_INVALIDHEADER);
  canceller.join();
  release.Open();
}

}  // namespace
