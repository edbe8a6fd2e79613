// Where a browser's reports go: the console at the other end of the host's IPC connection.
#pragma once

#include <cstdint>

#include "shared/IpcEvents.h"

class ConsolePeer {
 public:
  virtual ~ConsolePeer() = default;
  // Sends the record and returns once the console has handled it (or is gone).
  virtual void SendEvent(const IPC::EventBase& event) = 0;
  // Sends event 1 while holding the creation lock; false when the lock was not had in time.
  virtual bool SendBrowserCreated(const IPC::BrowserCreatedEvent& event) = 0;
  // This process's identifier, written into every record's header.
  virtual uint32_t ProcessId() const = 0;
};
