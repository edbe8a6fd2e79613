// The fit check of windows: a window is built offscreen at the 9-point and 11-point UI font and
// fails when a control's text does not fit the control, when sibling controls overlap, or when a
// control lies outside its parent. One line adds a window:
//
//   TELVAR_FIT_CHECK(ChatTransferDialog, [] { return std::make_unique<TransferDialog>(...); })
//
// The factory returns the window ready to show (texts filled, as the user would see it). With
// TELVAR_FIT_SHOTS set to a folder, each build is also saved there as a picture, at both sizes
// and with a dark palette.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/MsgBox.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace FitCheck {

inline const std::wstring kMsgBoxStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// The user's folders, the default pack and the message-box store, once for every window of a
// fit-check program: ::testing::AddGlobalTestEnvironment(new FitCheck::Environment).
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    user_ = std::make_unique<TestSupport::IsolatedUser>();
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxStore);
  }
  void TearDown() override { user_.reset(); }

 private:
  std::unique_ptr<TestSupport::IsolatedUser> user_;
};

using Factory = std::function<std::unique_ptr<QWidget>()>;

inline QString Describe(const QWidget* w) {
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  else if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  else if (auto* box = qobject_cast<const QGroupBox*>(w)) text = box->title();
  else if (auto* combo = qobject_cast<const QComboBox*>(w)) text = combo->currentText();
  const QVariant id = w->property("telvarControlId");
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (id.isValid()) name += QStringLiteral(" #%1").arg(id.toInt());
  if (!w->objectName().isEmpty()) name += QStringLiteral(" '%1'").arg(w->objectName());
  if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text.left(40));
  return name;
}

// Widest line of a text as drawn, without mnemonic marks.
inline int TextWidth(const QFontMetrics& metrics, QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Why the control's text does not fit it; empty when it does.
inline QString Clipped(const QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      return needed > label->height() ? QStringLiteral("needs %1 px of height, has %2")
                                            .arg(needed).arg(label->height())
                                      : QString();
    }
    const int lines = int(label->text().count(QLatin1Char('\n'))) + 1;
    if (TextWidth(metrics, label->text()) > room.width())
      return QStringLiteral("text %1 px wide in %2").arg(TextWidth(metrics, label->text())).arg(room.width());
    if (lines * metrics.height() > room.height() + 1)
      return QStringLiteral("text %1 px high in %2").arg(lines * metrics.height()).arg(room.height());
    return {};
  }
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    if (button->text().isEmpty()) return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    int needed = TextWidth(metrics, button->text());
    if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
    if (needed > room.width())
      return QStringLiteral("text %1 px wide in %2").arg(needed).arg(room.width());
    if (metrics.height() > room.height() + 2)
      return QStringLiteral("text %1 px high in %2").arg(metrics.height()).arg(room.height());
    return {};
  }
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
    auto* button = static_cast<const QAbstractButton*>(w);
    if (button->text().isEmpty()) return {};
    const QSize needed = button->sizeHint();
    if (needed.width() > button->width() || metrics.height() > button->height())
      return QStringLiteral("needs %1 x %2 px, has %3 x %4")
          .arg(needed.width()).arg(needed.height()).arg(button->width()).arg(button->height());
    return {};
  }
  if (auto* box = qobject_cast<const QGroupBox*>(w)) {
    const int needed = TextWidth(metrics, box->title()) + metrics.height();
    return needed > box->width() ? QStringLiteral("title %1 px wide in %2").arg(needed).arg(box->width())
                                 : QString();
  }
  if (auto* combo = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    if (widest > field.width())
      return QStringLiteral("items %1 px wide in %2").arg(widest).arg(field.width());
    if (combo->height() < metrics.height() + 4)
      return QStringLiteral("%1 px high for a %2 px font").arg(combo->height()).arg(metrics.height());
    return {};
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
    if (edit->height() < metrics.height() + 4)
      return QStringLiteral("%1 px high for a %2 px font").arg(edit->height()).arg(metrics.height());
  }
  return {};
}

// Controls whose children are themselves laid out as controls of the window.
inline bool IsContainer(const QWidget* w) {
  const QMetaObject* type = w->metaObject();
  return qobject_cast<const QDialog*>(w) || qobject_cast<const QMainWindow*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const QDialogButtonBox*>(w) ||
         type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject;
}

// A dock pane behind another pane's tab, or the tab bar of a pane group left with one shown
// pane: its main window parks it out of view instead of hiding it.
inline bool IsParkedTab(const QWidget* parent, const QWidget* child) {
  auto* window = qobject_cast<const QMainWindow*>(parent);
  if (!window || parent->rect().intersects(child->geometry())) return false;
  if (qobject_cast<const QTabBar*>(child)) return true;
  auto* pane = qobject_cast<QDockWidget*>(const_cast<QWidget*>(child));
  return pane && !window->tabifiedDockWidgets(pane).isEmpty();
}

inline void Visit(const QWidget* parent, QStringList& problems) {
  QList<const QWidget*> shown;
  for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && child->isVisibleTo(parent) && !IsParkedTab(parent, child))
      shown.append(child);
  for (const QWidget* child : shown) {
    if (!parent->rect().contains(child->geometry()))
      problems << QStringLiteral("%1 at (%2,%3 %4x%5) lies outside its parent %6 (%7x%8)")
                      .arg(Describe(child)).arg(child->x()).arg(child->y()).arg(child->width())
                      .arg(child->height()).arg(Describe(parent)).arg(parent->width())
                      .arg(parent->height());
    const QString clipped = Clipped(child);
    if (!clipped.isEmpty()) problems << Describe(child) + QStringLiteral(" is clipped: ") + clipped;
  }
  for (qsizetype i = 0; i < shown.size(); ++i)
    for (qsizetype j = i + 1; j < shown.size(); ++j) {
      const QRect a = shown[i]->geometry(), b = shown[j]->geometry();
      if (!a.intersects(b)) continue;
      // A frame drawn around controls holds them: only one that crosses its edge overlaps.
      if (qobject_cast<const QGroupBox*>(shown[i]) && a.contains(b)) continue;
      if (qobject_cast<const QGroupBox*>(shown[j]) && b.contains(a)) continue;
      problems << QStringLiteral("%1 overlaps %2").arg(Describe(shown[i]), Describe(shown[j]));
    }
  for (const QWidget* child : shown)
    if (IsContainer(child)) Visit(child, problems);
}

// What does not fit in the window as it is now.
inline QStringList Problems(const QWidget* window) {
  QStringList problems;
  Visit(window, problems);
  return problems;
}

inline QPalette DarkPalette() {
  QPalette p;
  const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, off ? QColor(0x80, 0x80, 0x80) : text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
    p.setColor(group, QPalette::Text, off ? QColor(0x80, 0x80, 0x80) : text);
    p.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(group, QPalette::ButtonText, off ? QColor(0x80, 0x80, 0x80) : text);
    p.setColor(group, QPalette::Highlight, QColor(0x2f, 0x6f, 0xc0));
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Link, QColor(0x7a, 0xb4, 0xff));
    p.setColor(group, QPalette::ToolTipBase, window);
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x55));
    p.setColor(group, QPalette::Midlight, QColor(0x45, 0x45, 0x48));
    p.setColor(group, QPalette::Mid, QColor(0x38, 0x38, 0x3a));
    p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(group, QPalette::Shadow, Qt::black);
  }
  return p;
}

// The UI font at a size and a palette, for as long as it lives.
class ScopedLook {
 public:
  ScopedLook(qreal points, bool dark) : font_(QApplication::font()), palette_(QApplication::palette()) {
    QFont font = font_;
    font.setPointSizeF(points);
    QApplication::setFont(font);
    if (dark) QApplication::setPalette(DarkPalette());
  }
  ~ScopedLook() {
    QApplication::setFont(font_);
    QApplication::setPalette(palette_);
  }

 private:
  QFont font_;
  QPalette palette_;
};

inline void Check(const std::string& name, const Factory& make) {
  UiTest::EnsureApp();
  const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  struct Look { qreal points; bool dark; const char* tag; };
  const Look looks[] = {{9, false, "9pt"}, {11, false, "11pt"}, {9, true, "dark"}};
  for (const Look& look : looks) {
    if (look.dark && shots.isEmpty()) continue;  // a palette moves nothing: pictures only
    ScopedLook scoped(look.points, look.dark);
    std::unique_ptr<QWidget> window = make();
    ASSERT_TRUE(window) << name;
    window->show();
    // Layouts settle through posted events; nothing else is waited for.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QStringList problems = Problems(window.get());
    EXPECT_TRUE(problems.isEmpty()) << name << " at " << look.tag << ":\n  "
                                    << problems.join(QStringLiteral("\n  ")).toStdString();
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      window->grab().save(shots + QStringLiteral("/%1-%2.png")
                                      .arg(QString::fromStdString(name), QLatin1String(look.tag)));
    }
    window->hide();
  }
}

}  // namespace FitCheck

#define TELVAR_FIT_CHECK(Name, ...) \
  TEST(FitCheck, Name) { FitCheck::Check(#Name, __VA_ARGS__); }
