// The hidden protocol spy: the last server transactions of all accounts, with what was sent and
// received, and optionally the visitor and chat polls appended to an HTML log file (0600).
#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/ProtocolSpyEntry.h"
#include "common/ui/Dialog.h"
#include "common/ui/ResizableDialog.h"

namespace Telvar {

class ProtocolSpyDlg : public CResizableDialog, public IProtocolSpySink {
  Q_OBJECT

 public:
  static constexpr int kList = 1000, kSent = 1001, kReceived = 1002, kPause = 1003,
                       kClear = 1004, kLogToFile = 1005, kFilePath = 1006, kChooseFile = 1007,
                       kOptions = 1009;
  static constexpr int kMaxRows = 50;
  // What a row keeps of each text it shows (the log file gets them whole): the answers of large
  // updates run to megabytes, and fifty of them would hold hundreds.
  static constexpr size_t kKeptTextLimit = 128 * 1024;
  // A log file that has grown to this size is renamed to "<name>.1" (replacing the one before)
  // before the next entry starts a new one.
  static constexpr int64_t kLogFileLimit = 4 * 1024 * 1024;
  // The message entries were posted with; kept for reference.
  static constexpr unsigned kMsgEntry = 0x8001;
  static constexpr wchar_t kRegistryKey[] = L"Software\\Telvar\\ProtocolSpy";

  explicit ProtocolSpyDlg(QWidget* parent = nullptr);
  // Saves the options and stops taking entries.
  ~ProtocolSpyDlg() override;

  // Builds the window hidden, reads the options and starts taking entries from every thread.
  bool Create();
  // Any thread: hands a copy of the record to the spy, if there is one.
  static void PostEntry(const std::shared_ptr<ProtocolSpyEntry>& entry);
  // UI thread: 0 when the entry was taken (or dropped while paused), -1 without an entry.
  int OnEntry(std::unique_ptr<ProtocolSpyEntry> entry);
  // Writes type 2 and 5 entries, as the options say, to the log file.
  bool AppendToLogFile(const ProtocolSpyEntry& entry);
  // "&" first, then "<", ">", line breaks and tabs: outside text shows as written.
  static std::wstring EscapeHtml(std::wstring_view text);
  void RemoveAllEntries();

  void TogglePause();
  void Clear();
  void SetLogToFile(bool on);
  void ChooseLogFile();
  void ShowOptions();

  bool paused() const { return paused_; }
  bool logToFile() const { return logToFile_; }
  uint32_t logUpdates() const { return logUpdates_; }
  uint32_t logChatUpdates() const { return logChatUpdates_; }
  std::wstring filePath() const;
  int rowCount() const;
  const ProtocolSpyEntry* entryAt(int row) const;
  QString cellText(int row, int column) const;

  const LayoutEntry* GetLayoutTable() const override;

 protected:
  void OnSpyEntry(std::unique_ptr<ProtocolSpyEntry> entry) override;
  // A row's share unless the log file takes the texts whole.
  size_t KeptResponseBytes() const override { return logToFile_ ? SIZE_MAX : kKeptTextLimit; }
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitColumns();
  struct Anchor;
  void ReadOptions();
  void WriteOptions();
  void EmptyLogFile();
  void OnSelectionChanged();
  void EnableFileControls(bool on);

  QTableWidget* list_ = nullptr;
  QPlainTextEdit* sent_ = nullptr;
  QPlainTextEdit* received_ = nullptr;
  std::deque<std::unique_ptr<ProtocolSpyEntry>> entries_;  // one per row, in row order
  bool paused_ = false;
  std::atomic<bool> logToFile_{false};  // read by request threads too
  uint32_t logUpdates_ = 0;
  uint32_t logChatUpdates_ = 1;
  bool created_ = false;
  std::shared_ptr<Anchor> anchor_;
};

class ProtocolSpyOptionsDlg : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kUpdate = 1011, kChatUpdate = 1012, kOk = 1;
  // OK writes the boxes back into the two fields; anything else leaves them.
  ProtocolSpyOptionsDlg(uint32_t& logUpdates, uint32_t& logChatUpdates, QWidget* parent);

 protected:
  void accept() override;

 private:
  uint32_t& logUpdates_;
  uint32_t& logChatUpdates_;
};

}  // namespace Telvar
