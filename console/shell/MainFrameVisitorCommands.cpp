// The ribbon's ban and invitation commands: the current account's server tab carries them out on
// the visitor selected in its grid. The split buttons' own clicks are the IP ban and the
// invitation by alert.
#include "console/connection/Connection.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "console/visitors/VisitorCommands.h"

namespace QN {

void MainFrame::RegisterVisitorCommands() {
  const auto forward = [this](int id, int command) {
    commands_->On(id, [this, command](int, const QVariant&) {
      const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
      if (const std::shared_ptr<ServerTab> tab = GetServerTab(current))
        tab->GetView().OnCommand(command);
    });
  };
  for (int command : {VisitorCmd::kBanIp, VisitorCmd::kBanClassA, VisitorCmd::kBanClassB,
                      VisitorCmd::kBanClassC, VisitorCmd::kEngageInline, VisitorCmd::kEngageAlert})
    forward(command, command);
  forward(kCommandBanSplit, VisitorCmd::kBanIp);
  forward(kCommandEngageSplit, VisitorCmd::kEngageAlert);
}

}  // namespace QN
