// Transfer counters and status hooks of an XML-over-HTTP request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Telvar {

class XMLWebEvents {
 public:
  virtual ~XMLWebEvents() = default;

  virtual void ResetCounters();
  // Adds to the received count and, when a total is expected, reports the progress.
  virtual void AddReceivedBytes(uint32_t count);
  virtual void AddSentBytes(uint32_t count);
  // Each received block of a request's body.
  virtual void OnStreamData(const char* data, size_t length) {
    (void)data;
    (void)length;
  }
  // percentage: bytes * 100 / total, 100 once above 99.
  virtual void OnReceiveProgress(uint32_t bytes, uint32_t total, uint32_t percentage) {
    (void)bytes;
    (void)total;
    (void)percentage;
  }
  virtual void OnSendProgress(uint32_t bytes, uint32_t total, uint32_t percentage) {
    (void)bytes;
    (void)total;
    (void)percentage;
  }

  uint32_t bytesReceived = 0;
  uint32_t bytesSent = 0;
  uint32_t expectedReceiveTotal = 0;
  uint32_t expectedSendTotal = 0;
};

}  // namespace Telvar
