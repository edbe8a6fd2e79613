/*
 * Keeps a web page showing the staff groups in step with the connection's updates and turns clicks
 * on that page into chats, menus and settings. Data flows one way: an update goes into the model,
 * the model answers with a list of changes, and these are sent to the page as JSON in a single
 * script call. Clicks come back through handlers registered in the constructor, and those that
 * open a menu or dialog are queued first. Model and page must be emptied together, because the
 * model reports only what differs from what it has already reported.
 */
#include "console/visitors/StaffList.h"

#include <QCursor>
#include <QEvent>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEngineView>
#include <ctime>

#include "common/AppSettings.h"
#include "common/ui/MenuDefaultItem.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

// Turns one change into the object that the page's ApplyStaffChanges reads. Group and staff ids
// are present for every kind, and "op" tells which further fields follow, so the names here and in
// the page's script have to agree.
QJsonObject ChangeToJson(const StaffChange& change) {
  using Kind = StaffChange::Kind;
  auto text = [](const std::wstring& value) { return Platform::ToQString(value); };
  QJsonObject json;
  json[QStringLiteral("group")] = change.groupId;
  json[QStringLiteral("staff")] = change.staffId;
  switch (change.kind) {
    case Kind::Self:
      json[QStringLiteral("op")] = QStringLiteral("self");
      // An empty name or picture is left out rather than sent as empty, because a change of the
      // own status or picture fills in only part of the cell. The text is sent each time, so
      // whoever builds such a change must supply the current status.
      if (!change.name.empty()) json[QStringLiteral("name")] = text(change.name);
      if (!change.avatar.empty()) json[QStringLiteral("avatar")] = PictureUrl(change.avatar);
      json[QStringLiteral("text")] = text(change.text);
      break;
    case Kind::AddGroup:
      json[QStringLiteral("op")] = QStringLiteral("addgroup");
      json[QStringLiteral("text")] = text(change.text);
      break;
    case Kind::Group:
      json[QStringLiteral("op")] = QStringLiteral("group");
      json[QStringLiteral("name")] = text(change.name);
      json[QStringLiteral("tooltip")] = text(change.tooltip);
      break;
    case Kind::PlaceStaff:
      json[QStringLiteral("op")] = QStringLiteral("place");
      // The position is relative: either the first in the group or behind the cell of the staff id
      // in "after", which means nothing when "first" is set.
      json[QStringLiteral("first")] = change.first;
      json[QStringLiteral("after")] = change.afterId;
      break;
    case Kind::Staff:
      json[QStringLiteral("op")] = QStringLiteral("staff");
      json[QStringLiteral("online")] = change.online;
      json[QStringLiteral("avatar")] = PictureUrl(change.avatar);
      json[QStringLiteral("name")] = text(change.name);
      json[QStringLiteral("away")] = text(change.away);
      json[QStringLiteral("text")] = text(change.text);
      json[QStringLiteral("tooltip")] = text(change.tooltip);
      break;
    case Kind::ContainerAttrs:
      json[QStringLiteral("op")] = QStringLiteral("attrs");
      json[QStringLiteral("empty")] = change.empty;
      json[QStringLiteral("noneOnline")] = change.noneOnline;
      break;
    case Kind::RemoveStaff:
      json[QStringLiteral("op")] = QStringLiteral("removestaff");
      break;
    case Kind::RemoveGroup:
      json[QStringLiteral("op")] = QStringLiteral("removegroup");
      break;
  }
  return json;
}

// A missing argument or one that is not a number gives 0, so a malformed call from the page does
// not fail here.
int32_t IntArg(const QJsonArray& args, int index) { return args.at(index).toInt(); }

}  // namespace

// Full encoding keeps characters with a meaning in URLs from cutting the path short: a "#" in a
// file name becomes %23 instead of starting a fragment.
QString PictureUrl(const std::wstring& path) {
  return QUrl::fromLocalFile(Platform::ToQString(path)).toString(QUrl::FullyEncoded);
}

StaffList::StaffList(QWidget* parent) : Telvar::DHTMLDialog(false, parent) {
  {
    AppSettings& settings = GetAppSettings();
    // The block ends the lock as soon as both values are read, before handlers are registered and
    // the page is set.
    Telvar::SettingsCategoryLock lock(settings.display.get());
    hideOffline_ = settings.display->STAFFHIDEOFFLINE != 0;
    compactMode_ = settings.display->STAFFCOMPACTMODE != 0;
  }
  // Clicks that open a menu or a dialog run after the page's call has returned.
  auto later = [this](std::function<void()> work) {
    // The work is bound to this object, so Qt discards it if the pane is destroyed before its turn
    // comes.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
  };
  // The model owns the open or closed state; the page changes its look only when told to. An
  // unknown group id is ignored.
  AddExternalMethod(QStringLiteral("OnGroupClick"), [this](const QJsonArray& args) {
    bool expanded = true;
    const int32_t id = IntArg(args, 0);
    if (model_.ToggleGroup(id, &expanded))
      Post(expanded ? L"Expand" : L"Collapse", Telvar::DHTML::MakeScriptArgs(static_cast<int>(id)));
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnStaffDblClick"), [this, later](const QJsonArray& args) {
    // The ids are read now and captured by value, since the argument array belongs to the call
    // that is about to return.
    const int32_t group = IntArg(args, 0), staff = IntArg(args, 1);
    later([this, group, staff] { StartChat(group, staff); });
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnStaffContextMenu"), [this, later](const QJsonArray& args) {
    const int kind = IntArg(args, 0);
    const int32_t group = IntArg(args, 1), staff = IntArg(args, 2);
    later([this, kind, group, staff] { ShowContextMenu(kind, group, staff); });
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnOwnAvatarClick"), [this, later](const QJsonArray&) {
    later([this] { OnOwnAvatarClick(); });
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnStatusTextClick"), [this](const QJsonArray&) {
    // Before the first update there is no own cell, and so no status to edit.
    if (model_.HasSelf())
      Post(L"ShowStatusEditor", Telvar::DHTML::MakeScriptArgs(model_.OwnStatus()));
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnStatusEditKey"), [this](const QJsonArray& args) {
    const int key = IntArg(args, 0);
    // Key 13 sends the second argument as the new status and closes the editor; key 27 closes it
    // without sending.
    if (key == 13) SetStatusMessage(Platform::FromQString(args.at(1).toString()));
    if (key == 13 || key == 27) Post(L"HideStatusEditor", {});
    return QJsonValue();
  });
  AddExternalMethod(QStringLiteral("OnStatusEditBlur"), [this](const QJsonArray&) {
    Post(L"HideStatusEditor", {});
    return QJsonValue();
  });
  // Comes last, so that the page finds its handlers registered when it loads.
  SetPage(kPage);
}

StaffList::~StaffList() = default;

bool StaffList::Create(QWidget* parent) { return Telvar::DHTMLDialog::Create(parent); }

void StaffList::Post(const std::wstring& function, const QJsonArray& arguments) {
  CallScriptFunction(function, arguments, true);
}

// The changes keep their order, which matters: a group is added before its cells are placed, and a
// place refers to a cell placed before it.
void StaffList::PostChanges(const std::vector<StaffChange>& changes) {
  if (changes.empty()) return;
  QJsonArray list;
  for (const StaffChange& change : changes) list.append(ChangeToJson(change));
  Post(L"ApplyStaffChanges", QJsonArray{list});
}

void StaffList::Update(const ConnectionPtr& connection) {
  if (!connection) return;
  // Stored even when there is no update yet, so that the own status and picture can already be
  // changed.
  connection_ = connection;
  // The update is shared read-only: no lock is held while the page is told.
  const std::shared_ptr<const UpdateInfo> update = connection->GetUpdateInfo();
  if (!update) return;
  AvatarCache& cache = connection->GetAvatarCache();
  // The lookup holds the cache by reference, which is enough because the model calls it only
  // during this update and does not keep it.
  PostChanges(model_.Update(
      *update, [&cache](int32_t staffId) { return cache.GetAvatarPath(staffId); },
      std::time(nullptr)));
}

void StaffList::Clear() {
  model_.Clear();
  Post(L"ClearStaff", {});
}

// The server gets the message exactly as typed, while the page gets the model's version, which
// replaces an empty message.
void StaffList::SetStatusMessage(const std::wstring& message) {
  if (!connection_) return;
  connection_->QueueSetStatusMessage(message);
  PostChanges({model_.SetOwnStatus(message)});
}

// Sets the page, the field and the stored setting together. It also runs with an unchanged value
// after each page load, to bring a fresh page up to date.
void StaffList::SetHideOffline(bool hide) {
  Post(L"HideOfflineStaff", Telvar::DHTML::MakeScriptArgs(hide ? 1 : 0));
  hideOffline_ = hide;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.display.get());
  settings.display->STAFFHIDEOFFLINE = hide ? 1 : 0;
}

void StaffList::SetCompactMode(bool compact) {
  Post(L"SetCompactMode", Telvar::DHTML::MakeScriptArgs(compact ? 1 : 0));
  compactMode_ = compact;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.display.get());
  settings.display->STAFFCOMPACTMODE = compact ? 1 : 0;
}

void StaffList::OnBrowserDocumentComplete(const QUrl&) {
  // F5 would reload the page and lose the list; the browser's own widget takes the keys.
  if (QWidget* proxy = browser() ? browser()->focusProxy() : nullptr; proxy && proxy != filtered_) {
    // The filter is installed only on a widget other than the last one. The remembered pointer
    // empties itself when that widget is destroyed, so its successor is recognised as new.
    proxy->installEventFilter(this);
    filtered_ = proxy;
  }
  // A freshly loaded page knows neither mode, so both are sent again from the fields.
  SetHideOffline(hideOffline_);
  SetCompactMode(compactMode_);
}

void StaffList::OnPageRestored() {
  // Without this the model would take the list for already shown and send next to nothing to the
  // empty page. The open or closed state of the groups is lost with it.
  model_.Clear();
  if (connection_) Update(connection_);
}

bool StaffList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5)
    return true;
  // Other keys and events pass on to the base class.
  return Telvar::DHTMLDialog::eventFilter(watched, event);
}

void StaffList::StartChat(int32_t groupId, int32_t staffId) {
  // Looked up again at this moment, because the member may have left or gone offline between the
  // click, or the opening of the menu, and now.
  const auto member = model_.FindMember(groupId, staffId);
  if (!member || !member->IsOnline() || !connection_) return;
  connection_->StartStaffChat(false, staffId, std::wstring(), 0);
}

// Closing the menu without a choice gives 0, the id separators have, so no command may use 0.
int StaffList::ChooseFromMenu(const std::vector<MenuItem>& items) {
  if (menuChooser_) return menuChooser_(items);
  QMenu menu(this);
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(Platform::ToQString(item.text));
    action->setData(item.id);
    // Only the two display modes carry a check mark; the chat entry stays a plain one.
    action->setCheckable(item.id == kCmdHideOffline || item.id == kCmdCompactMode);
    action->setChecked(item.checked);
    action->setEnabled(item.enabled);
    if (item.isDefault) Telvar::SetMenuDefaultItem(menu, action);
  }
  QAction* chosen = menu.exec(QCursor::pos());
  return chosen ? chosen->data().toInt() : 0;
}

// Kind 2 is a click on a staff cell, which puts the chat entry on top as the default, disabled
// while the member is offline. Any other kind gets just the two display modes. A staff cell that
// has meanwhile left the list opens no menu.
void StaffList::ShowContextMenu(int kind, int32_t groupId, int32_t staffId) {
  std::vector<MenuItem> items;
  std::shared_ptr<const UpdateStaffMember> member;
  if (kind == 2) {
    member = model_.FindMember(groupId, staffId);
    if (!member) return;
    items.push_back({kCmdStartChat, LangString(L"IDS_STAFFLIST_CM_STARTCHAT"), false,
                     member->IsOnline(), true});
    // A default item has id 0 and so becomes a separator.
    items.push_back({});
  }
  items.push_back(
      {kCmdHideOffline, LangString(L"IDS_STAFFLIST_CM_HIDEOFFLINESTAFF"), hideOffline_, true});
  items.push_back(
      {kCmdCompactMode, LangString(L"IDS_STAFFLIST_CM_COMPACTMODE"), compactMode_, true});
  switch (ChooseFromMenu(items)) {
    case kCmdStartChat:
      StartChat(groupId, staffId);
      break;
    case kCmdHideOffline:
      SetHideOffline(!hideOffline_);
      break;
    case kCmdCompactMode:
      SetCompactMode(!compactMode_);
      break;
    default:
      break;
  }
}

void StaffList::OnOwnAvatarClick() {
  if (!connection_) return;
  std::wstring path;
  // When this fails, the page and the model keep the picture they have.
  if (!connection_->SetAvatar(&path)) return;
  PostChanges({model_.SetOwnAvatar(path)});
}

}  // namespace QN
