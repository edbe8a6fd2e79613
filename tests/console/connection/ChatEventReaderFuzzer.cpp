// Feeds arbitrary bytes, read as UTF-8, to the events-answer reader, and writes back whatever
// it read: neither may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/connection/ChatEventReader.h"
#include "platform/core/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring answer =
      Platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  QN::ChatEventsAnswer result;
  if (!QN::ChatEventReader::ReadEventsAnswer(answer, result)) return 0;
  for (const auto& event : result.incoming) (void)event->ToXml();
  for (const auto& confirmation : result.confirmations) (void)confirmation->ToXml();
  return 0;
}
