/*
 * GoogleTest cases that drive the tab strip, the tab colour picker, the docking tab control and
 * the pane look as real Qt widgets in shown windows. Tests feed in clicks, hovers and drags, then
 * read the result from widget state, from counters in the fakes, from paint counts or from pixels
 * of a grabbed picture. The strip tests share one fixture, which must have its frame shown and
 * active before a test begins. Effects that arrive later through the event loop are awaited with a
 * bounded wait, so a check made straight after a call proves what happens synchronously. Several
 * tests also leave a PNG in the temporary directory for a person to look at.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "common/ShownText.h"
#include "common/ui/Metronome.h"
#include "console/shell/DockingTabControl.h"
#include "console/shell/PaneLook.h"
#include "console/shell/TabColorPicker.h"
#include "console/shell/TabGroup.h"
#include "console/shell/TabLook.h"
#include "console/shell/TabbedView.h"
#include "console/shell/ThemeColours.h"
#include "platform/qt/QtUiServices.h"
#include "tests/console/shell/TabFakes.h"
#include "tests/support/UiTestSupport.h"

namespace {

using ShellTest::FakeTab;

// Counts what the strip reports. The notice about the active tab comes through the event loop, so
// tests wait for the count to rise, and set it to zero first when they measure a single action.
class FakeHost : public QN::ITabStripHost {
 public:
  void OnActiveTabMayHaveChanged() override { ++notices; }
  void ClearActiveView() override { ++cleared; }
  int notices = 0;
  int cleared = 0;
};

// A phone-call tab paints the calls picture itself, as the call tab does.
class FakeCallTab : public FakeTab {
 public:
  FakeCallTab() : FakeTab("call", QN::kTabKindPhoneCall) {}
  // Returns false when the tab is not in a calls group or that group has no image, so nothing is
  // painted here in that case. The selected tab takes state 0 of the picture and a background one
  // state 3.
  bool DrawTab(QPainter& painter, const QRect& rect) override {
    const auto* calls = dynamic_cast<QN::TabGroupCalls*>(GetGroup());
    return calls && calls->GetImage() &&
           calls->GetImage()->DrawState(painter, rect, IsTabSelected() ? 0 : 3);
  }
};

// Draws a filled disc on a transparent square. The fill comes first because a new QImage holds
// undefined pixels. The centre, such as (8, 8), shows the plain brush colour away from the darker
// outline, which makes it a good point to compare with a screenshot.
QImage Icon(QColor colour) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(colour.darker(150));
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return icon;
}

// A bounded wait on a real condition, the event loop running meanwhile.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

// Delivers the event synchronously, so its effect can be checked on the next line. The buttons
// argument says what is held down during the event: none for a hover or a release, the left one
// for a press or a drag. The position is in the widget's own coordinates.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Builds the strip in a small window with two groups, the default one and the calls one. The UI
// services are installed before the strip is created. Waiting for the window to be exposed and
// active matters because later checks depend on real painting and on keyboard focus.
struct StripFixture : UiTest::AppFirst {
  StripFixture() {
    Platform::InstallQtUiServices();
    strip = new QN::TabbedView(&host);
    strip->Create(&frame);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    defaultGroup = strip->AddGroup(std::make_unique<QN::TabGroup>(QN::kDefaultTabGroupKey, 0));
    callsGroup = strip->AddGroup(std::make_unique<QN::TabGroupCalls>());
    frame.resize(900, 120);
    frame.show();
    // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
    // failure here is recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
  }
  // The layout made the strip a child of the frame. Deleting it in the destructor body takes it
  // out of the frame before the frame deletes its children, and while the host it was given still
  // exists.
  ~StripFixture() { delete strip; }

  // Gives the tab a window before the strip sees it, since the strip shows and hides that window.
  // The name is widened char by char, so it must be plain ASCII; other captions have to go to the
  // strip directly. Without a tab argument a plain fake is made.
  std::shared_ptr<FakeTab> Add(QN::TabGroupBase* group, const std::string& name,
                               std::shared_ptr<FakeTab> tab = nullptr) {
    if (!tab) tab = std::make_shared<FakeTab>(name);
    tab->widget = std::make_unique<QWidget>();
    strip->AddTab(group, tab, std::wstring(name.begin(), name.end()));
    return tab;
  }
  // In the header's coordinates, so it fits mouse positions sent to the header, and it shifts when
  // the bar scrolls.
  QRect TabRect(int index) const { return strip->Header()->tabRect(index); }

  FakeHost host;
  QWidget frame;
  QN::TabbedView* strip;
  QN::TabGroupBase* defaultGroup;
  QN::TabGroupBase* callsGroup;
};

TEST(TabbedView, ACloseButtonClickGoesThroughCloseTab) {
  StripFixture f;
  auto x = f.Add(f.defaultGroup, "First tab");
  auto y = f.Add(f.defaultGroup, "Second tab");
  auto z = f.Add(f.defaultGroup, "Third tab");
  ASSERT_TRUE(WaitFor([&] { return f.host.notices > 0; }));
  ASSERT_EQ(f.strip->GetActiveTabWindow(), x.get());

  // Worked out from the tab's rectangle because the header itself reports an empty one for a
  // background tab until the mouse is over it.
  const QRect close = QN::TabGeometry::CloseButtonRect(f.TabRect(1));
  EXPECT_TRUE(f.strip->Header()->CloseButtonRect(1).isEmpty())
      << "a background tab shows its close button only under the mouse";
  // After the hover tab 1 has its button, while tab 0 has one without the mouse because it is
  // selected.
  SendMouse(f.strip->Header(), QEvent::MouseMove, close.center(), Qt::NoButton);
  EXPECT_EQ(f.strip->Header()->CloseButtonRect(1), close);
  EXPECT_EQ(f.strip->Header()->CloseButtonRect(0), QN::TabGeometry::CloseButtonRect(f.TabRect(0)));

  // First the refusal, then the consent. As the refused click changes nothing, the second click
  // can use the same point.
  y->agreeToClose = false;
  QTest::mouseClick(f.strip->Header(), Qt::LeftButton, {}, close.center());
  EXPECT_EQ(y->queryCount, 1) << "the click asks the tab";
  EXPECT_EQ(f.strip->GetItemCount(), 3) << "a tab that declines stays";

  y->agreeToClose = true;
  // Start from zero so the count below belongs to this close alone, not to the tabs added earlier.
  f.host.notices = 0;
  QTest::mouseClick(f.strip->Header(), Qt::LeftButton, {}, close.center());
  EXPECT_EQ(y->closeCount, 1);
  EXPECT_EQ(f.strip->GetItemCount(), 2);
  EXPECT_EQ(f.strip->GetActiveTabWindow(), x.get()) << "a background close keeps the selection";
  EXPECT_FALSE(x->GetWindow()->isHidden());
  EXPECT_EQ(y->GetWindow()->parent(), nullptr) << "the window is out of the strip, not deleted";
  EXPECT_TRUE(WaitFor([&] { return f.host.notices > 0; }));
  EXPECT_EQ(f.host.notices, 1);

  // A click on a tab outside its close button selects it and shows its window.
  QTest::mouseClick(f.strip->Header(), Qt::LeftButton, {}, f.TabRect(1).topLeft() + QPoint(8, 8));
  // With the second tab gone the third has moved to index 1. The click 8 pixels in from its top
  // left corner is clear of the close button, so the tab is not asked to close.
  EXPECT_EQ(f.strip->GetActiveTabWindow(), z.get());
  EXPECT_FALSE(z->GetWindow()->isHidden());
  EXPECT_TRUE(z->GetWindow()->hasFocus()) << "the selected tab's window gets the keyboard";
  EXPECT_TRUE(x->GetWindow()->isHidden());
  EXPECT_EQ(z->queryCount, 0);

  // The main window's close-tab command closes the selected tab once it returned.
  f.strip->PostCloseSelectedTab();
  // The command is only posted: the tab has not been asked when the call returns, and the close
  // happens once the wait runs the event loop. The remaining tab then becomes the active one.
  EXPECT_EQ(z->queryCount, 0);
  EXPECT_TRUE(WaitFor([&] { return z->closeCount == 1; }));
  EXPECT_EQ(f.strip->GetActiveTabWindow(), x.get());
}

// A caption from outside (a visitor's name) reaches the bar bounded: the bar measures and elides
// its texts at every layout and paint, and a name of a megabyte held the UI for seconds.
TEST(TabbedView, OutsideCaptionsReachTheBarBoundedAndOnOneLine) {
  StripFixture f;
  auto normal = f.Add(f.defaultGroup, "Ann Lee");
  struct Case { std::wstring caption; QString shown; };
  const std::wstring huge(1 << 20, L'M');
  // Markup stays literal text. The carriage return and the line feed become one space each, hence
  // two spaces in the second case. The long caption of 1,048,576 characters is cut to one less
  // than the limit plus an ellipsis, so it has exactly kShownTextLimit characters.
  const Case cases[] = {
      {L"<b>Eve</b>", "<b>Eve</b>"},
      {L"Tr\uFFFDudy\r\nsecond line", QString::fromWCharArray(L"Tr\uFFFDudy  second line")},
      {huge, QString(kShownTextLimit - 1, QLatin1Char('M')) + QChar(0x2026)},
  };
  QTabBar* header = f.strip->Header();
  for (const Case& c : cases) {
    auto tab = std::make_shared<FakeTab>("visitor");
    tab->widget = std::make_unique<QWidget>();
    f.strip->AddTab(f.defaultGroup, tab, c.caption);
    // The calls group is empty, so a tab added to the default group ends up last in the bar.
    const int at = header->count() - 1;
    EXPECT_EQ(header->tabText(at), c.shown);
    EXPECT_EQ(header->tabToolTip(at), c.shown);
    // The same caption now takes the other way in, as a change to an existing tab; the first tab
    // serves for that in each round.
    f.strip->SetTabCaption(f.strip->Model().GetItem(0), c.caption);
    EXPECT_EQ(header->tabText(0), c.shown) << "a caption changed later is bounded too";
    // Put the short caption back so that the next round is a real change from a known text.
    f.strip->SetTabCaption(f.strip->Model().GetItem(0), L"Ann Lee");
  }
  f.strip->Header()->grab().save(QDir::temp().filePath("telvar-tab-hostile-captions.png"));
}

TEST(TabbedView, ACaptionToldAgainUnchangedLeavesTheBarAlone) {
  StripFixture f;
  f.Add(f.defaultGroup, "Visitor chat");
  auto page = f.Add(f.defaultGroup, "Knowledge base");
  QTabBar* header = f.strip->Header();
  UiTest::PaintCounter paints(&f.frame, {header});
  // Let the paints left over from the setup finish before counting, or they would be taken for the
  // effect of the repeated caption.
  ASSERT_TRUE(paints.Fence());
  paints.count = 0;
  const QN::TabItem* item = page->GetTabItem();
  for (int i = 0; i < 3; ++i) f.strip->SetTabCaption(item, L"Knowledge base");
  ASSERT_TRUE(paints.Fence());
  EXPECT_EQ(paints.count, 0) << "the same caption laid the bar out and painted it again";
  // The counterpart: without a real change that does repaint, a count of zero above could just
  // mean that the counter sees nothing.
  f.strip->SetTabCaption(item, L"Knowledge base - search");
  EXPECT_EQ(header->tabText(1), QStringLiteral("Knowledge base - search"));
  EXPECT_EQ(header->tabToolTip(1), QStringLiteral("Knowledge base - search"));
  ASSERT_TRUE(paints.Fence());
  EXPECT_GT(paints.count, 0) << "a new caption shows";
}

TEST(TabbedView, ATabThatAsksForAttentionIsScrolledIntoView) {
  StripFixture f;
  // Narrow enough that eight captions cannot fit side by side, so the bar has to scroll. The wait
  // below lets the layout apply the new width before positions are read.
  f.frame.resize(260, 120);
  std::vector<std::shared_ptr<FakeTab>> tabs;
  for (int i = 0; i < 8; ++i)
    tabs.push_back(f.Add(f.defaultGroup, "Visitor chat " + std::to_string(i)));
  ASSERT_TRUE(WaitFor([&] { return f.strip->Header()->width() < 260; }));
  QTabBar* header = f.strip->Header();
  EXPECT_GE(f.TabRect(7).right(), header->width()) << "the last tab starts out of view";
  f.strip->HighlightTab(tabs[7]->GetTabItem(), true);
  // Tab rectangles move with the scroll position, so lying between 0 and the header's width means
  // the whole tab is visible.
  EXPECT_GE(f.TabRect(7).left(), 0);
  EXPECT_LT(f.TabRect(7).right(), header->width());
  EXPECT_EQ(f.strip->GetActiveTabWindow(), tabs[0].get()) << "the selection stays";
}

TEST(TabbedView, BlinkingRunsOnTheStripsTimerOnlyWhileATabWantsAttention) {
  StripFixture f;
  auto x = f.Add(f.defaultGroup, "Reading");
  auto y = f.Add(f.defaultGroup, "New message");
  EXPECT_FALSE(f.strip->IsBlinkTimerRunning());
  f.strip->HighlightTab(y->GetTabItem(), true);
  EXPECT_TRUE(f.strip->IsBlinkTimerRunning());
  // Waiting for the on phase and then for the off phase proves that the timer really alternates,
  // not just that it is running.
  EXPECT_TRUE(WaitFor([&] { return y->GetBlinkPhase(); }));
  EXPECT_TRUE(WaitFor([&] { return !y->GetBlinkPhase(); })) << "and off again";
  // Selecting the tab ends its highlight, and as no other tab is highlighted the timer stops with
  // it.
  f.strip->SelectTab(1);
  EXPECT_FALSE(y->IsHighlighted());
  EXPECT_FALSE(f.strip->IsBlinkTimerRunning());
}

TEST(TabbedView, ItsBlinkRepaintsInTheSamePassAsEverythingElseThatBlinks) {
  StripFixture f;
  f.Add(f.defaultGroup, "Reading");
  auto y = f.Add(f.defaultGroup, "New message");
  // Another part of the window blinking at the same period (the visitor grid's asking rows, the
  // map's markers), already running when the tab asks for attention.
  QWidget other;
  other.setFixedHeight(16);
  f.frame.layout()->addWidget(&other);
  // Numbers the window's update passes and records in which of them the watched widgets painted,
  // so two repaints can be compared by pass instead of by time.
  UiTest::UpdatePasses passes(&f.frame);
  passes.Watch(f.strip->Header());
  passes.Watch(&other);
  int tickedIn = -1;  // the pass of the other part's last tick
  // Joins the shared metronome at the strip's own interval. The callback holds references to local
  // variables; the beat is declared after them and is therefore destroyed before them.
  QN::Metronome::Beat beat =
      QN::Metronome::Shared().Join(QN::TabbedView::kBlinkIntervalMs, [&] {
        tickedIn = passes.count;
        other.update();
      });
  // Once the window has settled and the other part has ticked and painted.
  ASSERT_TRUE(WaitFor([&] { return tickedIn >= 0 && passes.count > tickedIn; }));
  // Passes up to this number came before the tab was highlighted and say nothing about its
  // blinking.
  const int start = passes.count;

  f.strip->HighlightTab(y->GetTabItem(), true);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<int>& mine = passes.PaintedIn(&other);
    // Three paints of the other part after the start give several ticks to compare. With a start
    // of 5, paints in passes 3, 6, 8 and 9 would do, as three of them are later.
    return std::count_if(mine.begin(), mine.end(), [&](int p) { return p > start; }) >= 3;
  }));
  const std::vector<int>& header = passes.PaintedIn(f.strip->Header());
  // Checked in one direction only: where the other part painted, the header must have painted too.
  // Extra header paints, such as one caused by the highlight itself, do not fail the test.
  for (int pass : passes.PaintedIn(&other)) {
    if (pass <= start) continue;
    EXPECT_TRUE(std::find(header.begin(), header.end(), pass) != header.end())
        << "the tab blinked in a flush of its own, not with the rest (pass " << pass << ")";
  }
}

TEST(TabbedWindow, IconsChangeOnTheUiThreadAndAStoppedAnimationShowsNoFurtherFrame) {
  StripFixture f;
  auto tab = f.Add(f.defaultGroup, "Loading page");
  // One picture, 208 by 16 pixels, holds the 13 frames side by side. The hues run from 0 to 300 in
  // steps of 25, so no two frames are alike and an icon can be matched to its frame.
  QImage strip(13 * 16, 16, QImage::Format_ARGB32);
  std::vector<QImage> frames;
  for (int i = 0; i < 13; ++i) {
    const QColor colour = QColor::fromHsv(i * 25, 200, 220);
    QPainter(&strip).fillRect(i * 16, 0, 16, 16, colour);
    QImage frame(16, 16, QImage::Format_ARGB32);
    frame.fill(colour);
    frames.push_back(frame);
  }
  ASSERT_TRUE(tab->AddImageList(strip, 16, 16));
  // An empty picture is refused. Having a list is not yet an animation, so the current list is
  // still -1.
  EXPECT_FALSE(tab->AddImageList(QImage(), 16, 16));
  EXPECT_EQ(tab->GetAnimationList(), -1);

  tab->SetAnimation(true, 0, 1);
  EXPECT_EQ(tab->GetIcon(), frames[0]) << "the first frame shows at once";
  // Wait for the last frame before waiting for the first. Frame 0 is already showing at the start,
  // so waiting for it alone would prove nothing about wrapping.
  EXPECT_TRUE(WaitFor([&] { return tab->GetIcon() == frames[12]; }));
  EXPECT_TRUE(WaitFor([&] { return tab->GetIcon() == frames[0]; })) << "frames wrap around";
  EXPECT_EQ(tab->GetAnimationList(), 0);

  tab->SetAnimation(false, 0, 0);
  EXPECT_EQ(tab->GetAnimationList(), -1);
  // Whichever frame the stop left behind is the one that has to stay.
  const QImage last = tab->GetIcon();
  // An observation window of many periods: no frame may arrive after the stop.
  QTest::qWait(50);
  EXPECT_EQ(tab->GetIcon(), last);

  // Another thread hands an icon over; it takes effect on the UI thread.
  const QImage fromWorker = Icon(Qt::red);
  std::thread worker([&] { tab->SetIcon(fromWorker); });
  // Joining does not run the event loop. The icon has been handed over by now, and the wait below
  // is what lets it arrive.
  worker.join();
  EXPECT_TRUE(WaitFor([&] { return tab->GetIcon() == fromWorker; }));

  // An icon posted for a tab that is gone by the time it arrives is dropped.
  std::thread late([&] { tab->SetIcon(Icon(Qt::blue)); });
  // The order matters: hand over the icon, remove the tab, drop the test's reference, and only
  // then process events. There is nothing to compare at the end; the test passes if the late
  // delivery does no harm.
  late.join();
  f.strip->RemoveTab(tab->GetTabItem());
  tab.reset();
  QCoreApplication::processEvents();
}

TEST(TabColorPicker, ThePreviewFollowsTheThumbWhileItIsDragged) {
  UiTest::EnsureApp();
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* sliderPlaceholder = new QSlider(Qt::Horizontal);
  auto* previewPlaceholder = new QLabel;
  // The picker finds the widgets to replace by control id, as in a dialog built from a template.
  // After attaching, a lookup of 1050 gives the picker, and an id the dialog does not have is
  // refused.
  Platform::SetControlId(sliderPlaceholder, 1050);
  Platform::SetControlId(previewPlaceholder, 1051);
  layout->addWidget(sliderPlaceholder);
  layout->addWidget(previewPlaceholder);
  auto* picker = new QN::TabColorPicker;
  ASSERT_TRUE(picker->Attach(1050, &dialog));
  ASSERT_TRUE(picker->AttachPreview(1051, &dialog));
  EXPECT_FALSE(picker->Attach(4711, &dialog));
  EXPECT_EQ(Platform::FindDialogItem(&dialog, 1050), picker);
  QN::TabColorPreview* preview = picker->Preview();
  preview->setMinimumSize(60, 30);
  dialog.resize(300, 120);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  picker->SetHue(2);
  EXPECT_EQ(picker->GetHue(), 2);
  EXPECT_EQ(preview->GetColour(), 2);
  // Sampled in the middle of the preview while hue 2 is shown, to be compared with the same point
  // after the drag.
  const QRgb blue = preview->grab().toImage().pixel(preview->width() / 2, 20);

  // QSlider keeps initStyleOption protected, so the option is filled by hand. The style needs
  // range, position and orientation to tell where the thumb is, and the press must hit the thumb
  // for a drag to start.
  QStyleOptionSlider option;
  option.initFrom(picker);
  option.orientation = Qt::Horizontal;
  option.minimum = picker->minimum();
  option.maximum = picker->maximum();
  option.sliderPosition = option.sliderValue = picker->value();
  const QRect handle =
      picker->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, picker);
  SendMouse(picker, QEvent::MouseButtonPress, handle.center(), Qt::LeftButton);
  // Dragging almost to the right edge brings the slider to hue 6. The checks come before the
  // release because the preview has to follow during the drag, not just at its end.
  SendMouse(picker, QEvent::MouseMove, QPoint(picker->width() - 2, handle.center().y()),
            Qt::LeftButton);
  EXPECT_TRUE(picker->isSliderDown()) << "the thumb is still held";
  EXPECT_EQ(preview->GetColour(), 6) << "the preview follows before the thumb is released";
  const QRgb grey = preview->grab().toImage().pixel(preview->width() / 2, 20);
  EXPECT_NE(grey, blue);
  SendMouse(picker, QEvent::MouseButtonRelease, QPoint(picker->width() - 2, handle.center().y()),
            Qt::NoButton);
  EXPECT_EQ(picker->GetHue(), 6);
  picker->SetHue(4);
  dialog.grab().save(QDir::temp().filePath("telvar-tab-colour.png"));

  picker->SetHue(9);  // a stored hue outside the range: no picture
  // The preview keeps the 9 as given instead of pulling it to the nearest valid hue, and shows the
  // plain ribbon face where the picture would be.
  EXPECT_EQ(preview->GetColour(), 9);
  EXPECT_EQ(QColor(preview->grab().toImage().pixel(preview->width() / 2, 20)),
            QN::ThemeColour("Ribbon", "RibbonFace"));
}

TEST(DockingTabControl, AHeaderPressMovesItsPaneOnlyWhenItSitsInOne) {
  UiTest::EnsureApp();
  QMainWindow window;
  window.setCentralWidget(new QWidget);
  auto* pane = new QDockWidget("Visitor");
  auto* control = new QN::DockingTabControl;
  pane->setWidget(control);
  window.addDockWidget(Qt::RightDockWidgetArea, pane);
  auto* info = new QWidget;
  auto* footprints = new QWidget;
  control->SetImageList({QIcon(QPixmap::fromImage(Icon(Qt::blue)))});
  // The last argument picks a picture from the image list; a page added without it gets no icon. A
  // null page is refused with -1 and adds no tab.
  EXPECT_EQ(control->InsertItem(0, L"Information", info, 0), 0);
  EXPECT_EQ(control->InsertItem(1, L"Footprints", footprints), 1);
  EXPECT_EQ(control->InsertItem(2, L"None", nullptr), -1);
  EXPECT_FALSE(control->Header()->tabIcon(0).isNull()) << "the page's picture from the image list";
  EXPECT_TRUE(control->Header()->tabIcon(1).isNull());
  window.resize(800, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QTabBar* header = control->Header();
  EXPECT_EQ(header->height(), header->sizeHint().height()) << "the header shows its tabs";
  // The plain look of pane tabs: the caption between the button margins, a picture before it.
  control->SetPaintManager(
      std::make_shared<QN::PropertyPageTabPaintManager>(QMargins(10, 0, 8, 0)));
  const int text = header->fontMetrics().horizontalAdvance("Footprints");
  const QN::TabPaintManager* look = control->Header()->GetPaintManager();
  // Left margin 10, caption, right margin 8. A tab with a picture adds its 16 pixels and a gap of
  // 4 before the caption, as the next check spells out.
  EXPECT_EQ(look->TabSizeHint(*header, 1).width(), 10 + text + 8);
  EXPECT_EQ(look->TabSizeHint(*header, 0).width(),
            10 + 16 + 4 + header->fontMetrics().horizontalAdvance("Information") + 8);
  EXPECT_TRUE(control->Header()->CloseButtonRect(0).isEmpty());
  control->grab().save(QDir::temp().filePath("telvar-pane-tabs.png"));

  const QPoint second = header->tabRect(1).center();
  // Not yet in a pane as far as the control knows: the press only selects.
  SendMouse(header, QEvent::MouseButtonPress, second, Qt::LeftButton);
  // Far enough to count as a drag, so the pane staying docked is due to the control not knowing
  // its pane, not to a short move.
  SendMouse(header, QEvent::MouseMove, second + QPoint(40, 30), Qt::LeftButton);
  SendMouse(header, QEvent::MouseButtonRelease, second + QPoint(40, 30), Qt::NoButton);
  EXPECT_EQ(control->GetSelectedIndex(), 1);
  EXPECT_FALSE(footprints->isHidden());
  EXPECT_FALSE(pane->isFloating());

  // Both are needed for a header drag to move the pane: the main window that manages it and the
  // dock widget itself.
  control->paneManager = &window;
  control->pane = pane;
  const QPoint first = header->tabRect(0).center();
  SendMouse(header, QEvent::MouseButtonPress, first, Qt::LeftButton);
  EXPECT_EQ(control->GetSelectedIndex(), 0) << "the press selects as well";
  // Taken in screen coordinates because a docked pane's pos() is relative to the main window,
  // while a floating one's is on the screen.
  const QPoint startPane = pane->mapToGlobal(QPoint(0, 0));
  SendMouse(header, QEvent::MouseMove, first + QPoint(60, 40), Qt::LeftButton);
  EXPECT_TRUE(control->IsMovingPane());
  EXPECT_TRUE(pane->isFloating()) << "the pane is moved out of its dock";
  // A second move while the pane already floats, then the release, which must end the moving
  // state.
  SendMouse(header, QEvent::MouseMove, first + QPoint(80, 50), Qt::LeftButton);
  SendMouse(header, QEvent::MouseButtonRelease, first + QPoint(80, 50), Qt::NoButton);
  EXPECT_FALSE(control->IsMovingPane());
  EXPECT_NE(pane->pos(), startPane);

  // The removed page comes back without a parent, so nobody else will delete it and the test has
  // to.
  control->DeleteItem(1);
  EXPECT_EQ(control->GetItemCount(), 1);
  EXPECT_EQ(footprints->parent(), nullptr);
  delete footprints;
}

// The strip as the staff member sees it: two accounts in their colours, a browser tab in the
// default group and a call, one tab asking for attention.
TEST(TabbedView, ScreenshotOfTwoAccountsTheDefaultAndTheCallsGroup) {
  StripFixture f;
  auto* green = f.strip->AddGroup(std::make_unique<QN::TabGroup>(L"{ACCOUNT-GREEN}", 1));
  auto* purple = f.strip->AddGroup(std::make_unique<QN::TabGroup>(L"{ACCOUNT-PURPLE}", 4));
  auto server1 = f.Add(green, "support.example.com");
  auto server2 = f.Add(purple, "sales.example.net");
  auto chat1 = f.Add(green, "Jane Cooper");
  auto chat2 = f.Add(purple, "Ravi Patel");
  auto browser = f.Add(f.defaultGroup, "Knowledge base");
  auto call = f.Add(f.callsGroup, "+1 555 0100", std::make_shared<FakeCallTab>());
  server1->SetIcon(Icon(QColor(0x2E7D32)));
  server2->SetIcon(Icon(QColor(0x6A1B9A)));
  browser->SetIcon(Icon(QColor(0x1565C0)));
  // Tabs sit with their group and not in the order they were added, so indexes are looked up in
  // the model.
  f.strip->SelectTab(f.strip->Model().IndexOf(chat1->GetTabItem()));
  f.strip->HighlightTab(chat2->GetTabItem(), true);
  // Set by hand so that the picture does not depend on where the blink timer happens to be.
  chat2->SetBlinkPhase(true);  // as the first blink tick leaves it

  const QImage shot = f.strip->Header()->grab().toImage();
  const QString path = QDir::temp().filePath("telvar-tab-strip.png");
  shot.save(path);
  std::printf("strip screenshot: %s\n", qPrintable(path));

  ASSERT_EQ(f.strip->Model().GetCount(), 6);
  // The colours are tested by loose relations instead of exact values, so gradients and small
  // theme changes pass. The attention tab, for instance, has to be orange: much red, a fair amount
  // of green, little blue.
  const struct {
    const char* name;
    std::shared_ptr<FakeTab> tab;
    std::function<bool(QColor)> looks;
  } cases[] = {
      {"green account, normal", server1, [](QColor c) { return c.green() > c.red() + 30; }},
      {"green account, selected: lighter", chat1,
       [](QColor c) { return c.green() > c.red() && c.lightness() > 200; }},
      {"purple account, normal", server2,
       [](QColor c) { return c.blue() > c.green() + 30 && c.red() > c.green(); }},
      {"attention", chat2,
       [](QColor c) { return c.red() > 200 && c.green() > 110 && c.blue() < 120; }},
      {"default group", browser,
       [](QColor c) { return c.blue() > c.red() && std::abs(c.red() - c.green()) < 40; }},
      {"calls group", call, [](QColor c) { return c.green() > c.red() + 30; }},
  };
  for (const auto& c : cases) {
    const QRect rect = f.TabRect(f.strip->Model().IndexOf(c.tab->GetTabItem()));
    ASSERT_GT(rect.width(), 60) << c.name;
    // A point 8 pixels from the left and 8 up from the bottom is plain tab background, left of the
    // icon that starts at 13.
    const QColor pixel = shot.pixelColor(rect.left() + 8, rect.top() + rect.height() - 8);
    EXPECT_TRUE(c.looks(pixel)) << c.name << ": " << qPrintable(pixel.name());
  }
  // The icon sits at 13 pixels from the tab's left edge.
  const QRect serverRect = f.TabRect(0);
  // The icon is 16 pixels wide, so 13 + 8 is its middle column, where the disc has its plain fill.
  // Comparing rgb() leaves the alpha channel out.
  EXPECT_EQ(shot.pixelColor(serverRect.left() + 13 + 8, serverRect.center().y()).rgb(),
            Icon(QColor(0x2E7D32)).pixelColor(8, 8).rgb());
}

TEST(PaneLook, PaneCaptionsAndTabbedPaneGroups) {
  UiTest::EnsureApp();
  // The group header is the bottom 45 pixels of the pane: 200 - 45 = 155.
  EXPECT_EQ(QN::CustomTabAppearanceSet::HeaderRect(QRect(0, 0, 300, 200)), QRect(0, 155, 300, 45));
  // Buttons start 10 pixels below the header's top, at 155 + 10 = 165, and are 45 - 10 = 35 high.
  // The width is shared: 300 / 3 = 100 puts index 2 at x 200, and 300 / 2 = 150 puts index 1 at
  // 150. An index equal to the count gives an empty rectangle.
  const struct {
    int index, count;
    QRect button;
  } buttons[] = {{0, 3, {0, 165, 100, 35}},
                 {2, 3, {200, 165, 100, 35}},
                 {1, 2, {150, 165, 150, 35}},
                 {3, 3, {}}};
  for (const auto& b : buttons) {
    EXPECT_EQ(QN::CustomTabAppearanceSet::ButtonRect(QRect(0, 155, 300, 45), b.index, b.count),
              b.button)
        << b.index << "/" << b.count;
  }
  EXPECT_EQ(QN::CustomTabAppearanceSet::ButtonState(true, true), 3);
  EXPECT_EQ(QN::CustomTabAppearanceSet::ButtonState(false, true), 1);

  QMainWindow window;
  auto* style = new QN::CustomDockingPanePaintManager(24);
  style->Install(&window);
  window.setCentralWidget(new QWidget);
  QDockWidget* panes[2];
  const char* titles[2] = {"Staff", "Chat queue"};
  for (int i = 0; i < 2; ++i) {
    panes[i] = new QDockWidget(titles[i]);
    panes[i]->setTitleBarWidget(new QN::PaneCaption(panes[i]));
    panes[i]->setWidget(new QLabel(titles[i]));
    window.addDockWidget(Qt::LeftDockWidgetArea, panes[i]);
  }
  window.setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::South);
  window.tabifyDockWidget(panes[0], panes[1]);
  window.resize(600, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTabBar* groupTabs = nullptr;
  // Qt creates the tab bar of a tabified group itself and offers no accessor for it, so it is
  // searched for among the window's children once the window is shown.
  for (QTabBar* bar : window.findChildren<QTabBar*>()) {
    if (QN::CustomDockingPanePaintManager::IsPaneGroupTabBar(bar) && bar->isVisible()) {
      groupTabs = bar;
    }
  }
  ASSERT_NE(groupTabs, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    return groupTabs->height() == QN::CustomTabAppearanceSet::kHeaderHeight;
  })) << groupTabs->height();
  // One pixel of difference is allowed since an odd width cannot be halved: 301 gives 151 and 150.
  EXPECT_LE(std::abs(groupTabs->tabRect(0).width() - groupTabs->tabRect(1).width()), 1)
      << "the buttons share the width equally";
  const QImage shot = window.grab().toImage();
  const QString path = QDir::temp().filePath("telvar-panes.png");
  shot.save(path);
  std::printf("pane screenshot: %s\n", qPrintable(path));
  // The cast holds because the loop above gave both panes a PaneCaption as title bar.
  auto* caption = static_cast<QN::PaneCaption*>(panes[1]->titleBarWidget());
  const QImage captionShot = caption->grab().toImage();
  EXPECT_EQ(QColor(captionShot.pixel(0, captionShot.height() / 2)),
            QN::ThemeColour("Window", "WindowFrame"))
      << "the caption sits in a frame";
  const auto captionButtons = caption->findChildren<QToolButton*>();
  ASSERT_EQ(captionButtons.size(), 2);
  int rightmost = 0;
  for (QToolButton* button : captionButtons) {
    EXPECT_EQ(button->width(), QN::PaneCaption::kButtonWidth);
    // QRect::right() is the last column inside the rectangle, so the edge is one further: a button
    // at x 80 with width 20 has right() 99 and ends at 100.
    rightmost = std::max(rightmost, button->geometry().right() + 1);
  }
  EXPECT_EQ(rightmost, caption->width() - QN::PaneCaption::kButtonInset);
  // Leaves the pane movable but neither closable nor floatable, and the caption has to react to
  // the change while it is shown.
  panes[1]->setFeatures(QDockWidget::DockWidgetMovable);
  EXPECT_TRUE(captionButtons[0]->isHidden() && captionButtons[1]->isHidden())
      << "a pane that cannot close or float shows no buttons";
}

}  // namespace
