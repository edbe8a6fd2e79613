/*
 * Keeps two ranges apart: the spin box itself takes 0 to kMaxTyped, while lower_ and upper_ limit
 * only the steps and ClampedValue.
 */
#include "common/ui/NumberEdit.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

namespace Telvar {

NumberEdit::NumberEdit(QWidget* parent) : QSpinBox(parent) {
  QSpinBox::setRange(0, kMaxTyped);
  setAccelerated(true);
}

void NumberEdit::SetRange(int lower, int upper) {
  lower_ = lower;
  // An upper end below the lower one is raised to it, since std::clamp needs ordered bounds.
  upper_ = std::max(lower, upper);
}

int NumberEdit::ClampedValue() const { return std::clamp(value(), lower_, upper_); }

void NumberEdit::SetValueQuietly(int value) {
  const QSignalBlocker quiet(this);
  setValue(value);
}

void NumberEdit::FocusAndSelect() {
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

void NumberEdit::stepBy(int steps) {
  // From outside the range the first step goes to its nearer end.
  const int from = value();
  int to = std::clamp(from + steps, lower_, upper_);
  // With a range of 10 to 20, a step from 5 gives 10 and one from 50 gives 20, whatever the step
  // count.
  if (from < lower_ || from > upper_) to = std::clamp(from, lower_, upper_);
  if (to != from) setValue(to);
  selectAll();
}

QAbstractSpinBox::StepEnabled NumberEdit::stepEnabled() const {
  StepEnabled enabled = StepNone;
  // Below the range only the up arrow works, above it only the down arrow.
  if (value() < upper_) enabled |= StepUpEnabled;
  if (value() > lower_) enabled |= StepDownEnabled;
  return enabled;
}

}  // namespace Telvar
