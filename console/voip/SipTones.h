// The tones the phone plays itself: the generated ring used when no ring file is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sip {

class SipTones {
 public:
  static constexpr int kSampleRate = 8000;
  // One cycle of the generated ring, 8 kHz mono: 14 bursts of 1500 Hz + 1000 Hz, each 125 ms
  // on and 25 ms off, then 4 s of silence. The player repeats it.
  static std::vector<int16_t> RingToneCycle();
  // A 16-bit PCM WAV file of the samples.
  static std::string MakeWav(const std::vector<int16_t>& samples, int sampleRate, int channels);
};

}  // namespace Sip
