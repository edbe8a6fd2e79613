/*
 * Adds up transferred bytes and passes progress to the virtual hooks, which stay silent while the
 * expected total is 0.
 */
#include "common/XMLWebEvents.h"

namespace Telvar {

namespace {
// The total must not be 0; both callers check. The product needs 64 bits: 50,000,000 bytes times
// 100 exceeds 32. More bytes than expected still give 100.
uint32_t Percentage(uint32_t bytes, uint32_t total) {
  const uint64_t percent = static_cast<uint64_t>(bytes) * 100 / total;
  return percent > 99 ? 100 : static_cast<uint32_t>(percent);
}
}  // namespace

void XMLWebEvents::ResetCounters() {
  bytesReceived = 0;
  bytesSent = 0;
}

void XMLWebEvents::AddReceivedBytes(uint32_t count) {
  bytesReceived += count;
  if (expectedReceiveTotal != 0)
    OnReceiveProgress(bytesReceived, expectedReceiveTotal,
                      Percentage(bytesReceived, expectedReceiveTotal));
}

void XMLWebEvents::AddSentBytes(uint32_t count) {
  bytesSent += count;
  if (expectedSendTotal != 0)
    OnSendProgress(bytesSent, expectedSendTotal, Percentage(bytesSent, expectedSendTotal));
}

}  // namespace Telvar
