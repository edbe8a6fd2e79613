// The small window that shows one download while the engine writes it: the name, the share done
// in the caption and the bar, the speed, the time left, and at the end the completion or the
// error. While it is open it holds the host open.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <string>

#include "webpane/BrowserDownloadHandler.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The remaining time as text: "1 second", "n seconds" up to 60 (also for a negative count),
// then whole minutes below an hour, then whole hours.
std::wstring FormatRemainingTime(int seconds);

// Bytes per second, averaged over the last kSamples one-second ticks.
class DownloadSpeed {
 public:
  static constexpr size_t kSamples = 10;
  void Add(int64_t bytes) { sinceTick_ += bytes; }
  // Closes the current second; the average of the kept samples.
  int64_t Tick();

 private:
  int64_t sinceTick_ = 0;
  std::deque<int64_t> samples_;
};

// Opens a downloaded file with the desktop's opener: only a regular file, and a program, a
// script or a desktop entry only after the user agreed.
bool OpenDownloadedFile(QWidget* owner, const std::wstring& path);

class BrowserDownloadProgressDlg : public QDialog, public BrowserDownloadDelegate {
  Q_OBJECT

 public:
  static constexpr int kOpen = 1000;
  static constexpr int kCancel = 2;
  static constexpr int kFileName = 1003;
  static constexpr int kProgress = 1005;
  static constexpr int kSpeed = 1006;
  static constexpr int kStatus = 1007;
  static constexpr int kAutoOpen = 1008;
  static constexpr int kTickMs = 1000;

  // A length of 0 or less is unknown. The dialog deletes itself once closed.
  BrowserDownloadProgressDlg(const std::wstring& fileName, int64_t contentLength,
                             QWidget* parent = nullptr);
  ~BrowserDownloadProgressDlg() override;

  void SetHandler(BrowserDownloadHandler* handler, bool save);
  // Shows the window on top of the others and holds the host open while it stays.
  void ShowOnTop();

  void OnDownloadProgress(const std::wstring& path, int64_t received,
                          int64_t contentLength) override;
  void OnDownloadComplete(const std::wstring& path) override;
  void OnDownloadError(const std::wstring& path, const std::wstring& reason) override;
  void OnDownloadReleased(const std::wstring& path) override;

  // One second of the speed and time-left display (the timer's work).
  void Tick();
  bool IsCompleted() const { return completed_; }
  bool HasFailed() const { return failed_; }

  void reject() override;

 private:
  bool Unknown() const { return contentLength_ <= 0; }

  QLabel* name_;
  QLabel* speed_;
  QLabel* status_;
  QProgressBar* bar_;
  QCheckBox* autoOpen_;
  QPushButton* open_;
  QPushButton* cancel_;
  QTimer timer_;
  QPointer<BrowserDownloadHandler> handler_;
  bool save_ = false;
  std::wstring fileName_;
  std::wstring path_;
  int64_t contentLength_;
  int64_t received_ = 0;
  DownloadSpeed speedAverage_;
  bool completed_ = false;
  bool failed_ = false;
  uint32_t keepAlive_ = 0;
};
