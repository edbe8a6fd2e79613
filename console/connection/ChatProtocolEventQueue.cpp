/*
 * Holds two lists per queue, each under its own lock: outgoing events awaiting the server's
 * answer, and confirmations of received events. Writing either list into the request document
 * removes nothing, so an outgoing event goes out again in each new document until
 * ProcessConfirmation matches its GUID. Events whose element has no GUID take another way out:
 * SerializeOutgoing notes them, and DropSentEventsWithoutGuid removes exactly those once the
 * answer has arrived. BuildEventsDocument joins several queues into one document.
 */
#include "console/connection/ChatProtocolEventQueue.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/StringUtil.h"
#include "platform/core/Format.h"

namespace QN {
namespace {

using Guard = std::lock_guard<ChatQueueLock>;

// A template because events and confirmations are vectors of different pointer types. Elements are
// dereferenced unchecked, which holds because the methods that fill the lists never push a null.
template <typename List>
std::wstring SerializeList(const List& list) {
  std::wstring out;
  for (const auto& event : list) {
    out += event->ToXml();
    out += L'\n';
  }
  return out;
}

// The serialised events already end in a line break, so the one added after them leaves a blank
// line before the close tag.
void AppendBlock(std::wstring& document, const ChatProtocolEventQueue& queue) {
  document += queue.WriteXmlOpenTag();
  document += L'\n';
  document += queue.SerializeOutgoing();
  document += L'\n';
  document += queue.WriteXmlCloseTag();
  document += L'\n';
}

}  // namespace

void ChatProtocolEventQueue::ConfirmIncomingEvent(const ChatEventPtr& event, bool accepted) {
  if (!event) return;
  auto confirmation = std::make_shared<ChatEventConfirmation>();
  confirmation->guid = event->guid;
  confirmation->accepted = accepted;
  // The error text shares this lock with the list, so a refusal takes the text set at this moment;
  // a later SetErrorText does not alter confirmations already queued.
  Guard guard(confirmationsLock_);
  if (!accepted) confirmation->text = errorText_;
  confirmations_.push_back(std::move(confirmation));
}

void ChatProtocolEventQueue::RefuseIncomingEvent(const std::wstring& guid,
                                                 const std::wstring& reason) {
  // The accepted flag keeps its default of false, which makes this a refusal. The given reason is
  // used and the queue's error text is left out of it.
  auto confirmation = std::make_shared<ChatEventConfirmation>();
  confirmation->guid = guid;
  confirmation->text = reason;
  Guard guard(confirmationsLock_);
  confirmations_.push_back(std::move(confirmation));
}

// Holds the outgoing lock from the lookup to the removal, so no other thread can change the list
// while the handler runs. The event is still in the queue when the hook sees it.
bool ChatProtocolEventQueue::ProcessConfirmation(const ChatConfirmationPtr& confirmation) {
  if (!confirmation) return false;
  Guard guard(outgoingLock_);
  const auto found = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const ChatEventPtr& e) {
    return e->guid == confirmation->guid;
  });
  // An event cleared earlier is answered with true but reaches no handler. Erasing its GUID means
  // a second confirmation for it returns false.
  if (found == outgoing_.end()) return cleared_.erase(confirmation->guid) != 0;
  // Copying the pointer keeps the event alive if the handler removes it from the queue; the
  // iterator may be invalid by then.
  const ChatEventPtr event = *found;
  if (confirmation->accepted)
    OnEventConfirmed(event);
  else
    OnEventRejected(event, confirmation->text);
  // The handlers may have queued or removed events on this thread, so look the event up again.
  const auto again = std::find(outgoing_.begin(), outgoing_.end(), event);
  if (again != outgoing_.end()) outgoing_.erase(again);
  return true;
}

void ChatProtocolEventQueue::AddOutgoingEvent(const ChatEventPtr& event) {
  if (!event) return;
  Guard guard(outgoingLock_);
  outgoing_.push_back(event);
}

void ChatProtocolEventQueue::OnEventConfirmed(const ChatEventPtr& event) {
  // Already held when ProcessConfirmation calls, so this relies on the lock being re-entrant; it
  // also protects the hook when the method is called directly.
  Guard guard(outgoingLock_);
  if (hook_) hook_(event, true, std::wstring());
}

void ChatProtocolEventQueue::OnEventRejected(const ChatEventPtr& event,
                                             const std::wstring& reason) {
  Guard guard(outgoingLock_);
  if (hook_) hook_(event, false, reason);
}

void ChatProtocolEventQueue::SetErrorText(const std::wstring& text) {
  Guard guard(confirmationsLock_);
  errorText_ = text;
}

std::wstring ChatProtocolEventQueue::GetErrorText() const {
  Guard guard(confirmationsLock_);
  return errorText_;
}

void ChatProtocolEventQueue::SetHook(Hook hook) {
  Guard guard(outgoingLock_);
  hook_ = std::move(hook);
}

bool ChatProtocolEventQueue::HasOutgoingEvents() const {
  Guard guard(outgoingLock_);
  return !outgoing_.empty();
}

bool ChatProtocolEventQueue::HasConfirmations() const {
  Guard guard(confirmationsLock_);
  return !confirmations_.empty();
}

// Const for callers, yet it replaces the list of noted events on each call. Call it once per
// request, before DropSentEventsWithoutGuid, or the note no longer describes what was sent.
std::wstring ChatProtocolEventQueue::SerializeOutgoing() const {
  Guard guard(outgoingLock_);
  sentWithoutGuid_.clear();
  for (const ChatEventPtr& event : outgoing_)
    if (!event->CarriesGuid()) sentWithoutGuid_.push_back(event);
  return SerializeList(outgoing_);
}

// Compares pointers, not GUIDs. If call request A was serialised and call request B was added
// afterwards, only A leaves and B waits for the next request.
void ChatProtocolEventQueue::DropSentEventsWithoutGuid() {
  Guard guard(outgoingLock_);
  for (const ChatEventPtr& sent : sentWithoutGuid_)
    if (const auto found = std::find(outgoing_.begin(), outgoing_.end(), sent);
        found != outgoing_.end())
      outgoing_.erase(found);
  sentWithoutGuid_.clear();
}

std::wstring ChatProtocolEventQueue::SerializeConfirmations() const {
  Guard guard(confirmationsLock_);
  return SerializeList(confirmations_);
}

void ChatProtocolEventQueue::ClearOutgoingEvents() {
  Guard guard(outgoingLock_);
  // GUIDs are kept whether or not the event was ever sent, since the queue does not record that.
  // Each stays in the set until its confirmation comes.
  for (const ChatEventPtr& event : outgoing_)
    if (event->CarriesGuid() && !event->guid.empty()) cleared_.insert(event->guid);
  outgoing_.clear();
  sentWithoutGuid_.clear();
}

void ChatProtocolEventQueue::ClearConfirmations() {
  Guard guard(confirmationsLock_);
  confirmations_.clear();
}

// The list is a copy, so the caller can walk it without the lock, but the events in it are shared
// with the queue.
ChatEventList ChatProtocolEventQueue::GetOutgoingEvents() const {
  Guard guard(outgoingLock_);
  return outgoing_;
}

std::wstring VisitorChatEventQueue::WriteXmlOpenTag() const {
  return Platform::FormatWide(L"<visitor sessionid=\"%s\">",
                              EscapeEventAttribute(visitorSessionId_));
}

std::wstring ChatNonPersistentEventQueue::WriteXmlOpenTag() const {
  return WriteChatOpenTag(chatObjectId_);
}

std::wstring WriteChatOpenTag(int32_t chatObjectId) {
  return Platform::FormatWide(L"<chat chatobjectid=\"%d\">", chatObjectId);
}

std::wstring BuildEventsDocument(const std::vector<ChatQueuePtr>& chatQueues,
                                 const std::vector<ChatQueuePtr>& otherQueues) {
  const auto present = [](const ChatQueuePtr& q) { return q != nullptr; };
  // Null queues are skipped throughout. For the other queues only outgoing events count;
  // confirmations held there neither start a document nor enter it.
  const bool chatTraffic = std::any_of(chatQueues.begin(), chatQueues.end(), [&](const auto& q) {
    return present(q) && (q->HasConfirmations() || q->HasOutgoingEvents());
  });
  const bool otherTraffic = std::any_of(otherQueues.begin(), otherQueues.end(), [&](const auto& q) {
    return present(q) && q->HasOutgoingEvents();
  });
  if (!chatTraffic && !otherTraffic) return L"<events></events>";

  std::wstring document = L"<events>\n";
  for (const ChatQueuePtr& queue : chatQueues) {
    if (!present(queue) || !queue->HasConfirmations()) continue;
    document += queue->SerializeConfirmations();
    document += L'\n';
  }
  // Each call locks for itself, so a block holds whatever is queued when it is serialised, which
  // may differ from what the check saw.
  for (const ChatQueuePtr& queue : chatQueues)
    if (present(queue) && queue->HasOutgoingEvents()) AppendBlock(document, *queue);
  for (const ChatQueuePtr& queue : otherQueues)
    if (present(queue) && queue->HasOutgoingEvents()) AppendBlock(document, *queue);
  document += L"</events>\n";
  return document;
}

}  // namespace QN
