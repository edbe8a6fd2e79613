// Putting text on the desktop's clipboard.
#pragma once

#include <string>

#include "platform/core/Ui.h"

// Puts the text on the clipboard as Unicode text; true when the clipboard holds it afterwards.
// (The desktop clipboard carries Unicode only, so there is no second, ANSI copy.)
bool CopyTextToClipboard(Platform::WindowId owner, const std::wstring& text);
