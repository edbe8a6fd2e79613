#include "common/ui/Wizard.h"

#include <QPainter>
#include <QPushButton>

#include "shared/LangManager.h"

namespace Telvar {

WizardHeader::WizardHeader(QWidget* parent) : QWidget(parent) {}

void WizardHeader::SetText(const std::wstring& text) {
  text_ = Platform::ToQString(text);
  update();
}

QString WizardHeader::titleLine() const {
  const int feed = text_.indexOf(QLatin1Char('\n'));
  return feed < 0 ? QString() : text_.left(feed);
}

QString WizardHeader::description() const {
  const int feed = text_.indexOf(QLatin1Char('\n'));
  return feed < 0 ? text_ : text_.mid(feed + 1);
}

void WizardHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  QRect area = rect().adjusted(10, 10, -10, -10);
  QFont bold = parentWidget() ? parentWidget()->font() : font();
  bold.setBold(true);
  painter.setFont(bold);
  const int lineHeight = QFontMetrics(bold).height();
  painter.drawText(area, Qt::TextSingleLine, titleLine());
  painter.setFont(parentWidget() ? parentWidget()->font() : font());
  area.adjust(8, lineHeight, 0, 0);
  painter.drawText(area, Qt::TextWordWrap, description());
}

Wizard::Wizard() : Dialog(nullptr) {}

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

void Wizard::AddPage(ListPropPage* page, const std::wstring& headerText) {
  pages_.push_back(page);
  headers_.push_back(headerText);
}

void Wizard::Build() {
  if (built_) return;
  built_ = true;
  setWindowTitle(Platform::ToQString(title_));
  auto* picture = AddItem<QLabel>(kPicture);
  picture->setPixmap(picture_);
  const QSize pictureSize = picture_.isNull() ? QSize(0, 0) : picture_.size();
  picture->setGeometry(0, 0, pictureSize.width(), pageHeight_ + 45);
  const int cw = pictureSize.width() + pageWidth_ + 20, ch = pageHeight_ + 45 + 75;
  resize(cw, ch);
  origin_ = QPoint(picture_.isNull() ? 0 : pictureSize.width(), 75);
  header_ = new WizardHeader(this);
  Platform::SetControlId(header_, kHeader);
  header_->setGeometry(origin_.x() + 10, 10, cw - origin_.x() - 20, 65);

  struct ButtonDef { int id; const wchar_t* text; int offset; };
  const ButtonDef buttons[] = {{kCancel, L"IDS_WIZARD_CANCEL", 330}, {kBack, L"IDS_WIZARD_BACK", 245},
                               {kNext, L"IDS_WIZARD_NEXT", 170}, {kFinish, L"IDS_WIZARD_FINISH", 85}};
  for (const ButtonDef& b : buttons) {
    auto* button = AddItem<QPushButton>(b.id);
    button->setText(Platform::ToQString(LangString(b.text)));
    button->setGeometry(cw - b.offset, ch - 35, 75, 25);
    button->setAutoDefault(false);
  }
  connect(ItemAs<QPushButton>(kNext), &QPushButton::clicked, this, &Wizard::Next);
  connect(ItemAs<QPushButton>(kBack), &QPushButton::clicked, this, &Wizard::Back);
  connect(ItemAs<QPushButton>(kFinish), &QPushButton::clicked, this, &Wizard::Finish);
  connect(ItemAs<QPushButton>(kCancel), &QPushButton::clicked, this, &Wizard::reject);
  current_ = 0;
  ShowCurrent();
}

int Wizard::DoModal() {
  Build();
  return exec();
}

void Wizard::ShowCurrent() {
  if (pages_.empty()) return;
  ListPropPage* page = pages_[static_cast<size_t>(current_)];
  page->EnsureCreated(this, origin_);
  page->show();
  page->setEnabled(true);
  header_->SetText(headers_[static_cast<size_t>(current_)]);
  UpdateButtons();
}

void Wizard::UpdateButtons() {
  const bool last = current_ + 1 >= static_cast<int>(pages_.size());
  Item(kBack)->setEnabled(current_ > 0);
  Item(kNext)->setEnabled(!last);
  auto* finish = ItemAs<QPushButton>(kFinish);
  finish->setEnabled(last);
  finish->setDefault(last);
  Item(kNext)->setVisible(!last);
  finish->update();
}

void Wizard::Next() {
  if (current_ + 1 >= static_cast<int>(pages_.size())) return;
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
    if (!pages_[i]->OnApply()) {
      if (static_cast<int>(i) != current_) {
        pages_[static_cast<size_t>(current_)]->hide();
        current_ = static_cast<int>(i);
        ShowCurrent();
      }
      return;
    }
  }
  done(kFinish);
}

bool Wizard::ConfirmCancel() {
  return Platform::ShowMessageBox(
             Id(), L"Are you sure you wish to exit the setup wizard? None of your progress will be saved!",
             L"Telvar Desktop - Confirm Setup Wizard Cancellation",
             Platform::MB_YESNO | Platform::MB_ICONWARNING) != Platform::IDNO;
}

void Wizard::reject() {
  if (ConfirmCancel()) done(kCancel);
}

}  // namespace Telvar
