// The columns dialog of the Display page: which columns the visitor grid shows, as check boxes
// over the caller's 20 column flags (flag k governs grid column k for k < 2, k + 1 above).
#pragma once

#include <array>
#include <cstdint>

#include "common/ui/Dialog.h"

namespace QN {

class PropPageDisplayColumns : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 346;
  static constexpr int kOk = 1, kCancel = 2, kFields = 3001, kIndicators = 3002;
  using Flags = std::array<int32_t, 20>;

  struct Box {
    int control;
    const wchar_t* textId;
    int flag;
  };
  // The check boxes in their order, left group (columns) then right group (icons). Flag 0, the
  // status indicator, has none.
  static constexpr int kLeftCount = 12;
  static constexpr Box kBoxes[] = {
      {1034, L"IDS_DISPLAY_STATUS", 2},       {1030, L"IDS_DISPLAY_DEPARTMENT", 3},
      {1035, L"IDS_DISPLAY_OPERATOR", 4},     {1031, L"IDS_DISPLAY_TOTALTIME", 14},
      {1036, L"IDS_DISPLAY_WAITTIME", 5},     {1032, L"IDS_DISPLAY_CURRENTPAGE", 10},
      {1037, L"IDS_DISPLAY_REFERRER", 13},    {1033, L"IDS_DISPLAY_COUNTRY", 19},
      {1087, L"IDS_DISPLAY_REGION", 18},      {5096, L"IDS_DISPLAY_CITY", 17},
      {5099, L"IDS_DISPLAY_LASTVISIT", 15},   {5100, L"IDS_DISPLAY_LASTCHAT", 16},
      {1040, L"IDS_DISPLAY_NOTES", 7},        {1041, L"IDS_DISPLAY_SEARCHENGINE", 12},
      {1042, L"IDS_DISPLAY_BROWSER", 9},      {1043, L"IDS_DISPLAY_ADCAMPAIGN", 11},
      {5097, L"IDS_DISPLAY_REPEATVISITOR", 1}, {5098, L"IDS_DISPLAY_HISTORY", 8},
      {1093, L"IDS_DISPLAY_VARIABLES", 6},
  };

  // `flags` is the caller's and must outlive the dialog.
  explicit PropPageDisplayColumns(Flags* flags, QWidget* parent = nullptr);

  // OK: each box's state into its flag, then closes with 1. Cancel closes with 2 and changes
  // nothing.
  void accept() override;

 private:
  Flags* flags_;
};

}  // namespace QN
