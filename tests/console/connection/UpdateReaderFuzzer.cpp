// Any bytes as an update answer (and as a login answer for the hosted phone account): the
// readers must neither crash nor read out of bounds, and the lookups must work on the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/connection/TonvelInfo.h"
#include "console/connection/UpdateReader.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = Platform::Utf8ToWide(bytes);
  // Read as the client reads an answer: its bytes as they came.
  XmlDocument document;
  document.SetUtf8Document(std::string(bytes));
  auto update = QN::ParseUpdate(document, L"ss-own", 1'800'000'000);
  for (const auto& visitor : update->visitors)
    if (update->FindVisitor(visitor->sessionId) == nullptr) __builtin_trap();
  for (const auto& group : update->staffGroups)
    for (const auto& member : group->members)
      if (update->FindStaffMember(member->staffId) == nullptr) __builtin_trap();
  QN::TonvelInfo hosted;
  hosted.ReadFromLoginReply(text);
  return 0;
}
