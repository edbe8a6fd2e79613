#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "common/ui/Metronome.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::Metronome;
using TestSupport::WaitUntil;

// A window whose update passes are numbered: what is painted in one pass reaches the screen in
// one flush.
class PassWindow : public QWidget {
 public:
  PassWindow() {
    resize(200, 100);
    for (int i = 0; i < 2; ++i) {
      parts[i] = new QWidget(this);
      parts[i]->setGeometry(10 + 90 * i, 10, 80, 80);
    }
    show();
  }
  QWidget* parts[2];
  int passes = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++passes;
    return QWidget::event(event);
  }
};

struct Tick {
  int part;
  int pass;  // the window's pass count when it ticked
};

TEST(Metronome, PartsWhoseBeatsMeetRepaintInOnePass) {
  UiTest::EnsureApp();
  struct Case {
    const char* name;
    int periods[2];
    int secondJoinsAfterMs;
    int together;  // at least this many passes with both parts
  };
  const Case cases[] = {
      {"one period, joined apart", {120, 120}, 50, 4},
      {"periods that meet every third and fourth beat", {90, 120}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Metronome clock;
    PassWindow window;
    std::vector<Tick> ticks;
    Metronome::Beat beats[2];
    const auto join = [&](int part) {
      beats[part] = clock.Join(c.periods[part], [&, part] {
        ticks.push_back({part, window.passes});
        window.parts[part]->update();
      });
    };
    join(0);
    if (c.secondJoinsAfterMs > 0) {
      QElapsedTimer waited;
      waited.start();
      WaitUntil([&] { return waited.elapsed() >= c.secondJoinsAfterMs; });
    }
    join(1);
    const size_t start = ticks.size();
    ASSERT_TRUE(WaitUntil([&] {
      std::map<int, int> parts;  // pass -> parts that ticked in it
      for (size_t i = start; i < ticks.size(); ++i) parts[ticks[i].pass] |= 1 << ticks[i].part;
      int both = 0;
      for (const auto& [pass, mask] : parts) both += mask == 3;
      return both >= c.together;
    })) << "parts due at the same time ticked in separate passes";
    if (c.periods[0] == c.periods[1]) {
      // Every beat of the one period is shared, however late the first part joined.
      std::map<int, int> parts;
      for (size_t i = start; i < ticks.size(); ++i) parts[ticks[i].pass] |= 1 << ticks[i].part;
      for (const auto& [pass, mask] : parts) EXPECT_EQ(mask, 3) << "pass " << pass;
    }
  }
}

TEST(Metronome, TheClockSleepsWithoutMembersAndADroppedBeatIsNotCalledAgain) {
  UiTest::EnsureApp();
  Metronome clock;
  EXPECT_FALSE(clock.IsRunning());
  int first = 0, second = 0;
  Metronome::Beat b;
  Metronome::Beat a = clock.Join(20, [&] {
    ++first;
    b.Leave();  // a tick may drop another part's beat, even one due in the same pass
  });
  b = clock.Join(20, [&] { ++second; });
  EXPECT_TRUE(clock.IsRunning());
  ASSERT_TRUE(WaitUntil([&] { return first >= 3; }));
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(b.IsJoined());
  Metronome::Beat moved = std::move(a);
  EXPECT_FALSE(a.IsJoined());
  EXPECT_TRUE(moved.IsJoined());
  moved.Leave();
  EXPECT_FALSE(clock.IsRunning());
  EXPECT_EQ(clock.GetMemberCount(), 0);

  // A part that outlives its clock leaves nothing behind.
  auto gone = std::make_unique<Metronome>();
  Metronome::Beat late = gone->Join(1000, [] {});
  gone.reset();
  EXPECT_FALSE(late.IsJoined());
}

}  // namespace
