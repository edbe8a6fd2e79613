// The browser host's command line, as the console writes it: each option ("-name" or "/name",
// names compared case-sensitively) followed by its value as its own argument. POST data never
// travel on the command line (they carry the staff session id): "-post-stdin" says they follow
// on standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLineInfo {
  std::wstring lastOption;
  uint32_t ipcWindow = 0;      // the console's IPC endpoint id ("-ipc-wnd", hexadecimal)
  uint32_t parentWindow = 0;   // the tab's window ("-parent-wnd", hexadecimal)
  std::wstring langPath;       // "-lang"
  std::wstring url;            // "-url"
  std::wstring postData;       // read from standard input when postOnStdin is set
  bool postOnStdin = false;    // "-post-stdin" (no value)
  int32_t userData = 0;        // "-user-data", decimal; handed back untouched in event 1

  // Reads the arguments after the program name. A value whose option is unknown is ignored; a
  // later value replaces an earlier one.
  void Parse(const std::vector<std::wstring>& args);
};

// Largest POST body the host accepts on standard input.
inline constexpr size_t kMaxPostBytes = 1024 * 1024;

// Reads "<decimal byte count>\n<bytes>" from `fd`, the bytes being UTF-8 text, waiting at most
// `timeoutMs` in all. False (with `error` saying why) for a malformed count, a body that is too
// long, cut short or not UTF-8, or a writer that never finished.
bool ReadPostData(int fd, int timeoutMs, std::wstring& postData, std::string& error);
