// Runs a fixed sequence of option pages with Back, Next, Finish and Cancel, a picture on the
// left and a header with a bold title line and a description for the current page.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStackedLayout>
#include <string>
#include <vector>

#include "common/ui/ListPropPage.h"

namespace Telvar {

class WizardHeader : public QWidget {
  Q_OBJECT

 public:
  explicit WizardHeader(QWidget* parent);
  void SetText(const std::wstring& text);
  // The parts before and after the first line feed.
  QString titleLine() const;
  QString description() const;

  // Tall enough for the title line and the wrapped description at any font.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont TitleFont() const;
  QMargins Margins() const;

  QString text_;
};

class Wizard : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kNext = 1010, kCancel = 2, kBack = 1009, kFinish = 1012, kPicture = 1011,
                       kHeader = 1004;

  Wizard();
  // The caller owns the pages: they are handed back before the wizard's window goes.
  ~Wizard() override;

  void SetTitle(const std::wstring& title) { title_ = title; }
  void SetBitmap(const QPixmap& picture) { picture_ = picture; }
  // The room for a page, in dialog units of the wizard's font.
  void SetPageSize(int cx, int cy);
  void AddPage(ListPropPage* page, const std::wstring& headerText);
  // 1012 when finished, 2 when cancelled.
  int DoModal();
  virtual bool ConfirmCancel();

  void Build();
  void Next();
  void Back();
  void Finish();
  int currentIndex() const { return current_; }
  WizardHeader* header() const { return header_; }

 protected:
  void reject() override;

 private:
  void ShowCurrent();
  void UpdateButtons();

  std::vector<ListPropPage*> pages_;
  std::vector<std::wstring> headers_;
  int current_ = 0;
  std::wstring title_;
  QPixmap picture_;
  int pageWidth_ = 0, pageHeight_ = 0;
  QWidget* pageArea_ = nullptr;
  QStackedLayout* pageStack_ = nullptr;
  WizardHeader* header_ = nullptr;
  bool built_ = false;
};

}  // namespace Telvar
