// The avatar chooser: the stock pictures (the program's and the user's own) as tiles, and a
// button to add a picture file of one's own. Installed at start-up as the connections' chooser
// of the own avatar (QN::InstallAvatarChooser).
#pragma once

#include <QListWidget>
#include <functional>
#include <string>

#include "common/ui/Dialog.h"

namespace QN {

// Pictures from 10240 bytes on are refused; `error` (optional) then gets the text to show. A
// file that cannot be read is refused with `error` untouched.
bool IsAvatarFileSmallEnough(const std::wstring& path, std::wstring* error = nullptr);

// The program's stock pictures and the user's own ("Stock avatars" in the application data).
std::wstring ProgramAvatarFolder();
std::wstring UserAvatarFolder();

// A double click on a picture.
class IAvatarSelectionListenter {
 public:
  virtual ~IAvatarSelectionListenter() = default;
  virtual void OnAvatarSelected() = 0;
};

// The tiles: 75 x 75 pictures, the selected one in a blue frame. Keys never reach it and no
// shortcut fires inside it.
class AvatarListCtrl : public QListWidget {
 public:
  explicit AvatarListCtrl(IAvatarSelectionListenter* listener, QWidget* parent = nullptr);

  // Every small-enough "*.gif", "*.png" and "*.jpg" of the stock folders and their sub-folders.
  void LoadAvatars();
  void AddAvatar(const std::wstring& path, bool select);
  void Select(QListWidgetItem* item);
  bool GetSelectedPath(std::wstring& path) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class ChooseAvatarDlg : public Telvar::Dialog, public IAvatarSelectionListenter {
 public:
  static constexpr int kLabel = 2000, kChooseCustom = 5076;
  // Asks for a picture file; empty for none. Tests put their own.
  using FileChooser = std::function<std::wstring(QWidget* parent, const QString& filter)>;

  explicit ChooseAvatarDlg(QWidget* parent = nullptr);

  // Runs the dialog; true with `path` set when a picture was taken.
  bool Choose(std::wstring& path);
  AvatarListCtrl* List() const { return list_; }
  void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

  void OnAvatarSelected() override { OnOK(); }
  void OnOK();
  void OnChooseCustom();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  AvatarListCtrl* list_ = nullptr;
  std::wstring* result_ = nullptr;
  FileChooser fileChooser_;
};

// Makes the chooser the connections' way of picking the own avatar.
void InstallAvatarChooser();

}  // namespace QN
