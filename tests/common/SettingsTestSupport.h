// Shared pieces of the settings tests: a captured event log and settings files built from text.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/AppSettings.h"
#include "platform/core/Diagnostics.h"

namespace SettingsTest {

class CapturedLog {
 public:
  CapturedLog() {
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, text});
    });
  }
  ~CapturedLog() { Platform::SetLogSink(nullptr); }
  struct Line {
    int level;
    std::wstring text;
  };
  std::vector<Line> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// A settings document with the program's root around `sections`.
inline std::wstring SettingsText(const std::wstring& sections) {
  return L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Telvar Desktop_Settings "
         L"version=\"4.0\">\n" +
         sections + L"</Telvar Desktop_Settings>";
}

// One section with one value line per (key, value).
inline std::wstring Section(const std::wstring& name,
                            const std::vector<std::pair<std::wstring, std::wstring>>& values) {
  std::wstring text = L"<" + name + L">\n";
  for (const auto& [key, value] : values) text += L"\t<" + key + L" value=\"" + value + L"\"/>\n";
  return text + L"</" + name + L">\n\n";
}

}  // namespace SettingsTest
