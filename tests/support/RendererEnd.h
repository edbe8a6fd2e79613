// Ends the web engine's renderer process under a view, as a crash or the out-of-memory killer
// would, for tests of what the view does then.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>

#include "common/ui/DHTMLDialog.h"
#include "tests/support/TestEnv.h"

namespace UiTest {

// Kills the renderer that shows `view`'s page with SIGKILL and waits until the view has noticed
// (its document is no longer complete); false when there was no renderer or it never noticed.
inline bool KillRenderer(Telvar::DHTMLDialog& view) {
  const qint64 pid = view.browser()->page()->renderProcessPid();
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  return TestSupport::WaitUntil([&] { return !view.IsDocumentComplete(); });
}

}  // namespace UiTest
