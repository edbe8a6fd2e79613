/*
 * Computes the ring as samples in memory and wraps samples in a WAV container. The file's numbers
 * go through Append16 and Append32, which keep them little-endian whatever the machine.
 */
#include "console/voip/SipTones.h"

#include <cmath>

#include "platform/core/ByteOrder.h"

namespace Sip {

namespace {

void Append16(std::string& out, uint16_t v) {
  char bytes[2];
  Platform::PutLeU16(bytes, v);
  out.append(bytes, 2);
}

void Append32(std::string& out, uint32_t v) {
  char bytes[4];
  Platform::PutLeU32(bytes, v);
  out.append(bytes, 4);
}

}  // namespace

std::vector<int16_t> SipTones::RingToneCycle() {
  constexpr int kBursts = 14, kOnMs = 125, kOffMs = 25, kPauseMs = 4000;
  constexpr double kAmplitude = 1000.0;  // each of the two tones
  std::vector<int16_t> samples;
  const double pi = std::acos(-1.0);
  for (int burst = 0; burst < kBursts; ++burst) {
    // At 8000 samples a second a burst is 1000 samples of tone and 200 of silence. The 14 bursts
    // make 16800, and the pause of 32000 brings the cycle to 48800 samples, or 6.1 s.
    for (int i = 0; i < kSampleRate * kOnMs / 1000; ++i) {
      double t = static_cast<double>(i) / kSampleRate;
      // The sum of both tones stays within 2000 either way, so it fits int16_t.
      samples.push_back(static_cast<int16_t>(
          kAmplitude * (std::sin(2 * pi * 1500 * t) + std::sin(2 * pi * 1000 * t))));
    }
    samples.insert(samples.end(), kSampleRate * kOffMs / 1000, 0);
  }
  samples.insert(samples.end(), kSampleRate * kPauseMs / 1000, 0);
  return samples;
}

std::string SipTones::MakeWav(const std::vector<int16_t>& samples, int sampleRate,
                              int channels) {
  uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  // The RIFF size does not count the 8 bytes up to its own end, so 36 of the 44 header bytes
  // remain.
  Append32(out, 36 + dataSize);
  out += "WAVEfmt ";
  Append32(out, 16);
  Append16(out, 1);
  Append16(out, static_cast<uint16_t>(channels));
  Append32(out, static_cast<uint32_t>(sampleRate));
  Append32(out, static_cast<uint32_t>(sampleRate * channels * 2));
  Append16(out, static_cast<uint16_t>(channels * 2));
  Append16(out, 16);
  out += "data";
  Append32(out, dataSize);
  for (int16_t s : samples) Append16(out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace Sip
