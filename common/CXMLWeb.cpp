/*
 * Sends form requests over HTTP and passes an answer on only after its frame, inflation and MD5
 * digest have been checked. GetURL collects a whole body in an XmlWebRequest and gives it to
 * CheckAnswer. OpenStream keeps one request open: the request's OnData feeds blocks through
 * OnStreamData into the packet stream, which hands finished packets to CheckAnswer and then to the
 * caller's callback. Both hold the request lock for the whole transfer, because the proxy, the
 * extra post fields and the stream state belong to the object.
 */
#include "common/CXMLWeb.h"

#include <zlib.h>

#include <algorithm>
#include <boost/regex.hpp>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/UrlParts.h"
#include "platform/core/Crypto.h"
#include "platform/core/Event.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace {

// The language-pack text of a status or error id.
std::wstring XmlWebText(const wchar_t* textId) { return LangString(textId); }

// Perl syntax, case-insensitive, "." matching line ends. The payload group is non-greedy so
// two packets of the same name in the buffer stay two packets.
const boost::regex& PacketExpression() {
  // Compiled once, on first use. Group 1 is the packet name, and the back-reference makes the end
  // line repeat it, so an end line with another name inside the payload does not close the packet.
  // Group 2 is the payload without the line breaks that touch the two marker lines.
  static const boost::regex expression(
      R"(------ BEGIN PACKET \(([\w]+)\) ------\n(.*?)\n------ END PACKET \(\1\) ------\n)",
      boost::regex::perl | boost::regex::icase);
  return expression;
}
constexpr std::string_view kPacketEnd = "------\n";

// A length field of the answer header: decimal digits only.
bool ReadLength(std::string_view text, int64_t& value) {
  // At most 18 digits keep the value below 10^18, which fits int64_t, so the loop needs no
  // overflow test.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::wstring AnsiUpToNul(std::string_view bytes) {
  return Platform::AnsiToWide(bytes.substr(0, bytes.find('\0')));
}

// The ranges rest on the numeric order of the XWTE_ constants: one added between the bounds joins
// this class without a change here.
bool IsTimeoutClass(int32_t error) {
  return (error >= XWTE_PORTFAILED && error <= XWTE_EMPTYRESPONSE) ||
         (error >= XWTE_FILEINCOMPLETE && error <= XWTE_SSLCONNECTFAILED) ||
         error == XWTE_CONNECTIONINTERRUPTED;
}

}  // namespace

XmlWebFormFields ParsePostText(std::wstring_view text) {
  XmlWebFormFields fields;
  // Only one leading "&" goes here; empty pairs are skipped in the loop. "&a=1&&b=x=y&c" gives (a,
  // 1), (b, x=y) and (c, empty).
  if (!text.empty() && text.front() == L'&') text.remove_prefix(1);
  while (!text.empty()) {
    const size_t amp = text.find(L'&');
    std::wstring_view pair = text.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the loop would take the same text again
    // for ever.
    text = amp == std::wstring_view::npos ? std::wstring_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find(L'=');
    fields.emplace_back(std::wstring(pair.substr(0, eq)),
                        eq == std::wstring_view::npos ? std::wstring()
                                                      : std::wstring(pair.substr(eq + 1)));
  }
  return fields;
}

bool FormEncode(std::string_view input, std::wstring& output) {
  if (input.empty()) return false;
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  output.clear();
  for (const char c : input) {
    // A plain char above 0x7F may be negative, and the shift below would then index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= 'A' && byte <= 'Z');
    if (alnum || byte == '\r' || byte == '\n') {
      output += static_cast<wchar_t>(byte);
    } else if (byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f') {
      output += L'+';
    } else {
      output += L'%';
      output += kHex[byte >> 4];
      output += kHex[byte & 0xF];
    }
  }
  return true;
}

// XmlWebRequest

std::string_view XmlWebRequest::Body() const {
  std::string_view body(body_);
  if (HasSucceeded() && !body.empty()) body.remove_suffix(1);
  return body;
}

std::string XmlWebRequest::TakeBody() {
  if (HasSucceeded() && !body_.empty()) body_.pop_back();
  std::string body = std::move(body_);
  body_.clear();
  return body;
}

void XmlWebRequest::Status(const wchar_t* textId) {
  if (statusCallback_) statusCallback_(XmlWebText(textId), userData_);
}

void XmlWebRequest::OnHeaderLine(const std::string&) {
  // The flag is set only at construction, so a request object reports this once, on its first
  // header line.
  if (!requestingPending_) return;
  requestingPending_ = false;
  Status(L"IDS_XMLWEBREQUESTINGDATA");
}

void XmlWebRequest::OnData(const char* data, size_t length) {
  // A stream's data lives in the stream buffer only; keeping it here as well would hold every
  // byte of an hours-long stream.
  if (!events_ || !events_->IsStreaming()) body_.append(data, length);
  if (events_) events_->OnStreamData(data, length);
}

void XmlWebRequest::OnBodyLength(int64_t length) {
  if (!events_ || !events_->IsStreaming()) SimpleHttpRequest::OnBodyLength(length);
}

bool XmlWebRequest::OnProgress(double, double, double, double, bool cancelling) {
  if (downloadingPending_) {
    downloadingPending_ = false;
    Status(L"IDS_XMLWEBREQUESTDOWNLOADING");
  }
  if (cancelling) return true;
  // False ends the transfer: after an overflow OnStreamData would only drop what still arrives.
  if (events_ && events_->StreamFailed()) return false;
  return !(cancelEvent_ && cancelEvent_->Wait(0));
}

// CXMLWeb

// The request lock; a call made from inside one of this object's own callbacks (same thread)
// does not get it.
struct CXMLWeb::Lock {
  CXMLWeb& web;
  bool owns = false;
  explicit Lock(CXMLWeb& owner) : web(owner) {
    // Only the thread that holds the mutex can find its own id here. Locking a std::mutex twice
    // from one thread is undefined, so a callback that starts another request gets
    // GUR_INTERNALERROR instead.
    if (web.lockOwner_.load() == std::this_thread::get_id()) return;
    web.requestMutex_.lock();
    web.lockOwner_ = std::this_thread::get_id();
    owns = true;
  }
  ~Lock() {
    if (!owns) return;
    // Cleared before the unlock; afterwards it could wipe the id the next owner has just stored.
    web.lockOwner_ = std::thread::id();
    web.requestMutex_.unlock();
  }
};

void CXMLWeb::AddPostVariable(const std::wstring& name, const std::wstring& value) {
  // Kept until the next Prepare, which sends these after the caller's own fields, in name order
  // because of the map, and then empties the map even if the transfer fails later.
  postVariables_[name] = value;
}

Telvar::ErrorInfo CXMLWeb::GetLastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

void CXMLWeb::SetLastError(std::wstring text) {
  std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
  std::lock_guard lock(errorMutex_);
  lastError_.code = 0;
  lastError_.text = std::move(text);
}

// Both callers hold the request lock, since this reads the proxy, uses up the extra post fields
// and clears the last error.
void CXMLWeb::Prepare(XmlWebRequest& request, const std::wstring& url,
                      const XmlWebFormFields& fields, int32_t method,
                      Platform::Event* cancelEvent, XmlWebStatusCallback status, void* userData,
                      bool suppressExpect) {
  const UrlParts parts(url);
  request.SetEvents(this);
  request.Reset();
  request.SetMethod(method);
  request.SetSecure(parts.GetScheme() == L"https" ? 1 : 0);
  request.SetConnectTimeout(kConnectTimeout);
  request.SetProxy(proxy_);
  request.SetStatusCallback(status, userData);
  request.SetCancelEvent(cancelEvent);
  request.AddHeader("Cache-control: no-store");
  request.AddHeader("Pragma: no-cache");
  if (suppressExpect) request.AddHeader("Expect: ");
  request.SetURL(Platform::WideToUtf8(parts.ToString()));
  for (const auto& [name, value] : fields) request.AddPostArgument(name, value);
  for (const auto& [name, value] : postVariables_) request.AddPostArgument(name, value);
  postVariables_.clear();
  std::lock_guard lock(errorMutex_);
  lastError_.Clear();
}

GetURLResult CXMLWeb::GetURL(const std::wstring& url, const XmlWebFormFields& fields,
                             std::wstring& answer, Platform::Event* cancelEvent,
                             XmlWebStatusCallback status, void* userData, bool timeoutClass,
                             std::unique_ptr<XmlWebRequest> request, int32_t method,
                             bool suppressExpect) {
  std::string text;
  const GetURLResult result = GetURL(url, fields, text, cancelEvent, status, userData,
                                     timeoutClass, std::move(request), method, suppressExpect);
  answer = Platform::Utf8ToWide(text);
  return result;
}

GetURLResult CXMLWeb::GetURL(const std::wstring& url, const XmlWebFormFields& fields,
                             std::string& answer, Platform::Event* cancelEvent,
                             XmlWebStatusCallback status, void* userData, bool timeoutClass,
                             std::unique_ptr<XmlWebRequest> request, int32_t method,
                             bool suppressExpect) {
  auto report = [&](const wchar_t* textId) {
    if (status) status(XmlWebText(textId), userData);
  };
  Lock lock(*this);
  if (!lock.owns) {
    report(L"IDS_XMLWEBFAILEDINTERNERR");
    return GUR_INTERNALERROR;
  }
  if (!request) request = std::make_unique<XmlWebRequest>();
  // The caller's block travels into the request and, for an uncompressed answer, back through
  // TakeBody and CheckAnswer. The clear that follows is needed because a moved-from string has
  // unspecified content and the failing paths below leave answer alone.
  request->ReceiveInto(std::move(answer));
  answer.clear();
  Prepare(*request, url, fields, method, cancelEvent, status, userData, suppressExpect);
  report(L"IDS_XMLWEBCONNECTING");

  GetURLResult result;
  if (request->PerformRequest()) {
    const int32_t code = request->GetResponseCode();
    if (code != 200) {
      switch (code) {
        case 403: SetLastError(XmlWebText(L"IDS_XMLWEBERROR403")); break;
        case 404: SetLastError(XmlWebText(L"IDS_XMLWEBERROR404")); break;
        case 500: SetLastError(XmlWebText(L"IDS_XMLWEBERROR500")); break;
        default: SetLastError(LangFormat(L"IDS_XMLWEBERRORDEFAULT", code)); break;
      }
      result = GUR_HTTPSTATUS;
    } else if (request->Body().empty()) {
      report(L"IDS_XMLWEBFAILEDINVALIDHEADER");
      SetLastError(XmlWebText(L"IDS_XMLWEBREQUESTFAIL"));
      result = GUR_EMPTYANSWER;
    } else {
      report(L"IDS_XMLWEBPARSING");
      // The received block becomes the answer: a large answer is not copied once more.
      std::string body = request->TakeBody();
      result = CheckAnswer(body, &body, answer, status, userData);
    }
  } else if (request->GetErrorCode() == XWTE_CANCELED) {
    SetLastError(XmlWebText(L"IDS_XMLWEBCANCELED"));
    result = GUR_CANCELLED;
  } else {
    report(L"IDS_XMLWEBFAILEDCOMMERROR");
    const int32_t error = request->GetErrorCode();
    // Callers that did not ask for the distinction get GUR_TRANSFERFAILED for time-outs too; the
    // last error names the cause either way.
    result = timeoutClass && IsTimeoutClass(error) ? GUR_TIMEOUT : GUR_TRANSFERFAILED;
    SetLastError(XmlWebText(XmlWebTransportErrorTextId(error)));
  }
  request->Finish();
  return result;
}

GetURLResult CXMLWeb::CheckAnswer(std::string_view answer, std::wstring& text,
                                  XmlWebStatusCallback status, void* userData) {
  std::string checked;
  const GetURLResult result = CheckAnswer(answer, checked, status, userData);
  text = Platform::Utf8ToWide(checked);
  return result;
}

GetURLResult CXMLWeb::CheckAnswer(std::string_view answer, std::string& text,
                                  XmlWebStatusCallback status, void* userData) {
  return CheckAnswer(answer, nullptr, text, status, userData);
}

GetURLResult CXMLWeb::CheckAnswer(std::string_view answer, std::string* owner, std::string& text,
                                  XmlWebStatusCallback status, void* userData) {
  auto report = [&](const wchar_t* textId) {
    if (status) status(XmlWebText(textId), userData);
  };
  // Keeps status, last error and text in step for a rejected answer. The text becomes the raw
  // answer up to its first zero byte, so a plain message from the server still reaches the caller.
  auto fail = [&](GetURLResult result, const wchar_t* textId) {
    report(textId);
    SetLastError(XmlWebText(textId));
    text = Platform::WideToUtf8(AnsiUpToNul(answer));
    return result;
  };

  // The frame is five fields, each ended by a semicolon, then the payload. In
  // "uncompressed;1;D;2;2;-1" with a 32-digit digest D, the fields take 13 + 2 + 33 + 2 + 2 = 52
  // bytes, so position ends at 52 and the payload is "-1". The search stops after the fifth
  // semicolon, so the payload may hold more of them.
  std::string_view fields[5];
  size_t count = 0, position = 0;
  while (count < 5) {
    const size_t semicolon = answer.find(';', position);
    if (semicolon == std::string_view::npos) break;
    fields[count++] = answer.substr(position, semicolon - position);
    position = semicolon + 1;
  }
  if (count < 5) return fail(GUR_INVALIDHEADER, L"IDS_XMLWEBFAILEDINVALIDHEADER");
  const std::string_view payload = answer.substr(position);

  std::string inflated;
  std::string_view checked;
  if (fields[0] == "compressed") {
    // The sizes come from the server: check them before anything is allocated.
    int64_t sent = 0, size = 0;
    // The sent length may be smaller than the payload, whose further bytes are then ignored, but
    // not larger, or uncompress would read past the buffer. The limit of 64 << 20, or 67,108,864
    // bytes, bounds the allocation below.
    if (!ReadLength(fields[3], sent) || !ReadLength(fields[4], size) || size <= 0 ||
        size > kMaxInflatedSize || sent <= 0 || static_cast<uint64_t>(sent) > payload.size())
      return fail(GUR_INVALIDHEADER, L"IDS_XMLWEBFAILEDINVALIDHEADER");
    report(L"IDS_XMLWEBDECOMPRESSING");
    inflated.resize(static_cast<size_t>(size));
    // Goes in as the room available and comes back as the bytes produced. These may be fewer than
    // declared, and the resize then drops the zero tail, which would spoil the digest.
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                   reinterpret_cast<const Bytef*>(payload.data()),
                   static_cast<uLong>(sent)) == Z_OK)
      inflated.resize(length);
    else
      inflated.clear();
    checked = inflated;
  } else if (fields[0] == "uncompressed") {
    checked = payload;
  } else {
    return fail(GUR_INVALIDHEADER, L"IDS_XMLWEBFAILEDINVALIDHEADER");
  }

  std::string computed;
  // The digest covers the inflated text, not the bytes sent. It has to be checked before anything
  // is moved or erased, as the view still points into those blocks.
  if (!CheckDigest(checked.data(), checked.size(), std::string(fields[2]), computed))
    return fail(GUR_BADDIGEST, L"IDS_XMLWEBFAILEDBADDATA");
  // The inflated payload moves on as it is; an uncompressed one is cut out of the frame in the
  // block it arrived in when that block is ours to give, else copied out.
  if (checked.data() != payload.data()) {
    text = std::move(inflated);
  } else if (owner && owner->size() == answer.size() && owner->data() == answer.data()) {
    // The position is the frame's length, 52 in the example above. The erase shifts the payload
    // down inside its block, so answer, payload and checked must not be read from here on.
    owner->erase(0, position);
    text = std::move(*owner);
  } else {
    text.assign(checked);
  }

  GetURLResult result = GUR_SUCCESS;
  const wchar_t* textId = L"IDS_XMLWEBSUCCEEDED";
  // Compared after the digest check, so only an intact answer counts as a verdict on the session
  // or login. The match is exact: "-1" followed by a line break is ordinary text.
  if (text == "-1") {
    result = GUR_SESSIONEXPIRED;
    textId = L"IDS_XMLWEBFAILEDSESSIONEXP";
    text.clear();
  } else if (text == "-2") {
    result = GUR_AUTHFAILED;
    textId = L"IDS_XMLWEBFAILEDAUTHFAIL";
    text.clear();
  }
  report(textId);
  // Set on success as well, so callers must go by the result and not by whether an error text is
  // present.
  SetLastError(XmlWebText(textId));
  return result;
}

bool CXMLWeb::CheckDigest(const char* data, size_t length, const std::string& expected,
                          std::string& computed) {
  computed = Platform::Md5Hex(std::string_view(data, length));
  // An empty hash means none could be made. Without this test it would equal an empty expected
  // digest and pass.
  if (computed.empty()) {
    DebugTrace(L"CXMLWeb::CheckDigest() : Failed to generate MD5 hash!\n");
    return false;
  }
  return computed == expected;
}

GetURLResult CXMLWeb::OpenStream(const std::wstring& url, const XmlWebFormFields& fields,
                                 StreamCallback callback, std::wstring& remainder,
                                 int32_t method, Platform::Event* cancelEvent) {
  Utf8StreamCallback converting;
  // An empty callback stays unwrapped. Otherwise OnStreamData would find a callable wrapper, and
  // the call inside it would throw.
  if (callback) {
    converting = [callback = std::move(callback)](GetURLResult result, std::string& text,
                                                   CXMLWeb& source) {
      std::wstring wide = Platform::Utf8ToWide(text);
      callback(result, wide, source);
    };
  }
  return OpenStream(url, fields, std::move(converting), remainder, method, cancelEvent);
}

GetURLResult CXMLWeb::OpenStream(const std::wstring& url, const XmlWebFormFields& fields,
                                 Utf8StreamCallback callback, std::wstring& remainder,
                                 int32_t method, Platform::Event* cancelEvent) {
  Lock lock(*this);
  if (!lock.owns) return GUR_INTERNALERROR;
  XmlWebRequest request;
  Prepare(request, url, fields, method, cancelEvent, nullptr, nullptr, false);
  // Set before the transfer, because the request asks for it with each block; without it the
  // stream would pile up in the request's body and never be cut.
  streaming_ = true;
  packetSeen_ = false;
  stream_.Clear();
  streamCallback_ = std::move(callback);

  request.PerformRequest();
  const int32_t error = request.GetErrorCode();
  // Stays so when the stream is cancelled after at least one packet, since a cancel is not counted
  // as an error here. Cancelled before the first packet, the result is GUR_INVALIDHEADER.
  GetURLResult result = GUR_SUCCESS;
  // Asked first: an overflow makes OnProgress end the transfer, and that end must not be taken for
  // a transport error or a cancel.
  if (stream_.Failed()) {
    result = GUR_HTTPSTATUS;
    SetLastError(XmlWebText(L"IDS_XMLWEBFAILEDBADSTREAMDATA"));
  } else if (error != XWTE_NONE && error != XWTE_CANCELED) {
    result = GUR_HTTPSTATUS;
    SetLastError(XmlWebText(XmlWebTransportErrorTextId(error)));
  } else if (!packetSeen_) {
    result = GUR_INVALIDHEADER;
    SetLastError(XmlWebText(L"IDS_XMLWEBFAILEDBADSTREAMDATA"));
  }

  remainder = Platform::AnsiToWide(stream_.Buffer());
  stream_.Clear();
  streaming_ = false;
  streamCallback_ = nullptr;
  return result;
}

void CXMLWeb::OnStreamData(const char* data, size_t length) {
  // Bodies of ordinary GetURL calls come through here too and stop at this line. After an overflow
  // further blocks are dropped, so the warning below appears once per stream.
  if (!streaming_ || !streamCallback_ || stream_.Failed()) return;
  const bool kept = stream_.Append(data, length, [this](const std::string& packet) {
    // A packet counts even when its check fails; the callback then receives the failing result and
    // its text.
    packetSeen_ = true;
    std::string text;
    const GetURLResult result = CheckAnswer(packet, text);
    if (streamCallback_) streamCallback_(result, text, *this);
  });
  if (!kept)
    Log(Platform::kLogWarning, L"A streamed answer sent more than %u bytes without ending a packet",
        static_cast<unsigned>(kMaxStreamBuffer));
}

// XmlWebPacketStream

void XmlWebPacketStream::Clear() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  failed_ = false;
}

bool XmlWebPacketStream::Append(const char* data, size_t length, const PacketHandler& handler) {
  if (failed_) return false;
  const size_t before = buffer_.size();
  buffer_.append(data, length);
  // A packet can only be completed by this block when its closing marker ends in it.
  const size_t from = before > kPacketEnd.size() ? before - kPacketEnd.size() : 0;
  // With 100 bytes held before, the search starts at 93; a marker that ends in the first new byte,
  // index 100, starts at 94 and is found. This cheap test spares a growing payload a
  // regular-expression search for each block. BEGIN lines end the same way, so a hit is only a
  // hint.
  if (buffer_.find(kPacketEnd, from) != std::string::npos) {
    // Every complete packet is taken, not only the first.
    for (;;) {
      boost::match_results<std::string::const_iterator> match;
      bool found = false;
      try {
        found = boost::regex_search(buffer_.cbegin(), buffer_.cend(), match, PacketExpression());
      } catch (const std::exception&) {
        break;  // an engine error leaves the data where it is
      }
      if (!found) break;
      // Copied out before the erase, which invalidates the iterators held in match.
      const std::string packet = match[2].str();
      const auto start = static_cast<size_t>(match[0].first - buffer_.cbegin());
      buffer_.erase(start, static_cast<size_t>(match[0].length()));
      handler(packet);
    }
  }
  // Tested after the packets are out, so a block may push the buffer past the limit as long as the
  // remainder does not. With a limit of 16 << 20, a remainder of 16,777,216 bytes is kept and one
  // more byte fails.
  if (buffer_.size() > limit_) {
    failed_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
  }
  return true;
}
