// The console's side of a browser host for tests: the IPC endpoint a real `webpane` connects
// to, a record of every event it sends, commands back to it, and the host process itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/IpcChannel.h"
#include "platform/core/IpcListener.h"
#include "shared/IpcEvents.h"

namespace WebpaneTest {

// One received record, as bytes.
struct Received {
  std::string bytes;
  uint32_t Id() const;
  uint32_t Key() const;
  uint32_t ProcessId() const;
  const IPC::EventBase* Record() const {
    return reinterpret_cast<const IPC::EventBase*>(bytes.data());
  }
  std::wstring Text() const;  // the text at +20 (URL, title, status)
};

class StandInConsole {
 public:
  StandInConsole();
  ~StandInConsole();

  uint32_t EndpointId() const { return listener_->EndpointId(); }
  // Starts the host with "-ipc-wnd <id>", the arguments, and optionally "-post-stdin" with
  // `post` written to its input. False when it cannot be started.
  bool StartHost(const std::vector<std::wstring>& args, const std::optional<std::string>& post = {});
  pid_t HostPid() const { return pid_; }
  // Accepts the host's connection.
  bool WaitConnected(int timeoutMs = 15000);

  // Serves the connection until `done` holds or the time is up; true when it held.
  bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 15000);
  // Waits for the `count`-th event of the id (counting from 1) with the key (0: any key).
  std::optional<Received> WaitFor(IPC::EventId id, uint32_t key = 0, size_t count = 1,
                                  int timeoutMs = 15000);
  const std::vector<Received>& Events() const { return events_; }
  // Ids of the events with the key, in arrival order (key 0: all).
  std::vector<uint32_t> IdsFor(uint32_t key) const;
  size_t Count(IPC::EventId id, uint32_t key = 0) const;

  // Sends a command; the host's answer (nullopt: no answer).
  std::optional<bool> Send(const IPC::EventBase& event);
  // The console goes away: its connection and endpoint close.
  void Disconnect();

  // Waits for the host to end; its exit code (128 + signal when a signal ended it).
  std::optional<int> WaitHostExit(int timeoutMs = 15000);

  // Hook run while waiting (e.g. the test's own event loop).
  void SetIdle(std::function<void()> idle) { idle_ = std::move(idle); }
  // Hook run on each event as it arrives, before the host has its answer: a command sent from
  // here reaches the host while it waits on its own send.
  void SetOnEvent(std::function<void(const Received&)> onEvent) { onEvent_ = std::move(onEvent); }

 private:
  std::unique_ptr<Platform::IpcListener> listener_;
  std::unique_ptr<Platform::IpcChannel> channel_;
  std::vector<Received> events_;
  std::function<void()> idle_;
  std::function<void(const Received&)> onEvent_;
  pid_t pid_ = 0;
  std::optional<int> exitCode_;
};

// The built host program beside the test program, and the language pack beside both.
std::wstring WebpanePath();
std::wstring LangPackPath();

}  // namespace WebpaneTest
