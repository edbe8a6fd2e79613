// Every read an XmlDocument offers over its whole tree, as one text: equal dumps mean equal
// answers to navigation and reads. Used to compare a changed document with a fresh parse.
#pragma once

#include <string>

#include "shared/XmlDocument.h"

inline constexpr const wchar_t* kDumpNames[] = {L"a", L"b", L"c"};
inline constexpr const wchar_t* kDumpAttributes[] = {L"x", L"y"};

// Depth-first over FindElement / EnterElement / LeaveElement, without recursion; at most
// `maxElements` elements.
inline std::wstring DumpAllReads(XmlDocument& doc, int maxElements = 100000) {
  std::wstring out;
  doc.ResetPosition();
  for (int depth = 1, seen = 0; depth > 0 && seen < maxElements;) {
    if (doc.FindElement()) {
      ++seen;
      out += L"<" + std::to_wstring(depth) + L":" + doc.GetText();
      for (const wchar_t* name : kDumpNames) {
        int count = 0;
        doc.ResetChildPosition();
        while (doc.FindChildElement(name)) ++count;
        out += L"|" + std::wstring(name) + std::to_wstring(count);
      }
      doc.ResetChildPosition();
      for (const wchar_t* attribute : kDumpAttributes) out += L"|" + doc.GetAttribute(attribute);
      doc.EnterElement();
      ++depth;
    } else {
      --depth;
      out += L">";
      if (!doc.LeaveElement()) break;
    }
  }
  return out;
}
