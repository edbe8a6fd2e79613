#include "webpane/WebpaneApp.h"

#include <unistd.h>

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdio>

#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/SceneGraph.h"
#include "shared/LangManager.h"
#include "webpane/BrowserClient.h"
#include "webpane/BrowserCrashFilter.h"
#include "webpane/BrowserIPCWindow.h"
#include "webpane/BrowserWindowManager.h"

bool CreateBrowserWindow(ConsolePeer& console, QWebEngineProfile* profile,
                         const CommandLineInfo& info) {
  auto client = std::make_shared<BrowserClient>(console, profile, info.parentWindow, info.url,
                                                info.postData, info.userData, false);
  return client->Create();
}

namespace {

void LogToStandardError(int, const std::wstring& text) {
  std::fprintf(stderr, "webpane: %s\n", Platform::WideToUtf8(text).c_str());
}

// One profile for the browsers of this process, kept in memory: several hosts run at once,
// and a shared profile folder would have them contend for its databases. Each tab signs in
// with its own POST data, so nothing needs to persist, and no session cookie stays on disk.
std::unique_ptr<QWebEngineProfile> MakeProfile() {
  auto profile = std::make_unique<QWebEngineProfile>();
  profile->settings()->setUnknownUrlSchemePolicy(
      QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
  BrowserClient::HandleDownloads(profile.get());
  return profile;
}

}  // namespace

int WebpaneApp::Run(const char* programName, const std::vector<std::wstring>& args) {
  if (args.empty()) return 1;
  Platform::SetLogSink(LogToStandardError);

  CommandLineInfo info;
  info.Parse(args);
  if (info.postOnStdin) {
    std::string error;
    if (!ReadPostData(STDIN_FILENO, kConsoleWaitMs, info.postData, error)) {
      Platform::LogLine(Platform::kLogError,
                        L"The POST data could not be read: " + Platform::Utf8ToWide(error));
      return 1;
    }
  }

  // Qt sees no option of ours.
  int qtArgc = 1;
  char* qtArgv[] = {const_cast<char*>(programName), nullptr};
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(qtArgc, qtArgv);
  app.setQuitOnLastWindowClosed(false);  // the registry decides when the host ends
  Platform::InstallQtUiServices();
  Platform::ChooseWebViewRenderer();
  if (!info.langPath.empty()) LangLoadPack(info.langPath);

  std::unique_ptr<Platform::IpcChannel> channel;
  if (info.ipcWindow != 0) {
    channel = Platform::IpcChannel::Connect(info.ipcWindow, kConsoleWaitMs);
    if (!channel) {
      Platform::LogLine(Platform::kLogError, L"The console's IPC endpoint cannot be reached.");
      return 1;
    }
    InstallBrowserCrashFilter(channel->Fd(), static_cast<uint32_t>(getpid()));
  }

  int exitCode = 1;
  {
    BrowserIPCWindow ipc(std::move(channel), [] {
      Platform::LogLine(Platform::kLogInformation, L"The console has gone; the browser host ends.");
      QCoreApplication::exit(0);
    });
    BrowserIPCWindow::RegisterHandlers();
    GlobalBrowserWindowManager().SetEmptyAction([] {
      // exit, not quit: quit would first close every window, and each close is a browser's.
      QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    auto profile = MakeProfile();
    if (CreateBrowserWindow(ipc, profile.get(), info)) exitCode = app.exec();
    // The browsers and their pages go before the profile they use.
    GlobalBrowserWindowManager().SetEmptyAction(nullptr);
    GlobalBrowserWindowManager().Clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Everything of ours is closed and reported. The web engine's own teardown at process exit
  // can crash now and then, which the console would see as a crashed host, so the host ends
  // here without running it.
  std::fflush(nullptr);
  _exit(exitCode);
}
