// The requests of the protocol client besides login, logout and the update: the chat events
// exchange, status message, avatar, staff chat, call event and remote-support code, and the
// addresses of the account's web pages. Every request goes out as (name, value) fields of the
// multipart form, so a value holding "&" (an events document, notes, a jid, a call URI) arrives
// whole.
#include <array>
#include <utility>

#include "common/CXMLWeb.h"
#include "common/Log.h"
#include "console/connection/ChatEventReader.h"
#include "console/connection/UserAgent.h"
#include "platform/core/Format.h"
#include "platform/core/Numbers.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

constexpr wchar_t kEventsPath[] = L"%swinapp/index.php?/LiveChat/Events";
constexpr wchar_t kStatusMessagePath[] = L"%swinapp/index.php?/LiveChat/Profile/Status";
constexpr wchar_t kAvatarPath[] = L"%swinapp/index.php?/LiveChat/Profile/Avatar";
constexpr wchar_t kStaffChatPath[] = L"%swinapp/index.php?/LiveChat/Chat/StartStaff";
constexpr wchar_t kCallEventPath[] = L"%swinapp/index.php?/LiveChat/Call/Event";
constexpr wchar_t kFarolyCodePath[] = L"%swinapp/index.php?/LiveChat/Faroly/RequestCode";
constexpr wchar_t kPhonePagePath[] = L"%sstaff/index.php?/Base/User/Phone";
constexpr wchar_t kCallUploadPath[] = L"%swinapp/index.php?/LiveChat/Call/UploadChunk";

constexpr size_t kMaxStatusMessage = 255;
constexpr int32_t kPhoneOffline = 4;

struct WebPage {
  const wchar_t* path;
  bool staffSession;  // the form carries the staff session id
};

// Page kinds 1 to 8, in order.
constexpr std::array<WebPage, 8> kWebPages{{
    {L"%sfaroly/index.php?/Faroly/Session/Start", false},
    {L"%sfaroly/index.php?/Faroly/Session/Code", false},
    {L"%sstaff/index.php?/Core/Dashboard/Index", true},
    {L"%sadmin/index.php?/Core/Dashboard/Index", false},
    {L"%sstaff/index.php?/Tickets/Manage", true},
    {L"%sstaff/index.php?/Knowledgebase/ViewKnowledgebase/Index", true},
    {L"%sstaff/index.php?/Tickets/Ticket/NewTicket", true},
    {L"%sstaff/index.php?/Tickets/Ticket/View/", true},
}};

// At most `limit` characters; a stray UTF-16 high surrogate at the cut goes with its partner.
std::wstring CutCharacters(const std::wstring& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  return text.substr(0, end);
}

}  // namespace

int32_t UserAgent::PhoneStatus() const {
  std::lock_guard lock(voipSourceMutex_);
  return voipStatusSource_ ? voipStatusSource_() : kPhoneOffline;
}

std::wstring UserAgent::StaffSessionId() const {
  std::lock_guard lock(loginInfoLock_);
  return loginInfo_.staffSessionId;
}

// Queuing

void UserAgent::QueueEvents(const std::wstring& events, const std::wstring& chatObjectIds) {
  // A job that never runs would leave the running event set, and the connection would send
  // no chat events again.
  if (!requestQueue_.Push([this, events, chatObjectIds] { DoSendEvents(events, chatObjectIds); }))
    eventsRunning_.Reset();
}

void UserAgent::QueueSetStatusMessage(const std::wstring& message) {
  requestQueue_.Push([this, message] { DoSetStatusMessage(message); });
}

void UserAgent::QueueSetAvatar(const std::wstring& data, const std::wstring& type) {
  requestQueue_.Push([this, data, type] { DoSetAvatar(data, type); });
}

void UserAgent::QueueStartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                                    int32_t chatObjectId) {
  requestQueue_.Push([this, invite, staffId, notes, chatObjectId] {
    DoStartStaffChat(invite, staffId, notes, chatObjectId);
  });
}

void UserAgent::QueueCallEvent(const PhoneEventData& data) {
  requestQueue_.Push([this, data] { DoCallEvent(data); });
}

void UserAgent::QueueFarolyCodeRequest(int32_t configId, const std::wstring& staffJid,
                                       const std::wstring& customerJid) {
  requestQueue_.Push([this, configId, staffJid, customerJid] {
    DoFarolyCodeRequest(configId, staffJid, customerJid);
  });
}

// Jobs

void UserAgent::DoSendEvents(const std::wstring& events, const std::wstring& chatObjectIds) {
  eventsCancel_.Reset();
  // Once the exit has given up on the account, no request starts that nobody could end: the
  // reset above must not undo the cancel of a request that never began.
  if (abandon_.IsSet()) {
    eventsRunning_.Reset();
    return;
  }
  // The logging-out event closes the account's chat windows while its logout goes out, and
  // each window leaves its chat: those events are queued behind the logout on this thread and
  // would go out with the ended session. They stay queued for the next login's first exchange.
  if (!loggedIn_) {
    eventsRunning_.Reset();
    return;
  }
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kChatUpdate, MakeServerURL(kEventsPath),
                              {{L"sessionid", SessionId()},
                               {L"status", std::to_wstring(GetStatus())},
                               {L"voipstatus", std::to_wstring(PhoneStatus())},
                               {L"xml", events},
                               {L"chatobjectidlist", chatObjectIds}},
                              {.cancel = &eventsCancel_});
  // Cancelled by a logout: nobody waits for this answer any more.
  if (eventsCancel_.IsSet()) {
    eventsRunning_.Reset();
    return;
  }
  auto event = std::make_shared<EventChatUpdate>();
  event->error = exchange.error;
  if (exchange.Succeeded()) {
    ChatEventsAnswer read;
    if (ChatEventReader::ReadEventsAnswer(exchange.answer, read)) {
      event->chats = std::move(read.chats);
      event->incoming = std::move(read.incoming);
      event->confirmations = std::move(read.confirmations);
      event->refused = std::move(read.refused);
    } else {
      event->error = {kResultInvalidAnswer, exchange.MalformedResponse()};
    }
  }
  exchange.PostSpy(exchange.Succeeded());
  NotifyListener(event);
  eventsRunning_.Reset();
}

bool UserAgent::ReadProfileAnswer(Exchange& exchange, std::wstring& failure) {
  if (!exchange.Succeeded()) {
    failure = exchange.error.text;
    return false;
  }
  XmlDocument document;
  switch (exchange.ReadRoot(document, L"telvar_livechat")) {
    case Exchange::Root::Found: break;
    // Another root says nothing about the change: a failure without a reason.
    case Exchange::Root::Other: failure.clear(); return false;
    case Exchange::Root::Malformed: failure = exchange.error.text; return false;
  }
  if (document.FindChildElement(L"status") && document.GetChildText() == L"1") return true;
  failure = document.FindChildElement(L"error") ? document.GetChildText() : std::wstring();
  return false;
}

void UserAgent::DoSetStatusMessage(const std::wstring& message) {
  std::wstring encoded;
  FormEncode(Platform::WideToUtf8(CutCharacters(message, kMaxStatusMessage)), encoded);
  Exchange exchange =
      Request(Telvar::ProtocolSpyEntry::kStatusMsg, MakeServerURL(kStatusMessagePath),
              {{L"sessionid", SessionId()}, {L"msg", encoded}}, {.quoteEveryFailure = true});
  std::wstring failure;
  const bool done = ReadProfileAnswer(exchange, failure);
  if (!done)
    Log(Platform::kLogError, L"An error occurred while changing your status message:\n\t%s",
        LogExcerpt(failure));
  exchange.PostSpy(done);
}

void UserAgent::DoSetAvatar(const std::wstring& data, const std::wstring& type) {
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kAvatar, MakeServerURL(kAvatarPath),
                              {{L"sessionid", SessionId()}, {L"data", data}, {L"type", type}},
                              {.quoteEveryFailure = true, .spyAnswerOnFailure = false});
  std::wstring failure;
  const bool done = ReadProfileAnswer(exchange, failure);
  if (!done)
    Log(Platform::kLogError, L"An error occurred while changing your avatar:\n\t%s",
        LogExcerpt(failure));
  exchange.PostSpy(done);
}

void UserAgent::DoStartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                                 int32_t chatObjectId) {
  const std::wstring url =
      MakeServerURL(kStaffChatPath) +
      Platform::FormatWide(L"/%d/%s/%d/", staffId, invite ? L"invite" : L"chat", chatObjectId);
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kStaffChat, url,
                              {{L"sessionid", SessionId()}, {L"notes", notes}},
                              {.quoteEveryFailure = true});
  auto event = std::make_shared<EventStartStaffChat>();
  bool started = false;
  XmlDocument document;
  // Without its root the answer names no chat: opening one with chat object id 0 would be a
  // failure reported as success.
  if (exchange.Succeeded() &&
      exchange.ReadRoot(document, L"telvar_livechat") == Exchange::Root::Found) {
    const bool refused = document.FindChildElement(L"error");
    if (refused) exchange.error = {kResultServerError, document.GetChildText()};
    if (document.FindChildElement(L"staffchat")) {
      document.EnterElement();
      if (document.FindChildElement(L"chatobjectid"))
        event->chatObjectId = static_cast<int32_t>(Platform::WcsToULong32(document.GetChildText()));
      if (document.FindChildElement(L"chatsessionid"))
        event->chatSessionId = document.GetChildText();
      if (document.FindChildElement(L"staffname")) event->staffName = document.GetChildText();
      if (document.FindChildElement(L"staffemail")) event->staffEmail = document.GetChildText();
      document.LeaveElement();
      started = true;
    } else if (!refused) {
      exchange.error = {kResultInvalidAnswer, exchange.InvalidResponse()};
    }
  }
  event->error = exchange.error;
  exchange.PostSpy(started);
  NotifyListener(event);
}

void UserAgent::DoCallEvent(const PhoneEventData& data) {
  std::wstring value = L"0";
  if (data.state == PhoneEventData::kStateEnded) value = std::to_wstring(data.eventNumber);
  else if (data.state == PhoneEventData::kStateTransferred) value = data.eventText;
  // The only request without a randno field.
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kPhoneEvent, MakeServerURL(kCallEventPath),
                              {{L"sessionid", SessionId()},
                               {L"callguid", data.callGuid},
                               {L"chatobjectid", std::to_wstring(data.chatObjectId)},
                               {L"type", std::to_wstring(data.type)},
                               {L"remotenumber", data.remoteNumber},
                               {L"remoteuri", data.remoteUri},
                               {L"state", std::to_wstring(data.state)},
                               {L"data", value}},
                              {.randNo = false});
  // The answer says "done": a "telvar_livechat" root whose "status" child reads "1".
  XmlDocument document;
  const bool done = exchange.Succeeded() &&
                    exchange.ReadRoot(document, L"telvar_livechat") == Exchange::Root::Found &&
                    document.FindChildElement(L"status") && document.GetChildText() == L"1";
  exchange.PostSpy(done);
}

void UserAgent::DoFarolyCodeRequest(int32_t configId, const std::wstring& staffJid,
                                    const std::wstring& customerJid) {
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kFarolyCodeRequest,
                              MakeServerURL(kFarolyCodePath),
                              {{L"sessionid", SessionId()},
                               {L"config_id", std::to_wstring(configId)},
                               {L"staff_jid", staffJid},
                               {L"customer_jid", customerJid}},
                              {.quoteEveryFailure = true});
  auto event = std::make_shared<EventFarolyRequestCode>();
  bool issued = false;
  XmlDocument document;
  if (exchange.Succeeded() &&
      exchange.ReadRoot(document, L"telvar_faroly") == Exchange::Root::Found) {
    if (!document.FindChildElement(L"session")) {
      // No session element means no code: result 0 and code 0 would read as a code issued.
      exchange.error = {kResultInvalidAnswer, exchange.InvalidResponse()};
    } else {
      event->result = Platform::WcsToLong32(document.GetChildAttribute(L"result"));
      event->message = document.GetChildAttribute(L"message");
      event->code = Platform::WcsToLong32(document.GetChildAttribute(L"code"));
      issued = event->result == 0;
    }
  }
  event->error = exchange.error;
  exchange.PostSpy(issued);
  NotifyListener(event);
}

// Addresses

void UserAgent::GetWebPageRequest(int32_t kind, std::wstring& url, std::wstring& formText) const {
  if (kind < 1 || kind > static_cast<int32_t>(kWebPages.size())) return;
  const WebPage& page = kWebPages[kind - 1];
  url = MakeServerURL(page.path);
  if (page.staffSession) formText = L"sessionid=" + StaffSessionId();
}

void UserAgent::GetPhoneCallPageRequest(const std::wstring& number, std::wstring& url,
                                        std::wstring& formText) const {
  url = MakeServerURL(kPhonePagePath);
  // Both values are form-encoded: a "+" of the number would arrive as a blank, an "&" or "="
  // of a SIP user part would split the field.
  const auto encoded = [](const std::wstring& text) {
    std::wstring out;
    FormEncode(Platform::WideToUtf8(text), out);
    return out;
  };
  formText = L"&sessionid=" + encoded(StaffSessionId()) + L"&phonenumber=" + encoded(number);
}

void UserAgent::GetCallRecordingUploadRequest(const PhoneEventData& data, std::wstring& url,
                                              std::wstring& formText) const {
  url = MakeServerURL(kCallUploadPath);
  formText = L"sessionid=" + SessionId() + L"&callguid=" + data.callGuid;
}

}  // namespace QN
