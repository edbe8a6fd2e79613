// The codec order of the phone: the enabled codecs in priority order beside the disabled ones,
// moved between the two lists and up and down. Codecs are named by their ids
// ("name/clock rate/channels"), shown by their display names.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"

namespace QN {

// The display name of a codec id; an id the table lacks is shown as it is.
std::wstring CodecDisplayName(const std::wstring& id);

class PropPageVoIPCodecs : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 365;
  enum Control {
    kOk = 1, kCancel = 2,
    kEnabledLabel = 2000, kDisabledLabel = 2001,
    kEnabledList = 1145, kDisabledList = 1147,
    kDisable = 5107, kEnable = 5108, kUp = 5095, kDown = 5096,
  };
  static constexpr const wchar_t* kDisableText = L"->";
  static constexpr const wchar_t* kEnableText = L"<-";

  PropPageVoIPCodecs(std::vector<std::wstring> enabled, std::vector<std::wstring> disabled,
                     QWidget* owner = nullptr);

  // The lists as OK left them.
  const std::vector<std::wstring>& enabled() const { return enabled_; }
  const std::vector<std::wstring>& disabled() const { return disabled_; }

  void OnDisable();
  void OnEnable();
  void OnUp();
  void OnDown();

 protected:
  void accept() override;

 private:
  QListWidget* List(int id) const { return ItemAs<QListWidget>(id); }
  static int SelectedRow(const QListWidget* list);
  static std::vector<std::wstring> Ids(const QListWidget* list);
  void Fill(QListWidget* list, const std::vector<std::wstring>& ids);
  void Move(int from, int to);
  void UpdateButtons();

  std::vector<std::wstring> enabled_, disabled_;
};

}  // namespace QN
