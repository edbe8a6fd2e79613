// Received records come from another process: whatever arrives must be refused or handled
// within its bytes.
#include <cstddef>
#include <cstdint>

#include "shared/IpcTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = [] {
    for (uint32_t id = IPC::kFirstEventId; id <= IPC::kLastEventId; ++id)
      IPC::RegisterHandler(id, [](const IPC::EventBase* e) {
        size_t total = IPC::UrlEvent::GetText(e).size() + IPC::BrowserEvent::GetFlag2(e);
        if (const char16_t* post = IPC::UrlPostEvent::GetPostText(e))
          total += IPC::ReadText(post, IPC::kUrlUnits).size();
        return total > 0;
      });
    return true;
  }();
  (void)registered;
  IPC::DispatchEvent(size ? data : nullptr, size);
  return 0;
}
