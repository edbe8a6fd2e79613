// Server answers are outside input: every framing, size field and packet split must end in a
// result code, never in a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/CXMLWeb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CXMLWeb web;
  std::wstring text;
  web.CheckAnswer(input, text);

  // The same bytes as a stream, cut into blocks whose sizes come from the input itself.
  XmlWebPacketStream stream(4096);
  size_t position = 0;
  size_t step = size ? (data[0] % 61) + 1 : 1;
  while (position < size) {
    const size_t length = std::min(step, size - position);
    stream.Append(input.data() + position, length, [&](const std::string& packet) {
      std::wstring packetText;
      web.CheckAnswer(packet, packetText);
    });
    position += length;
    step = (data[position - 1] % 61) + 1;
  }
  return 0;
}
