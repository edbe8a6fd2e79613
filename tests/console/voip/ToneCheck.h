// What a recording of a call holds: the level of single frequencies (Goertzel filters) and the
// telephone digits sent as tone pairs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SipTest {

// 16-bit PCM sound, one channel.
struct Audio {
  int rate = 0;
  std::vector<int16_t> samples;
  // The samples from second `from` to second `to` (the end when negative).
  std::vector<int16_t> Slice(double from, double to = -1) const {
    auto at = [&](double seconds) {
      return std::min(samples.size(), static_cast<size_t>(std::max(0.0, seconds) * rate));
    };
    const size_t begin = at(from);
    const size_t end = to < 0 ? samples.size() : std::max(begin, at(to));
    return {samples.begin() + begin, samples.begin() + end};
  }
  double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

// Reads a 16-bit PCM WAV file, also while its writer still records: the data runs to the end of
// the file whatever the data chunk's size says, and a file whose header is not written yet (the
// SIP library's recorder writes it at the end) is read as bare mono samples at `bareRate`
// (0: such a file reads as empty). Only the first channel is kept.
inline Audio ReadWavFile(const std::string& path, int bareRate = 0) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Audio audio;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    if (bareRate <= 0) return audio;
    audio.rate = bareRate;
    audio.samples.resize(bytes.size() / 2);
    std::memcpy(audio.samples.data(), bytes.data(), audio.samples.size() * 2);
    return audio;
  }
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  int channels = 1;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = u32(at + 4);
    if (id == "fmt " && at + 24 <= bytes.size()) {
      if (u16(at + 8) != 1 || u16(at + 22) != 16) return {};
      channels = std::max(1u, u16(at + 10));
      audio.rate = static_cast<int>(u32(at + 12));
    } else if (id == "data") {
      const size_t frame = 2 * static_cast<size_t>(channels);
      for (size_t s = at + 8; s + frame <= bytes.size(); s += frame) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + s, 2);
        audio.samples.push_back(sample);
      }
      return audio;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// The amplitude of the `hz` component of the samples (Goertzel), in sample units: a steady
// sine of amplitude A at that frequency gives about A.
inline double ToneLevel(const std::vector<int16_t>& samples, int rate, double hz) {
  if (samples.empty() || rate <= 0) return 0;
  const double coefficient = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(samples.size());
}

// The telephone digits the sound carries as tone pairs, in order; each tone burst counts once
// however long it lasts.
inline std::string DecodeToneDigits(const Audio& audio) {
  static const double kRows[] = {697, 770, 852, 941};
  static const double kColumns[] = {1209, 1336, 1477, 1633};
  static const char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};
  if (audio.rate <= 0) return {};
  const size_t frame = static_cast<size_t>(audio.rate) / 50;  // 20 ms
  std::string digits;
  char last = 0;
  int run = 0;
  for (size_t at = 0; at + frame <= audio.samples.size(); at += frame) {
    const std::vector<int16_t> part(audio.samples.begin() + at, audio.samples.begin() + at + frame);
    double energy = 0;
    for (int16_t x : part) energy += static_cast<double>(x) * x;
    const double rms = std::sqrt(energy / frame);
    auto strongest = [&](const double (&band)[4], double& level) {
      int best = 0;
      level = 0;
      for (int i = 0; i < 4; ++i) {
        const double l = ToneLevel(part, audio.rate, band[i]);
        if (l > level) level = l, best = i;
      }
      return best;
    };
    double rowLevel, columnLevel;
    const int row = strongest(kRows, rowLevel);
    const int column = strongest(kColumns, columnLevel);
    // A digit: both tones clearly present, and together most of the frame's sound (a pair of
    // sines of amplitudes a and b has an RMS of sqrt((a^2 + b^2) / 2)).
    const double pairRms = std::sqrt((rowLevel * rowLevel + columnLevel * columnLevel) / 2);
    const bool isDigit = rowLevel > 300 && columnLevel > 300 && pairRms > 0.7 * rms;
    const char key = isDigit ? kKeys[row][column] : 0;
    run = key == last ? run + 1 : 1;
    last = key;
    if (key && run == 2) digits += key;  // 40 ms of the same pair
  }
  return digits;
}

}  // namespace SipTest
