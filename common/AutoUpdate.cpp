/*
 * Asks an update service whether a newer version exists and tells the application on its UI
 * thread. CheckForUpdates works out the address and starts a request on its own thread; the
 * request posts the product and version, reads the XML answer and queues the callback. A
 * process-wide registry, guarded by its mutex, owns the requests until they are joined. Requests
 * reach the application only through a shared link, which StopChecks sets to null, so answers
 * still queued are dropped. An application must therefore call StopChecks before it is destroyed.
 */
#include "common/AutoUpdate.h"

#include <algorithm>
#include <list>

#include "common/AppSettings.h"
#include "common/HttpRequest.h"
#include "common/Log.h"
#include "common/UrlParts.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "shared/XmlDocument.h"

namespace AutoUpdate {

namespace {

struct Word {
  const wchar_t* text;
  int32_t value;
};
constexpr Word kSeverities[] = {{L"low", 1}, {L"moderate", 2}, {L"elevated", 3}, {L"critical", 4}};
constexpr Word kBuildTypes[] = {{L"alpha", 1}, {L"beta", 2}, {L"unstable", 3}, {L"stable", 4}};
constexpr Word kChangeTypes[] = {{L"bugfix", 1}, {L"feature", 2}};

// The match is exact and case-sensitive. A missing or unknown word gives 0, which no table uses as
// a value, so "Critical" yields 0 while "critical" yields 4.
template <size_t N>
int32_t WordValue(const Word (&table)[N], const std::wstring& text) {
  for (const Word& word : table)
    if (text == word.text) return word.value;
  return 0;
}

bool IsWebScheme(const std::wstring& scheme) {
  const std::wstring lower = Platform::ToLower(scheme);
  return lower == L"http" || lower == L"https";
}

// The checks that have not been joined yet.
struct Registry {
  std::mutex mutex;
  std::list<std::unique_ptr<AutoUpdateRequest>> checks;
  std::list<std::shared_ptr<AutoUpdateRequest::AppLink>> links;

  // Joins and drops checks that have ended; call with the mutex held.
  void Reap() {
    // HasEnded comes first, so the unlimited Join is reached only for a check that has finished,
    // and running ones stay in the list.
    checks.remove_if([](const std::unique_ptr<AutoUpdateRequest>& check) {
      return check->HasEnded() && check->Join(Platform::kInfinite);
    });
  }
  // Checks for one application share one link; call with the mutex held. A use count of 1 means
  // only this list still holds the link, so it can go. A link cleared by StopChecks no longer
  // matches, so a later check gets a new one and old answers stay cut off.
  std::shared_ptr<AutoUpdateRequest::AppLink> LinkFor(IAutoUpdateApp* app) {
    links.remove_if([](const auto& link) { return link.use_count() == 1; });
    for (const auto& link : links)
      if (link->app.load() == app) return link;
    links.push_back(std::make_shared<AutoUpdateRequest::AppLink>());
    links.back()->app = app;
    return links.back();
  }
};

Registry& Checks() {
  static Registry registry;
  return registry;
}

}  // namespace

UpdateAnswer ReadUpdateAnswer(std::string_view body, AutoUpdateInfo& info) {
  // Cleared first, so an invalid answer leaves no details from an earlier one.
  info = AutoUpdateInfo();
  XmlDocument doc;
  // The text ends at the first NUL byte; without one, find returns npos and substr keeps the whole
  // body.
  if (!doc.SetDocument(Platform::Utf8ToWide(body.substr(0, body.find('\0')))))
    return UpdateAnswer::Invalid;
  if (!doc.FindElement(L"telvarupdater")) return UpdateAnswer::Invalid;
  // A well-formed answer without a product is the service's way of saying that nothing newer
  // exists.
  if (!doc.FindChildElement(L"product")) return UpdateAnswer::ProgramCurrent;

  info.description = doc.GetChildAttribute(L"description");
  info.severity = WordValue(kSeverities, doc.GetChildAttribute(L"severity"));
  info.version = doc.GetChildAttribute(L"version");
  info.buildType = WordValue(kBuildTypes, doc.GetChildAttribute(L"buildtype"));
  info.url = doc.GetChildAttribute(L"url");
  info.md5 = doc.GetChildAttribute(L"md5");
  // Each step moves the reader one level deeper, so the order matters. A missing change log leaves
  // the list empty and the update is still reported.
  if (doc.EnterElement() && doc.FindChildElement(L"changelog") && doc.EnterElement()) {
    while (doc.FindChildElement(L"entry"))
      info.changeLog.push_back({WordValue(kChangeTypes, doc.GetChildAttribute(L"type")),
                                doc.GetChildAttribute(L"description")});
  }
  return UpdateAnswer::UpdateAvailable;
}

std::wstring UpdateRequestUrl(std::wstring_view serviceUrl) {
  const UrlParts parts(serviceUrl);
  if (!IsWebScheme(parts.GetScheme()) || parts.GetHost().empty()) return {};
  const std::wstring path = parts.GetPath();
  const std::wstring page = kServicePage;
  if (path.size() >= page.size() && path.compare(path.size() - page.size(), page.size(), page) == 0)
    return std::wstring(serviceUrl);
  std::wstring base(serviceUrl.substr(0, serviceUrl.find_first_of(L"?#")));
  if (base.empty() || base.back() != L'/') base += L'/';
  return base + page;
}

AutoUpdateRequest::AutoUpdateRequest(std::wstring requestUrl, std::wstring productCode,
                                     std::wstring version, std::shared_ptr<AppLink> app,
                                     bool notifyWhenCurrent)
    : url_(std::move(requestUrl)),
      productCode_(std::move(productCode)),
      version_(std::move(version)),
      link_(std::move(app)),
      notifyWhenCurrent_(notifyWhenCurrent) {}

// The thread works on this object's members, so it must have ended before they go; cancelling
// first shortens the wait.
AutoUpdateRequest::~AutoUpdateRequest() {
  Cancel();
  thread_.Join(Platform::kInfinite);
}

bool AutoUpdateRequest::Start() {
  return thread_.Start([this] { Run(); });
}

// The flag stops a check that has not yet sent its request, and running_ reaches one that is under
// way.
void AutoUpdateRequest::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (running_) running_->Cancel();
}

void AutoUpdateRequest::Run() {
  IAutoUpdateApp* app = link_->app.load();
  if (!app) return;
  ProxySettings proxy;
  app->GetProxySettings(proxy);

  const UrlParts parts(url_);
  Web::SimpleHttpRequest<1> request(Web::HttpRequest::kMethodPost,
                                    parts.GetScheme() == L"https" ? 1 : 0);
  request.SetProxy(proxy);
  request.SetURL(Platform::WideToUtf8(url_));
  request.AddPostArgument(std::string("product"), Platform::WideToAnsi(productCode_));
  request.AddPostArgument(std::string("version"), Platform::WideToAnsi(version_));
  {
    // Testing the flag and publishing the request under one lock leaves no gap: a Cancel comes
    // either before, and is seen here, or after, and finds running_ set.
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    running_ = &request;
  }
  const bool done = request.PerformRequest();
  {
    std::lock_guard lock(mutex_);
    // The request lives on this function's stack, so the pointer is withdrawn under the lock
    // before it goes out of scope.
    running_ = nullptr;
    if (cancelled_) return;
  }
  // Every failure ends the check quietly: the user did not ask for it.
  if (!done || request.GetResponseCode() != 200) {
    DebugTrace(L"AutoUpdate: the check failed (error %d, status %d)\n", request.GetErrorCode(),
               request.GetResponseCode());
    return;
  }
  // Shared with the queued callback, which captures no `this` and can therefore run after the
  // request object is gone.
  auto info = std::make_shared<AutoUpdateInfo>();
  const UpdateAnswer answer =
      ReadUpdateAnswer(std::string_view(request.GetBody(), request.GetBodySize()), *info);
  if (answer == UpdateAnswer::Invalid) return;
  if (answer == UpdateAnswer::ProgramCurrent && !notifyWhenCurrent_) return;

  // The application hears of it on its UI thread, unless it has stopped the checks meanwhile.
  Platform::RunOnUiThread([link = link_, info, answer] {
    IAutoUpdateApp* target = link->app.load();
    if (!target) return;
    if (answer == UpdateAnswer::UpdateAvailable)
      target->OnUpdateAvailable(*info);
    else
      target->OnProgramCurrent();
  });
}

bool CheckForUpdates(const std::wstring& serviceUrl, const std::wstring& productCode,
                     const std::wstring& version, IAutoUpdateApp* app, bool notifyWhenCurrent) {
  // False means that no check was started; a check that starts and fails later is not reported to
  // the caller.
  if (!app) return false;
  if (serviceUrl.empty()) {
    Log(Platform::kLogInformation, L"Update check skipped: no update service address is set.");
    return false;
  }
  const std::wstring url = UpdateRequestUrl(serviceUrl);
  if (url.empty()) {
    Log(Platform::kLogWarning, L"Update check skipped: the update service address is not an "
                               L"http or https address.");
    return false;
  }
  Registry& registry = Checks();
  std::lock_guard lock(registry.mutex);
  registry.Reap();
  auto check = std::make_unique<AutoUpdateRequest>(url, productCode, version,
                                                   registry.LinkFor(app), notifyWhenCurrent);
  // A check that could not start is destroyed here and never enters the registry.
  if (!check->Start()) return false;
  registry.checks.push_back(std::move(check));
  return true;
}

bool CheckForUpdates(const std::wstring& productCode, const std::wstring& version,
                     IAutoUpdateApp* app, bool notifyWhenCurrent) {
  std::wstring serviceUrl;
  {
    // The address is copied out so that the category lock is released before the check is started.
    QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    serviceUrl = misc.UPDATESERVICEURL;
  }
  return CheckForUpdates(serviceUrl, productCode, version, app, notifyWhenCurrent);
}

bool WaitForChecks(uint32_t timeoutMs) {
  Registry& registry = Checks();
  std::lock_guard lock(registry.mutex);
  bool allEnded = true;
  // Join stands before the &&, so every check is waited for even after one has timed out. The
  // timeout applies to each: three checks at 1,000 ms can take 3,000 ms, with the registry locked
  // throughout.
  for (const auto& check : registry.checks) allEnded = check->Join(timeoutMs) && allEnded;
  registry.Reap();
  return allEnded;
}

void StopChecks(IAutoUpdateApp* app) {
  Registry& registry = Checks();
  // The checks are moved out under the lock but cancelled and joined after it is released, so a
  // slow one doesn't block other users of the registry.
  std::list<std::unique_ptr<AutoUpdateRequest>> stopping;
  {
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.checks.begin(); it != registry.checks.end();) {
      if ((*it)->App() == app) {
        stopping.push_back(std::move(*it));
        it = registry.checks.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& link : registry.links)
      if (link->app.load() == app) link->app = nullptr;
  }
  // All are cancelled before the first join, so they wind down together and not one after another.
  for (const auto& check : stopping) check->Cancel();
  stopping.clear();  // each joins its thread
}

bool OpenUpdateUrl(const std::wstring& url) {
  const UrlParts parts(url);
  if (!IsWebScheme(parts.GetScheme()) || parts.GetHost().empty()) {
    Log(Platform::kLogWarning, L"Refused to open the offered update address: only http and "
                               L"https addresses are opened.");
    return false;
  }
  Platform::IShellOpener* opener = Platform::Ui().shellOpener;
  // False as well when no shell opener has been installed.
  return opener && opener->Open(url);
}

}  // namespace AutoUpdate
