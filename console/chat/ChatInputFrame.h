// The input below a chat's transcript: the push bar (image, code, file, the URL box and Go), the
// edit bar (cut, copy, paste, spell check), the message box and its Send button. It turns what
// the staff member does into calls of the chat's input handler and knows nothing of the chat;
// the chat tab switches it with the chat's state. UI thread only.
#pragma once

#include <QAction>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "console/connection/IChatInputEventHandler.h"

class QPushButton;
class QToolBar;

namespace Telvar {
class PersistentQueueComboBox;
}
namespace TSpell {
class ISpellEdit;
}

namespace QN {

// True when `text` begins with an ftp, http or https address with a host that has a dot
// (letters in any case); anything may follow the host and port.
bool IsValidURL(const std::wstring& text);
// The text with each bare "\n" made "\r\n": line ends as the transcript and the peers expect
// them in a staff member's message.
std::wstring WithCrLf(const std::wstring& text);
// True when `path` names an existing file that is not a folder.
bool FileExists(const std::wstring& path);

// The message box: Enter sends, Shift+Enter breaks the line, and the keys report typing.
class ChatEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kControlId = 33225;
  static constexpr int kTypingDelayMs = 3000;

  explicit ChatEdit(IChatInputEventHandler* handler, QWidget* parent = nullptr);
  ~ChatEdit() override;

  // Sends the text as a text message and clears the box; a blank text is only cleared. The
  // box's line ends go out as "\r\n".
  void Send();
  // True when every character is white space (an empty text too).
  static bool IsBlank(std::wstring_view text);
  // Typing stops being reported this long after the last key.
  void SetTypingDelay(int ms) { typingTimer_.setInterval(ms); }
  bool IsTyping() const { return typing_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTypingTimeout();

  IChatInputEventHandler* const handler_;  // the chat; outlives its input
  QTimer typingTimer_;
  bool typing_ = false;
};

class ChatInputFrame : public QWidget {
  Q_OBJECT

 public:
  // Commands of the frame.
  static constexpr int kCut = 57635, kCopy = 57634, kPaste = 57637, kSpellCheck = 32781;
  static constexpr int kPushImage = 32844, kPushCode = 32845, kPushFile = 32843;
  static constexpr int kUrlCombo = 32779, kGo = 32807, kSend = 33217;
  static constexpr int kUrlHistorySize = 20;
  static constexpr int kUrlComboWidth = 300;
  static constexpr int kSendButtonWidth = 70;
  static constexpr const wchar_t* kUrlHistoryName = L"ChatFramePushURL";

  // What attaches a speller to the message box with the spelling settings; false when none
  // could be attached. The application's by default.
  using SpellAttacher =
      std::function<bool(std::unique_ptr<TSpell::ISpellEdit>& holder, QPlainTextEdit* edit)>;

  ChatInputFrame(IChatInputEventHandler* handler, uint64_t maxPushFileSize);
  ~ChatInputFrame() override;

  // Makes the bars, the box and the button as children of this frame and reparents it under
  // `parent`; the frame starts disabled.
  bool CreateFrame(QWidget* parent, SpellAttacher attacher = {});
  void EnableInput(bool enable);
  bool IsInputDisabled() const { return inputDisabled_; }
  void FocusEditBox();
  // The spelling settings changed: the speller is attached again.
  void ReattachSpellChecker();
  void DetachSpellChecker();
  bool IsSpellCheckAvailable() const { return spellCheckAvailable_; }
  // Go: the URL box's address is pushed, or refused with a warning.
  void OnGo();
  // The spell-check command: every wrong word through the spelling dialog.
  void OnSpellCheck();
  // Push code: the code dialog, and its code pushed into the chat on OK.
  void OnPushCode();
  // Push image: a local image is uploaded (action 1; the chat announces it once it is on the
  // server), an image on the web is pushed by its address (ChatInputPush.cpp).
  void OnPushImage();
  // Push file: the chosen file is uploaded (action 2).
  void OnPushFile();

  // The command's action; null for an id the frame does not have.
  QAction* GetAction(int id) const;
  ChatEdit* GetEditBox() const { return edit_; }
  QPushButton* GetSendButton() const;
  Telvar::PersistentQueueComboBox* GetUrlCombo() const;
  QToolBar* GetPushBar() const;
  QToolBar* GetEditBar() const;
  uint64_t GetMaxPushFileSize() const { return maxPushFileSize_; }

 private:
  QAction* AddCommand(QToolBar* bar, int id, const wchar_t* caption, const wchar_t* tooltip,
                      const QIcon& icon);
  void UpdateCommandStates();
  bool AttachSpellChecker();

  IChatInputEventHandler* const handler_;  // the chat; outlives its input
  const uint64_t maxPushFileSize_;
  QPointer<QToolBar> editBar_, pushBar_;
  QPointer<ChatEdit> edit_;
  QPointer<QPushButton> send_;
  QPointer<Telvar::PersistentQueueComboBox> urlCombo_;
  std::unique_ptr<TSpell::ISpellEdit> spellEdit_;
  SpellAttacher attacher_;
  std::map<int, QPointer<QAction>> actions_;
  bool spellCheckAvailable_ = false;
  bool inputDisabled_ = false;
  bool created_ = false;
};

}  // namespace QN
