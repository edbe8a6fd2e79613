// Sending the records to the peer process and handing received ones to this process's handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/core/IpcChannel.h"
#include "shared/IpcEvents.h"

namespace IPC {

// Takes the received record; true when it handled it.
using EventCallback = std::function<bool(const EventBase* event)>;

// Stores the callback for the id in the process's table, replacing an earlier one.
void RegisterHandler(uint32_t id, EventCallback callback);
inline void RegisterHandler(EventId id, EventCallback callback) {
  RegisterHandler(static_cast<uint32_t>(id), std::move(callback));
}
// Empties the table (a window that goes away takes its handlers with it).
void ClearHandlers();

// Hands a received record to the callback of its id. False for no data, an unknown id or one
// without callback, and for a record whose length or size field differs from what its id calls
// for (nothing past the received bytes is read). Texts arrive NUL-terminated within their arrays.
bool DispatchEvent(const void* data, size_t size);

// Sends the record and returns once the peer's handler has run: true when the peer handled it.
// False for a null record, a record whose size field is not its id's, or a peer that is gone.
bool SendEvent(const EventBase* event, Platform::IpcChannel* peer);

// The lock that lets browser creations of all hosts reach the console one at a time, and how
// long a host waits for it before it gives up (logs and exits).
inline constexpr wchar_t kCreationLockName[] = L"Telvar::WebpaneCreation";
inline constexpr int kCreationLockTimeoutMs = 10000;

// Sends event 1 while holding the creation lock (freed after the send, or by the kernel when
// the host dies). False, with nothing sent, when the lock was not had in time.
bool SendBrowserCreated(const BrowserCreatedEvent& event, Platform::IpcChannel* peer,
                        int lockTimeoutMs = kCreationLockTimeoutMs);

// Lets records arriving on the channel reach this process's handlers.
void ServeEvents(Platform::IpcChannel& channel);

}  // namespace IPC
