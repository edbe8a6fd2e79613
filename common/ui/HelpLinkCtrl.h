// A text with links (written as <a>...</a>); activating a link, by click or by Enter, calls back
// with the control's id and the link's index in the text.
#pragma once

#include <QLabel>
#include <functional>
#include <string>

namespace Telvar {

class HelpLinkCtrl : public QLabel {
  Q_OBJECT

 public:
  using Callback = std::function<void(int controlId, int linkIndex)>;

  explicit HelpLinkCtrl(QWidget* parent = nullptr);
  // Text outside the <a> markers is shown as plain text.
  void SetLinkText(const std::wstring& text);
  void SetCallback(Callback callback) { callback_ = std::move(callback); }
  int LinkCount() const { return links_; }

 private:
  Callback callback_;
  int links_ = 0;
};

}  // namespace Telvar
