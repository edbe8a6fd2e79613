// Opening documents and links, starting programs, downloading a URL to a file, WAV headers and
// the names of the sound devices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Process.h"
#include "platform/core/Ui.h"

// Opens a link or a file with the desktop's opener. Links leave the program only for the schemes
// of Platform::kOpenableSchemes; a file must be given as an absolute path of an existing file the
// program wrote or the user chose (Platform::AllowOpeningFile). Anything else is refused with a
// log line.
bool ShellOpen(Platform::WindowId owner, const std::wstring& target);
// Whether ShellOpen lets the target out.
bool IsOpenableTarget(std::wstring_view target);

// Starts the program with the arguments (no shell). With `process` the caller gets the process
// to watch; without, the program runs on by itself. False when it cannot be started (errno
// tells why).
bool StartProgram(const std::wstring& application, const std::vector<std::wstring>& arguments,
                  Platform::ProcessId* process = nullptr);

// Fetches an http or https URL into `path` with a Web::HttpRequest (agent "Telvar Quenlo", the
// proxy of the environment). Only a complete answer of status 200 (at most 16 MB) makes the file,
// written atomically; the status goes to `status` whenever an answer came (else 0).
bool DownloadUrlToFile(const std::wstring& url, const std::wstring& path, int32_t* status);

// The canonical 44-byte RIFF/WAVE header.
struct WavHeader {
  char riff[4];
  uint32_t riffSize;
  char wave[4];
  char fmt[4];
  uint32_t fmtSize;
  uint16_t audioFormat;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  char data[4];
  uint32_t dataSize;
};
static_assert(sizeof(WavHeader) == 44);

// The file's first 44 bytes as a header; all zeros when it cannot be opened, the missing bytes
// zero when it is shorter.
WavHeader ReadWavHeader(const std::wstring& path);

// Appends the names of the sound output (input) devices the kernel lists; true when there is
// at least one.
bool GetWaveOutDeviceNames(std::vector<std::wstring>& names);
bool GetWaveInDeviceNames(std::vector<std::wstring>& names);
// The device names of a /proc/asound/pcm text that can play (or record).
std::vector<std::wstring> ParseSoundDevices(std::string_view pcmList, bool playback);
