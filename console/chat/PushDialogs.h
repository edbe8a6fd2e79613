// The dialogs that ask what to push into a chat: a web address, an image (a file on this
// computer or an address on the web) and any file. Each checks its entry as it is typed, shows
// a status icon beside the field, and enables OK only while the entry can be sent.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <string>

#include "common/ui/Dialog.h"
#include "common/ui/FileSizeLabel.h"
#include "common/ui/TextEntryDialogs.h"

namespace QN {

// The size label of the image and file dialogs, with the levels' colours and thresholds.
Telvar::FileSizeLabel* MakePushSizeLabel(QWidget* parent);
// True when the file at `path` is too large to push; a maximum of 0 means no known limit.
bool IsOverPushLimit(uint64_t size, uint64_t maximum);

// A one-line address entry with a status icon at the edit's right.
class URLDialogBase : public CLineTextEntry {
  Q_OBJECT

 public:
  static constexpr int kStatusIconSize = 16;

  URLDialogBase(int smallIconId, std::wstring title, std::wstring prompt,
                QWidget* parent = nullptr);
  bool IsAcceptable() const { return acceptable_; }
  QLabel* StatusIcon() const { return statusIcon_; }

 protected:
  void SetState(bool acceptable);

 private:
  QIcon ok_, refused_;
  QPointer<QLabel> statusIcon_;
  bool acceptable_ = false;
};

class PushURLDialog : public URLDialogBase {
  Q_OBJECT

 public:
  static constexpr int kIconId = 322;

  explicit PushURLDialog(QWidget* parent = nullptr);
  // The entered address, once the dialog ended with OK.
  const std::wstring& GetURL() const { return GetText(); }
};

class PushImageDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 328, kIconId = 323;
  static constexpr int kLocalRadio = 5083, kPath = 1168, kBrowse = 1122, kLocalStatus = 5089,
                       kSizeLabel = 5102, kRemoteRadio = 5084, kUrl = 1169, kUrlStatus = 5090,
                       kLocalPicture = 5086, kRemotePicture = 5085, kLocalGroup = 3001,
                       kRemoteGroup = 3002, kOk = 1, kCancel = 2;
  static constexpr int kSourceLocal = 1, kSourceRemote = 2;
  // Under the program's registry key: the source of the last run.
  static constexpr wchar_t kLastSourceName[] = L"PushImageDlgLastSource";
  static constexpr wchar_t kImageFilter[] = L"*.jpg;*.png;*.gif;*.jpeg;*.JPG;*.PNG;*.GIF;*.JPEG";

  // `maxSize`: the account's largest upload in bytes, 0 when the server named none.
  PushImageDialog(QWidget* parent, uint64_t maxSize);
  // Keeps the source for the next run, whichever way this one ended.
  ~PushImageDialog() override;

  // Once the dialog ended with OK: the path (local) or the address (remote), and the source.
  const std::wstring& GetResult() const { return result_; }
  int GetSource() const { return source_; }
  bool IsAcceptable() const { return acceptable_; }
  Telvar::FileSizeLabel* SizeLabel() const { return sizeLabel_; }

  // Switches to a source (1 local, 2 remote) as its radio does.
  void ApplySource(int source);
  // The browse button: the chosen image's path goes into the path field.
  void OnBrowse();

 protected:
  void accept() override;

 private:
  void Check();
  void Layout();

  const uint64_t maxSize_;
  QIcon ok_, refused_;
  QPointer<Telvar::FileSizeLabel> sizeLabel_;
  std::wstring result_;
  int source_ = kSourceLocal;
  bool acceptable_ = false;
};

class PushFileDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 355, kIconId = 357, kPictureId = 356;
  static constexpr int kPath = 5100, kBrowse = 1122, kStatus = 5101, kSizeLabel = 5102,
                       kGroup = 3001, kPicture = -1, kOk = 1, kCancel = 2;

  explicit PushFileDialog(uint64_t maxSize, QWidget* parent = nullptr);

  // The chosen path, once the dialog ended with OK.
  const std::wstring& GetPath() const { return path_; }
  bool IsAcceptable() const { return acceptable_; }
  Telvar::FileSizeLabel* SizeLabel() const { return sizeLabel_; }
  void OnBrowse();

 protected:
  void accept() override;

 private:
  void Check();
  void SetState(bool acceptable);

  const uint64_t maxSize_;
  QIcon ok_, refused_;
  QPointer<Telvar::FileSizeLabel> sizeLabel_;
  QPointer<QLabel> picture_;
  std::wstring path_;
  bool acceptable_ = false;
};

}  // namespace QN
