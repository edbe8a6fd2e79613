// A number field with up and down arrows, as option pages use it: the arrows and the wheel stay
// within the field's range, while typing takes any whole number of up to five digits, so that a
// page can refuse a value outside the range with its own message when it is left.
#pragma once

#include <QSpinBox>

namespace Telvar {

class NumberEdit : public QSpinBox {
  Q_OBJECT

 public:
  static constexpr int kMaxTyped = 99999;

  explicit NumberEdit(QWidget* parent = nullptr);
  // The range of the arrows (an up-down control's range). Typed values are not limited by it.
  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  bool InRange() const { return value() >= lower_ && value() <= upper_; }
  // The value moved into the range.
  int ClampedValue() const;
  // Sets the value without telling the listeners of a change.
  void SetValueQuietly(int value);
  // Focus on the field with all of its text selected, as after a refused value.
  void FocusAndSelect();

  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int lower_ = 0;
  int upper_ = kMaxTyped;
};

}  // namespace Telvar
