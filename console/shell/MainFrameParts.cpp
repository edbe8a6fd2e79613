#include "console/shell/MainFrameParts.h"

#include <QPointer>
#include <set>

#include "console/shell/InfoView.h"
#include "console/shell/Ribbon.h"

namespace QN {

namespace {

// An empty pane window in the pane's background colour.
QWidget* EmptyWindow(const char* name) {
  auto* window = new QWidget;
  window->setObjectName(QLatin1String(name));
  window->setAutoFillBackground(true);
  window->setBackgroundRole(QPalette::Base);
  return window;
}

// The pane window is the pane's once it is docked; it is deleted here only while it is not.
class OwnedWindow {
 public:
  explicit OwnedWindow(const char* name) : window_(EmptyWindow(name)) {}
  ~OwnedWindow() {
    // A parent deletes its child widgets, so a docked window is left to it. The QPointer is null
    // if that has already happened, which also rules out a second delete.
    if (window_ && !window_->parent()) delete window_.data();
  }
  QWidget* Get() { return window_; }

 private:
  QPointer<QWidget> window_;
};

// Remembers which controls were shown, so visibility can be set and read back without a bar. A
// control that was not set before reads as hidden.
class PlaceholderRibbon : public IRibbonBar {
 public:
  QWidget* GetWindow() override { return nullptr; }
  bool SelectTab(int) override { return false; }
  void SetControlVisible(int id, bool visible) override {
    if (visible) {
      visible_.insert(id);
    } else {
      visible_.erase(id);
    }
  }
  bool IsControlVisible(int id) const override { return visible_.count(id) != 0; }
  void SetAddress(const std::wstring&, bool) override {}
  void SaveAddressHistory() override {}

 private:
  std::set<int> visible_;
};

class PlaceholderAccountPane : public IAccountPane {
 public:
  explicit PlaceholderAccountPane(const char* name) : window_(name) {}
  QWidget* GetWindow() override { return window_.Get(); }
  void Clear() override {}
  void Update(const ConnectionPtr&, bool) override {}

 private:
  OwnedWindow window_;
};

class PlaceholderInfoView : public IInfoView {
 public:
  QWidget* GetWindow() override { return window_.Get(); }
  void SetVisitor(const std::shared_ptr<const SiteVisitor>&) override {}

 private:
  OwnedWindow window_{"infoView"};
};

// Reports itself as not running, so code that picks between start and restart takes the start
// path, which does nothing here.
class PlaceholderPhone : public IPhonePane {
 public:
  QWidget* GetWindow() override { return window_.Get(); }
  void AddStatusListener(IVoIPStatusListener*) override {}
  void RemoveStatusListener(IVoIPStatusListener*) override {}
  bool IsRunning() const override { return false; }
  void Stop(bool) override {}

 private:
  OwnedWindow window_{"phone"};
};

class NoBrowserHosts : public IBrowserHostMonitor {
 public:
  // The callback is dropped, so no process end is reported.
  void Start(std::function<void(int64_t)>) override {}
  void Stop(bool, bool) override {}
};

class NoFrameServices : public IFrameServices {
 public:
  void StartTimers() override {}
  void StopTimers() override {}
  void RemoveAllAlerts() override {}
  void StartIdleMonitor() override {}
  void StopIdleMonitor() override {}
};

// Until the tray icon, the code dialog and the phone plug in: nothing to tell.
class NoEventServices : public IConnectionEventServices {
 public:
  void UpdateTrayIcon(const ConnectionPtr&, bool) override {}
  void ShowFarolyCodeDialog(int, const std::wstring&, const std::wstring&) override {}
  void SetPhoneStatus(int) override {}
  void SetRecordCalls(bool) override {}
};

}  // namespace

// makeRibbon and alertSounds stay empty; the ribbon is already there, so no factory is needed.
MainFrameParts MainFrameParts::Placeholders() {
  MainFrameParts parts;
  parts.ribbon = std::make_unique<PlaceholderRibbon>();
  parts.staffList = std::make_unique<PlaceholderAccountPane>("staffList");
  parts.chatQueue = std::make_unique<PlaceholderAccountPane>("chatQueue");
  parts.infoView = std::make_unique<PlaceholderInfoView>();
  parts.phone = std::make_unique<PlaceholderPhone>();
  parts.browserHosts = std::make_unique<NoBrowserHosts>();
  parts.services = std::make_unique<NoFrameServices>();
  parts.eventServices = std::make_unique<NoEventServices>();
  return parts;
}

MainFrameParts MainFrameParts::Standard() {
  // Starting from the placeholders keeps the parts not replaced below, browserHosts and services,
  // from being null.
  MainFrameParts parts = Placeholders();
  parts.infoView = std::make_unique<InfoView>();
  // The factory is used when ribbon is empty, so the placeholder has to go. The real bar needs the
  // window's commands, which don't exist yet.
  parts.ribbon.reset();
  parts.makeRibbon = &MakeRibbonBar;
  parts.phone = MakeVoIPPhonePane();
  parts.staffList = MakeStaffListPane();
  parts.chatQueue = MakeChatQueuePane();
  // The placeholder event services are wrapped, not replaced: the code dialog becomes real, while
  // tray and phone calls still end in the empty methods.
  parts.eventServices = WithFarolyCodeDialog(std::move(parts.eventServices));
  return parts;
}

}  // namespace QN
