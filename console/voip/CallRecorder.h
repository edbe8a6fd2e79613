// Call recordings: the SIP library records a call as a 16-bit PCM WAV; when the recording
// stops it becomes the MP3 file the helpdesk receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Sip {

class CallRecorder {
 public:
  // The samples of a 16-bit PCM WAV, interleaved.
  struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
  };

  // Reads the chunks of a RIFF/WAVE file; false for anything but 16-bit PCM with 1 or 2
  // channels, or a file cut short before its data.
  static bool ParseWav(std::string_view bytes, Pcm& pcm);

  // Encodes the WAV at `wavPath` to an MP3 written (owner-only, atomically) at `mp3Path`.
  // The WAV stays where it is. False when it cannot be read or encoded.
  static bool EncodeToMp3(const std::wstring& wavPath, const std::wstring& mp3Path);

  // Root mean square of the samples; 0 for none.
  static double Rms(const Pcm& pcm);
};

}  // namespace Sip
