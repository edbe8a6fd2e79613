// The question a download asks first: open the file, save it, or cancel.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <cstdint>
#include <string>

// The desktop's icon for the type of a file of that name (the file need not exist); a null
// icon when the theme has none.
QIcon GetFileTypeIcon(const std::wstring& fileName);
// The dialogs' font in bold (the UI font as it is now).
QFont GetBoldDialogFont();
class QLabel;
// Shows a file name in the bold font, shortened in the middle to the label's room; the whole
// name in its tooltip.
void ShowFileName(QLabel* label, const std::wstring& fileName);

class BrowserDownloadDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kOpen = 1000;
  static constexpr int kSave = 1001;
  static constexpr int kCancel = 2;
  static constexpr int kIcon = 1002;
  static constexpr int kFileName = 1003;
  static constexpr int kSize = 1004;

  // A length of 0 or less is unknown.
  BrowserDownloadDlg(const std::wstring& fileName, int64_t contentLength, QWidget* owner);

  // kOpen, kSave (FileName and Folder are then the chosen file's) or kCancel.
  int DoModal();
  const std::wstring& FileName() const { return fileName_; }
  const std::wstring& Folder() const { return folder_; }

  // For tests of the whole program: when the environment variable names an answer ("open",
  // "save:<path>" or "cancel"), the question is shown and answered so.
  static constexpr char kAnswerVariable[] = "TELVAR_WEBPANE_DOWNLOAD_ANSWER";

 private:
  void OnSave();
  void SaveAs(const std::wstring& path);
  void AnswerFromEnvironment(const QString& answer);

  std::wstring fileName_;
  std::wstring folder_;
};
