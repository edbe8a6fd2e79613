// The browser host program: start-up, the first browser, and the end once no browser is left
// or the console has gone.
#pragma once

#include <string>
#include <vector>

#include "webpane/CommandLineInfo.h"

class ConsolePeer;
class QWebEngineProfile;

// Makes the host's first browser: embedded by the console when a parent is given, else a
// window of its own. False when the console could not be told of it.
bool CreateBrowserWindow(ConsolePeer& console, QWebEngineProfile* profile,
                         const CommandLineInfo& info);

class WebpaneApp {
 public:
  // Runs the program with its arguments (without the program name); the exit code.
  static int Run(const char* programName, const std::vector<std::wstring>& args);

  // How long the host waits for the console: to connect, and for POST data on its input.
  static constexpr int kConsoleWaitMs = 10000;
};
