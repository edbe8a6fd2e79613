/*
 * Turns the codec and device wishes of the start-up settings into decisions on plain lists.
 * OrderCodecs reads each wish with ParseCodecId and matches it with SameCodec, so a malformed or
 * unknown entry is skipped and the rest still count. ChooseAudioDevices answers with indexes,
 * which hold only while the caller keeps its device list in the same order.
 */
#include "console/voip/SipMediaSettings.h"

#include <algorithm>

#include "platform/core/Text.h"

namespace Sip {

namespace {

// At most nine digits (999999999) fit a 32-bit int, so std::stoi cannot throw here. Signs, blanks
// and an empty text fail, and the value is then left alone.
bool ParseNumber(const std::wstring& text, int& value) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
    return false;
  value = std::stoi(text);
  return true;
}

bool SameCodec(const CodecEntry& a, const CodecEntry& b) {
  return Platform::EqualsNoCase(a.name, b.name) && a.clockRate == b.clockRate &&
         a.channels == b.channels;
}

}  // namespace

bool ParseCodecId(const std::wstring& text, CodecEntry& codec) {
  size_t first = text.find(L'/');
  if (first == std::wstring::npos || first == 0) return false;
  size_t second = text.find(L'/', first + 1);
  // Parsed into a local first, so a failure leaves the caller's codec unchanged. "PCMU/8000" gives
  // one channel; "PCMU/8000/" fails on its empty last part.
  CodecEntry parsed;
  parsed.name = text.substr(0, first);
  if (!ParseNumber(text.substr(first + 1, second == std::wstring::npos ? second : second - first - 1),
                   parsed.clockRate))
    return false;
  if (second != std::wstring::npos && !ParseNumber(text.substr(second + 1), parsed.channels))
    return false;
  codec = parsed;
  return true;
}

std::vector<CodecEntry> OrderCodecs(std::vector<CodecEntry> library,
                                    const std::vector<std::wstring>& enabled,
                                    const std::vector<std::wstring>& disabled) {
  for (const auto& text : disabled) {
    CodecEntry id;
    if (!ParseCodecId(text, id)) continue;
    for (auto& codec : library)
      if (SameCodec(codec, id)) codec.enabled = false;
  }
  std::vector<CodecEntry> ordered;
  for (const auto& text : enabled) {
    CodecEntry id;
    if (!ParseCodecId(text, id)) continue;
    auto found = std::find_if(library.begin(), library.end(),
                              [&](const CodecEntry& codec) { return SameCodec(codec, id); });
    if (found == library.end()) continue;
    found->enabled = true;
    ordered.push_back(*found);
    // With the entry taken out, a codec listed twice is placed once, and the final append adds
    // just the codecs not yet placed.
    library.erase(found);
  }
  ordered.insert(ordered.end(), library.begin(), library.end());
  return ordered;
}

AudioDeviceChoice ChooseAudioDevices(const std::vector<AudioDeviceEntry>& devices,
                                     const std::wstring& input, const std::wstring& output) {
  AudioDeviceChoice choice;
  if (input.empty() || output.empty()) return choice;
  choice.chosen = true;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (choice.capture < 0 && devices[i].canRecord && devices[i].name == input)
      choice.capture = static_cast<int>(i);
    if (choice.playback < 0 && devices[i].canPlay && devices[i].name == output)
      choice.playback = static_cast<int>(i);
    if (choice.capture >= 0 && choice.playback >= 0) break;
  }
  return choice;
}

}  // namespace Sip
