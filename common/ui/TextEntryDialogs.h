// Dialogs that ask for one line of text, or for several lines in a resizable window.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "common/ui/Dialog.h"
#include "common/ui/ResizableDialog.h"

class CLineTextEntry : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kPrompt = 1231, kEdit = 3009, kOk = 1, kCancel = 2;

  CLineTextEntry(std::wstring title, std::wstring prompt, QWidget* parent = nullptr);
  // The entered text, once the dialog ended with OK.
  const std::wstring& GetText() const { return text_; }

 protected:
  void accept() override;

 private:
  std::wstring text_;
};

class CMultiLineTextEntry : public CResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kLabel = 1231, kEdit = 3008, kOk = 1, kCancel = 2;

  CMultiLineTextEntry(std::wstring caption, std::wstring label, QWidget* parent = nullptr);
  std::wstring GetText() const { return text_; }
  const Telvar::LayoutEntry* GetLayoutTable() const override;

 protected:
  void accept() override;

 private:
  std::wstring text_;
};
