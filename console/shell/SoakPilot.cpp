#include "console/shell/SoakPilot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <unistd.h>

#include "common/ui/DHTMLDialog.h"
#include "console/chat/ChatMessageView.h"
#include "console/chat/ChatTab.h"
#include "console/connection/Connection.h"
#include "console/connection/PopupAlerts.h"
#include "console/connection/SiteVisitor.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PaintCensus.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/PopupAlertManager.h"
#include "console/shell/PopupAlertWindow.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabStripModel.h"
#include "console/shell/TabbedView.h"
#include "platform/core/Heap.h"
#include "platform/core/LogObserver.h"
#include "platform/core/Text.h"

namespace QN {

namespace {

constexpr int kBeatMs = 100;
constexpr int kActMs = 250;
constexpr qint64 kBeatReportMs = 5000;
// How often what the heaps hold in use is noted, beside the resident figure the harness reads.
constexpr qint64 kHeapReportMs = 10000;
// A single stall longer than this is noted on its own, stamped when it ended.
constexpr qint64 kStallNoteMs = 100;
// An ended chat's tab stays this long before it is closed.
constexpr int64_t kCloseEndedAfterMs = 2000;
// How often a transcript is asked what it showed. The page stamps each message as it enters,
// so asking less often delays only the pilot's replies, not the figures; asking at every step
// made the pilot's own page calls a good part of the program's work.
constexpr int64_t kCollectEveryMs = 1000;
constexpr int64_t kCollectGiveUpMs = 10000;
// A chat to hand over is transferred once this many of the other side's messages were answered.
constexpr int kHandOverAfterAnswers = 2;

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Notes each text message as it enters the transcript, with the page's clock; own messages are
// watched for their pending marker. Anything that runs outside text sets window.hostileRan.
const char kObserverScript[] = R"(
(function () {
  if (window.soakSeen) return 1;
  window.soakSeen = [];
  window.soakPending = {};
  const known = new WeakSet();
  const note = function (node) {
    if (node.nodeType !== 1) return;
    const found = node.matches('div.textmessage') ? [node]
        : Array.from(node.querySelectorAll('div.textmessage'));
    for (const e of found) {
      if (!e.id || known.has(e)) continue;
      known.add(e);
      const own = e.classList.contains('myname');
      const markup = /<script|<img/.test(e.textContent || '') ? 1 : 0;
      window.soakSeen.push([e.id, Date.now(), own ? 1 : 0, markup]);
      if (own) window.soakPending[e.id] = 1;
    }
  };
  new MutationObserver(function (records) {
    for (const r of records) for (const n of r.addedNodes) note(n);
  }).observe(document.body, {childList: true, subtree: true});
  note(document.body);
  return 1;
})()
)";

const char kCollectScript[] = R"(
(function () {
  // A page loaded anew (its renderer ended) has lost the watcher: it is set up again.
  if (!window.soakSeen) return JSON.stringify({fresh: 1});
  const seen = window.soakSeen;
  window.soakSeen = [];
  const confirmed = [];
  for (const id in (window.soakPending || {})) {
    const e = document.getElementById(id);
    if (e && !e.classList.contains('pending')) { confirmed.push(id); delete window.soakPending[id]; }
  }
  return JSON.stringify({seen: seen, confirmed: confirmed, ran: window.hostileRan ? 1 : 0});
})()
)";

std::string ChatKey(ChatTab& tab) {
  const auto info = tab.GetChatInfo();
  const auto connection = tab.GetConnection();
  std::string account = connection ? Platform::WideToUtf8(connection->GetAccountName()) : "-";
  for (char& c : account)
    if (c == ' ') c = '_';
  return account + "/" + std::to_string(info ? info->chatObjectId : 0);
}

}  // namespace

void SoakPilot::StartIfAsked(MainFrame& frame) {
  const char* path = std::getenv("TELVAR_SOAK_PILOT");
  if (!path || !*path) return;
  std::FILE* file = std::fopen(path, "a");
  if (!file) return;
  new SoakPilot(frame, file);  // a child of the frame
}

SoakPilot::SoakPilot(MainFrame& frame, std::FILE* file) : QObject(&frame), frame_(frame), file_(file) {
  Platform::SetLogObserver([this](int level, const std::wstring& text) {
    std::string line = Platform::WideToUtf8(text);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    Write("log " + std::to_string(level) + " " + line);
  });
  if (const char* wait = std::getenv("TELVAR_SOAK_PILOT_ANSWER_MS")) answerAfterMs_ = std::atoi(wait);
  if (const char* most = std::getenv("TELVAR_SOAK_PILOT_CHATS")) maxChats_ = std::max(1, std::atoi(most));
  if (const char* every = std::getenv("TELVAR_SOAK_PILOT_TRANSFER_EVERY"))
    transferEvery_ = std::max(0, std::atoi(every));
  if (const char* paints = std::getenv("TELVAR_SOAK_PILOT_PAINTS"); paints && *paints == '1')
    census_ = new PaintCensus(this);
  Write("start " + std::to_string(::getpid()));
  Write("stalls " + std::to_string(kStallNoteMs));
  sinceBeat_.start();
  connect(&heartbeat_, &QTimer::timeout, this, [this] { Beat(); });
  connect(&actor_, &QTimer::timeout, this, [this] { Act(); });
  heartbeat_.start(kBeatMs);
  actor_.start(kActMs);
}

SoakPilot::~SoakPilot() {
  Platform::SetLogObserver(nullptr);
  std::lock_guard lock(fileLock_);
  std::fclose(file_);
}

void SoakPilot::Write(const std::string& line) {
  std::lock_guard lock(fileLock_);
  std::fprintf(file_, "%lld %s\n", static_cast<long long>(NowMs()), line.c_str());
  std::fflush(file_);
}

void SoakPilot::Beat() {
  const qint64 elapsed = sinceBeat_.restart();
  const qint64 gap = elapsed - kBeatMs;
  if (gap > kStallNoteMs) Write("stall " + std::to_string(gap));
  longestGap_ = std::max(longestGap_, gap);
  lastReport_ += elapsed;
  if (lastReport_ < kBeatReportMs) return;
  Write("beat " + std::to_string(std::max<qint64>(0, longestGap_)));
  if (census_) Write("paints " + census_->Take());
  lastReport_ = 0;
  longestGap_ = 0;
  sinceHeapReport_ += kBeatReportMs;
  if (sinceHeapReport_ < kHeapReportMs) return;
  Write("heap " + std::to_string(Platform::HeapInUse() / 1024));
  // Beside it what the visitor lists keep: a record held after its update keeps the update's
  // texts, and the alerts are the records held longest.
  const VisitorTextPool::Census pools = VisitorTextPool::Live();
  const PopupAlertManager* alerts = frame_.GetAlertManager();
  Write("held " + std::to_string(pools.pools) + " " +
        std::to_string(pools.characters * sizeof(wchar_t) / 1024) + " " +
        std::to_string(alerts ? alerts->GetWindows().size() : 0));
  sinceHeapReport_ = 0;
}

void SoakPilot::Act() {
  AnswerQuestion();
  // A question box runs its own event loop: the rest waits until the step that raised it ends.
  if (acting_) return;
  acting_ = true;
  AcceptRequests();
  TendChats();
  acting_ = false;
}

void SoakPilot::AnswerQuestion() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog) {
    question_ = nullptr;
    return;
  }
  auto* box = qobject_cast<QMessageBox*>(dialog);
  std::string text = (box ? box->text() : dialog->windowTitle()).toStdString();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (question_ != dialog) {
    question_ = dialog;
    askedAt_ = NowMs();
    Write("asked " + text);
  }
  // A person takes a moment to read it.
  if (NowMs() - askedAt_ < answerAfterMs_) return;
  Write("answered " + text);
  question_ = nullptr;
  if (box) {
    for (QMessageBox::StandardButton choice : {QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel}) {
      if (QAbstractButton* button = box->button(choice)) {
        button->click();
        return;
      }
    }
  }
  // Any other dialog is cancelled, as with Escape.
  dialog->reject();
}

void SoakPilot::AcceptRequests() {
  PopupAlertManager* alerts = frame_.GetAlertManager();
  if (!alerts) return;
  // Like a person, it takes on a few chats at a time; the others wait in the queue.
  int running = 0;
  for (const auto& [key, state] : chats_)
    if (state.endedAt == 0) ++running;
  for (const auto& window : alerts->GetWindows()) {
    const int type = window->GetAlertType();
    if (type != kAlertChat && type != kAlertStaffInvite) continue;
    const auto chat = window->GetChatInfo();
    // A colleague's hand-over is taken even with a full hand, as a person would; its alert
    // says what it is by its icon and is accepted the same way.
    const bool transfer = window->GetLargeIcon() == kIconAlertTransfer;
    if (!chat || (!transfer && running >= maxChats_) || !accepted_.insert(window.get()).second)
      continue;
    ++running;
    Write("accept " + std::to_string(chat->chatObjectId));
    if (transfer) transfers_.insert(chat->chatObjectId);
    window->Notify(PopupAlertWindow::kNotifyItemPressed, PopupAlertWindow::kItemButton1);
  }
  // Windows that went may have their address reused.
  std::set<const void*> live;
  for (const auto& window : alerts->GetWindows()) live.insert(window.get());
  std::erase_if(accepted_, [&](const void* w) { return !live.count(w); });
}

void SoakPilot::TendChats() {
  TabbedView* view = frame_.GetTabbedView();
  if (!view) return;
  const TabStripModel& strip = view->Model();
  std::set<std::string> present;
  const TabItem* toClose = nullptr;
  bool handingOver = false;
  for (int i = 0; i < strip.GetCount(); ++i) {
    TabItem* item = strip.GetItem(i);
    auto* tab = item ? dynamic_cast<ChatTab*>(item->GetWindow()) : nullptr;
    if (!tab || !tab->GetChatInfo()) continue;
    const std::string key = ChatKey(*tab);
    present.insert(key);
    auto [found, added] = chats_.try_emplace(key);
    ChatState& state = found->second;
    if (added) {
      Write("open " + key);
      if (transfers_.erase(tab->GetChatInfo()->chatObjectId) != 0)
        Write("transfer " + key);
      else if (transferEvery_ > 0 && !tab->GetChatInfo()->IsStaffChat())
        state.handOver = ++requestsOpened_ % transferEvery_ == 0;
    }
    Collect(*tab, state);
    if (tab->IsInputEnabled()) {
      state.wasEnabled = true;
      if (state.handedOver) continue;
      if (state.handOver && state.answered >= kHandOverAfterAnswers) {
        // One a round, the first in the strip: two would take the active tab from each other.
        if (!handingOver) {
          const HandOverStep step = HandOver(i, *tab, key);
          state.handedOver = step == HandOverStep::Sent;
          // Nobody to take it: the chat goes on here.
          state.handOver = step != HandOverStep::NoColleague;
        }
        handingOver = true;
        if (state.handOver) continue;
      }
      if (state.answered < state.foreignMessages) {
        state.answered = state.foreignMessages;
        tab->SendChatMessage(L"Thanks, noted (" + std::to_wstring(++replies_) + L").", 1, L"");
        Write("reply " + key);
      }
    } else if (state.wasEnabled) {
      if (state.endedAt == 0) state.endedAt = NowMs();
      if (!toClose && NowMs() - state.endedAt >= kCloseEndedAfterMs) {
        Write("closed " + key);
        toClose = item;
      }
    }
  }
  std::erase_if(chats_, [&](const auto& entry) { return !present.count(entry.first); });
  // One close a round: closing changes the strip.
  if (toClose) view->CloseTab(toClose);
}

SoakPilot::HandOverStep SoakPilot::HandOver(int tabIndex, ChatTab& tab, const std::string& key) {
  TabbedView* view = frame_.GetTabbedView();
  Ribbon* ribbon = frame_.GetRibbonWidget();
  if (!view || !ribbon) return HandOverStep::NoColleague;
  if (frame_.GetActiveChatView().get() != &tab) {
    view->SelectTab(tabIndex);
    return HandOverStep::Selected;  // the next round transfers, once the tab is the active chat
  }
  // The transfer button's menu fills its target menus as it opens.
  QMenu* button = nullptr;
  for (const auto& control : ribbon->Controls())
    if (control->id == MenuCmd::kTransfer && control->menu) button = control->menu;
  QMenu* staff = ribbon->transferMenus[0];
  if (!button || !staff) return HandOverStep::NoColleague;
  emit button->aboutToShow();
  const auto connection = tab.GetConnection();
  const auto update = connection ? connection->GetUpdateInfo() : nullptr;
  const int32_t own = update && update->ownStaffMember ? update->ownStaffMember->staffId : 0;
  // One submenu a staff group, one item an online member.
  QAction* pick = nullptr;
  for (QAction* group : staff->actions()) {
    if (!group->menu()) continue;
    for (QAction* member : group->menu()->actions()) {
      bool ok = false;
      const qlonglong target = member->data().toLongLong(&ok);
      if (!pick && ok && member->isEnabled() && target != own) pick = member;
    }
  }
  if (!pick) return HandOverStep::NoColleague;
  Write("handover " + key + " " + std::to_string(pick->data().toLongLong()));
  pick->trigger();
  return HandOverStep::Sent;
}

void SoakPilot::Collect(ChatTab& tab, ChatState& state) {
  const auto messages = tab.GetMessageView();
  auto* page = messages ? dynamic_cast<Telvar::DHTMLDialog*>(messages->Widget()) : nullptr;
  // A collection whose page went with its renderer is never answered: it is asked again.
  if (state.collecting && NowMs() - state.collectedAt >= kCollectGiveUpMs) state.collecting = false;
  if (!page || !page->IsDocumentComplete() || state.collecting) return;
  if (NowMs() - state.collectedAt < kCollectEveryMs) return;
  state.collectedAt = NowMs();
  const std::string key = ChatKey(tab);
  if (!state.observed) {
    state.observed = true;
    page->CallScriptFunction1(L"eval", QString::fromUtf8(kObserverScript), true);
  }
  state.collecting = true;
  QPointer<SoakPilot> self(this);
  page->CallScriptFunction1(
      L"eval", QString::fromUtf8(kCollectScript), true,
      [self, key](const QVariant& result, uint32_t) {
        if (!self) return;
        auto found = self->chats_.find(key);
        if (found == self->chats_.end()) return;
        ChatState& state = found->second;
        state.collecting = false;
        const QJsonObject answer = QJsonDocument::fromJson(result.toString().toUtf8()).object();
        // Its first look then reports the whole transcript again: only what is new counts.
        if (answer.value(QStringLiteral("fresh")).toInt() != 0) state.observed = false;
        for (const QJsonValue& entry : answer.value(QStringLiteral("seen")).toArray()) {
          const QJsonArray e = entry.toArray();
          if (!state.seen.insert(e.at(0).toString().toStdString()).second) continue;
          const bool own = e.at(2).toInt() != 0;
          if (!own) ++state.foreignMessages;
          self->Write("shown " + key + " " + e.at(0).toString().toStdString() + " " +
                      (own ? "1 " : "0 ") + std::to_string(static_cast<int64_t>(e.at(1).toDouble())) +
                      (e.at(3).toInt() != 0 ? " 1" : " 0"));
        }
        for (const QJsonValue& confirmed : answer.value(QStringLiteral("confirmed")).toArray())
          self->Write("confirmed " + key + " " + confirmed.toString().toStdString());
        if (answer.value(QStringLiteral("ran")).toInt() != 0 && !state.ranReported) {
          state.ranReported = true;
          self->Write("ran " + key);
        }
      });
}

}  // namespace QN
