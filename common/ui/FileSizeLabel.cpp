/*
 * Grades a file's size as a whole percentage of a maximum and paints the size and level text in
 * that level's colour. SetFile stores the size and composes the text, while painting works the
 * level out afresh from the stored size and maximum. The level texts are read only when SetFile
 * runs, so they have to be set before it.
 */
#include "common/ui/FileSizeLabel.h"

#include <QPainter>

#include "common/StringUtil.h"
#include "platform/core/Files.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

FileSizeLabel::FileSizeLabel(QColor ok, QColor semiLarge, QColor large, QColor tooLarge,
                             QColor noFile, uint64_t first, uint64_t second, uint64_t third,
                             QWidget* parent)
    : QLabel(parent),
      colours_{ok, semiLarge, large, tooLarge, noFile},
      thresholds_{first, second, third} {
  setTextFormat(Qt::PlainText);
}

bool FileSizeLabel::Create(QWidget* parent, const QRect& rect, int id, uint32_t) {
  setParent(parent);
  setGeometry(rect);
  Platform::SetControlId(this, id);
  setText(QString());
  show();
  return true;
}

FileSizeLabel::Level FileSizeLabel::LevelFor(uint64_t size, uint64_t maximum, uint64_t first,
                                             uint64_t second, uint64_t) {
  // An empty file or an unset maximum counts as no file; returning here also keeps the division
  // below from a zero divisor.
  if (size == 0 || maximum == 0) return kNoFile;
  if (size > maximum) return kTooLarge;
  // The division rounds down: with a maximum of 1000 and a first threshold of 50, size 509 gives
  // 50 and is still kOk, while 510 gives 51 and moves on.
  const uint64_t percent = size * 100 / maximum;
  if (percent <= first) return kOk;
  if (percent <= second) return kSemiLarge;
  return kLarge;
}

FileSizeLabel::Level FileSizeLabel::CurrentLevel() const {
  return LevelFor(currentSize_, maxSize_, thresholds_[0], thresholds_[1], thresholds_[2]);
}

void FileSizeLabel::SetFile(const std::wstring& path) {
  std::wstring sizeText;
  if (!Platform::FileExists(path)) {
    currentSize_ = 0;
  } else {
    FileSizeInfo info;
    if (GetFileSizeInfo(path, info)) {
      currentSize_ = info.size;
      sizeText = info.text;
    } else if (currentSize_) {
      // The file exists but its size could not be read, so the last known size stays and is
      // formatted again.
      FillFileSizeInfo(currentSize_, info);
      sizeText = info.text;
    }
  }
  const std::wstring& levelText = texts_[CurrentLevel()];
  setText(Platform::ToQString(currentSize_ ? FormatString(L"%s (%s)", sizeText, levelText)
                                           : levelText));
  update();
}

void FileSizeLabel::paintEvent(QPaintEvent*) {
  // The colour follows the level at each paint, so a later maximum shows at once.
  QPainter painter(this);
  painter.fillRect(rect(), palette().button());
  painter.setPen(CurrentColour());
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
  painter.drawText(contentsRect(), int(alignment()), shown);
}

}  // namespace Telvar
