/*
 * Starts a real host process, accepts its connection and keeps a copy of each record it sends.
 * Nothing is received in the background: events arrive while ServeUntil, or a wait built on it,
 * serves the channel, so a test has to keep waiting for the host to be answered. The order is
 * StartHost, WaitConnected, then waits and commands. Waits search the whole record from its start
 * and take nothing out, so an event that came earlier is found at once.
 */
#include "tests/webpane/StandInConsole.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/core/Format.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "tests/support/TestEnv.h"

namespace WebpaneTest {
namespace {

// Copies the bytes because a string's data need not be aligned for a uint32_t. A record too short
// for the field gives 0: the key at offset 12 needs at least 16 bytes.
uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  if (bytes.size() >= offset + 4) std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

}  // namespace

uint32_t Received::Id() const { return U32At(bytes, 0); }
uint32_t Received::ProcessId() const { return U32At(bytes, 8); }
uint32_t Received::Key() const { return U32At(bytes, 12); }
std::wstring Received::Text() const { return IPC::UrlEvent::GetText(Record()); }

std::wstring WebpanePath() { return Platform::ProgramFolder() + L"/webpane"; }
std::wstring LangPackPath() { return Platform::ProgramFolder() + L"/lang/default.xml"; }

StandInConsole::StandInConsole() : listener_(Platform::IpcListener::Create()) {}

StandInConsole::~StandInConsole() {
  channel_.reset();
  // A known exit code means the process was already reaped, and its number may belong to another
  // process by now. Otherwise the host is killed and waited for, so no zombie stays behind.
  if (pid_ > 0 && !exitCode_) {
    Platform::KillProcess(pid_);
    waitpid(pid_, nullptr, 0);
  }
}

bool StandInConsole::StartHost(const std::vector<std::wstring>& args,
                               const std::optional<std::string>& post) {
  std::vector<std::wstring> argv = {WebpanePath(), L"-ipc-wnd",
                                    Platform::FormatWide(L"%08X", EndpointId())};
  argv.insert(argv.end(), args.begin(), args.end());
  if (post) argv.push_back(L"-post-stdin");
  Platform::StartedProcess started;
  if (!Platform::StartProcess(argv, started, post.has_value())) return false;
  pid_ = started.pid;
  if (post) {
    // The length in bytes goes first on a line of its own: "a=1" is sent as "3\na=1". A pipe may
    // take only part of it at a time, hence the loop.
    std::string input = std::to_string(post->size()) + "\n" + *post;
    size_t written = 0;
    while (written < input.size()) {
      ssize_t n = write(started.input, input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(started.input);
  }
  return true;
}

bool StandInConsole::WaitConnected(int timeoutMs) {
  if (!listener_) return false;
  TestSupport::WaitUntil(
      [&] {
        channel_ = listener_->Accept(50);
        if (idle_) idle_();
        // A timeout of 0 only looks at the process and does not come back into a wait.
        return channel_ || WaitHostExit(0);  // a host that ended will not connect
      },
      std::chrono::milliseconds(timeoutMs));
  if (!channel_) return false;
  channel_->SetRequestHandler([this](const void* data, size_t size) {
    events_.push_back({std::string(static_cast<const char*>(data), size)});
    // The hook gets its own copy: it may send a command, and events_ may grow and move its
    // elements meanwhile.
    if (onEvent_) onEvent_(Received(events_.back()));
    return true;
  });
  return true;
}

bool StandInConsole::ServeUntil(const std::function<bool()>& done, int timeoutMs) {
  return TestSupport::WaitUntil(
      [&] {
        // Checked before serving, so a condition that already holds costs no wait. With an idle
        // hook the serving slices are shorter, 10 ms instead of 50, so the hook runs often.
        if (done()) return true;
        if (channel_ && channel_->IsOpen()) channel_->Serve(idle_ ? 10 : 50);
        if (idle_) idle_();
        return done();
      },
      std::chrono::milliseconds(timeoutMs));
}

std::optional<Received> StandInConsole::WaitFor(IPC::EventId id, uint32_t key, size_t count,
                                                int timeoutMs) {
  std::optional<Received> found;
  ServeUntil(
      [&] {
        size_t seen = 0;
        for (const Received& event : events_) {
          if (event.Id() != static_cast<uint32_t>(id) || (key && event.Key() != key)) continue;
          if (++seen == count) {
            found = event;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

std::vector<uint32_t> StandInConsole::IdsFor(uint32_t key) const {
  std::vector<uint32_t> ids;
  for (const Received& event : events_)
    if (!key || event.Key() == key) ids.push_back(event.Id());
  return ids;
}

size_t StandInConsole::Count(IPC::EventId id, uint32_t key) const {
  size_t n = 0;
  for (const Received& event : events_)
    if (event.Id() == static_cast<uint32_t>(id) && (!key || event.Key() == key)) ++n;
  return n;
}

std::optional<bool> StandInConsole::Send(const IPC::EventBase& event) {
  if (!channel_) return std::nullopt;
  return channel_->Send(&event, event.size);
}

void StandInConsole::Disconnect() {
  channel_.reset();
  listener_.reset();
}

std::optional<int> StandInConsole::WaitHostExit(int timeoutMs) {
  // A process can be reaped only once, so the code is kept for later calls. Without a started host
  // the result is empty.
  if (exitCode_ || pid_ <= 0) return exitCode_;
  auto reaped = [this] {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // A host ended by SIGSEGV, signal 11, gives 139.
    exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
  };
  if (timeoutMs == 0) {
    reaped();
  } else {
    // Serving goes on during the wait, so the events a host sends while it ends are still answered
    // and recorded.
    ServeUntil(reaped, timeoutMs);
  }
  return exitCode_;
}

}  // namespace WebpaneTest
