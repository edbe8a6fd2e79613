// The update check: asks the update service whether a newer build exists and tells the
// application on its UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/ProxySettings.h"
#include "platform/core/Thread.h"

struct AutoUpdateChange {
  int32_t type = 0;  // 1 "bugfix", 2 "feature", 0 anything else
  std::wstring description;
  bool operator==(const AutoUpdateChange&) const = default;
};

struct AutoUpdateInfo {
  std::wstring description;
  int32_t severity = 0;  // 1 "low", 2 "moderate", 3 "elevated", 4 "critical", 0 anything else
  std::wstring version;
  int32_t buildType = 0;  // 1 "alpha", 2 "beta", 3 "unstable", 4 "stable", 0 anything else
  std::vector<AutoUpdateChange> changeLog;  // in answer order
  std::wstring url;  // where the update can be fetched (open only with OpenUpdateUrl)
  std::wstring md5;  // as sent
};

namespace Web {
class HttpRequest;
}

namespace AutoUpdate {

inline constexpr const wchar_t* kProductCode = L"td";
inline constexpr const wchar_t* kServicePage = L"getupdates.php";

class IAutoUpdateApp {
 public:
  virtual ~IAutoUpdateApp() = default;
  // On the check's own thread: the proxy to use.
  virtual void GetProxySettings(ProxySettings& proxy) = 0;
  // On the UI thread; the record is valid only during the call.
  virtual void OnUpdateAvailable(const AutoUpdateInfo& info) = 0;
  // On the UI thread; only for checks that asked to hear that the program is current.
  virtual void OnProgramCurrent() = 0;
};

enum class UpdateAnswer { Invalid, ProgramCurrent, UpdateAvailable };
// Reads the service's answer (UTF-8 XML, root "telvarupdater"); words compare exactly.
UpdateAnswer ReadUpdateAnswer(std::string_view body, AutoUpdateInfo& info);

// The address a check posts to: the service address itself when it names the service page,
// else the page below it. Empty when the address is not http or https.
std::wstring UpdateRequestUrl(std::wstring_view serviceUrl);

// One check on a thread of its own. Checks are owned by the module, which joins finished ones
// and stops running ones at shut-down (StopChecks), so none outlives the application.
class AutoUpdateRequest {
 public:
  struct AppLink {
    std::atomic<IAutoUpdateApp*> app;
  };
  AutoUpdateRequest(std::wstring requestUrl, std::wstring productCode, std::wstring version,
                    std::shared_ptr<AppLink> app, bool notifyWhenCurrent);
  ~AutoUpdateRequest();
  bool Start();
  // Any thread: ends a running transfer; no call-back follows.
  void Cancel();
  bool HasEnded() { return thread_.EndedEvent().IsSet(); }
  bool Join(uint32_t timeoutMs) { return thread_.Join(timeoutMs); }
  IAutoUpdateApp* App() const { return link_->app.load(); }

 private:
  void Run();

  std::wstring url_, productCode_, version_;
  std::shared_ptr<AppLink> link_;
  bool notifyWhenCurrent_;
  std::mutex mutex_;
  bool cancelled_ = false;
  Web::HttpRequest* running_ = nullptr;
  Platform::Thread thread_;
};

// Starts a check and returns at once. serviceUrl is the "UPDATESERVICEURL" setting: while it
// is empty no check runs (a log line says so). False when no check was started.
bool CheckForUpdates(const std::wstring& serviceUrl, const std::wstring& productCode,
                     const std::wstring& version, IAutoUpdateApp* app, bool notifyWhenCurrent);
// The same with the service address of the "MISC" settings ("UPDATESERVICEURL").
bool CheckForUpdates(const std::wstring& productCode, const std::wstring& version,
                     IAutoUpdateApp* app, bool notifyWhenCurrent);
// Waits up to timeoutMs for every running check to end; true when none is left running.
bool WaitForChecks(uint32_t timeoutMs);
// Before `app` goes: cancels its checks, waits for them and drops their results that have not
// reached the UI thread yet.
void StopChecks(IAutoUpdateApp* app);

// Opens an offered address with the desktop's opener, for http and https only; anything else
// is refused with a log line.
bool OpenUpdateUrl(const std::wstring& url);

}  // namespace AutoUpdate
