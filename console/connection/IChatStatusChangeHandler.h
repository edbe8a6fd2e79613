// Called by the connection when a chat record brings a new chat status (1 to 5).
#pragma once

namespace QN {

class IChatStatusChangeHandler {
 public:
  virtual ~IChatStatusChangeHandler() = default;
  virtual void OnStatusPending() = 0;
  virtual void OnStatusInProgress() = 0;
  virtual void OnStatusEnded() = 0;
  virtual void OnStatus4() = 0;
  virtual void OnStatusTimeout() = 0;
};

}  // namespace QN
