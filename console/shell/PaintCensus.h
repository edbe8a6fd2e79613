// Counts the window flushes of the whole program and what each one painted, for long unattended
// runs: every top-level update pass is one flush, named by the widgets it painted. Installed on
// the application as an event filter; `Take` hands over the tally since the last call.
#pragma once

#include <QObject>
#include <map>
#include <set>
#include <string>

namespace QN {

class PaintCensus : public QObject {
 public:
  explicit PaintCensus(QObject* parent = nullptr);
  ~PaintCensus() override;

  // "<flushes> <what was painted>=<count> ..." since the last call, the most frequent first.
  std::string Take();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Close();

  int flushes_ = 0;
  bool open_ = false;
  std::set<std::string> painted_;            // in the pass under way
  std::map<std::string, int> signatures_;    // painted set -> passes
};

}  // namespace QN
