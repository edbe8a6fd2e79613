/*
 * Passes received records to the callback registered for their id and sends this process's own
 * records to a peer. ServeEvents hangs DispatchEvent on a channel; DispatchEvent checks the
 * lengths and copies the callback out of the mutex-guarded table, then DeliverById picks the
 * record type that Deliver copies the bytes into. Handlers must be registered before their records
 * arrive, since a record whose id has no callback is refused, not queued.
 */
#include "shared/IpcTransport.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/FileLock.h"

namespace IPC {
namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<uint32_t, EventCallback>& Table() {
  static std::map<uint32_t, EventCallback> table;
  return table;
}

// Copies the bytes into a record of the id's own type and makes its texts end within their
// arrays, whatever the peer sent.
template <typename Record>
bool Deliver(const void* data, const EventCallback& callback) {
  Record record;
  // Copies sizeof record bytes unchecked, relying on DispatchEvent to have matched the length to
  // the id; the copy also means the received bytes need no particular alignment.
  std::memcpy(static_cast<void*>(&record), data, sizeof record);
  if constexpr (requires { record.url; }) record.url[kUrlUnits - 1] = u'\0';
  if constexpr (requires { record.post; }) record.post[kUrlUnits - 1] = u'\0';
  if constexpr (requires { record.title; }) record.title[kTitleUnits - 1] = u'\0';
  if constexpr (requires { record.text; }) record.text[kStatusUnits - 1] = u'\0';
  // The record lives on this stack frame, so a callback that needs it later must copy it.
  return callback(&record);
}

bool DeliverById(uint32_t id, const void* data, const EventCallback& callback) {
  switch (static_cast<EventId>(id)) {
    case EventId::BrowserCreated:
      return Deliver<BrowserCreatedEvent>(data, callback);
    case EventId::BrowserClosed:
      return Deliver<BrowserClosedEvent>(data, callback);
    case EventId::NavState:
      return Deliver<NavStateEvent>(data, callback);
    case EventId::AddressChange:
    case EventId::Navigate:
      return Deliver<UrlEvent>(data, callback);
    case EventId::OpenInNewTab:
    case EventId::NavigatePost:
      return Deliver<UrlPostEvent>(data, callback);
    case EventId::TitleChange:
      return Deliver<TitleEvent>(data, callback);
    case EventId::StatusMessage:
      return Deliver<StatusTextEvent>(data, callback);
    case EventId::KeyDown:
      return Deliver<KeyEvent>(data, callback);
    // Ids not named above arrive as a plain BrowserEvent; an id with a larger record needs its own
    // case, or its callback gets only the first part.
    default:
      return Deliver<BrowserEvent>(data, callback);
  }
}

}  // namespace

void RegisterHandler(uint32_t id, EventCallback callback) {
  std::lock_guard lock(TableLock());
  Table()[id] = std::move(callback);
}

// Does not wait for a callback that DispatchEvent has already copied out; that call still runs.
void ClearHandlers() {
  std::lock_guard lock(TableLock());
  Table().clear();
}

bool DispatchEvent(const void* data, size_t size) {
  if (!data || size < sizeof(EventBase)) return false;
  EventBase header;
  std::memcpy(static_cast<void*>(&header), data, sizeof header);
  uint32_t expected = RecordSize(header.id);
  if (expected == 0 || size != expected || header.size != expected) return false;
  EventCallback callback;
  {
    std::lock_guard lock(TableLock());
    auto found = Table().find(header.id);
    if (found == Table().end() || !found->second) return false;
    callback = found->second;  // a handler may register others while it runs
  }
  return DeliverById(header.id, data, callback);
}

bool SendEvent(const EventBase* event, Platform::IpcChannel* peer) {
  if (!event || !peer || event->size != RecordSize(event->id)) return false;
  return peer->Send(event, event->size).value_or(false);
}

bool SendBrowserCreated(const BrowserCreatedEvent& event, Platform::IpcChannel* peer,
                        int lockTimeoutMs) {
  auto lock = Platform::FileLock::Acquire(kCreationLockName, lockTimeoutMs);
  if (!lock) return false;
  // The lock is held until this function returns, so it covers the whole send. True means that the
  // lock was had, whatever the peer answered.
  SendEvent(&event, peer);
  return true;
}

void ServeEvents(Platform::IpcChannel& channel) {
  channel.SetRequestHandler([](const void* data, size_t size) { return DispatchEvent(data, size); });
}

}  // namespace IPC
