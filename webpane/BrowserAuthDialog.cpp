/*
 * Builds a modal credential prompt from child widgets that the dialog owns; the caller runs it,
 * checks that it was accepted, and reads both fields through the getters while the dialog still
 * exists.
 */
#include "webpane/BrowserAuthDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace {

// Returns the same pointer with its type kept, so a control can be created, tagged and placed in
// one expression.
template <typename T>
T* WithId(T* item, int id) {
  Platform::SetControlId(item, id);
  return item;
}

QString Text(const wchar_t* id) { return Platform::ToQString(LangString(id)); }

}  // namespace

BrowserAuthDialog::BrowserAuthDialog(QWidget* owner, const std::wstring& host) : QDialog(owner) {
  setWindowTitle(Text(L"IDS_WEB_AUTH_DLG_TITLE"));
  setModal(true);

  auto* hostLabel = WithId(
      new QLabel(Platform::ToQString(LangFormat(L"IDS_WEB_AUTH_DLG_LABEL1", host)), this),
      kLabelHost);
  // QLabel's default format detection would render a string that looks like rich text as markup.
  hostLabel->setTextFormat(Qt::PlainText);  // the host name comes from outside
  hostLabel->setWordWrap(true);
  user_ = WithId(new QLineEdit(this), kEditUser);
  password_ = WithId(new QLineEdit(this), kEditPassword);
  password_->setEchoMode(QLineEdit::Password);
  auto* ok = WithId(new QPushButton(Text(L"IDS_OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(Text(L"IDS_CANCEL"), this), kCancel);
  // Enter in either field then triggers OK.
  ok->setDefault(true);
  // Neither field is checked first, so empty entries are accepted too.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(hostLabel, 0, 0, 1, 2);
  grid->addWidget(WithId(new QLabel(Text(L"IDS_WEB_AUTH_DLG_LABEL2"), this), kLabelUser), 1, 0);
  grid->addWidget(user_, 1, 1);
  grid->addWidget(WithId(new QLabel(Text(L"IDS_WEB_AUTH_DLG_LABEL3"), this), kLabelPassword), 2, 0);
  grid->addWidget(password_, 2, 1);
  // Created without a parent; addLayout below hands it to the grid.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  setMinimumWidth(360);
}

// Reads the live widget, so the text stays available after the dialog closes.
std::wstring BrowserAuthDialog::UserName() const { return Platform::FromQString(user_->text()); }
std::wstring BrowserAuthDialog::Password() const {
  return Platform::FromQString(password_->text());
}
