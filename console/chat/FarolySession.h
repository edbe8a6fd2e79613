// Remote-support sessions: the viewer is an outside program ("FarolyViewer" in the program
// folder) that the console prepares and starts. With the visitor of a chat, the console writes
// the viewer's configuration file from the helpdesk's remote-support servers and starts the
// viewer on it; with a session code, the viewer starts on the helpdesk's session-code address.
#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "console/connection/LoginInfo.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace QN {

// One session's configuration. Texts are UTF-8.
struct FarolySessionConfig {
  std::string peerId;   // the visitor side's id (a GUID text)
  std::string localId;  // the staff side's id
  std::string xmppHost;
  uint16_t xmppPort = 0;
  std::string stunHost;
  uint16_t stunPort = 0;
  std::string turnHost;
  uint16_t turnPortUdp = 0;
  uint16_t turnPortTcp = 0;
  std::string customerName;
};

// Viewer modes: on a configuration file, on a remote configuration address, its listen options.
inline constexpr int kFarolyViewerConfig = 0, kFarolyViewerRemote = 1, kFarolyViewerListen = 2;
inline constexpr wchar_t kFarolyViewerName[] = L"FarolyViewer";
inline constexpr wchar_t kFarolyViewerIniName[] = L"faroly_viewer.ini";

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string CreateGuidString();

// The configuration file in the user's private runtime folder; empty when that folder is not
// known or is open to other users.
std::wstring GetFarolyViewerIniPath();
// Writes the ten keys of section "Faroly" in their order (CR, LF and NUL taken out of the
// values), keeping the file's other sections and lines; the file is replaced atomically and is
// readable by its owner only. False when it could not be written (errno tells why).
bool WriteFarolyViewerIni(const std::wstring& path, const FarolySessionConfig& config);

// Where the viewer is looked for; empty (the default) is the program folder. For tests, which
// put a stand-in there.
void SetFarolyViewerFolder(const std::wstring& folder);
std::wstring GetFarolyViewerPath();
// The viewer's arguments for a mode; false for a mode that does not exist.
bool FarolyViewerArguments(int mode, const std::wstring& argument, std::vector<std::wstring>& out);
// Starts the viewer in `mode` (for mode 0 on the configuration file, for mode 1 on `argument`).
// A missing viewer or a failed start is shown to the user (owned by `parent`); the answer is
// true only when the viewer started. With `wait` the call returns when the viewer has ended.
bool SpawnFarolyViewer(QWidget* parent, int mode, bool wait, const std::wstring& argument);

// Prepares and starts a session with a chat's visitor: the visitor's system must be Windows
// (an unknown one is asked about), the login's first remote-support server is used, the
// configuration file is written and the viewer started on it. True only when the viewer
// started; every refusal and failure has been shown to the user. `makeGuid` makes the two ids
// (the staff side's first).
bool StartFarolySession(QWidget* parent, const std::wstring& visitorName,
                        const std::wstring& operatingSystem, FarolySessionConfig& config,
                        const LoginInfo& login,
                        const std::function<std::string()>& makeGuid = CreateGuidString);

// The choice of how to start a remote-support session.
class FarolySessionDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 234, kImageId = 250;
  static constexpr int kLabel = 2000, kStart = 5109, kRequestCode = 5110, kOk = 1, kCancel = 2;
  static constexpr int kChoiceStart = 1, kChoiceRequestCode = 2;

  // `chatPresent`: a session with the active chat's visitor can start.
  FarolySessionDlg(bool chatPresent, const std::wstring& visitorName, QWidget* parent = nullptr);
  int GetChoice() const { return choice_; }

 private:
  int choice_ = kChoiceRequestCode;
};

}  // namespace QN

namespace faroly {

// Shows a session code the helpdesk handed out: copies it or its session-start address, and
// starts the viewer on its session-code address.
class RequestCodeDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 366, kImageId = 250;
  static constexpr int kLabel = 2000, kCode = 5072, kCopyCode = 5096, kCopyUrl = 5097, kStart = 1,
                       kDiscard = 2;
  static constexpr int kCopiedMs = 750;
  static constexpr int kCodePixels = 52;
  static constexpr wchar_t kDiscardQuestionName[] = L"RequestCodeDlg::OnDiscardClick.ConfirmCanceled";

  RequestCodeDlg(QWidget* parent, std::wstring sessionStartBase, std::wstring sessionCodeBase,
                 int code);

  // The code as shown ("%04d") and the two addresses made from it.
  std::wstring CodeText() const;
  std::wstring SessionStartAddress() const;
  std::wstring SessionCodeAddress() const;
  // A copy button's timer (5096, 5097); null for other ids.
  QTimer* ButtonTimer(int buttonId);
  // The timer of a copy button has run: the button is usable again.
  void OnTimer(int buttonId);

 protected:
  void reject() override;  // Discard, also Esc
  void closeEvent(QCloseEvent* event) override;

 private:
  void _DisableButtonTimeout(int buttonId);
  void OnStart();

  const std::wstring startBase_, codeBase_;
  const int code_;
  QTimer copyCodeTimer_, copyUrlTimer_;
};

}  // namespace faroly
