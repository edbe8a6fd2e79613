// XML-over-HTTP requests to a helpdesk server: the answer's framing (compression, MD5 digest,
// lengths) is checked before anyone parses it, and streamed answers are cut into packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/ErrorInfo.h"
#include "common/HttpRequest.h"
#include "common/ProxySettings.h"
#include "common/XMLWebEvents.h"

namespace Platform {
class Event;
}

enum GetURLResult : int32_t {
  GUR_SUCCESS = 0,
  GUR_TRANSFERFAILED = 2,
  GUR_TIMEOUT = 3,  // a time-out-class transport error, when the caller asked to tell it apart
  GUR_INVALIDHEADER = 5,  // also: a stream that delivered no packet
  GUR_BADDIGEST = 6,
  GUR_SESSIONEXPIRED = 7,  // the server answered "-1"
  GUR_AUTHFAILED = 8,      // the server answered "-2"
  GUR_INTERNALERROR = 9,
  GUR_CANCELLED = 11,
  GUR_HTTPSTATUS = 12,  // HTTP status other than 200, or a failed stream
  GUR_EMPTYANSWER = 13,
};

// Receives a language-pack status text and the caller's data.
using XmlWebStatusCallback = void (*)(const std::wstring& text, void* userData);

// Form fields as (name, value) pairs, sent in order; values may hold any text, "&" included.
using XmlWebFormFields = std::vector<std::pair<std::wstring, std::wstring>>;

// Splits "a=1&b=2" into fields: a leading "&" is dropped, pairs are cut at every "&" and
// split at their first "=" (no decoding). Only for texts whose values cannot hold "&".
XmlWebFormFields ParsePostText(std::wstring_view text);
// Form encoding of UTF-8 bytes (letters, digits, CR and LF kept; space, tab, VT and FF as "+";
// every other byte "%XX"): false, `output` untouched, for an empty input.
bool FormEncode(std::string_view input, std::wstring& output);

// Cuts a streamed answer into packets
// ("------ BEGIN PACKET (name) ------\n" payload "\n------ END PACKET (name) ------\n").
class XmlWebPacketStream {
 public:
  using PacketHandler = std::function<void(const std::string& payload)>;
  explicit XmlWebPacketStream(size_t limit) : limit_(limit) {}
  // Appends one received block and hands every packet it completes to `handler`, in order.
  // Text before a packet stays in the buffer. False once the buffer holds more than the limit
  // without a complete packet; the buffer is then emptied and the stream counts as failed.
  bool Append(const char* data, size_t length, const PacketHandler& handler);
  bool Failed() const { return failed_; }
  const std::string& Buffer() const { return buffer_; }
  void Clear();

 private:
  size_t limit_;
  std::string buffer_;
  bool failed_ = false;
};

class CXMLWeb;

// The request object of CXMLWeb: reports status and watches the cancel event.
class XmlWebRequest : public Web::SimpleHttpRequest<1> {
 public:
  XmlWebRequest() : SimpleHttpRequest(kMethodPost, 0) {}
  void SetCancelEvent(Platform::Event* event) { cancelEvent_ = event; }
  void SetStatusCallback(XmlWebStatusCallback callback, void* userData) {
    statusCallback_ = callback;
    userData_ = userData;
  }
  void SetEvents(CXMLWeb* events) { events_ = events; }
  // The body without the zero byte that ends it after a successful transfer.
  std::string_view Body() const;
  // The same, given away: the request holds no body afterwards.
  std::string TakeBody();
  // The next body is received into `buffer`'s storage (its text is dropped), so a caller that
  // keeps its answer between requests keeps one block for all of them.
  void ReceiveInto(std::string buffer) {
    buffer.clear();
    body_ = std::move(buffer);
  }

 protected:
  void OnHeaderLine(const std::string& line) override;
  void OnData(const char* data, size_t length) override;
  void OnBodyLength(int64_t length) override;
  bool OnProgress(double downloadTotal, double downloaded, double uploadTotal, double uploaded,
                  bool cancelling) override;

 private:
  void Status(const wchar_t* textId);

  bool requestingPending_ = true;
  bool downloadingPending_ = true;
  Platform::Event* cancelEvent_ = nullptr;
  void* userData_ = nullptr;
  XmlWebStatusCallback statusCallback_ = nullptr;
  CXMLWeb* events_ = nullptr;
};

class CXMLWeb : public Telvar::XMLWebEvents {
 public:
  // The receiver may take `text` (move it away): it is the packet's own. The second form gets
  // the packet's UTF-8 text as it arrived, without a wide copy.
  using StreamCallback =
      std::function<void(GetURLResult result, std::wstring& text, CXMLWeb& source)>;
  using Utf8StreamCallback =
      std::function<void(GetURLResult result, std::string& text, CXMLWeb& source)>;

  // Received stream data waiting for the end of its packet is limited to this; a stream that
  // exceeds it fails.
  static constexpr size_t kMaxStreamBuffer = 16u << 20;
  // A compressed answer may declare at most this inflated size.
  static constexpr int64_t kMaxInflatedSize = 64 << 20;
  static constexpr int32_t kConnectTimeout = 10;

  CXMLWeb() = default;
  ~CXMLWeb() override = default;
  CXMLWeb(const CXMLWeb&) = delete;
  CXMLWeb& operator=(const CXMLWeb&) = delete;

  // An extra field for the next request; the same name again replaces the value.
  void AddPostVariable(const std::wstring& name, const std::wstring& value);

  // Performs one request and checks its whole answer into `answer`. `request` may supply the
  // request object (taken over); method 1 sends a multipart POST, 0 a GET; suppressExpect sends
  // an empty "Expect: " header.
  GetURLResult GetURL(const std::wstring& url, const XmlWebFormFields& fields,
                      std::wstring& answer, Platform::Event* cancelEvent = nullptr,
                      XmlWebStatusCallback status = nullptr, void* userData = nullptr,
                      bool timeoutClass = false, std::unique_ptr<XmlWebRequest> request = nullptr,
                      int32_t method = 1, bool suppressExpect = false);
  GetURLResult GetURL(const std::wstring& url, std::wstring_view postText, std::wstring& answer,
                      Platform::Event* cancelEvent = nullptr,
                      XmlWebStatusCallback status = nullptr, void* userData = nullptr,
                      bool timeoutClass = false, std::unique_ptr<XmlWebRequest> request = nullptr,
                      int32_t method = 1, bool suppressExpect = false) {
    return GetURL(url, ParsePostText(postText), answer, cancelEvent, status, userData,
                  timeoutClass, std::move(request), method, suppressExpect);
  }
  // The same with the answer's UTF-8 text (a failure text as UTF-8 too): a large answer is
  // then never held as wide characters. The answer is received into `answer`'s own storage.
  GetURLResult GetURL(const std::wstring& url, const XmlWebFormFields& fields,
                      std::string& answer, Platform::Event* cancelEvent = nullptr,
                      XmlWebStatusCallback status = nullptr, void* userData = nullptr,
                      bool timeoutClass = false, std::unique_ptr<XmlWebRequest> request = nullptr,
                      int32_t method = 1, bool suppressExpect = false);

  // Keeps the request open and hands every checked packet to `callback` as it arrives;
  // `remainder` receives what is left of the stream after the last packet.
  GetURLResult OpenStream(const std::wstring& url, const XmlWebFormFields& fields,
                          StreamCallback callback, std::wstring& remainder, int32_t method = 1,
                          Platform::Event* cancelEvent = nullptr);
  GetURLResult OpenStream(const std::wstring& url, const XmlWebFormFields& fields,
                          Utf8StreamCallback callback, std::wstring& remainder,
                          int32_t method = 1, Platform::Event* cancelEvent = nullptr);

  Telvar::ErrorInfo GetLastError() const;
  // Copied into every request; fill it before the call.
  ProxySettings& Proxy() { return proxy_; }

  // Checks one framed answer (header fields, inflation, digest, "-1"/"-2") into `text`.
  GetURLResult CheckAnswer(std::string_view answer, std::wstring& text,
                           XmlWebStatusCallback status = nullptr, void* userData = nullptr);
  // The same into UTF-8 text: the checked payload as it is (malformed sequences left for the
  // reader), or a failure's text converted to UTF-8.
  GetURLResult CheckAnswer(std::string_view answer, std::string& text,
                           XmlWebStatusCallback status = nullptr, void* userData = nullptr);
  // MD5 of the bytes as 32 lower-case hex digits compared exactly with `expected`.
  static bool CheckDigest(const char* data, size_t length, const std::string& expected,
                          std::string& computed);

  // Cuts complete packets off the stream buffer; run for each received block.
  void OnStreamData(const char* data, size_t length) override;
  // True once the stream has to be given up (its buffer grew past the limit).
  bool StreamFailed() const { return stream_.Failed(); }
  bool IsStreaming() const { return streaming_; }

 private:
  struct Lock;
  // `owner`, when given, holds exactly `answer` and may be given away as the checked text.
  GetURLResult CheckAnswer(std::string_view answer, std::string* owner, std::string& text,
                           XmlWebStatusCallback status, void* userData);
  void Prepare(XmlWebRequest& request, const std::wstring& url, const XmlWebFormFields& fields,
               int32_t method, Platform::Event* cancelEvent, XmlWebStatusCallback status,
               void* userData, bool suppressExpect);
  void SetLastError(std::wstring text);

  std::map<std::wstring, std::wstring> postVariables_;
  ProxySettings proxy_;
  std::mutex requestMutex_;
  std::atomic<std::thread::id> lockOwner_{};
  mutable std::mutex errorMutex_;
  Telvar::ErrorInfo lastError_;
  bool streaming_ = false;
  Utf8StreamCallback streamCallback_;
  XmlWebPacketStream stream_{kMaxStreamBuffer};
  bool packetSeen_ = false;
};
