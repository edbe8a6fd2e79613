// Parse, navigate, read and change arbitrary text: nothing may crash or read out of range, and
// a well-formed document changed in place must read exactly like a fresh parse of its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Text.h"
#include "shared/XmlDocument.h"
#include "tests/shared/XmlDump.h"

namespace {

const wchar_t* const kNames[] = {L"a", L"b", L"c", L"status", L"", L"x y", L"item[1]"};
const wchar_t* const kValues[] = {L"", L"v", L"a<b&c", L"]]>", L"&amp;", L"\"'"};
// Without kXmlNoEndTag: an element without end tag is malformed markup on purpose.
const unsigned kFlags[] = {0, kXmlNoLineBreaks, kXmlSpaceBeforeSlash, kXmlCData,
                           kXmlKeepReferences, kXmlEscapeQuotes, kXmlNoEndTag};

void ReadEverything(XmlDocument& xml) {
  xml.ResetPosition();
  for (int steps = 0; steps < 100000; ++steps) {
    if (xml.FindElement()) {
      xml.GetText();
      xml.GetAttribute(L"id");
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
  const int operations = input.ConsumeIntegralInRange(0, 16);
  const std::string ops = input.ConsumeBytesAsString(static_cast<size_t>(operations) * 3);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  XmlDocument xml;
  const std::wstring text = Platform::Utf8ToWide(bytes);
  const bool wellFormed = xml.SetDocument(text);
  // The change-versus-parse check holds for well-formed text (a NUL ends any parse early).
  const bool checkReads = wellFormed && text.find(L'\0') == std::wstring::npos &&
                          text.size() < 4096;
  // The bytes themselves, as an answer is read, read exactly as their wide form.
  XmlDocument fromBytes;
  if (fromBytes.SetUtf8Document(bytes) != wellFormed ||
      fromBytes.GetResult() != xml.GetResult() || fromBytes.GetDocument() != text ||
      (text.size() < 4096 && DumpAllReads(fromBytes) != DumpAllReads(xml))) {
    std::fprintf(stderr, "UTF-8 bytes read differently from their wide form\n");
    std::abort();
  }
  ReadEverything(xml);
  xml.ResetPosition();
  for (size_t i = 0; i + 2 < ops.size(); i += 3) {
    const auto op = static_cast<uint8_t>(ops[i]);
    const auto pick = static_cast<uint8_t>(ops[i + 1]);
    const auto more = static_cast<uint8_t>(ops[i + 2]);
    const wchar_t* name = kNames[pick % std::size(kNames)];
    const wchar_t* attribute = kDumpAttributes[pick % std::size(kDumpAttributes)];
    const wchar_t* value = kValues[more % std::size(kValues)];
    unsigned flags = kFlags[(more / 8) % std::size(kFlags)];
    if (checkReads) flags &= ~kXmlNoEndTag;
    switch (op % 10) {
      case 0: xml.FindElement(name); break;
      case 1: xml.FindChildElement(name); break;
      case 2: xml.EnterElement(); break;
      case 3: xml.LeaveElement(); break;
      case 4: xml.AddElement(name, value, flags); break;
      case 5: xml.AddChildElement(name, value, flags); break;
      case 6: xml.SetAttribute(attribute, value); break;
      case 7: xml.SetChildAttribute(attribute, value, flags); break;
      case 8: xml.WriteData(xml.GetCurrentPosition(), value, flags); break;
      case 9: xml.WriteData(xml.GetChildPosition(), value, flags); break;
    }
  }
  XmlDocument fresh;
  fresh.SetDocument(xml.GetDocument());
  if (checkReads) {
    XmlDocument changed = xml;
    if (DumpAllReads(changed) != DumpAllReads(fresh)) {
      std::fprintf(stderr, "changed document reads differently from a fresh parse:\n%s\n",
                   Platform::WideToUtf8(xml.GetDocument()).c_str());
      std::abort();
    }
  }
  ReadEverything(xml);
  ReadEverything(fresh);
  return 0;
}
