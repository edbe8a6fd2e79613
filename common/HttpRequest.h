// One HTTP or HTTPS transfer over libcurl's easy interface, with its body-collecting and
// file-uploading children.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ProxySettings.h"

// The error code of a transfer; each has a language-pack text id (XmlWebTransportErrorTextId).
enum XmlWebTransportError : int32_t {
  XWTE_NONE = 0,
  XWTE_CANCELED = 1,
  XWTE_INITFAILED = 2,
  XWTE_OUTOFMEMORY = 3,
  XWTE_MALFORMEDURL = 4,
  XWTE_PORTFAILED = 5,
  XWTE_PROXYRESOLVEFAILED = 6,
  XWTE_HOSTRESOLVEFAILED = 7,
  XWTE_CONNECTFAILED = 8,
  XWTE_OPERATIONTIMEOUT = 9,
  XWTE_SENDFAILED = 10,
  XWTE_RECVFAILED = 11,
  XWTE_EMPTYRESPONSE = 12,
  XWTE_POSTFAILED = 13,
  XWTE_TOOMANYREDIRECTS = 14,
  XWTE_FILEINCOMPLETE = 15,
  XWTE_SSLINITFAILED = 16,
  XWTE_SSLCONNECTFAILED = 17,
  XWTE_SSLSERVERCERTFAILED = 18,
  XWTE_SSLCLIENTCERTFAILED = 19,
  XWTE_SSLCIPHERFAILED = 20,
  XWTE_SSLPEERCACERTFAILED = 21,
  XWTE_SSLBADCERTFILE = 22,
  XWTE_UNKNOWN = 23,
  XWTE_SSLCERTEXPIRED = 24,         // the server's certificate is outside its validity dates
  XWTE_CONNECTIONINTERRUPTED = 25,  // an HTTP/2 (or HTTP/3) connection or stream broke off
  XWTE_BADANSWER = 26,              // the answer is not HTTP libcurl can read
  XWTE_PROXYFAILED = 27,            // the proxy's handshake failed
  XWTE_AUTHFAILED = 28,             // an authentication with the server or proxy failed
};

// "IDS_XMLWEB_ERROR_NONE" ... "IDS_XMLWEB_ERROR_AUTHFAILED"; codes out of range give the text of
// XWTE_UNKNOWN.
const wchar_t* XmlWebTransportErrorTextId(int32_t code);
// The error code for a libcurl result. A failed certificate check (CURLE_PEER_FAILED_VERIFICATION)
// is told apart by the chain's verify result (CURLINFO_SSL_VERIFYRESULT): an untrusted chain, a
// name that does not match, or an expired certificate. Only results of protocols this client never
// speaks give XWTE_UNKNOWN.
XmlWebTransportError MapCurlResult(int curlCode, long verifyResult = 0);

// Converts for sending. Empty input gives empty output and true; false (output untouched)
// only when the text cannot be converted.
bool WideToMultiByteStd(std::wstring_view text, std::string& out, unsigned codePage);
inline bool WideToMultiByteStd(std::wstring_view text, std::string& out) {
  return WideToMultiByteStd(text, out, 65001);
}

// One form part. A content part is sent with its length, so it may hold any bytes.
struct PostArgument {
  static constexpr int32_t kContent = 0;
  static constexpr int32_t kFile = 1;
  int32_t kind = kContent;
  std::string fileFieldName;
  std::string filePath;
  std::string contentName;
  std::string contentValue;
};

namespace Web {

inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.1) Gecko/20061204 "
    "Firefox/2.0.0.1";

class HttpRequest {
 public:
  static constexpr int32_t kMethodGet = 0;
  static constexpr int32_t kMethodPost = 1;  // the POST arguments as a multipart form

  // Request states.
  static constexpr int32_t kIdle = 0, kRunning = 1, kSucceeded = 2, kFailed = 3;
  // Redirects are followed up to this many times, and only to http and https.
  static constexpr long kMaxRedirects = 10;

  HttpRequest(int32_t method, int32_t secure);
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Once per process, before the first and after the last request.
  static bool GlobalInit();
  static bool GlobalCleanup();
  // The certificates trusted for HTTPS: a PEM bundle file, or empty for the system's store.
  // Verification of chain and host name is never switched off. Connections made before a call
  // are not used again.
  static void SetTrustedCertificates(const std::string& pemFile);
  // Each thread keeps its libcurl handle between its transfers, so its requests to one server
  // ride one open connection and resume the TLS session; threads never share a connection, and
  // a connection is used again only under the same proxy and certificate settings. This closes
  // the calling thread's connections (GlobalCleanup does it for its thread; other threads'
  // handles go when the threads end).
  static void CloseThreadConnections();

  void SetMethod(int32_t method) { method_ = method; }
  int32_t GetMethod() const { return method_; }
  // Kept for callers that tell HTTPS apart; HTTPS is verified whatever this says.
  void SetSecure(int32_t secure) { secure_ = secure; }
  int32_t GetSecure() const { return secure_; }
  void SetConnectTimeout(int32_t seconds) { connectTimeout_ = seconds; }
  int32_t GetConnectTimeout() const { return connectTimeout_; }
  // A transfer that receives nothing for this many seconds fails (0, the default: it may wait
  // as long as the server keeps it open).
  void SetStallTimeout(int32_t seconds) { stallTimeout_ = seconds; }
  void SetURL(const std::string& url) { url_ = url; }
  std::string GetURL() const { return url_; }
  void SetUserAgent(const std::string& agent) { userAgent_ = agent; }
  std::string GetUserAgent() const { return userAgent_; }
  void SetUser(const std::string& user) { user_ = user; }
  void SetPassword(const std::string& password) { password_ = password; }
  std::string GetUser() const { return user_; }
  std::string GetPassword() const { return password_; }
  void SetProxy(const ProxySettings& proxy);
  ProxySettings GetProxy() const { return proxy_; }

  void AddHeader(const std::string& line) { headers_.push_back(line); }
  // Kind 0: (name, value); kind 1: (file path, field name); other kinds are kept and skipped.
  void AddPostArgument(const std::string& first, const std::string& second, int32_t kind = 0);
  void AddPostArgument(std::wstring_view first, std::wstring_view second, int32_t kind = 0);
  // "a=1&b=2": pieces split at "=" and "&" (empty ones dropped) alternate name and value.
  void AddPostArguments(std::string_view text);
  void AddPostArguments(std::wstring_view text);
  const std::vector<PostArgument>& GetPostArguments() const { return postArguments_; }

  // Any thread: the next progress check aborts the transfer.
  bool Cancel();

  bool IsRunning() const { return requestState_ == kRunning; }
  bool HasSucceeded() const { return requestState_ == kSucceeded; }
  bool WasCancelledBeforeStart() const { return cancelState_ == 3; }
  int32_t GetRequestState() const { return requestState_; }
  int32_t GetResponseCode() const { return responseCode_; }
  // -1 when the server sent no length.
  int64_t GetContentLength() const { return contentLength_; }
  int32_t GetErrorCode() const { return errorCode_; }
  std::string GetErrorText() const { return errorText_; }

  virtual bool Reset();
  // Runs the transfer to its end on the calling thread.
  virtual bool PerformRequest();
  virtual bool Finish() { return false; }

 protected:
  // One received header line, with its line end.
  virtual void OnHeaderLine(const std::string& line) { (void)line; }
  virtual void OnData(const char* data, size_t length) = 0;
  virtual void OnSendData(const char* data, size_t length) {
    (void)data;
    (void)length;
  }
  // Answering false aborts the transfer.
  virtual bool OnProgress(double downloadTotal, double downloaded, double uploadTotal,
                          double uploaded, bool cancelling) = 0;
  // Before the first OnData of a transfer whose answer announced its length (bytes; the
  // length of what the server sends, so only a hint of the body's size).
  virtual void OnBodyLength(int64_t length) { (void)length; }
  // Answering false cancels the request before any network activity.
  virtual bool OnPrePerform() { return true; }
  virtual void OnPostPerform(bool succeeded) { (void)succeeded; }

 private:
  struct Transfer;
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
  static size_t DataCallback(char* data, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                              int64_t ulNow);
  bool Configure(Transfer& transfer);
  // What a reused connection must have been made under: proxy and trusted certificates.
  std::string ConnectionSettings() const;

  int32_t method_;
  int32_t secure_;
  std::atomic<int32_t> cancelState_{0};
  std::atomic<int32_t> requestState_{kIdle};
  void* transferHandle_ = nullptr;  // the CURL handle while a transfer runs
  bool dataStarted_ = false;
  int32_t connectTimeout_ = 5;
  int32_t stallTimeout_ = 0;
  int32_t responseCode_ = 0;
  int64_t contentLength_ = 0;
  ProxySettings proxy_;
  std::string proxyHost_;  // UTF-8
  std::string proxyUser_, proxyPassword_;
  std::string url_;
  std::string userAgent_ = kDefaultUserAgent;
  std::string user_, password_;
  int32_t errorCode_ = XWTE_UNKNOWN;
  std::string errorText_;
  std::list<std::string> headers_;
  std::vector<PostArgument> postArguments_;
};

template <int Kind>
class SimpleHttpRequest;

// Collects the body and the header lines. After a successful transfer the body ends with one
// zero byte (counted by GetBodySize), so it reads as a terminated text.
template <>
class SimpleHttpRequest<1> : public HttpRequest {
 public:
  // An announced length sizes the body at once, up to this; a larger body grows as it comes.
  static constexpr int64_t kMaxBodyReserve = int64_t{64} << 20;

  SimpleHttpRequest(int32_t method, int32_t secure) : HttpRequest(method, secure) {}
  const char* GetBody() const { return body_.data(); }
  size_t GetBodySize() const { return body_.size(); }
  const std::vector<std::string>& GetHeaderLines() const { return headerLines_; }

 protected:
  void OnHeaderLine(const std::string& line) override { headerLines_.push_back(line); }
  void OnData(const char* data, size_t length) override { body_.append(data, length); }
  // Room for the announced body and its closing zero byte, so a large answer is received into
  // one block instead of being copied into a bigger one at every doubling.
  void OnBodyLength(int64_t length) override {
    if (length > 0 && length <= kMaxBodyReserve)
      body_.reserve(body_.size() + static_cast<size_t>(length) + 1);
  }
  bool OnProgress(double, double, double, double, bool) override { return true; }
  bool OnPrePerform() override {
    body_.clear();
    return true;
  }
  void OnPostPerform(bool succeeded) override {
    if (succeeded) body_.push_back('\0');
  }

  std::string body_;
  std::vector<std::string> headerLines_;
};

// Sends files (and content fields the caller added) as one multipart form.
class FileUploader : public HttpRequest {
 public:
  FileUploader() : HttpRequest(kMethodPost, 0) {}
  // files: (file path, form field name). True only for a completed transfer answered 200.
  virtual bool UploadFile(const std::string& url,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const ProxySettings& proxy);

 protected:
  void OnData(const char* data, size_t length) override;
  bool OnProgress(double, double, double, double, bool) override { return true; }
};

}  // namespace Web
