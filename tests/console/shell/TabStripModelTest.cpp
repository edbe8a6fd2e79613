/*
 * Drives the tab strip model with fake tabs and a recording view, and checks order, selection,
 * closing, group removal, highlighting and ownership. A test builds a fresh Strip, acts on the
 * model mostly by tab name, and compares the model's state with the counters of the tabs and with
 * what the view was told. The first tab added becomes the selected one, and many expectations
 * start from that. View counters run on from the moment the strip is filled, so tests clear or
 * sample them before the step they measure.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "console/connection/ConnectionHost.h"
#include "console/shell/TabGroup.h"
#include "tests/console/shell/TabFakes.h"

namespace {

using QN::TabGroup;
using ShellTest::FakeTab;

// A strip with groups "A" and "B" and tabs made by name; a tab named "a1" goes to group A, "b1"
// to group B, any other name to no group.
struct Strip {
  Strip() {
    groupA = model.AddGroup(std::make_unique<TabGroup>(L"A", 1));
    groupB = model.AddGroup(std::make_unique<TabGroup>(L"B", 2));
  }

  // The map keeps a second share of the tab, so its counters and flags can still be read after the
  // model has let it go. Names must be unique within a strip, since a repeated name would replace
  // the earlier entry.
  std::shared_ptr<FakeTab> Add(const std::string& name) {
    auto tab = std::make_shared<FakeTab>(name);
    QN::TabGroupBase* group = name[0] == 'a' ? groupA : name[0] == 'b' ? groupB : nullptr;
    model.AddTab(group, tab, std::wstring(name.begin(), name.end()));
    tabs[name] = tab;
    return tab;
  }
  void AddAll(const std::string& names) {
    std::istringstream in(names);
    for (std::string name; in >> name;) Add(name);
  }
  // Gives null once the tab has left the strip, and throws for a name that was never added. A test
  // that needs the item after a close has to fetch it beforehand.
  const QN::TabItem* Item(const std::string& name) { return tabs.at(name)->GetTabItem(); }
  int Index(const std::string& name) { return model.IndexOf(Item(name)); }
  void Select(const std::string& name) { model.Select(Index(name)); }
  std::string Order() const {
    std::string out;
    for (int i = 0; i < model.GetCount(); ++i) {
      // The cast holds only while every tab in the strip is a FakeTab, so Order() and NameAt()
      // must not meet a FakeServerTab.
      out += (out.empty() ? "" : " ") + static_cast<FakeTab*>(model.GetTabWindow(i))->name;
    }
    return out;
  }
  std::string NameAt(int index) const {
    auto* tab = static_cast<FakeTab*>(model.GetTabWindow(index));
    // An index without a tab, such as the previous selection when there is none, reads as "-" in
    // the expected values.
    return tab ? tab->name : "-";
  }
  std::string Selected() const { return NameAt(model.GetSelectedIndex()); }
  std::string Previous() const { return NameAt(model.GetPreviousSelection()); }

  ShellTest::RecordingView view;
  // Declared after the view it is built on, so it is also destroyed before it.
  QN::TabStripModel model{view};
  // The model owns both groups; these plain pointers are good only until their group is removed.
  QN::TabGroupBase* groupA;
  QN::TabGroupBase* groupB;
  std::map<std::string, std::shared_ptr<FakeTab>> tabs;
};

TEST(TabStripModel, ATabJoinsItsGroupAfterTheGroupsLastTab) {
  // In the third case b2 goes in behind b1 and pushes a1 to index 2, x goes to the end, and a2
  // goes in behind a1, before x: b1 b2 a1 a2 x.
  const struct {
    const char* added;
    const char* order;
  } cases[] = {
      {"a1 b1 a2", "a1 a2 b1"},
      {"a1 b1 a2 b2 a3", "a1 a2 a3 b1 b2"},
      {"b1 a1 b2 x a2", "b1 b2 a1 a2 x"},
      {"x y a1 z", "x y a1 z"},  // tabs without a group never match: the end
      {"a1 x y a2", "a1 a2 x y"},
  };
  for (const auto& c : cases) {
    Strip strip;
    strip.AddAll(c.added);
    EXPECT_EQ(strip.Order(), c.order) << "added " << c.added;
    const std::string added = c.added;
    EXPECT_EQ(strip.Selected(), added.substr(0, added.find(' '))) << "the first tab is selected";
    EXPECT_EQ(strip.view.notices, 1) << "only the first tab changes the active tab";
  }
}

TEST(TabStripModel, GroupsCompareByKeyTextAndTheTabKnowsItsItemAndGroup) {
  Strip strip;
  strip.AddAll("a1 b1");
  TabGroup sameKey(L"A", 5);  // another object with group A's key
  auto tab = std::make_shared<FakeTab>("a2");
  // Index 1 lies between a1 and b1. Matching groups by address would have found no tab of this
  // group and put a2 at the end, index 2.
  EXPECT_EQ(strip.model.AddTab(&sameKey, tab, L"a2"), 1);
  EXPECT_EQ(tab->GetGroup(), &sameKey);
  EXPECT_EQ(strip.model.GetItem(1), tab->GetTabItem());
  EXPECT_EQ(strip.model.FindGroup(L"B"), strip.groupB);
  EXPECT_EQ(strip.model.FindGroup(L"C"), nullptr);
  // sameKey is destroyed before the strip, so the tab that points to it has to leave first.
  strip.model.RemoveTab(tab->GetTabItem());
  EXPECT_EQ(tab->GetTabItem(), nullptr) << "a removed tab has no item";
  EXPECT_EQ(tab->GetGroup(), nullptr);
}

TEST(TabStripModel, AFailedInsertLeavesTheStripAsItWas) {
  Strip strip;
  strip.AddAll("a1");
  strip.view.failInsert = true;
  auto tab = std::make_shared<FakeTab>("a2");
  // The view's refusal comes back as -1, and the tab must end with neither item nor group, as if
  // it had never been offered.
  EXPECT_EQ(strip.model.AddTab(strip.groupA, tab, L"a2"), -1);
  EXPECT_EQ(strip.Order(), "a1");
  EXPECT_EQ(tab->GetTabItem(), nullptr);
  EXPECT_EQ(tab->GetGroup(), nullptr);
  EXPECT_EQ(strip.model.AddTab(nullptr, nullptr, L"none"), -1);
}

TEST(TabStripModel, ClosingATabAsksItAndChoosesTheNextSelection) {
  // A closed selection passes to the previous one if there is one, otherwise to a neighbour. In
  // the first case the previous tab z stands at index 2 and slides to 1 when y goes, so a
  // remembered index has to be adjusted along with the removal.
  const struct {
    const char* name;
    const char* selections;  // selected in this order after adding x y z
    const char* close;
    bool agrees;
    bool closedBefore;
    const char* order;
    const char* selected;
    const char* previous;
    int notices;  // after adding
  } cases[] = {
      {"selected, previous to its right", "z y", "y", true, false, "x z", "z", "-", 1},
      {"selected, previous to its left", "y", "y", true, false, "x z", "x", "-", 1},
      {"selected, no previous: its neighbour", "", "x", true, false, "y z", "y", "-", 1},
      {"last selected, previous first", "z", "z", true, false, "x y", "x", "-", 1},
      {"declined", "z y", "y", false, false, "x y z", "y", "z", 0},
      {"closed already", "z y", "y", true, true, "x y z", "y", "z", 0},
      {"background tab: selection stays", "x y", "z", true, false, "x y", "y", "x", 1},
      {"background tab left of the selection", "z", "x", true, false, "y z", "z", "-", 1},
      {"the previous selection closes", "x y", "x", true, false, "y z", "y", "-", 1},
  };
  for (const auto& c : cases) {
    Strip strip;
    strip.AddAll("x y z");
    std::istringstream in(c.selections);
    for (std::string name; in >> name;) strip.Select(name);
    auto closing = strip.tabs.at(c.close);
    closing->agreeToClose = c.agrees;
    // Marks the tab as closed while the strip still lists it; CloseTab must then refuse without
    // asking the question.
    if (c.closedBefore) closing->OnClose();
    // Sampled because the direct OnClose() above may already have counted once.
    const int closesBefore = closing->closeCount;
    // Filling the strip and selecting gave notices of their own. From here a completed close gives
    // exactly one, even for a background tab, and a refused close none.
    strip.view.notices = 0;

    const bool closed = strip.model.CloseTab(strip.Item(c.close));

    EXPECT_EQ(closed, c.agrees && !c.closedBefore) << c.name;
    EXPECT_EQ(strip.Order(), c.order) << c.name;
    EXPECT_EQ(strip.Selected(), c.selected) << c.name;
    EXPECT_EQ(strip.Previous(), c.previous) << c.name;
    EXPECT_EQ(strip.view.notices, c.notices) << c.name;
    // This matters even when the selected tab stays the same: closing x while z is selected moves
    // z from index 2 to 1, and the display has to hear of it.
    EXPECT_EQ(strip.view.shown, strip.model.GetSelectedIndex())
        << c.name << ": the display shows the model's selection";
    EXPECT_EQ(closing->queryCount, c.closedBefore ? 0 : 1) << c.name;
    EXPECT_EQ(closing->closeCount - closesBefore, closed ? 1 : 0) << c.name;
  }
}

TEST(TabStripModel, ATabIsNeverClosedTwice) {
  Strip strip;
  strip.AddAll("x y");
  auto y = strip.tabs.at("y");
  // Fetched before the close, because the last CloseTab call below passes this old pointer to show
  // that an item no longer in the strip is refused.
  const QN::TabItem* item = strip.Item("y");
  // The question runs a modal loop in which the user presses the close button again.
  bool innerClosed = true;
  // innerClosed starts as true, so the test also fails if the hook never runs. The inner call has
  // to be refused before it asks, or the hook would call itself without end.
  y->onQuery = [&] { innerClosed = strip.model.CloseTab(item); };
  EXPECT_TRUE(strip.model.CloseTab(item));
  EXPECT_FALSE(innerClosed);
  EXPECT_FALSE(strip.model.CloseTab(item)) << "the item is gone";
  EXPECT_EQ(y->queryCount, 1);
  EXPECT_EQ(y->closeCount, 1);
  EXPECT_TRUE(y->IsClosed());
  y->OnActivate(true);
  EXPECT_FALSE(y->IsClosed()) << "activation clears the closed flag";
}

TEST(TabStripModel, RemovingAGroupRemovesEachOfItsTabsAndAlwaysTellsTheMainWindow) {
  Strip strip;
  strip.AddAll("a1 a2 b1 a3 x a4");  // order: a1 a2 a3 a4 b1 x
  auto browser = strip.tabs.at("a4");
  // Changing the group does not move the tab: a4 keeps its place between a3 and b1 but no longer
  // counts as one of A's.
  browser->SetGroup(strip.model.FindGroup(L"B"));  // moved away before the logout
  strip.Select("b1");
  strip.view.notices = 0;
  // When a1 goes, a2 slides to index 0, so stepping the index forward after each removal would
  // miss it. The selected b1 moves from index 4 to 1 on the way.
  strip.model.RemoveGroup(L"A");
  EXPECT_EQ(strip.Order(), "a4 b1 x") << "consecutive tabs of the group go without skipping";
  for (const char* name : {"a1", "a2", "a3"}) EXPECT_EQ(strip.tabs.at(name)->closeCount, 1);
  EXPECT_EQ(browser->closeCount, 0);
  EXPECT_EQ(strip.model.FindGroup(L"A"), nullptr);
  EXPECT_EQ(strip.Selected(), "b1");
  // A lower bound only, since the removed tabs may give notices too; the exact count is pinned
  // below for a group without tabs.
  EXPECT_GE(strip.view.notices, 1);
  EXPECT_EQ(strip.view.activeViewCleared, 3) << "the main window drops its view before each";

  strip.view.notices = 0;
  strip.model.RemoveGroup(L"nothing");
  EXPECT_EQ(strip.view.notices, 1) << "told even when the group had no tabs";
}

TEST(TabStripModel, RedrawRequestsFollowTheTabNotItsIndex) {
  Strip strip;
  strip.AddAll("x y z");
  strip.model.RemoveTab(strip.Item("x"));  // y moves from index 1 to 0
  // Drops whatever the removal itself redrew, so that only the request from SetIcon is counted.
  strip.view.redraws.clear();
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  strip.tabs.at("y")->SetIcon(icon);
  EXPECT_EQ(strip.view.redraws, std::vector<int>{0});
  EXPECT_EQ(strip.tabs.at("y")->GetIcon(), icon);

  auto y = strip.tabs.at("y");
  strip.model.RemoveTab(strip.Item("y"));
  strip.view.redraws.clear();
  y->SetIcon(QImage());
  EXPECT_TRUE(strip.view.redraws.empty()) << "a tab that left the strip redraws nothing";
}

// A server tab is a tab window and the connection's view of the account at once.
class FakeServerTab : public QN::IServerView, public QN::TabbedWindow {
 public:
  // The flag is held by reference and written in the destructor, so it has to outlive the tab.
  explicit FakeServerTab(bool& destroyed) : destroyed_(destroyed) {}
  ~FakeServerTab() override { destroyed_ = true; }
  std::shared_ptr<const QN::SiteVisitor> GetVisitor(const std::wstring&) const override {
    return nullptr;
  }
  // Finds its way back to the model through its own item, and does nothing when the tab is in no
  // strip.
  void UnhighlightTab() override {
    if (auto* item = GetTabItem()) item->GetStrip()->HighlightTab(item, false);
  }
  QWidget* GetWindow() override { return nullptr; }
  int GetTabKind() const override { return QN::kTabKindServer; }
  bool QueryClose() override { return true; }

 private:
  bool& destroyed_;
};

TEST(TabStripModel, TheStripCoOwnsItsTabWindows) {
  Strip strip;
  strip.AddAll("x");
  bool destroyed = false;
  auto server = std::make_shared<FakeServerTab>(destroyed);
  // Shares ownership with server although it points to the other base class, so both must be reset
  // before the strip is the sole owner.
  std::shared_ptr<QN::IServerView> asServerView = server;
  strip.model.AddTab(strip.groupA, server, L"support.example.com");
  // x was added first and is selected, which leaves the server tab in the background, where a
  // highlight can take hold.
  strip.model.HighlightTab(server->GetTabItem(), true);
  asServerView->UnhighlightTab();
  EXPECT_FALSE(server->IsHighlighted());
  server.reset();
  asServerView.reset();
  EXPECT_FALSE(destroyed) << "the strip keeps the tab alive";
  strip.model.RemoveGroup(L"A");
  EXPECT_TRUE(destroyed) << "and lets go when the tab leaves";
}

TEST(TabStripModel, TeardownClosesEveryTabThenDropsTheGroups) {
  Strip strip;
  strip.AddAll("a1 b1 x");
  // Tabs refer to their groups by plain pointer, so the groups must outlast them. Tabs with and
  // without a group each get OnClose() once.
  strip.model.Teardown();
  EXPECT_EQ(strip.model.GetCount(), 0);
  EXPECT_TRUE(strip.model.GetGroups().empty());
  for (const auto& [name, tab] : strip.tabs) EXPECT_EQ(tab->closeCount, 1) << name;
}

TEST(TabStripModel, HighlightBlinksBackgroundTabsInStepAndFlashesForAll) {
  Strip strip;
  strip.AddAll("x y z");  // x selected
  auto& view = strip.view;

  strip.model.HighlightTab(strip.Item("x"), true);
  EXPECT_EQ(view.flashes, 1) << "the main window is flashed for the selected tab too";
  EXPECT_FALSE(strip.tabs.at("x")->IsHighlighted()) << "the selected tab never blinks";
  EXPECT_FALSE(view.timerRunning) << "the blink timer runs only while a tab blinks";

  strip.model.HighlightTab(strip.Item("y"), true);
  strip.model.HighlightTab(strip.Item("z"), true);
  EXPECT_EQ(view.flashes, 3);
  EXPECT_TRUE(view.timerRunning);

  // The phase starts off and each tick flips it for both tabs together.
  const struct { bool phase; } ticks[] = {{true}, {false}, {true}};
  for (const auto& tick : ticks) {
    view.redraws.clear();
    strip.model.BlinkTick();
    EXPECT_EQ(strip.tabs.at("y")->GetBlinkPhase(), tick.phase);
    EXPECT_EQ(strip.tabs.at("z")->GetBlinkPhase(), tick.phase) << "highlighted tabs blink in step";
    EXPECT_EQ(view.redraws, (std::vector<int>{1, 2})) << "each blinking tab is redrawn alone";
  }

  // Selecting a blinking tab stops it; the other blinks on.
  view.redraws.clear();
  // Only index 1 is redrawn for the look, and the timer keeps running because z still blinks.
  strip.Select("y");
  EXPECT_FALSE(strip.tabs.at("y")->IsHighlighted());
  EXPECT_FALSE(strip.tabs.at("y")->GetBlinkPhase());
  EXPECT_EQ(view.redraws, std::vector<int>{1});
  EXPECT_TRUE(view.timerRunning);

  // Switching the highlight off shows the normal look at once.
  view.redraws.clear();
  strip.model.HighlightTab(strip.Item("z"), false);
  EXPECT_FALSE(strip.tabs.at("z")->GetBlinkPhase());
  EXPECT_EQ(view.redraws, std::vector<int>{2});
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(view.flashes, 3) << "switching off flashes nothing";

  strip.model.HighlightTab(nullptr, true);
  EXPECT_EQ(view.flashes, 3) << "no item: nothing";
}

// Stepping back from index 0 of three tabs leads to 2, and stepping on from 2 leads to 0. An empty
// strip stays at -1, and a single tab wraps to itself.
TEST(TabStripModel, PreviousAndNextWrapAround) {
  const struct {
    int tabs;
    int selected;
    bool next;
    int expected;
  } cases[] = {
      {0, -1, true, -1}, {1, 0, true, 0}, {1, 0, false, 0}, {3, 0, false, 2},
      {3, 2, true, 0},   {3, 1, true, 2}, {3, 1, false, 0}, {2, 1, true, 0},
  };
  for (const auto& c : cases) {
    Strip strip;
    for (int i = 0; i < c.tabs; ++i) strip.Add("t" + std::to_string(i));
    strip.model.Select(c.selected);
    // Sampled after Select(), which may give a notice itself. A step that ends on the tab it
    // started from must give none.
    const int noticesBefore = strip.view.notices;
    if (c.next) {
      strip.model.SelectNextTab();
    } else {
      strip.model.SelectPreviousTab();
    }
    EXPECT_EQ(strip.model.GetSelectedIndex(), c.expected)
        << c.tabs << " tabs, " << c.selected << (c.next ? " next" : " previous");
    EXPECT_EQ(strip.view.notices - noticesBefore, c.expected != c.selected ? 1 : 0);
  }
}

}  // namespace
