// The phone's call history: one row per stored call with its direction, caller, date and time
// and duration, newest first. The staff member lists all calls or one type, narrows the list to
// one caller, calls back, adds a caller to the contacts, looks at a call's properties, chooses
// how long the history is kept and clears it.
//
// A modeless window. The phone keeps one window object for its whole life and adds each call it
// stores while that window is open; every opening reads the whole history afresh from the data
// store. For its missed-calls notice the phone opens a window object of its own each time, freed
// when it closes.
#pragma once

#include <QIcon>
#include <list>
#include <memory>
#include <string>

#include "common/ui/Dialog.h"
#include "console/voip/VoIPRecords.h"

class QMenu;
class QTreeWidget;

namespace QN {

class DataStore;
class VoIPContactsDlg;

// What the history window asks of the phone.
class IVoIPHistoryPhone {
 public:
  virtual ~IVoIPHistoryPhone() = default;
  // Places a call; the answer is not looked at.
  virtual bool Dial(const std::wstring& number) = 0;
  // The phone page empties its own list of recent calls.
  virtual void ClearHistoryItems() = 0;
  // The phone's contacts window, open or not; null without one.
  virtual std::shared_ptr<VoIPContactsDlg> GetContactsDialog() = 0;
};

class VoIPHistoryDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 130;
  enum Control {
    kKeepLabel = 2001, kKeep = 1013, kFilterLabel = 2000, kFilter = 1011, kList = 1010,
    kByCaller = 1016, kClear = 1006,
  };
  // The row menu's commands.
  enum Command { kCmdCall = 1005, kCmdAddToContacts = 1018, kCmdProperties = 1019 };
  // Call types; kAllCalls is the filter that lists every call.
  static constexpr int kIncoming = 0, kOutgoing = 1, kMissed = 2, kAllCalls = 3;
  // Widths of the list's columns (type picture, caller, date and time, duration), in pixels.
  static constexpr int kColumnWidths[] = {25, 250, 125, 100};

  // Calls go through `phone`; the calls come from `store` (the program's store when none is
  // given).
  explicit VoIPHistoryDlg(std::unique_ptr<IVoIPHistoryPhone> phone, DataStore* store = nullptr);
  ~VoIPHistoryDlg() override;

  // Remembers the filter for the next opening. An open window only takes the focus and keeps
  // its lists as they are; otherwise the window opens near `parent` with the history read
  // afresh.
  bool Show(QWidget* parent, int typeFilter);
  bool IsOpen() const { return isVisible(); }
  // A call the phone has just stored: first in the records, and first in the list when it is
  // of the type the filter box shows (the caller filter is not applied to it).
  void AddCall(const VoIPCallRecord& record);
  // Reads the whole history again and lists the calls of the type (kAllCalls: every call) whose
  // caller is exactly `callerFilter` (empty: any caller).
  void Refill(int typeFilter, const std::wstring& callerFilter);

  // The language text of a call type (kAllCalls included; any other value reads as unknown).
  static std::wstring GetCallTypeText(int type);
  // The picture of a call type; null for any value but incoming, outgoing and missed.
  static QIcon GetCallTypeIcon(int type);
  // A call's moment as the local date and time.
  static std::wstring FormatCallTime(int64_t time);
  // A duration as hours (all of them), minutes and seconds, two digits each at least.
  static std::wstring FormatCallDuration(int seconds);

  // The controls' actions.
  void OnFilterChanged();
  void OnKeepChanged();
  void OnByCallerClicked();
  // Asks, then deletes every stored call; the list and the phone page empty only when the store
  // did. A failure is reported.
  void ClearHistory();
  // The row menu at a screen point; nothing without a selected row.
  void ShowRowMenu(const QPoint& globalPos);
  void OnCommand(int command);
  void CallSelected();
  void AddSelectedToContacts();
  void ShowSelectedProperties();
  // Closing (the close button, Escape, or after a call back): the rows and records go.
  void done(int result) override;

  QTreeWidget* List() const;
  // The selected row's call; null when no row is selected.
  const VoIPCallRecord* SelectedCall() const;
  const std::list<VoIPCallRecord>& Records() const { return records_; }
  // The type the filter box shows.
  int ShownType() const;
  const std::wstring& CallerFilter() const { return callerFilter_; }

 protected:
  // Shows the menu at the global point and answers the chosen command (0 for none).
  virtual int TrackMenu(QMenu& menu, const QPoint& globalPos);
  // Runs the add-to-contacts dialog with the number; true when it stored it.
  virtual bool RunAddToContacts(const std::wstring& number);
  virtual void RunCallProperties(const VoIPCallRecord& record);

 private:
  void Prepare();
  void AddRow(const VoIPCallRecord& record, int typeFilter, bool atTop);
  void FitTextColumns();

  std::unique_ptr<IVoIPHistoryPhone> phone_;
  DataStore& store_;
  std::list<VoIPCallRecord> records_;  // newest first; rows point into it
  int typeFilter_ = kAllCalls;
  std::wstring callerFilter_;
};

}  // namespace QN
