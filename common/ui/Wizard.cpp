/*
 * Runs a modal sequence of pages that the caller supplies through AddPage. DoModal calls Build,
 * which creates the frame, header and buttons once and shows the first page. Next and Back change
 * current_ and leave the rest to ShowCurrent, which creates a page on its first visit, sets the
 * header text and updates the buttons. Finish applies the pages in order and closes only if all
 * accept. The header measures and paints its own text, so its height calculation and its painting
 * have to use the same margins and indent.
 */
#include "common/ui/Wizard.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

#include "shared/LangManager.h"

namespace Telvar {

WizardHeader::WizardHeader(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  setForegroundRole(QPalette::Text);
  setAutoFillBackground(true);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Makes the layout ask heightForWidth(), since the wrapped description needs more height in a
  // narrower header.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WizardHeader::SetText(const std::wstring& text) {
  text_ = Platform::ToQString(text);
  // A new text can wrap to another number of lines, so the layout has to ask for the height again
  // before the repaint.
  updateGeometry();
  update();
}

// "Name\nEnter it" gives "Name" here and "Enter it" in description(). Text without a line feed is
// all description and has an empty title.
QString WizardHeader::titleLine() const {
  const int feed = text_.indexOf(QLatin1Char('\n'));
  return feed < 0 ? QString() : text_.left(feed);
}

QString WizardHeader::description() const {
  const int feed = text_.indexOf(QLatin1Char('\n'));
  return feed < 0 ? text_ : text_.mid(feed + 1);
}

QFont WizardHeader::TitleFont() const {
  QFont bold = font();
  bold.setBold(true);
  return bold;
}

QMargins WizardHeader::Margins() const {
  const DialogUnits du = DialogUnits::Of(font());
  return QMargins(du.X(10), du.Y(6), du.X(10), du.Y(6));
}

int WizardHeader::heightForWidth(int width) const {
  const QMargins m = Margins();
  const QFontMetrics normal(font());
  // The 6 units are the indent that paintEvent gives the description; leaving them out would
  // measure wider lines than are painted. The lower bound of 1 keeps the rectangle valid for very
  // small widths.
  const int textWidth = std::max(1, width - m.left() - m.right() - DialogUnits::Of(font()).X(6));
  const int described =
      normal.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, description()).height();
  // Room for a title line and two lines of description at least, so pages do not jump.
  return m.top() + QFontMetrics(TitleFont()).height() + std::max(described, normal.height() * 2) +
         m.bottom();
}

QSize WizardHeader::sizeHint() const {
  const int width = DialogUnits::Of(font()).X(200);
  return {width, heightForWidth(width)};
}

QSize WizardHeader::minimumSizeHint() const {
  const DialogUnits du = DialogUnits::Of(font());
  return {du.X(100), heightForWidth(du.X(200))};
}

void WizardHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QRect area = contentsRect().marginsRemoved(Margins());
  painter.setFont(TitleFont());
  const int lineHeight = QFontMetrics(TitleFont()).height();
  painter.drawText(area, Qt::TextSingleLine, titleLine());
  painter.setFont(font());
  // Moves the description below the title and indents it. The title's line stays blank when there
  // is no title, as heightForWidth reserves it in either case.
  area.adjust(DialogUnits::Of(font()).X(6), lineHeight, 0, 0);
  painter.drawText(area, Qt::TextWordWrap, description());
}

Wizard::Wizard() : Dialog(nullptr) {}

// A page that was shown has become a child of the page area, and Qt deletes children with their
// parent. Detaching the pages first leaves them to the caller.
Wizard::~Wizard() {
  for (ListPropPage* page : pages_) {
    page->hide();
    page->setParent(nullptr);
  }
}

void Wizard::SetPageSize(int cx, int cy) {
  pageWidth_ = cx;
  pageHeight_ = cy;
}

// pages_ and headers_ are read with the same index, so they must grow together.
void Wizard::AddPage(ListPropPage* page, const std::wstring& headerText) {
  pages_.push_back(page);
  headers_.push_back(headerText);
}

void Wizard::Build() {
  // The frame is built once. Title, picture and page size are read only below, so they must be set
  // before the first call.
  if (built_) return;
  built_ = true;
  setWindowTitle(Platform::ToQString(title_));
  const DialogUnits du = Units();
  auto* picture = AddItem<QLabel>(kPicture);
  picture->setPixmap(picture_);
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture->setVisible(!picture_.isNull());
  // A high-density pixmap counts device pixels: 300 pixels at a ratio of 2 take up a width of 150.
  if (!picture_.isNull())
    picture->setFixedWidth(int(picture_.width() / std::max(1.0, picture_.devicePixelRatio())));

  header_ = new WizardHeader(this);
  Platform::SetControlId(header_, kHeader);
  auto* headerLine = new QFrame(this);
  headerLine->setFrameShape(QFrame::HLine);
  headerLine->setFrameShadow(QFrame::Sunken);
  pageArea_ = new QWidget(this);
  pageArea_->setObjectName(QStringLiteral("pageArea"));
  pageStack_ = new QStackedLayout(pageArea_);
  pageStack_->setContentsMargins(0, 0, 0, 0);
  pageArea_->setMinimumSize(du.X(pageWidth_), du.Y(pageHeight_));
  auto* pageBox = new QVBoxLayout;
  pageBox->setContentsMargins(du.X(7), du.Y(7), du.X(7), 0);
  pageBox->addWidget(pageArea_, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(header_);
  right->addWidget(headerLine);
  right->addLayout(pageBox, 1);
  auto* upper = new QHBoxLayout;
  upper->setSpacing(0);
  upper->addWidget(picture);
  upper->addLayout(right, 1);

  auto* buttonLine = new QFrame(this);
  buttonLine->setFrameShape(QFrame::HLine);
  buttonLine->setFrameShadow(QFrame::Sunken);
  // Back and Next side by side, Finish and Cancel apart from them.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(du.X(7), 0, du.X(7), du.Y(7));
  row->setSpacing(du.X(3));
  row->addStretch(1);
  struct ButtonDef { int id; const wchar_t* text; int gapBefore; };
  const ButtonDef buttons[] = {{kBack, L"IDS_WIZARD_BACK", 0}, {kNext, L"IDS_WIZARD_NEXT", 0},
                               {kFinish, L"IDS_WIZARD_FINISH", 4}, {kCancel, L"IDS_WIZARD_CANCEL", 4}};
  for (const ButtonDef& b : buttons) {
    auto* button = AddItem<QPushButton>(b.id);
    button->setText(Platform::ToQString(LangString(b.text)));
    // An auto-default button would become the default when it gets the focus; switched off, the
    // choice made in UpdateButtons holds.
    button->setAutoDefault(false);
    button->setMinimumWidth(du.X(50));
    if (b.gapBefore) row->addSpacing(du.X(b.gapBefore));
    row->addWidget(button);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(du.Y(7));
  layout->addLayout(upper, 1);
  layout->addWidget(buttonLine);
  layout->addLayout(row);
  connect(ItemAs<QPushButton>(kNext), &QPushButton::clicked, this, &Wizard::Next);
  connect(ItemAs<QPushButton>(kBack), &QPushButton::clicked, this, &Wizard::Back);
  connect(ItemAs<QPushButton>(kFinish), &QPushButton::clicked, this, &Wizard::Finish);
  connect(ItemAs<QPushButton>(kCancel), &QPushButton::clicked, this, &Wizard::reject);
  current_ = 0;
  ShowCurrent();
  layout->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
}

int Wizard::DoModal() {
  Build();
  return exec();
}

void Wizard::ShowCurrent() {
  // Without pages there is nothing to index, and the header and buttons stay as Build left them.
  if (pages_.empty()) return;
  ListPropPage* page = pages_[static_cast<size_t>(current_)];
  // Pages are created on their first visit, so one that is never reached costs no window. Adding
  // it to the stack once is enough for later visits.
  if (!page->IsCreated()) {
    page->EnsureCreated(pageArea_, QPoint(0, 0));
    pageStack_->addWidget(page);
  }
  pageStack_->setCurrentWidget(page);
  page->show();
  page->setEnabled(true);
  header_->SetText(headers_[static_cast<size_t>(current_)]);
  UpdateButtons();
}

void Wizard::UpdateButtons() {
  // With three pages only index 2 is last: 2 + 1 >= 3. Finish is then enabled and the default, and
  // Next is hidden.
  const bool last = current_ + 1 >= static_cast<int>(pages_.size());
  Item(kBack)->setEnabled(current_ > 0);
  Item(kNext)->setEnabled(!last);
  auto* finish = ItemAs<QPushButton>(kFinish);
  auto* next = ItemAs<QPushButton>(kNext);
  finish->setEnabled(last);
  finish->setDefault(last);
  next->setDefault(!last);
  next->setVisible(!last);
  finish->update();
}

void Wizard::Next() {
  // Next() is public and can be called without the button, so the range is checked here too.
  if (current_ + 1 >= static_cast<int>(pages_.size())) return;
  // The current page can refuse to be left forwards; Back does not ask it.
  if (!pages_[static_cast<size_t>(current_)]->CanAdvance()) return;
  pages_[static_cast<size_t>(current_)]->hide();
  ++current_;
  ShowCurrent();
}

void Wizard::Back() {
  if (current_ == 0) return;
  pages_[static_cast<size_t>(current_)]->hide();
  --current_;
  ShowCurrent();
}

void Wizard::Finish() {
  // A page that cannot store its values keeps the wizard open on that page.
  for (size_t i = 0; i < pages_.size(); ++i) {
    // Pages before a refusing one have already been applied and are applied again at the next
    // Finish. If page 0 refuses while page 2 is shown, the wizard goes back to page 0.
    if (!pages_[i]->OnApply()) {
      if (static_cast<int>(i) != current_) {
        pages_[static_cast<size_t>(current_)]->hide();
        current_ = static_cast<int>(i);
        ShowCurrent();
      }
      return;
    }
  }
  // The result is the button id, which exec() and so DoModal return, rather than QDialog's own
  // codes.
  done(kFinish);
}

bool Wizard::ConfirmCancel() {
  // Only an explicit No keeps the wizard open; any other result counts as consent.
  return Platform::ShowMessageBox(Id(), LangString(L"IDS_WIZARD_CONFIRMCANCEL_TXT"),
                                 LangString(L"IDS_WIZARD_CONFIRMCANCEL_CAP"),
                                 Platform::MB_YESNO | Platform::MB_ICONWARNING) != Platform::IDNO;
}

// QDialog also sends Escape and the closing of its window through reject(), so they get the same
// question as the Cancel button.
void Wizard::reject() {
  if (ConfirmCancel()) done(kCancel);
}

}  // namespace Telvar
