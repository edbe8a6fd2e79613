/*
 * Runs HTTP and HTTPS requests through libcurl and translates the results into the console's own
 * error codes and text ids. PerformRequest takes a handle through Transfer, lets Configure set the
 * options from the request's fields, runs the transfer and records the outcome; libcurl meanwhile
 * calls the static callbacks, which pass headers, data and progress to the request's hooks. Each
 * thread keeps one handle so that later transfers can reuse its connections, but only while proxy
 * and trust settings stay the same. The trusted certificate path is shared by all threads under a
 * mutex. GlobalInit belongs before the first transfer and GlobalCleanup after the last.
 */
#include "common/HttpRequest.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <memory>
#include <mutex>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/UrlParts.h"
#include "platform/core/Crypto.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kCanceledText = "(canceled)";
// Only these schemes may be requested or redirected to.
constexpr const char* kAllowedProtocols = "http,https";
// The most one read from the network takes.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Guards both the certificate path and its generation counter, which have to be read and changed
// together. As function-local statics they are constructed at first use, whatever the order of
// static initialisation.
std::mutex& TrustMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& TrustedCertificates() {
  static std::string path;
  return path;
}
// Counts the calls of SetTrustedCertificates: the same file may hold other certificates now.
uint64_t& TrustGeneration() {
  static uint64_t generation = 0;
  return generation;
}

// The easy handle a thread keeps between its transfers. libcurl keeps a handle's connections
// open after a transfer (and its TLS sessions), and a later transfer to the same server uses
// them; each thread has its own, so no connection is shared between threads.
struct ThreadConnections {
  CURL* handle = nullptr;
  std::string settings;  // digest of what its connections were made under
  bool busy = false;     // a transfer runs on it
  // Runs at thread exit for the thread_local instance, so a thread that ends gives back its
  // connections without calling CloseThreadConnections.
  ~ThreadConnections() { Close(); }
  void Close() {
    if (handle) curl_easy_cleanup(handle);
    handle = nullptr;
    settings.clear();
  }
};
thread_local ThreadConnections t_connections;

struct CurlCodeMapping {
  CURLcode curl;
  XmlWebTransportError error;
};

// Every result libcurl can give a transfer over http and https. Results of the other protocols
// (FTP, TFTP, SSH, LDAP, RTSP, file), of options this client never sets (ranges, resumes, size
// limits, failing on HTTP statuses) and numbers libcurl no longer uses stay XWTE_UNKNOWN.
constexpr CurlCodeMapping kCurlCodes[] = {
    {CURLE_OK, XWTE_NONE},
    {CURLE_ABORTED_BY_CALLBACK, XWTE_CANCELED},
    {CURLE_FAILED_INIT, XWTE_INITFAILED},
    {CURLE_NOT_BUILT_IN, XWTE_INITFAILED},
    {CURLE_BAD_FUNCTION_ARGUMENT, XWTE_INITFAILED},
    {CURLE_UNKNOWN_OPTION, XWTE_INITFAILED},
    {CURLE_SETOPT_OPTION_SYNTAX, XWTE_INITFAILED},
    {CURLE_RECURSIVE_API_CALL, XWTE_INITFAILED},
    {CURLE_OUT_OF_MEMORY, XWTE_OUTOFMEMORY},
    {CURLE_UNSUPPORTED_PROTOCOL, XWTE_MALFORMEDURL},
    {CURLE_URL_MALFORMAT, XWTE_MALFORMEDURL},
    {CURLE_INTERFACE_FAILED, XWTE_PORTFAILED},
    {CURLE_COULDNT_RESOLVE_PROXY, XWTE_PROXYRESOLVEFAILED},
    {CURLE_COULDNT_RESOLVE_HOST, XWTE_HOSTRESOLVEFAILED},
    {CURLE_COULDNT_CONNECT, XWTE_CONNECTFAILED},
    {CURLE_QUIC_CONNECT_ERROR, XWTE_CONNECTFAILED},
    {CURLE_OPERATION_TIMEDOUT, XWTE_OPERATIONTIMEOUT},
    {CURLE_SEND_ERROR, XWTE_SENDFAILED},
    {CURLE_UPLOAD_FAILED, XWTE_SENDFAILED},
    {CURLE_SEND_FAIL_REWIND, XWTE_SENDFAILED},
    {CURLE_RECV_ERROR, XWTE_RECVFAILED},
    {CURLE_WRITE_ERROR, XWTE_RECVFAILED},
    {CURLE_UNRECOVERABLE_POLL, XWTE_RECVFAILED},
    {CURLE_GOT_NOTHING, XWTE_EMPTYRESPONSE},
    {CURLE_HTTP_POST_ERROR, XWTE_POSTFAILED},
    {CURLE_READ_ERROR, XWTE_POSTFAILED},
    {CURLE_TOO_MANY_REDIRECTS, XWTE_TOOMANYREDIRECTS},
    {CURLE_PARTIAL_FILE, XWTE_FILEINCOMPLETE},
    {CURLE_SSL_ENGINE_INITFAILED, XWTE_SSLINITFAILED},
    {CURLE_SSL_ENGINE_NOTFOUND, XWTE_SSLINITFAILED},
    {CURLE_SSL_ENGINE_SETFAILED, XWTE_SSLINITFAILED},
    {CURLE_SSL_CONNECT_ERROR, XWTE_SSLCONNECTFAILED},
    {CURLE_SSL_SHUTDOWN_FAILED, XWTE_SSLCONNECTFAILED},
    // Refined by the verify result (MapCurlResult): an untrusted chain unless it says otherwise.
    {CURLE_PEER_FAILED_VERIFICATION, XWTE_SSLPEERCACERTFAILED},
    {CURLE_SSL_ISSUER_ERROR, XWTE_SSLPEERCACERTFAILED},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, XWTE_SSLPEERCACERTFAILED},
    {CURLE_SSL_INVALIDCERTSTATUS, XWTE_SSLPEERCACERTFAILED},
    {CURLE_SSL_CERTPROBLEM, XWTE_SSLCLIENTCERTFAILED},
    {CURLE_SSL_CLIENTCERT, XWTE_SSLCLIENTCERTFAILED},
    {CURLE_SSL_CIPHER, XWTE_SSLCIPHERFAILED},
    {CURLE_SSL_CACERT_BADFILE, XWTE_SSLBADCERTFILE},
    {CURLE_SSL_CRL_BADFILE, XWTE_SSLBADCERTFILE},
    // A front's HTTP/2 connection ends a stream or goes away under load or at a reload.
    {CURLE_HTTP2, XWTE_CONNECTIONINTERRUPTED},
    {CURLE_HTTP2_STREAM, XWTE_CONNECTIONINTERRUPTED},
    {CURLE_HTTP3, XWTE_CONNECTIONINTERRUPTED},
    {CURLE_WEIRD_SERVER_REPLY, XWTE_BADANSWER},
    {CURLE_BAD_CONTENT_ENCODING, XWTE_BADANSWER},
    {CURLE_PROXY, XWTE_PROXYFAILED},
    {CURLE_AUTH_ERROR, XWTE_AUTHFAILED},
};

// The position is the error code, because XmlWebTransportErrorTextId indexes the array directly. A
// new code needs its text id at the matching place: the "unknown" text sits at 23 and later
// entries follow it, so inserting in the middle would shift the texts after it.
constexpr std::array<const wchar_t*, 29> kErrorTextIds = {
    L"IDS_XMLWEB_ERROR_NONE",
    L"IDS_XMLWEB_ERROR_CANCELED",
    L"IDS_XMLWEB_ERROR_INITFAILED",
    L"IDS_XMLWEB_ERROR_OUTOFMEMORY",
    L"IDS_XMLWEB_ERROR_MALFORMEDURL",
    L"IDS_XMLWEB_ERROR_PORTFAILED",
    L"IDS_XMLWEB_ERROR_PROXYRESOLVEFAILED",
    L"IDS_XMLWEB_ERROR_HOSTRESOLVEFAILED",
    L"IDS_XMLWEB_ERROR_CONNECTFAILED",
    L"IDS_XMLWEB_ERROR_OPERATIONTIMEOUT",
    L"IDS_XMLWEB_ERROR_SENDFAILED",
    L"IDS_XMLWEB_ERROR_RECVFAILED",
    L"IDS_XMLWEB_ERROR_EMPTYRESPONSE",
    L"IDS_XMLWEB_ERROR_POSTFAILED",
    L"IDS_XMLWEB_ERROR_TOOMANYREDIRECTS",
    L"IDS_XMLWEB_ERROR_FILEINCOMPLETE",
    L"IDS_XMLWEB_ERROR_SSLINITFAILED",
    L"IDS_XMLWEB_ERROR_SSLCONNECTFAILED",
    L"IDS_XMLWEB_ERROR_SSLSERVERCERTFAILED",
    L"IDS_XMLWEB_ERROR_SSLCLIENTCERTFAILED",
    L"IDS_XMLWEB_ERROR_SSLCIPHERFAILED",
    L"IDS_XMLWEB_ERROR_SSLPEERCACERTFAILED",
    L"IDS_XMLWEB_ERROR_SSLBADCERTFILE",
    L"IDS_XMLWEB_ERROR_UNKNOWN",
    L"IDS_XMLWEB_ERROR_SSLCERTEXPIRED",
    L"IDS_XMLWEB_ERROR_CONNECTIONINTERRUPTED",
    L"IDS_XMLWEB_ERROR_BADANSWER",
    L"IDS_XMLWEB_ERROR_PROXYFAILED",
    L"IDS_XMLWEB_ERROR_AUTHFAILED",
};

long ProxyAuthFor(int32_t authType) {
  switch (authType) {
    case ProxySettings::kAuthBasic: return CURLAUTH_BASIC;
    case ProxySettings::kAuthDigest: return CURLAUTH_DIGEST;
    case ProxySettings::kAuthNtlm: return CURLAUTH_NTLM;
    default: return 0;
  }
}

}  // namespace

const wchar_t* XmlWebTransportErrorTextId(int32_t code) {
  // Codes outside the table, such as -1 or 29, get the "unknown" text.
  if (code < 0 || code >= static_cast<int32_t>(kErrorTextIds.size())) return kErrorTextIds[XWTE_UNKNOWN];
  return kErrorTextIds[static_cast<size_t>(code)];
}

// A failed peer verification is decided by OpenSSL's verify result before the table is consulted,
// since libcurl uses one code for a wrong host name, an expired certificate and an untrusted
// chain. For example, X509_V_ERR_CERT_HAS_EXPIRED gives XWTE_SSLCERTEXPIRED, while a self-signed
// certificate falls to the default. Other codes are looked up in kCurlCodes, and a code not listed
// there gives XWTE_UNKNOWN.
XmlWebTransportError MapCurlResult(int curlCode, long verifyResult) {
  if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
    switch (verifyResult) {
      // The handshake verified the chain and libcurl's own check of the host name failed; the
      // verify result then still reads "not determined".
      case X509_V_OK:
      case X509_V_ERR_UNSPECIFIED:
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH: return XWTE_SSLSERVERCERTFAILED;
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID: return XWTE_SSLCERTEXPIRED;
      default: return XWTE_SSLPEERCACERTFAILED;
    }
  }
  for (const auto& mapping : kCurlCodes)
    if (mapping.curl == curlCode) return mapping.error;
  return XWTE_UNKNOWN;
}

// Empty text is handled first because an empty conversion result is taken as failure below. On
// failure `out` keeps its old value.
bool WideToMultiByteStd(std::wstring_view text, std::string& out, unsigned codePage) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  std::string converted = Platform::WideToMultiByte(text, codePage);
  if (converted.empty()) return false;
  out = std::move(converted);
  return true;
}

namespace Web {

// What one transfer holds; given back or freed when PerformRequest ends, whatever way it ends.
struct HttpRequest::Transfer {
  CURL* handle = nullptr;
  bool threadHandle = false;  // the thread's kept handle, else one of this transfer's own
  curl_mime* form = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Takes the thread's handle when its connections were made under `settings`; otherwise it
  // closes them first. A transfer started from inside another one's hooks gets its own handle.
  explicit Transfer(const std::string& settings) {
    ThreadConnections& kept = t_connections;
    // libcurl does not allow a handle to be used again from within its own transfer, so a nested
    // request cannot share the kept one.
    if (kept.busy) {
      handle = curl_easy_init();
      return;
    }
    if (kept.handle && kept.settings != settings) kept.Close();
    if (!kept.handle) kept.handle = curl_easy_init();
    // Leaves `handle` null; PerformRequest then keeps its starting code CURLE_FAILED_INIT and
    // reports XWTE_INITFAILED.
    if (!kept.handle) return;
    kept.settings = settings;
    kept.busy = true;
    handle = kept.handle;
    threadHandle = true;
  }
  ~Transfer() {
    if (threadHandle) {
      // The options go (they point into this transfer and its request); connections and TLS
      // sessions stay for the thread's next transfer.
      curl_easy_reset(handle);
      t_connections.busy = false;
    } else if (handle) {
      curl_easy_cleanup(handle);
    }
    // The form and header list go after the handle has been reset or cleaned up, because its
    // options point to them until then.
    if (form) curl_mime_free(form);
    if (headers) curl_slist_free_all(headers);
  }
};

HttpRequest::HttpRequest(int32_t method, int32_t secure) : method_(method), secure_(secure) {}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::GlobalInit() {
  // OpenSSL 3 locks for itself; nothing else to set up.
  return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

bool HttpRequest::GlobalCleanup() {
  // Has to precede curl_global_cleanup, which expects no handle in use. It closes only the calling
  // thread's handle; other threads must have ended or closed theirs before.
  CloseThreadConnections();
  curl_global_cleanup();
  return true;
}

void HttpRequest::SetTrustedCertificates(const std::string& pemFile) {
  std::lock_guard lock(TrustMutex());
  TrustedCertificates() = pemFile;
  // The counter is part of ConnectionSettings, so each thread's next transfer sees a different
  // digest and closes connections made under the earlier certificates, even when the path is the
  // same.
  ++TrustGeneration();
}

void HttpRequest::CloseThreadConnections() {
  // Called from a hook during a transfer this does nothing, as closing would free the handle
  // libcurl is running on.
  if (!t_connections.busy) t_connections.Close();
}

// Digests what decides whether a kept connection may be reused: trust generation and path, and the
// proxy with its credentials. Transfer compares it with the digest stored beside the thread's
// handle. A new setting that affects how connections are made belongs here too, or a transfer
// could run over a connection opened under the old value.
std::string HttpRequest::ConnectionSettings() const {
  // Length-prefixed parts, so no two different settings read the same.
  std::string settings;
  // "ab" and "c" become "2:ab1:c", while "a" and "bc" become "1:a2:bc"; plain joining would give
  // "abc" for both.
  auto add = [&settings](std::string_view part) {
    settings += std::to_string(part.size());
    settings += ':';
    settings += part;
  };
  {
    std::lock_guard lock(TrustMutex());
    add(std::to_string(TrustGeneration()));
    add(TrustedCertificates());
  }
  add(std::to_string(proxy_.type));
  add(proxyHost_);
  add(std::to_string(proxy_.port));
  add(proxy_.useTunneling ? "1" : "0");
  add(std::to_string(proxy_.authType));
  add(proxyUser_);
  add(proxyPassword_);
  // Kept as a digest: the proxy password is not copied to a second place.
  std::string digest = Platform::Md5Hex(settings);
  Platform::WipeString(settings);
  return digest;
}

void HttpRequest::SetProxy(const ProxySettings& proxy) {
  proxy_ = proxy;
  // Kept apart (never joined into one cut-off text), so a ":" in a name cannot split it either.
  proxyHost_ = Platform::WideToUtf8(proxy.host);
  proxyUser_ = Platform::WideToUtf8(proxy.user);
  // A password without a user name is dropped.
  proxyPassword_ = proxy.user.empty() ? std::string() : Platform::WideToUtf8(proxy.password);
}

// The meaning of the two texts depends on the kind: name and value for content, but path and then
// field name for a file. Another kind is stored with neither and passed over by Configure.
void HttpRequest::AddPostArgument(const std::string& first, const std::string& second,
                                  int32_t kind) {
  PostArgument argument;
  argument.kind = kind;
  if (kind == PostArgument::kContent) {
    argument.contentName = first;
    argument.contentValue = second;
  } else if (kind == PostArgument::kFile) {
    argument.filePath = first;
    argument.fileFieldName = second;
  }
  postArguments_.push_back(std::move(argument));
}

void HttpRequest::AddPostArgument(std::wstring_view first, std::wstring_view second,
                                  int32_t kind) {
  AddPostArgument(Platform::WideToUtf8(first), Platform::WideToUtf8(second), kind);
}

// Cuts at both "=" and "&" and pairs the pieces in order, so "a=1&b=2" gives a, 1, b, 2 and from
// them two content arguments. The pieces are used as they stand, without percent-decoding, and a
// last piece without a partner is left out.
void HttpRequest::AddPostArguments(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("=&", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2)
    AddPostArgument(std::string(pieces[i]), std::string(pieces[i + 1]), PostArgument::kContent);
}

void HttpRequest::AddPostArguments(std::wstring_view text) {
  // The converted string is a temporary that lives until the call returns, so the view into it
  // stays valid throughout.
  AddPostArguments(std::string_view(Platform::WideToUtf8(text)));
}

bool HttpRequest::Cancel() {
  // Only records the wish. ProgressCallback sees it at its next call, moves the state to 2 and
  // makes libcurl abort; PerformRequest sets it back to 0 once the transfer is over.
  cancelState_ = 1;
  return true;
}

// Drops headers and post arguments only; URL, proxy and credentials stay for the next request.
bool HttpRequest::Reset() {
  headers_.clear();
  postArguments_.clear();
  return true;
}

// libcurl passes the line without a terminating zero, hence the explicit length. Returning less
// than was offered would make it abort the transfer with a write error.
size_t HttpRequest::HeaderCallback(char* data, size_t size, size_t count, void* self) {
  static_cast<HttpRequest*>(self)->OnHeaderLine(std::string(data, size * count));
  return size * count;
}

size_t HttpRequest::DataCallback(char* data, size_t size, size_t count, void* self) {
  auto* request = static_cast<HttpRequest*>(self);
  // The headers are in by the time the first body bytes arrive, so the length can be asked for
  // here, once per transfer. It stays -1 when the server gave none, and OnBodyLength is then not
  // called.
  if (!request->dataStarted_) {
    request->dataStarted_ = true;
    curl_off_t length = -1;
    if (request->transferHandle_ &&
        curl_easy_getinfo(static_cast<CURL*>(request->transferHandle_),
                          CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0)
      request->OnBodyLength(length);
  }
  request->OnData(data, size * count);
  return size * count;
}

int HttpRequest::ProgressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                                  int64_t ulNow) {
  auto* request = static_cast<HttpRequest*>(self);
  const bool keepGoing =
      request->OnProgress(static_cast<double>(dlTotal), static_cast<double>(dlNow),
                          static_cast<double>(ulTotal), static_cast<double>(ulNow),
                          request->cancelState_ == 2);
  // Either the hook or an earlier Cancel can stop the transfer. Returning non-zero makes
  // curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which PerformRequest reports as
  // canceled. State 2 marks that the abort is under way, and the hook's last argument tells it so
  // if it is called again.
  if (!keepGoing || request->cancelState_ != 0) {
    request->cancelState_ = 2;
    return 1;
  }
  return 0;
}

// Sets the options afresh for each transfer, since the kept handle was reset after the one before.
// libcurl copies the option strings but only points to the error buffer, form and header list,
// which is why these live in Transfer. False means that a form, a form part or a header line could
// not be allocated; PerformRequest turns that into an out-of-memory error.
bool HttpRequest::Configure(Transfer& t) {
  CURL* h = t.handle;
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  if (!userAgent_.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Progress calls are off by default; without this line ProgressCallback would never run and
  // Cancel would have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpRequest::ProgressCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpRequest::HeaderCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpRequest::DataCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // A busy account's answer runs to megabytes: read it in large pieces, not a receive, a wait
  // and a progress call for every 16 KB.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout_));
  // Ends a transfer that stays below one byte per second for stallTimeout_ seconds. No limit is
  // set here on the total time, so a slow but moving transfer may go on; 0 turns the stall check
  // off.
  if (stallTimeout_ > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout_));
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);

  // Every HTTPS transfer verifies chain and host name, whatever the secure flag says.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    std::lock_guard lock(TrustMutex());
    // With a file set, clearing the directory leaves that file as the certificate source instead
    // of adding to libcurl's default directory. With no file, libcurl's defaults apply.
    if (!TrustedCertificates().empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, TrustedCertificates().c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
  }

  if (!user_.empty() || !password_.empty()) {
    DebugTrace(L"HttpRequest::Perform(): using credentials\n");
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  }

  if (proxy_.type == ProxySettings::kNone || proxyHost_.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, nullptr);
  } else {
    switch (proxy_.type) {
      // With these two proxy types the target's host name is resolved on this machine, not by the
      // proxy.
      case ProxySettings::kSocks4: curl_easy_setopt(h, CURLOPT_PROXYTYPE, CURLPROXY_SOCKS4); break;
      case ProxySettings::kSocks5: curl_easy_setopt(h, CURLOPT_PROXYTYPE, CURLPROXY_SOCKS5); break;
      default:
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        // Matters for plain http: the request then goes through a CONNECT tunnel instead of being
        // handed to the proxy. libcurl tunnels https through an HTTP proxy in either case.
        if (proxy_.useTunneling) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        break;
    }
    if (proxy_.authType != ProxySettings::kAuthNone) {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, ProxyAuthFor(proxy_.authType));
      if (!proxyUser_.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
      }
    } else {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, 0L);
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxyHost_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
  }

  if (method_ == kMethodPost) {
    // The arguments are sent as multipart/form-data. The form is stored in the transfer at once,
    // so an early return below still gets it freed.
    t.form = curl_mime_init(h);
    if (!t.form) return false;
    for (const PostArgument& argument : postArguments_) {
      if (argument.kind != PostArgument::kContent && argument.kind != PostArgument::kFile)
        continue;
      curl_mimepart* part = curl_mime_addpart(t.form);
      if (!part) return false;
      if (argument.kind == PostArgument::kContent) {
        curl_mime_name(part, argument.contentName.c_str());
        // The size is passed along, so a value may contain zero bytes.
        curl_mime_data(part, argument.contentValue.data(), argument.contentValue.size());
      } else {
        curl_mime_name(part, argument.fileFieldName.c_str());
        // The file's content is read while the form is being sent, so the file has to stay in
        // place until the transfer ends.
        curl_mime_filedata(part, argument.filePath.c_str());
      }
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, t.form);
  }

  for (const std::string& line : headers_) {
    // On failure curl_slist_append returns null and leaves the old list alone. Going through
    // `list` keeps t.headers pointing at it, so the destructor can free it.
    curl_slist* list = curl_slist_append(t.headers, line.c_str());
    if (!list) return false;
    t.headers = list;
  }
  if (t.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers);
  return true;
}

// Runs one request from start to finish on the calling thread, with the hooks called from inside
// it. An empty URL returns false without touching the state or calling a hook. Otherwise the
// outcome is left in the state, the error code and the error text.
bool HttpRequest::PerformRequest() {
  if (url_.empty()) return false;
  Transfer transfer(ConnectionSettings());
  CURLcode code = CURLE_FAILED_INIT;
  if (transfer.handle && !Configure(transfer)) code = CURLE_OUT_OF_MEMORY;

  requestState_ = kRunning;
  // Comes after Configure, so a URL, header or argument changed in this hook does not reach the
  // current transfer. A refusal ends the request as canceled, with a final OnProgress call but no
  // OnPostPerform.
  if (!OnPrePerform()) {
    OnProgress(0, 0, 0, 0, true);
    requestState_ = kFailed;
    cancelState_ = 3;
    errorCode_ = XWTE_CANCELED;
    errorText_ = kCanceledText;
    return false;
  }

  if (transfer.handle && code != CURLE_OUT_OF_MEMORY) {
    // Set only while libcurl runs, so that DataCallback can ask this handle for the body length.
    transferHandle_ = transfer.handle;
    dataStarted_ = false;
    code = curl_easy_perform(transfer.handle);
    transferHandle_ = nullptr;
  }
  bool succeeded = false;
  if (code == CURLE_OK) {
    succeeded = true;
    // CURLE_OK means the exchange completed, not that the server agreed: a 404 also counts as
    // success here, and callers have to look at the response code.
    long response = 0;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &response) == CURLE_OK)
      responseCode_ = static_cast<int32_t>(response);
    else
      DebugTrace(L"HttpRequest::Perform(): failed to get response code\n");
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
        CURLE_OK)
      contentLength_ = length;
    else
      DebugTrace(L"HttpRequest::Perform(): failed to get content length\n");
    requestState_ = kSucceeded;
    errorCode_ = XWTE_NONE;
    errorText_.clear();
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    requestState_ = kFailed;
    errorCode_ = XWTE_CANCELED;
    errorText_ = kCanceledText;
  } else {
    requestState_ = kFailed;
    // Needed only for a failed certificate check. If it cannot be read, X509_V_ERR_UNSPECIFIED
    // makes MapCurlResult report a server certificate failure.
    long verifyResult = X509_V_OK;
    if (code == CURLE_PEER_FAILED_VERIFICATION &&
        curl_easy_getinfo(transfer.handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult) != CURLE_OK)
      verifyResult = X509_V_ERR_UNSPECIFIED;
    errorCode_ = MapCurlResult(code, verifyResult);
    // The buffer holds libcurl's detailed message for this transfer; when it is empty, the general
    // text for the code is used.
    errorText_ = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(code);
  }
  // Cleared before the hook, so the request is ready for another run by then. The transfer still
  // holds the thread's handle at this point, so a request started from OnPostPerform gets a handle
  // of its own.
  cancelState_ = 0;
  OnPostPerform(succeeded);
  return succeeded;
}

// Each pair is a file path and the form field it is sent under. The files join the post arguments
// already held, so Reset is needed before reusing the object for a different set.
bool FileUploader::UploadFile(const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& files,
                              const ProxySettings& proxy) {
  if (url.empty() || files.empty()) return false;
  UrlPartsA parts(url);
  SetSecure(parts.GetScheme() == "https" ? 1 : 0);
  SetURL(parts.ToString());
  SetProxy(proxy);
  for (const auto& [path, field] : files) AddPostArgument(path, field, PostArgument::kFile);
  // Only status 200 counts as uploaded; a 201 or 204 gives false.
  return PerformRequest() && GetResponseCode() == 200;
}

// The server's answer goes to the debug trace and is not kept; UploadFile judges by the status
// alone.
void FileUploader::OnData(const char* data, size_t length) {
  DebugTrace(L"%s", Platform::Utf8ToWide(std::string_view(data, length)));
}

}  // namespace Web
