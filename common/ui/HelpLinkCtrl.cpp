/*
 * Turns marked text into rich text whose links carry only a running number, and reports an
 * activated link by that number. SetLinkText writes targets of the form link:N and the
 * linkActivated handler cuts off the five-character prefix to read N back, so both have to change
 * together.
 */
#include "common/ui/HelpLinkCtrl.h"

#include "platform/qt/QtUiServices.h"

namespace Telvar {

HelpLinkCtrl::HelpLinkCtrl(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QLabel::linkActivated, this, [this](const QString& href) {
    bool ok = false;
    const int index = href.mid(5).toInt(&ok);  // "link:N"
    if (ok && callback_) {
      const QVariant id = property(Platform::kControlIdProperty);
      callback_(id.isValid() ? id.toInt() : 0, index);
    }
  });
}

void HelpLinkCtrl::SetLinkText(const std::wstring& text) {
  const QString source = Platform::ToQString(text);
  QString html;
  links_ = 0;
  int pos = 0;
  while (pos < source.size()) {
    const int open = source.indexOf(QLatin1String("<a"), pos, Qt::CaseInsensitive);
    const int openEnd = open < 0 ? -1 : source.indexOf(QLatin1Char('>'), open);
    const int close = openEnd < 0 ? -1 : source.indexOf(QLatin1String("</a>"), openEnd, Qt::CaseInsensitive);
    if (close < 0) {
      // Without a complete marker the rest is escaped and shown as it stands, which also ends the
      // scan.
      html += source.mid(pos).toHtmlEscaped();
      break;
    }
    html += source.mid(pos, open - pos).toHtmlEscaped();
    // Whatever attributes the opening marker had are dropped; the first link becomes link:0.
    html += QStringLiteral("<a href=\"link:%1\">").arg(links_++) +
            source.mid(openEnd + 1, close - openEnd - 1).toHtmlEscaped() + QStringLiteral("</a>");
    pos = close + 4;
  }
  setText(html);
}

}  // namespace Telvar
