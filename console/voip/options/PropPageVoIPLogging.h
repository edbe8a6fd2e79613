// The logging tab of the phone's option page: the SIP library's log file, its level and whether
// whole SIP messages go into it.
#pragma once

#include <QSpinBox>
#include <string>

#include "common/SettingsVoIP.h"
#include "common/ui/Dialog.h"

namespace QN {

class PropPageVoIP;

// A spin box whose text may hold anything while it is typed: the value stays at the last text
// that was a whole number within the range.
class LogLevelSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  using QSpinBox::QSpinBox;
  QLineEdit* edit() const { return lineEdit(); }

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
};

class PropPageVoIPLogging : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 5012;
  // The level's edit and its spin are one control here, under both ids.
  enum Control {
    kFrame = 3001, kEnable = 1125, kFileGroup = 2000, kFile = 1126, kBrowse = 1122,
    kLevelLabel = 2001, kLevel = 1056, kLevelSpin = 1111, kMessages = 1129, kView = 1128,
  };
  static constexpr int kLevelMin = 1, kLevelMax = 6;

  explicit PropPageVoIPLogging(PropPageVoIP& page);

  // Builds the controls and fills them (the caller holds the category lock).
  void Create(QWidget* parent, const SettingsVoIP& settings);
  bool IsCreated() const { return created_; }
  void SetPhoneEnabled(bool on);
  void Store(SettingsVoIP& settings) const;

  void OnBrowse();
  // Opens the stored log file (the applied setting, not the edit's text).
  void OnViewLog();

 private:
  void OnLevelText(const QString& text);
  void SetLoggingEnabledState();
  void Changed();

  PropPageVoIP& page_;
  bool phoneEnabled_ = true;
  bool created_ = false;
  bool initialising_ = false;
};

}  // namespace QN
