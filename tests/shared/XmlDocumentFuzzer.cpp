// Parse, navigate, read and change arbitrary text: nothing may crash or read out of range.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace {

const wchar_t* const kNames[] = {L"a", L"b", L"visitor", L"status", L"", L"x y", L"item[1]"};
const wchar_t* const kValues[] = {L"", L"v", L"a<b&c", L"]]>", L"&amp;", L"\"'"};

// Every element in document order, reading its text and a few attributes; bounded steps.
void WalkAll(XmlDocument& xml) {
  xml.ResetPosition();
  for (int steps = 0; steps < 100000; ++steps) {
    if (xml.FindElement()) {
      xml.GetText();
      xml.GetAttribute(L"id");
      xml.GetAttribute(L"hex");
      if (xml.FindChildElement()) {
        xml.GetChildText();
        xml.GetChildAttribute(L"title");
      }
      xml.ResetChildPosition();
      xml.EnterElement();
    } else if (!xml.LeaveElement()) {
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int operations = input.ConsumeIntegralInRange(0, 24);
  std::string ops = input.ConsumeBytesAsString(static_cast<size_t>(operations) * 3);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  XmlDocument xml;
  xml.SetDocument(Platform::Utf8ToWide(bytes));
  WalkAll(xml);
  xml.ResetPosition();
  for (size_t i = 0; i + 2 < ops.size(); i += 3) {
    const auto op = static_cast<uint8_t>(ops[i]);
    const wchar_t* name = kNames[static_cast<uint8_t>(ops[i + 1]) % std::size(kNames)];
    const wchar_t* value = kValues[static_cast<uint8_t>(ops[i + 2]) % std::size(kValues)];
    const unsigned flags = static_cast<uint8_t>(ops[i + 2]) & 0x1F;
    switch (op % 10) {
      case 0: xml.FindElement(name); break;
      case 1: xml.FindChildElement(name); break;
      case 2: xml.EnterElement(); break;
      case 3: xml.LeaveElement(); break;
      case 4: xml.AddElement(name, value, flags); break;
      case 5: xml.AddChildElement(name, value, flags); break;
      case 6: xml.SetAttribute(name, value); break;
      case 7: xml.SetChildAttribute(name, value, flags); break;
      case 8: xml.WriteData(xml.GetCurrentPosition(), value, flags); break;
      case 9: xml.WriteData(xml.GetChildPosition(), value, flags); break;
    }
  }
  WalkAll(xml);
  XmlDocument fresh;
  fresh.SetDocument(xml.GetDocument());
  WalkAll(fresh);
  return 0;
}
