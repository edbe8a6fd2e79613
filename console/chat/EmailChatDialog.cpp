/*
 * Asks for the recipients, subject and message of a transcript mail and checks the recipient list
 * before OK may close the dialog. The constructor creates the items, sets their texts and places
 * them once from top to bottom; after that Layout only stretches or moves them when the size
 * changes. OK runs accept, where _ValidateInput splits the address line and stores addresses,
 * subject and body in members. The getters read those members, so they have to be called after the
 * dialog was accepted.
 */
#include "console/chat/EmailChatDialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <boost/regex.hpp>
#include <cwctype>

#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// An address: local part, "@", one or more dotted labels and a last label of 2 to 6 letters or
// digits. Matched against a whole piece, the anchors only at its ends.
const boost::wregex& AddressExpression() {
  static const boost::wregex expression(
      L"^[-!#$%&'*+\\./0-9=?A-Z^_`{|}~]+@([-0-9A-Z]+\\.)+([0-9A-Z]){2,6}$",
      boost::regex::perl | boost::regex::icase);
  return expression;
}

bool IsValidAddress(const std::wstring& address) {
  try {
    return boost::regex_match(address, AddressExpression(), boost::match_single_line);
  } catch (const std::exception&) {
    // The engine gave up on the text (too complex): not an address it can vouch for.
    return false;
  }
}

// Moves two indices towards each other past the blanks; for a text of blanks only they meet and
// the result is empty.
std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(static_cast<wint_t>(text[first]))) ++first;
  while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// The gaps of the window's layout, in pixels.
constexpr int kMargin = 10, kSeparatorInset = 20, kButtonGap = 20, kLabelGap = 3;

}  // namespace

void SplitEmailAddresses(const std::wstring& text, std::vector<std::wstring>& valid,
                         std::vector<std::wstring>& invalid) {
  // _ValidateInput hands in its member valid_, which still holds the addresses of an earlier try
  // at OK.
  valid.clear();
  invalid.clear();
  size_t position = 0;
  while (position < text.size()) {
    // Without a further ";" find returns npos, and the minimum makes the last piece end with the
    // text.
    const size_t end = std::min(text.find(L';', position), text.size());
    if (end > position) {
      std::wstring piece = Trimmed(text.substr(position, end - position));
      if (!piece.empty() && IsValidAddress(piece)) {
        valid.push_back(std::move(piece));
      } else {
        invalid.push_back(std::move(piece));
      }
    }
    // Steps over the ";". After the last piece this is one past the text's size, which ends the
    // loop.
    position = end + 1;
  }
}

EmailChatDialog::EmailChatDialog(QWidget* parent) : Telvar::Dialog(parent) {
  setObjectName(QStringLiteral("emailChatDialog"));
  setWindowIcon(Telvar::ResourceIcon(kIconId));
  setWindowTitle(Platform::ToQString(LangString(L"IDS_ECCD_TITLE")));

  AddItem<QLabel>(kAddressesLabel);
  AddItem<QLineEdit>(kAddresses);
  auto* separator = AddItem<QFrame>(kSeparator);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  AddItem<QLabel>(kSubjectLabel);
  AddItem<QLineEdit>(kSubject);
  AddItem<QLabel>(kMessageLabel);
  auto* message = AddItem<QPlainTextEdit>(kMessage);
  message->setTabChangesFocus(true);  // Enter starts a new line, Tab moves on
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &EmailChatDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &EmailChatDialog::reject);

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));
  statusBar_->addWidget(new QLabel(statusBar_), 1);  // its one pane

  SetItemTextById(kAddressesLabel, L"IDS_ECCD_LABEL1");
  SetItemTextById(kSubjectLabel, L"IDS_ECCD_LABEL2");
  SetItemTextById(kMessageLabel, L"IDS_ECCD_LABEL3");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  // The start size, from the dialog's font; later sizes follow the layout rules.
  const Telvar::DialogUnits du = Units();
  const int width = du.X(300);
  const int labelHeight = fontMetrics().height();
  const int editHeight = Item(kAddresses)->sizeHint().height();
  int y = kMargin;
  // Places an item at the running y and moves y below it. The tops set here are final for these
  // rows, since Layout reads them back and changes only widths and the message's height.
  const auto row = [&](int id, int x, int w, int h, int gap) {
    PlaceItem(id, x, y, w, h);
    y += h + gap;
  };
  row(kAddressesLabel, kMargin, width - 2 * kMargin, labelHeight, kLabelGap);
  row(kAddresses, kMargin, width - 2 * kMargin, editHeight, kMargin);
  row(kSeparator, kSeparatorInset, width - 2 * kSeparatorInset, 2, kMargin);
  row(kSubjectLabel, kMargin, width - 2 * kMargin, labelHeight, kLabelGap);
  row(kSubject, kMargin, width - 2 * kMargin, editHeight, kMargin);
  row(kMessageLabel, kMargin, width - 2 * kMargin, labelHeight, kLabelGap);
  row(kMessage, kMargin, width - 2 * kMargin, du.Y(60), kButtonGap);
  const QSize button(std::max(du.X(50), ok->sizeHint().width()),
                     std::max(du.Y(14), ok->sizeHint().height()));
  // Only the size counts here; Layout moves both buttons to the lower right corner.
  PlaceItem(kOk, 0, y, button.width(), button.height());
  PlaceItem(kCancel, 0, y, button.width(), button.height());
  y += button.height() + kMargin;
  resize(width, y + statusBar_->sizeHint().height());

  // Layout needs the status bar and the items, so resizeEvent leaves it alone until now. It is
  // called by hand below because Qt holds back the resize event of a window that is not shown yet.
  started_ = true;
  setMinimumSize(size());
  Layout();
}

void EmailChatDialog::resizeEvent(QResizeEvent* event) {
  Telvar::Dialog::resizeEvent(event);
  if (started_ && !isMinimized()) Layout();
}

void EmailChatDialog::Layout() {
  const int barHeight = statusBar_->sizeHint().height();
  statusBar_->setGeometry(0, height() - barHeight, width(), barHeight);
  const int w = width(), h = height() - barHeight;
  const auto keepRow = [&](int id, int x, int itemWidth) {
    QWidget* item = Item(id);
    item->setGeometry(x, item->y(), itemWidth, item->height());
  };
  keepRow(kAddresses, kMargin, w - 2 * kMargin);
  keepRow(kSubject, kMargin, w - 2 * kMargin);
  keepRow(kSeparator, kSeparatorInset, w - 2 * kSeparatorInset);
  QWidget* ok = Item(kOk);
  QWidget* cancel = Item(kCancel);
  cancel->move(w - kMargin - cancel->width(), h - kMargin - cancel->height());
  // Relies on both buttons having the same width. With w = 500 and buttons of 80, Cancel starts at
  // 410 and OK at 320, which leaves kMargin between them.
  ok->move(w - 2 * ok->width() - 2 * kMargin, h - kMargin - ok->height());
  QWidget* message = Item(kMessage);
  // Undoes the constructor's sum of rows, so at the start size the message gets just the height it
  // was placed with, and any extra height of the window goes to it.
  message->setGeometry(kMargin, message->y(), w - 2 * kMargin,
                       std::max(0, h - ok->height() - message->y() - kButtonGap - kMargin));
}

// Joined so that SplitEmailAddresses would cut the list into the same addresses again.
std::wstring EmailChatDialog::GetAddressList() const {
  std::wstring list;
  for (const std::wstring& address : valid_) {
    if (!list.empty()) list += L"; ";
    list += address;
  }
  return list;
}

void EmailChatDialog::FocusAddresses(bool selectAll) {
  auto* edit = ItemAs<QLineEdit>(kAddresses);
  edit->setFocus(Qt::OtherFocusReason);
  if (selectAll) edit->selectAll();
}

bool EmailChatDialog::_ValidateInput() {
  const std::wstring text = Platform::FromQString(ItemAs<QLineEdit>(kAddresses)->text());
  // Tests the untrimmed text; a line of blanks passes here and ends in the message about no valid
  // addresses below.
  if (text.empty()) {
    LangMessageBox(Id(), L"IDS_ECCD_NOADDRESSESMSG", L"IDS_MSG_ALERT_CAP",
                   Platform::MB_OK | Platform::MB_ICONWARNING);
    FocusAddresses(false);
    return false;
  }
  std::vector<std::wstring> invalid;
  SplitEmailAddresses(text, valid_, invalid);
  if (!invalid.empty()) {
    if (valid_.empty()) {
      LangMessageBox(Id(), L"IDS_ECCD_NOVALIDADDRESSESMSG", L"IDS_MSG_ALERT_CAP",
                     Platform::MB_OK | Platform::MB_ICONWARNING);
      FocusAddresses(true);
      return false;
    }
    std::wstring question = LangString(L"IDS_ECCD_INVALIDEMAILMSGHEADER") + L"\n\n";
    for (const std::wstring& address : invalid)
      question += Platform::FormatWide(L"\t- '%s'\n", address);
    question += L"\n" + LangString(L"IDS_ECCD_INVALIDEMAILMSGFOOTER");
    const int answer = Telvar::MsgBox::Show(this, kInvalidQuestionName, question,
                                            LangString(L"IDS_ECCD_INVALIDEMAILMSGTITLE"),
                                            Platform::MB_YESNO | Platform::MB_ICONWARNING);
    // Any other answer goes on with valid_ alone and drops the invalid pieces.
    if (answer == Platform::IDNO) {
      FocusAddresses(true);
      return false;
    }
  }
  // Reached only when nothing sends the user back, while valid_ is refilled on each try that has
  // some text.
  subject_ = Platform::FromQString(ItemAs<QLineEdit>(kSubject)->text());
  body_ = Platform::FromQString(ItemAs<QPlainTextEdit>(kMessage)->toPlainText());
  return true;
}

void EmailChatDialog::accept() {
  if (_ValidateInput()) Telvar::Dialog::accept();
}

}  // namespace QN
