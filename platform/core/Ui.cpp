/*
 * Keeps one process-wide set of UI service pointers and forwards calls to it, with a fallback
 * where a service is null.
 */
#include "platform/core/Ui.h"

namespace Platform {
namespace {
// Holds plain pointers without owning them; installed objects must outlive their use.
UiServices g_services;
}

void InstallUiServices(const UiServices& services) { g_services = services; }

const UiServices& Ui() { return g_services; }

int ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                   unsigned style) {
  // 0 is none of the button ids.
  if (!g_services.messageBox) return 0;
  return g_services.messageBox->ShowMessageBox(owner, text, caption, style);
}

void RunOnUiThread(std::function<void()> work) {
  if (!g_services.uiThread || g_services.uiThread->IsUiThread()) {
    work();
    return;
  }
  g_services.uiThread->Post(std::move(work));
}

}  // namespace Platform
