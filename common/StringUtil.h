// Text conversion, paths and whole-file input and output of the common library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Format.h"

// Code pages: 0 is the ANSI code page (Windows-1252), 65001 UTF-8; a count of -1 converts up to
// the first NUL, any other count exactly that many characters (NULs included).
std::string WideToMultiByteEx(std::wstring_view text, int count, unsigned codePage);
std::wstring MultiByteToWideEx(std::string_view text, int count, unsigned codePage);
std::wstring AnsiToWide(std::string_view text, int count = -1);
std::string WideToAnsi(std::wstring_view text, int count = -1);
std::wstring Utf8ToWide(std::string_view text, int count = -1);
std::string WideToUtf8(std::wstring_view text, int count = -1);

// The names other modules know for Platform::FormatWide, Platform::Utf8ToWide and
// Platform::ReadWholeFile; new code calls those directly.
template <typename... Args>
std::wstring FormatString(std::wstring_view format, const Args&... args) {
  return Platform::FormatWide(format, args...);
}

// Doubles every "%" so that the text can be passed on as a format.
std::wstring EscapePercent(std::wstring_view text);

// Paths ("/" is the separator).
std::wstring PathJoin(std::wstring_view folder, std::wstring_view name);
std::wstring GetFileExtension(std::wstring_view path);
std::wstring GetFileNamePart(std::wstring_view path);
std::wstring GetFolderPart(std::wstring_view path);
std::wstring GetProgramFolder();
std::wstring GetTempFolder();
std::wstring GetAppDataPath(std::wstring_view name);
bool CreateFolderTree(const std::wstring& path);
bool CreateAppDataFolder(std::wstring_view name);

// Whole files. Writes are atomic: a failed or interrupted write leaves the old file whole.
bool ReadFileBinary(const std::wstring& path, std::string& bytes);
bool WriteFileBinary(const std::wstring& path, const void* data, size_t length);
bool WriteFileText(const std::wstring& path, std::wstring_view text);
// UTF-8 text; a NUL byte ends the text. `text` is set only when the whole file was read.
bool ReadTextFile(const std::wstring& path, std::wstring& text);

struct FileSizeInfo {
  uint64_t size = 0;
  double KiB = 0, MiB = 0, GiB = 0, TiB = 0;
  int32_t unit = 0;  // 0 none, 1 bytes, 2 KiB, 3 MiB, 4 GiB, 5 TiB
  std::wstring text;
};
bool GetFileSizeInfo(const std::wstring& path, FileSizeInfo& info);
// The size text alone, as GetFileSizeInfo makes it.
void FillFileSizeInfo(uint64_t size, FileSizeInfo& info);

namespace Telvar {

class FileFindCallback {
 public:
  virtual void Found(const std::wstring& path, bool isFolder) = 0;
  virtual ~FileFindCallback() = default;
};

template <typename OutputIterator>
class OutputIteratorCallbackT : public FileFindCallback {
 public:
  explicit OutputIteratorCallbackT(OutputIterator out) : out_(out) {}
  void Found(const std::wstring& path, bool) override { *out_++ = path; }

 private:
  OutputIterator out_;
};

}  // namespace Telvar

// Walks `folder` and all its subfolders (symbolic links to folders are not followed); mode 1
// reports matching folders, any other mode matching files. Patterns match without regard to case.
int FindFiles(const std::wstring& folder, std::wstring_view pattern, int mode,
              Telvar::FileFindCallback& callback);
