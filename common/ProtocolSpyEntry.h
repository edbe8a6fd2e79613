// One recorded server transaction for the protocol spy, and the sink through which request
// threads hand records to the spy window without knowing it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/WinTypes.h"

namespace Telvar {

class ProtocolSpyEntry {
 public:
  // Kinds of transaction.
  enum Type : int32_t {
    kLogin = 1,
    kUpdate = 2,
    kEndStream = 3,
    kStreamingUpdate = 4,
    kChatUpdate = 5,
    kLogout = 6,
    kAvatar = 7,
    kStatusMsg = 8,
    kStaffChat = 9,
    kFileUpload = 10,
    kPhoneEvent = 11,
    kFarolyCodeRequest = 12,
  };

  // Stamped with the local time now: producers make the record before they send the request.
  ProtocolSpyEntry();

  const SYSTEMTIME& GetTime() const { return time_; }
  void SetAccount(const std::wstring& account) { account_ = account; }
  std::wstring GetAccount() const { return account_; }
  void SetURL(const std::wstring& url) { url_ = url; }
  std::wstring GetURL() const { return url_; }
  void SetType(int32_t type) { type_ = type; }
  int32_t GetType() const { return type_; }
  // Login requests and answers carry secrets: pass them through MaskFormField and
  // MaskLoginAnswer before they get here.
  void SetRequest(const std::wstring& request) { request_ = request; }
  std::wstring GetRequest() const { return request_; }
  void SetResponse(std::wstring response) {
    response_ = std::move(response);
    responseUtf8_.clear();
    responseClipped_ = false;
  }
  // A response kept as the UTF-8 text it arrived in (a large update answer takes a quarter of
  // its wide size); it is converted when read.
  void SetUtf8Response(std::string response) {
    responseUtf8_ = std::move(response);
    response_.clear();
    responseClipped_ = false;
  }
  // A copy of at most what Clip(limit) would keep of `response`, with the same note: a record
  // of a large answer whose buffer the caller keeps never holds more than the spy will.
  void SetUtf8Response(std::string_view response, size_t limit);
  std::wstring GetResponse() const;
  // Keeps at most the first `limit` characters of what was sent and received (bytes of a UTF-8
  // response, never splitting a character), each followed by a note of how much was let go.
  void Clip(size_t limit);
  // The bytes the record's texts hold (the spy keeps fifty records).
  size_t GetHeldBytes() const;
  void SetSucceeded(bool success) { success_ = success; }
  bool GetSucceeded() const { return success_; }

  // The text the spy shows for a type; "Invalid" for any unknown one.
  static const wchar_t* TypeName(int32_t type);

 private:
  SYSTEMTIME time_;
  std::wstring account_ = L"Unknown";
  std::wstring url_;
  int32_t type_ = 0;
  std::wstring request_;
  std::wstring response_;
  std::string responseUtf8_;
  bool responseClipped_ = false;  // already holds what a clip keeps, and its note
  bool success_ = false;
};

// What a masked secret reads as in a spy record.
inline constexpr std::wstring_view kMaskedSecret = L"********";

// Form text "a=1&password=x&b=2": the value of every field named `field` masked.
std::wstring MaskFormField(std::wstring_view formText, std::wstring_view field);
// The text of every <child> element inside a <parent> element masked, whatever it holds
// (CDATA, entities, markup). A <child> left open masks everything after it.
std::wstring MaskElementText(std::wstring_view xml, std::wstring_view parent,
                             std::wstring_view child);
// A login answer with the hosted phone account's password masked.
std::wstring MaskLoginAnswer(std::wstring_view answer);

// The receiver of spy records: the spy window implements it. Called on the producer's thread;
// it must only hand the record over.
class IProtocolSpySink {
 public:
  virtual ~IProtocolSpySink() = default;
  virtual void OnSpyEntry(std::unique_ptr<ProtocolSpyEntry> entry) = 0;
  // How much of a response the receiver keeps (see ProtocolSpyEntry::Clip); any thread.
  virtual size_t KeptResponseBytes() const { return SIZE_MAX; }
};

// Installs the receiver (nullptr removes it). Removal waits for posts in progress, so the sink
// may be destroyed once this returns.
void SetProtocolSpySink(IProtocolSpySink* sink);
// What the installed sink keeps of a response; 0 when there is none (a record is dropped).
size_t ProtocolSpyKeptBytes();
// Hands a copy of the record to the installed sink (a null record becomes a fresh one); with no
// sink the record is dropped. Safe on any thread.
void PostProtocolSpyEntry(const std::shared_ptr<ProtocolSpyEntry>& entry);
// The same for a record the caller gives up: when nobody else holds it, it is handed over
// without a copy (an update answer's text can be tens of megabytes).
void PostProtocolSpyEntry(std::shared_ptr<ProtocolSpyEntry>&& entry);

}  // namespace Telvar
