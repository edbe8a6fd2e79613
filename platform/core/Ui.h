// What the non-UI libraries need of a user interface. The Qt layer implements these and
// installs them at start-up; tests install recording fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

// A window as the libraries know it: an opaque id (0 = none).
using WindowId = uintptr_t;

// Message-box styles and answers, with their Windows values (stored in remembered answers).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class IMessageBoxUi {
 public:
  virtual ~IMessageBoxUi() = default;
  // Shows a modal message box (text shown as plain text) and returns the button pressed.
  virtual int ShowMessageBox(WindowId owner, const std::wstring& text,
                             const std::wstring& caption, unsigned style) = 0;
};

class IFileChooserUi {
 public:
  virtual ~IFileChooserUi() = default;
  // `filter` uses the "Name|*.ext|Name|*.ext||" form. True with `path` set when one was chosen.
  virtual bool ChooseFile(WindowId owner, bool forSaving, const std::wstring& title,
                          const std::wstring& filter, const std::wstring& defaultExtension,
                          std::wstring& path) = 0;
};

class IWindowTextUi {
 public:
  virtual ~IWindowTextUi() = default;
  virtual bool SetWindowText(WindowId window, const std::wstring& text) = 0;
  virtual bool SetDlgItemText(WindowId dialog, int itemId, const std::wstring& text) = 0;
};

class IUiThread {
 public:
  virtual ~IUiThread() = default;
  // Queues `work` to run on the UI thread, after what was posted before it.
  virtual void Post(std::function<void()> work) = 0;
  virtual bool IsUiThread() const = 0;
};

class IShellOpener {
 public:
  virtual ~IShellOpener() = default;
  // Opens a URL or a file with the desktop's opener; the caller has checked the scheme.
  virtual bool Open(const std::wstring& target) = 0;
};

// The installed implementations; any may be null (then calls answer as "nothing happened").
struct UiServices {
  IMessageBoxUi* messageBox = nullptr;
  IFileChooserUi* fileChooser = nullptr;
  IWindowTextUi* windowText = nullptr;
  IUiThread* uiThread = nullptr;
  IShellOpener* shellOpener = nullptr;
};

void InstallUiServices(const UiServices& services);
const UiServices& Ui();

// Convenience calls over the installed services.
int ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                   unsigned style);
// Runs `work` on the UI thread: at once when called there, else posted. Without a UI thread
// installed it runs at once.
void RunOnUiThread(std::function<void()> work);

}  // namespace Platform
