/*
 * Exercises the HTTP client against real servers on the loopback address, with libcurl, OpenSSL
 * and tinyproxy taking part instead of mocks. Most tests follow one path: handlers are registered
 * on a local server, the server is started, a request object performs a transfer, and then both
 * sides are compared, the client through its getters and the server through its recorded requests.
 * Two small subclasses expose what the protected hooks receive and let a test steer or stop a
 * transfer through callbacks. Gates order the threads where a transfer has to be caught midway,
 * and tables of cases carry the expected error for each situation.
 */
#include "common/HttpRequest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/Log.h"
#include "common/TextForms.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/ChildProcess.h"
#include "tests/support/http/HttpTestSuite.h"
#include "tests/support/http/TestCertificates.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TinyProxy.h"

namespace {

using TestSupport::Gate;
using TestSupport::TestHttpServer;

// A request that keeps what the hooks saw.
class RecordingRequest : public Web::SimpleHttpRequest<1> {
 public:
  // Both defaults describe a plain GET without the secure flag, so tests that care about neither
  // can declare the object without arguments.
  explicit RecordingRequest(int32_t method = kMethodGet, int32_t secure = 0)
      : SimpleHttpRequest(method, secure) {}
  // The stored body carries one closing zero byte, which is cut off here: "nothing here" is held
  // as 13 bytes and returned as 12. The empty check comes first because size() - 1 on an empty
  // body would wrap around to a huge length.
  std::string Body() const { return body_.empty() ? std::string() : body_.substr(0, body_.size() - 1); }

  // Field order matches the argument order of OnProgress, because the hook fills this struct by
  // position. Swapping two fields would still compile and silently mix up the counters.
  struct Progress {
    double dlTotal, dlNow, ulTotal, ulNow;
    bool cancelling;
  };
  std::vector<Progress> progress;
  // Makes OnPrePerform answer false, which ends the request before any transfer is started.
  bool refuseStart = false;
  // Runs inside the receiving hook, so on whichever thread called PerformRequest, and gets the
  // size of the body so far rather than the size of the new piece.
  std::function<void(size_t)> onData;
  // Returning false asks for the transfer to be cancelled; when unset, the transfer goes on.
  std::function<bool(const Progress&)> onProgress;
  // Each block the body was received into, in order.
  std::vector<const char*> blocks;

 protected:
  // Clearing the list here lets one object be reused, since each transfer then starts with no
  // blocks from the one before. The base hook runs even when the start is going to be refused,
  // because it stands first in the condition.
  bool OnPrePerform() override {
    blocks.clear();
    return SimpleHttpRequest::OnPrePerform() && !refuseStart;
  }
  // The base class has to store the data first, as only then does body_.data() show where the body
  // lives now. An address is added only when it differs from the last one, so a body that is never
  // reallocated leaves exactly one entry however many pieces arrive. Older entries may point to
  // freed memory: compare them, but don't read through them.
  void OnData(const char* data, size_t length) override {
    SimpleHttpRequest::OnData(data, length);
    if (blocks.empty() || blocks.back() != body_.data()) blocks.push_back(body_.data());
    if (onData) onData(body_.size());
  }
  // The report is stored before the callback is asked, so a call that cancels the transfer is
  // recorded too.
  bool OnProgress(double a, double b, double c, double d, bool cancelling) override {
    progress.push_back({a, b, c, d, cancelling});
    return onProgress ? onProgress(progress.back()) : true;
  }
};

class HttpRequestTest : public TestSupport::HttpTestSuite {};

TEST_F(HttpRequestTest, StatusIsNotAnErrorAndOldValuesSurviveAFailure) {
  TestHttpServer http;
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  RecordingRequest request;
  EXPECT_FALSE(request.PerformRequest()) << "no URL must be refused";
  EXPECT_EQ(request.GetErrorCode(), XWTE_UNKNOWN) << "no transfer has run yet";

  // The same object goes on after the refused call, which shows that a missing URL does no lasting
  // harm. A 404 is a completed transfer: PerformRequest returns true and the status is left for
  // the caller to judge.
  request.SetURL(http.Url("/missing"));
  ASSERT_TRUE(request.PerformRequest());
  EXPECT_EQ(request.GetResponseCode(), 404);
  EXPECT_EQ(request.GetContentLength(), 12);
  EXPECT_EQ(request.GetErrorCode(), XWTE_NONE);
  EXPECT_TRUE(request.HasSucceeded());
  EXPECT_EQ(request.Body(), "nothing here");
  EXPECT_EQ(request.GetBodySize(), 13u) << "the body ends with one zero byte";
  EXPECT_EQ(http.Requests().at(0).Header("User-Agent"), Web::kDefaultUserAgent);

  // Nothing is expected to listen on a port just found free, so the connection is refused. The
  // object is reused on purpose: the 404 and the length 12 checked below can only come from the
  // earlier answer.
  request.SetURL("http://127.0.0.1:" + std::to_string(TestSupport::FreeLoopbackPort()) + "/");
  EXPECT_FALSE(request.PerformRequest());
  EXPECT_EQ(request.GetErrorCode(), XWTE_CONNECTFAILED);
  EXPECT_EQ(request.GetRequestState(), Web::HttpRequest::kFailed);
  EXPECT_EQ(request.GetResponseCode(), 404) << "a failure keeps the last response code";
  EXPECT_EQ(request.GetContentLength(), 12);
  EXPECT_FALSE(request.GetErrorText().empty());
}

TEST_F(HttpRequestTest, AnAnnouncedBodyIsReceivedIntoOneBlockAndEveryBodyArrivesWhole) {
  TestHttpServer http;
  // Builds a repeatable pattern in which byte i is 'a' + (i * 7 + seed) % 26. With seed 1 the text
  // starts "bip", from the remainders 1, 8 and 15. Neighbouring bytes differ, and different seeds
  // give different texts, so a shifted piece or a leftover from another body shows up in the
  // comparison.
  auto text = [](size_t size, char seed) {
    std::string body(size, ' ');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return body;
  };
  std::map<std::string, std::string> bodies = {{"/small", text(3000, 1)},
                                               {"/large", text(3u << 20, 2)},
                                               {"/larger", text(5u << 20, 3)},
                                               {"/empty", ""}};
  for (const auto& [path, body] : bodies) {
    // The body is captured by value, so the handlers don't depend on the map, which is destroyed
    // before the server because it is declared after it.
    http.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain");
    });
    http.server().Get("/chunked" + path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [body](size_t offset, httplib::DataSink& sink) {
        // Sends at most 64 KiB per call, starting where the previous call stopped. The 3 MiB body
        // takes 48 calls, while the 3000 byte body goes out in one. For the empty body the piece
        // is 0, nothing is written and done() follows at once, which still ends the answer
        // properly.
        const size_t piece = std::min<size_t>(body.size() - offset, 64 * 1024);
        if (piece) sink.write(body.data() + offset, piece);
        if (offset + piece == body.size()) sink.done();
        return true;
      });
    });
  }
  ASSERT_TRUE(http.Start());

  struct BodyCase {
    const char* path;
    bool oneBlock;  // the server announced the length
  };
  // One request object throughout: a later answer larger than the one before still fits.
  const BodyCase cases[] = {
      {"/small", true},           {"/large", true},           {"/larger", true},
      {"/chunked/large", false},  {"/chunked/larger", false}, {"/empty", true},
      {"/chunked/small", false},  {"/chunked/empty", false},  {"/large", true},
  };
  RecordingRequest request;
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.path);
    request.SetURL(http.Url(c.path));
    ASSERT_TRUE(request.PerformRequest());
    // Both routes of a body share its last path segment, so "/chunked/large" and "/large" each
    // look up "/large".
    const std::string& expected =
        bodies.at(std::string(c.path).substr(std::string(c.path).rfind('/')));
    EXPECT_EQ(request.Body().size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(request.Body() == expected);
    EXPECT_EQ(request.GetBodySize(), expected.size() + 1) << "the body ends with one zero byte";
    // Empty bodies are left out because blocks may then have no entry, and back() needs one.
    // Chunked answers carry no length in advance, so their buffer is allowed to move while it
    // grows.
    if (c.oneBlock && !expected.empty()) {
      EXPECT_EQ(request.blocks.size(), 1u) << "an announced body is never moved while it arrives";
      EXPECT_EQ(static_cast<const void*>(request.GetBody()),
                static_cast<const void*>(request.blocks.back()))
          << "the closing zero byte fits the block too";
    }
  }
}

TEST_F(HttpRequestTest, CancelBeforeStartTouchesNoNetwork) {
  RecordingRequest request;
  request.SetURL("http://127.0.0.1:1/");
  // The refusal comes from the hook that runs before the transfer, so the address above is never
  // contacted. An attempted connection would end in a different error than the cancellation
  // expected here.
  request.refuseStart = true;
  EXPECT_FALSE(request.PerformRequest());
  EXPECT_EQ(request.GetErrorCode(), XWTE_CANCELED);
  EXPECT_EQ(request.GetErrorText(), "(canceled)");
  EXPECT_EQ(request.GetRequestState(), Web::HttpRequest::kFailed);
  EXPECT_TRUE(request.WasCancelledBeforeStart());
  // Even a request that never started reports progress once, with zero counters and the cancelling
  // flag set. The size is asserted because the lines below index the first entry.
  ASSERT_EQ(request.progress.size(), 1u);
  EXPECT_EQ(request.progress[0].dlTotal + request.progress[0].dlNow +
                request.progress[0].ulTotal + request.progress[0].ulNow,
            0.0);
  EXPECT_TRUE(request.progress[0].cancelling);
}

TEST_F(HttpRequestTest, CancelFromAnotherThreadEndsARunningDownload) {
  TestHttpServer http;
  Gate& release = http.NewGate();
  http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Sends ten bytes and then holds the answer open until the gate is released, so the download
    // can't finish by itself while the test is cancelling it.
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("first part", 10);
      release.Wait();
      sink.done();
      return true;
    });
  });
  ASSERT_TRUE(http.Start());

  RecordingRequest request;
  request.SetURL(http.Url("/slow"));
  Gate& gotData = http.NewGate();
  // Opens the gate from the worker thread once the first bytes are stored. Cancelling after that
  // point hits a transfer that is certainly running, not one that is still to start.
  request.onData = [&](size_t) { gotData.Open(); };
  std::thread worker([&] { request.PerformRequest(); });
  ASSERT_TRUE(gotData.Wait());
  request.Cancel();
  // Joining before the server is released proves that the cancellation alone ended the transfer.
  // It also makes the reads below free of races, because the worker has finished with the request.
  worker.join();
  release.Open();
  EXPECT_EQ(request.GetErrorCode(), XWTE_CANCELED);
  EXPECT_EQ(request.GetErrorText(), "(canceled)");
  EXPECT_FALSE(request.HasSucceeded());
  EXPECT_FALSE(request.WasCancelledBeforeStart());
}

// Checks the translation of libcurl results in two passes: exact pairs for the results listed
// first, then a sweep over all codes, so that none falls back to the unknown error unnoticed.
TEST_F(HttpRequestTest, EveryResultOfAnHttpTransferHasItsOwnText) {
  struct MapCase {
    int curl;
    long verifyResult;
    XmlWebTransportError expected;
  };
  const MapCase cases[] = {
      {CURLE_OK, 0, XWTE_NONE},
      {CURLE_ABORTED_BY_CALLBACK, 0, XWTE_CANCELED},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, XWTE_MALFORMEDURL},
      {CURLE_URL_MALFORMAT, 0, XWTE_MALFORMEDURL},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, XWTE_PROXYRESOLVEFAILED},
      {CURLE_COULDNT_RESOLVE_HOST, 0, XWTE_HOSTRESOLVEFAILED},
      {CURLE_COULDNT_CONNECT, 0, XWTE_CONNECTFAILED},
      {CURLE_OPERATION_TIMEDOUT, 0, XWTE_OPERATIONTIMEOUT},
      {CURLE_GOT_NOTHING, 0, XWTE_EMPTYRESPONSE},
      {CURLE_TOO_MANY_REDIRECTS, 0, XWTE_TOOMANYREDIRECTS},
      {CURLE_SSL_CACERT_BADFILE, 0, XWTE_SSLBADCERTFILE},
      {CURLE_WRITE_ERROR, 0, XWTE_RECVFAILED},
      {CURLE_HTTP2, 0, XWTE_CONNECTIONINTERRUPTED},
      {CURLE_HTTP2_STREAM, 0, XWTE_CONNECTIONINTERRUPTED},
      {CURLE_WEIRD_SERVER_REPLY, 0, XWTE_BADANSWER},
      {CURLE_PROXY, 0, XWTE_PROXYFAILED},
      {CURLE_AUTH_ERROR, 0, XWTE_AUTHFAILED},
      // A failed certificate check, told apart by the chain's verify result.
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, XWTE_SSLSERVERCERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, XWTE_SSLSERVERCERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, XWTE_SSLSERVERCERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       XWTE_SSLPEERCACERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       XWTE_SSLPEERCACERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
       XWTE_SSLPEERCACERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, XWTE_SSLPEERCACERTFAILED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, XWTE_SSLCERTEXPIRED},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, XWTE_SSLCERTEXPIRED},
  };
  for (const MapCase& c : cases)
    EXPECT_EQ(MapCurlResult(c.curl, c.verifyResult), c.expected) << c.curl << "/" << c.verifyResult;

  // Results libcurl gives only for other protocols (FTP, TFTP, SSH, LDAP, RTSP, file), for
  // options this client never sets (ranges, resumes, size limits, failing on HTTP statuses,
  // connect-only) or not at all any more.
  const std::set<int> offTheRoad = {9,  10, 11, 12, 13, 14, 15, 17, 19, 20, 21, 22, 24,
                                    29, 30, 31, 32, 33, 36, 37, 38, 39, 40, 41, 44, 46,
                                    50, 51, 57, 62, 63, 64, 67, 68, 69, 70, 71, 72, 73,
                                    74, 75, 76, 78, 79, 81, 84, 85, 86, 87, 88, 89};
  // Starts at 1 because 0 is CURLE_OK, which rightly maps to no error. Each remaining code must
  // either be listed above and map to unknown, or have an error of its own. CURL_LAST comes from
  // the installed header, so a code added by a newer libcurl fails here until someone maps it or
  // lists it.
  for (int code = 1; code < CURL_LAST; ++code) {
    const XmlWebTransportError mapped = MapCurlResult(code);
    if (offTheRoad.count(code)) {
      EXPECT_EQ(mapped, XWTE_UNKNOWN) << code;
    } else {
      EXPECT_NE(mapped, XWTE_UNKNOWN) << code << ": " << curl_easy_strerror(CURLcode(code));
      EXPECT_NE(mapped, XWTE_NONE) << code;
    }
  }

  // The number indexes the error texts, and numbers outside the range, above or below, fall back
  // to the unknown text instead of reading past the table.
  EXPECT_STREQ(XmlWebTransportErrorTextId(8), L"IDS_XMLWEB_ERROR_CONNECTFAILED");
  EXPECT_STREQ(XmlWebTransportErrorTextId(99), L"IDS_XMLWEB_ERROR_UNKNOWN");
  EXPECT_STREQ(XmlWebTransportErrorTextId(-1), L"IDS_XMLWEB_ERROR_UNKNOWN");
}

// Runs the client against good and bad certificates, with the secure flag both set and unset. The
// flag must make no difference: the rows for a wrong host and for a self-signed certificate expect
// the same error either way.
TEST_F(HttpRequestTest, HttpsIsAlwaysVerified) {
  struct TlsCase {
    TestHttpServer::Tls tls;
    int32_t secureFlag;
    XmlWebTransportError error;
    const char* why;
  };
  const TlsCase cases[] = {
      {TestHttpServer::Tls::Valid, 1, XWTE_NONE, "a certificate of the trusted CA for this host"},
      {TestHttpServer::Tls::Valid, 0, XWTE_NONE, "the secure flag does not matter for success"},
      {TestHttpServer::Tls::WrongHost, 1, XWTE_SSLSERVERCERTFAILED,
       "a certificate for another host"},
      {TestHttpServer::Tls::WrongHost, 0, XWTE_SSLSERVERCERTFAILED,
       "a caller that forgot the secure flag must not lose the host check"},
      {TestHttpServer::Tls::SelfSigned, 1, XWTE_SSLPEERCACERTFAILED,
       "a certificate of no trusted CA"},
      {TestHttpServer::Tls::SelfSigned, 0, XWTE_SSLPEERCACERTFAILED,
       "a caller that forgot the secure flag must not lose the chain check"},
      {TestHttpServer::Tls::Expired, 1, XWTE_SSLCERTEXPIRED, "a certificate past its dates"},
  };
  for (const TlsCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The kind of certificate is chosen at construction, so each case needs a server of its own.
    TestHttpServer https(c.tls);
    https.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
    ASSERT_TRUE(https.Start());
    RecordingRequest request(Web::HttpRequest::kMethodGet, c.secureFlag);
    request.SetURL(https.Url("/"));
    // The handshake is part of the connect time; under a sanitizer on a busy machine it can
    // take longer than the default 5 s.
    request.SetConnectTimeout(30);
    // The return value has to agree with the expected error: true for the valid certificates and
    // false for the others.
    EXPECT_EQ(request.PerformRequest(), c.error == XWTE_NONE);
    EXPECT_EQ(request.GetErrorCode(), c.error) << request.GetErrorText();
    if (c.error == XWTE_NONE) {
      EXPECT_EQ(request.Body(), "secret");
    } else {
      EXPECT_EQ(request.Body(), "") << "nothing of a failed verification reaches the caller";
    }
  }
}

// Recognises connections by the client port the server saw: an equal port on two requests means
// the connection was kept, and a different one means a new connection was made. The steps build on
// each other, since each compares with a port seen earlier, so their order must stay.
TEST_F(HttpRequestTest, ConnectionsAreKeptPerThreadAndNeverUsedUnderOtherSettings) {
  TestHttpServer http, https(TestHttpServer::Tls::Valid);
  for (TestHttpServer* server : {&http, &https}) {
    // Without keep-alive on the server side, each request would arrive from a new port and the
    // equality checks below would fail whatever the client does.
    server->SetKeepAlive(100, 60);
    server->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server->Start());
  }
  TestSupport::TinyProxy proxy;
  ASSERT_TRUE(proxy.Start()) << "tinyproxy did not start";
  ProxySettings viaProxy;
  viaProxy.type = ProxySettings::kHttp;
  viaProxy.host = L"127.0.0.1";
  viaProxy.port = static_cast<uint16_t>(proxy.port());
  // What the server recorded of one request: the client's port tells its connection.
  auto get = [](TestHttpServer& server, const ProxySettings& settings = {}) {
    RecordingRequest request;
    request.SetURL(server.Url("/"));
    request.SetConnectTimeout(30);  // handshakes under a sanitizer on a busy machine
    request.SetProxy(settings);
    EXPECT_TRUE(request.PerformRequest()) << request.GetErrorText();
    const auto requests = server.Requests();
    return requests.empty() ? TestHttpServer::Request{} : requests.back();
  };

  const int first = get(http).remotePort;
  EXPECT_EQ(get(http).remotePort, first) << "the second request opened a new connection";
  EXPECT_EQ(get(http).remotePort, first);
  const TestHttpServer::Request proxied = get(http, viaProxy);
  EXPECT_NE(proxied.Header("Via").find("tinyproxy"), std::string::npos)
      << "the proxy setting was not applied to a request on a kept connection";
  // Going back to no proxy is a change of settings again, so the kept connection from before the
  // proxy request must not return. From here on, this new port is the reference.
  const int direct = get(http).remotePort;
  EXPECT_NE(direct, first) << "a connection made before the proxy setting changed was used";
  EXPECT_EQ(get(http).remotePort, direct);

  // The two start values differ, so the equality check below can't pass on variables that were
  // never written.
  int other = -1, otherAgain = -2;
  std::thread([&] {
    other = get(http).remotePort;
    otherAgain = get(http).remotePort;
  }).join();
  EXPECT_NE(other, direct) << "two threads share a connection";
  EXPECT_EQ(otherAgain, other);
  // Runs after the other thread has ended, so it also covers whatever that thread cleans up on its
  // way out.
  EXPECT_EQ(get(http).remotePort, direct) << "the other thread closed this thread's connection";

  const int secure = get(https).remotePort;
  EXPECT_EQ(get(https).remotePort, secure);
  // The same file again: it may hold other certificates now.
  Web::HttpRequest::SetTrustedCertificates(TestSupport::TestCertificates::Get().caFile);
  EXPECT_NE(get(https).remotePort, secure)
      << "a connection made before the certificate setting changed was used";
}

TEST_F(HttpRequestTest, FormPartsArriveWholeAndInOrder) {
  TestHttpServer http;
  http.PostForm("/form", [](const auto&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  http.server().Get("/form", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  // The explicit length is needed because a plain C string would end at the first NUL. The five
  // bytes are a, NUL, b, NUL and 0xff, the last of which is not valid UTF-8 either.
  const std::string binary("a\0b\0\xff", 5);
  RecordingRequest post(Web::HttpRequest::kMethodPost);
  post.SetURL(http.Url("/form"));
  post.AddPostArgument(std::string("xml"), std::string("<a>&amp;&lt;</a>&x=1"));
  post.AddPostArgument(std::string("bin"), binary);
  post.AddPostArgument(std::wstring(L"name"), std::wstring(L"Grüße €"));
  // The part with kind 7 must vanish without failing the request or disturbing its neighbours:
  // four parts are added and three are expected.
  post.AddPostArgument(std::string("skipped"), std::string("kind 7"), 7);
  post.AddHeader("X-First: 1");
  post.AddHeader("X-Second: 2");
  ASSERT_TRUE(post.PerformRequest());

  RecordingRequest get(Web::HttpRequest::kMethodGet);
  get.SetURL(http.Url("/form"));
  get.AddPostArgument(std::string("ignored"), std::string("value"));
  ASSERT_TRUE(get.PerformRequest());

  // The indexes below rely on the POST having been performed before the GET.
  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& form = requests[0];
  EXPECT_EQ(form.method, "POST");
  ASSERT_EQ(form.fields.size(), 3u) << "a part of an unknown kind is skipped";
  EXPECT_EQ(form.fields[0], std::make_pair(std::string("xml"), std::string("<a>&amp;&lt;</a>&x=1")))
      << "a value with & must arrive whole";
  EXPECT_EQ(form.fields[1].second, binary) << "NUL bytes inside a part must arrive";
  EXPECT_EQ(form.fields[2].second, "Grüße €") << "wide values are sent as UTF-8";
  EXPECT_EQ(form.Header("X-First"), "1");
  EXPECT_EQ(form.Header("X-Second"), "2");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "") << "method 0 sends no body";
}

// Checks how a text of the form name=value&name=value is split. In "a=1&b" the last piece has no
// equals sign and is dropped. In "&&a==1&" the empty pieces are skipped and the doubled equals
// sign still gives the value "1". Empty text adds nothing.
TEST_F(HttpRequestTest, PostArgumentTextKeepsCompletePairsOnly) {
  struct SplitCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const SplitCase cases[] = {
      {"a=1&b", {{"a", "1"}}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a==1&", {{"a", "1"}}},
      {"", {}},
  };
  for (const SplitCase& c : cases) {
    RecordingRequest request;
    request.AddPostArguments(std::string_view(c.text));
    std::vector<std::pair<std::string, std::string>> got;
    // Reads back the stored arguments without performing the request, so no server is needed.
    for (const auto& argument : request.GetPostArguments())
      got.emplace_back(argument.contentName, argument.contentValue);
    EXPECT_EQ(got, c.pairs) << c.text;
  }
}

TEST_F(HttpRequestTest, RedirectsAreLimitedToTenAndToWebSchemes) {
  TestHttpServer http;
  http.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    // The number in the path is the count of redirects still to come. "/hop/10" passes through 9,
    // 8 and so on down to 0, which is ten redirects and eleven requests; "/hop/11" needs one
    // redirect more than the client allows.
    const int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect(http.Url("/hop/" + std::to_string(n - 1)), 302);
    }
  });
  http.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd", 302);
  });
  http.server().Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/x", 302);
  });
  ASSERT_TRUE(http.Start());

  struct RedirectCase {
    const char* path;
    bool succeeds;
    // The refused schemes give the malformed URL error, because libcurl reports a protocol that
    // isn't allowed as unsupported and that result is mapped to it.
    int32_t error;
    const char* why;
  };
  const RedirectCase cases[] = {
      {"/hop/10", true, XWTE_NONE, "ten redirects are followed"},
      {"/hop/11", false, XWTE_TOOMANYREDIRECTS, "the eleventh is refused"},
      {"/to-file", false, XWTE_MALFORMEDURL, "a redirect to a local file is refused"},
      {"/to-ftp", false, XWTE_MALFORMEDURL, "a redirect to another protocol is refused"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.why);
    RecordingRequest request;
    request.SetURL(http.Url(c.path));
    EXPECT_EQ(request.PerformRequest(), c.succeeds);
    EXPECT_EQ(request.GetErrorCode(), c.error) << request.GetErrorText();
    if (c.succeeds) {
      EXPECT_EQ(request.Body(), "arrived");
    }
  }
}

TEST_F(HttpRequestTest, LongCredentialsAreSentWholeAndNeverTraced) {
  TestHttpServer http;
  http.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  TestSupport::ScopedEnv debug("TELVAR_DEBUG", "1");
  const std::string user(300, 'u');
  // The colon inside the password is deliberate. In Basic authentication the first colon separates
  // user and password, so later ones belong to the password and must be sent unchanged.
  const std::string password = std::string(400, 'p') + ":tail";
  RecordingRequest request;
  request.SetURL(http.Url("/"));
  request.SetUser(user);
  request.SetPassword(password);
  // Capturing starts just before the transfer and ends right after it, so the text searched is
  // what this request wrote to stderr.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(request.PerformRequest());
  const std::string traces = testing::internal::GetCapturedStderr();
  EXPECT_EQ(traces.find(password), std::string::npos) << "a trace shows the password";

  const std::string header = http.Requests().at(0).Header("Authorization");
  // Tests for a prefix: rfind with position 0 can match only at the start. The prefix is six
  // characters long, which is why substr(6) below yields the encoded part alone.
  ASSERT_EQ(header.rfind("Basic ", 0), 0u);
  // User, colon and password make 300 + 1 + 405 = 706 bytes, which Base64 turns into 944
  // characters. Any shorter limit along the way would show as a difference.
  const std::string expected = Platform::WideToUtf8(
      Base64EncodeUtf8(Platform::Utf8ToWide(user + ":" + password)));
  EXPECT_EQ(header.substr(6), expected) << "credentials were cut or altered";
}

// Gives each proxy test a plain server, a TLS server and a proxy that demands credentials. A fatal
// failure in SetUp keeps the test body from running, so tests can take all three as started.
class ProxyTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    http.server().Get("/via", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("through", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    ASSERT_TRUE(https.Start());
    https.server().Get("/via", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("tunnelled", "text/plain");
    });
    ASSERT_TRUE(proxy.Start()) << "tinyproxy did not start";
  }
  ProxySettings Proxy(const std::wstring& user, const std::wstring& password,
                      bool tunnel) const {
    ProxySettings settings;
    settings.type = ProxySettings::kHttp;
    settings.host = L"127.0.0.1";
    settings.port = static_cast<uint16_t>(proxy.port());
    // An empty user name selects no authentication at all, which is how the case without
    // credentials is produced.
    settings.authType = user.empty() ? ProxySettings::kAuthNone : ProxySettings::kAuthBasic;
    settings.user = user;
    settings.password = password;
    settings.useTunneling = tunnel;
    return settings;
  }

  TestHttpServer http;
  TestHttpServer https{TestHttpServer::Tls::Valid};
  TestSupport::TinyProxy proxy{"staff", "Pr0xyPass"};
};

TEST_F(ProxyTest, SettingsAreHonoured) {
  struct ProxyCase {
    std::wstring user, password;
    bool tunnel, overHttps;
    int status;
    const char* body;
    const char* why;
  };
  const ProxyCase cases[] = {
      {L"staff", L"Pr0xyPass", false, false, 200, "through", "forwarded with credentials"},
      {L"", L"", false, false, 407, "", "the proxy refuses a request without credentials"},
      {L"staff", L"wrong", false, false, 401, "", "wrong credentials are refused"},
      {L"staff", L"Pr0xyPass", true, true, 200, "tunnelled", "HTTPS through a CONNECT tunnel"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.why);
    RecordingRequest request;
    request.SetURL((c.overHttps ? https : http).Url("/via"));
    request.SetProxy(Proxy(c.user, c.password, c.tunnel));
    // A refusal by the proxy on a plain request is an ordinary HTTP answer, so the transfer counts
    // as done and the 407 or 401 is read from the response code.
    const bool done = request.PerformRequest();
    if (c.tunnel && c.status != 200) {
      EXPECT_FALSE(done);
      continue;
    }
    ASSERT_TRUE(done) << request.GetErrorText();
    EXPECT_EQ(request.GetResponseCode(), c.status);
    if (c.status == 200) {
      EXPECT_EQ(request.Body(), c.body);
    }
  }
  // Of the four cases, two are stopped at the proxy and one goes to the TLS server, which leaves a
  // single request for the plain one.
  const auto seen = http.Requests();
  ASSERT_EQ(seen.size(), 1u) << "only the authorised request may reach the server";
  EXPECT_NE(seen[0].Header("Via").find("tinyproxy"), std::string::npos)
      << "the request did not go through the proxy";
  EXPECT_NE(proxy.ReadLog().find("CONNECT"), std::string::npos) << "no tunnel was asked for";
}

class UploadRecorder : public Web::FileUploader {
 public:
  std::function<bool(double uploaded, double total)> onProgress;
  double lastUploaded = 0;

 protected:
  // The hook passes the total before the uploaded amount, while the callback takes them the other
  // way round. The first two numbers are the download counters and are ignored. The amount is
  // saved before the callback can cancel, so lastUploaded covers the final report too.
  bool OnProgress(double, double, double total, double uploaded, bool) override {
    lastUploaded = uploaded;
    return onProgress ? onProgress(uploaded, total) : true;
  }
};

TEST_F(HttpRequestTest, UploadSucceedsOnlyWithAFinal200) {
  TestSupport::TempDir folder;
  const std::string file = folder.path() + "/recording.mp3";
  // The stream is a temporary that is destroyed at the end of the statement, so the file is
  // flushed and closed before any upload opens it.
  std::ofstream(file, std::ios::binary) << std::string(100000, 'x');

  TestHttpServer http;
  http.server().Post("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(http.Url("/store"), 302);
  });
  http.PostForm("/store", [](const auto&, httplib::Response& res) {
    res.set_content("stored", "text/plain");
  });
  // A 302 turns the POST into a GET of the target, as browsers do.
  http.server().Get("/store", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("stored", "text/plain");
  });
  http.server().Post("/created", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
  });
  ASSERT_TRUE(http.Start());

  struct UploadCase {
    const char* path;
    bool withFile;
    bool succeeds;
    const char* why;
  };
  const UploadCase cases[] = {
      {"/store", true, true, "a plain 200"},
      {"/moved", true, true, "a 302 followed to a 200"},
      {"/created", true, false, "a final 201 counts as failure"},
      {"/store", false, false, "no file to send"},
  };
  // Each case sends the same form field; only the target and the presence of a file change. With
  // no file the list stays empty and the upload must fail, although the target itself would answer
  // 200.
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.why);
    UploadRecorder uploader;
    uploader.AddPostArgument(std::string("callid"), std::string("42"));
    std::vector<std::pair<std::string, std::string>> files;
    if (c.withFile) files.emplace_back(file, "upload");
    EXPECT_EQ(uploader.UploadFile(http.Url(c.path), files, ProxySettings()), c.succeeds);
  }
  // The first recorded request belongs to the first case, so the order of the table matters here.
  // The form field comes before the file, and fileNames runs parallel to fields, so index 1 is the
  // file in both. Its name is sent without the folder.
  const auto first = http.Requests().at(0);
  ASSERT_EQ(first.fields.size(), 2u);
  EXPECT_EQ(first.fields[0].first, "callid");
  EXPECT_EQ(first.fields[1].first, "upload");
  EXPECT_EQ(first.fileNames[1], "recording.mp3");
  EXPECT_EQ(first.fields[1].second.size(), 100000u);
}

TEST_F(HttpRequestTest, UploadReportsProgressAndCanBeCancelled) {
  TestSupport::TempDir folder;
  const std::string file = folder.path() + "/big.bin";
  std::ofstream(file, std::ios::binary) << std::string(8 * 1024 * 1024, 'b');

  TestHttpServer http;
  http.server().Post("/store", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("stored", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  UploadRecorder complete;
  double total = 0;
  complete.onProgress = [&](double, double t) {
    total = t;
    return true;
  };
  ASSERT_TRUE(complete.UploadFile(http.Url("/store"), {{file, "upload"}}, ProxySettings()));
  // The file alone is 8388608 bytes. The total must be larger because the multipart boundaries and
  // part headers are counted as well.
  EXPECT_GT(total, 8.0 * 1024 * 1024) << "the upload total covers the whole form";
  // Holds only if a last report arrives once everything has been sent.
  EXPECT_EQ(complete.lastUploaded, total);

  UploadRecorder cancelled;
  // Lets the reports through while nothing has been sent and refuses the first one that shows
  // uploaded bytes, so the cancellation falls in the middle of the upload. The large file makes
  // sure there is still plenty left to send by then.
  cancelled.onProgress = [](double uploaded, double) { return uploaded == 0; };
  EXPECT_FALSE(cancelled.UploadFile(http.Url("/store"), {{file, "upload"}}, ProxySettings()));
  EXPECT_EQ(cancelled.GetErrorCode(), XWTE_CANCELED);
  EXPECT_EQ(cancelled.GetErrorText(), "(canceled)");
}

TEST(WideToMultiByteStd, EmptyInputGivesEmptyOutput) {
  // Starts with old content to show that empty input clears the output instead of leaving it as it
  // was.
  std::string out = "old";
  EXPECT_TRUE(WideToMultiByteStd(L"", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(WideToMultiByteStd(L"Grüße", out));
  EXPECT_EQ(out, "Grüße");
  // With 0 as the third argument, ü and ß become one byte each, 0xfc and 0xdf, giving 5 bytes
  // instead of the 7 of UTF-8. The expected literal is split because e is a hex digit: written
  // together, the escape would be read as \xdfe.
  EXPECT_TRUE(WideToMultiByteStd(L"Grüße", out, 0));
  EXPECT_EQ(out, "Gr\xfc\xdf" "e");
}

}  // namespace
