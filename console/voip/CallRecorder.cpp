/*
 * Turns a 16-bit PCM WAV into an MP3 with LAME. EncodeToMp3 reads the whole WAV into memory, has
 * ParseWav pull out the format and the interleaved samples, feeds them to the encoder block by
 * block and writes the MP3 only once everything has been encoded. Rms works on the same Pcm but
 * takes no part in the encoding. Nothing is kept between calls.
 */
#include "console/voip/CallRecorder.h"

#include <lame/lame.h>

#include <cmath>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Files.h"

namespace Sip {

using Platform::GetLeU16;
using Platform::GetLeU32;

bool CallRecorder::ParseWav(std::string_view bytes, Pcm& pcm) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    return false;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string_view id = bytes.substr(at, 4);
    uint32_t size = GetLeU32(bytes.data() + at + 4);
    size_t body = at + 8;
    size_t available = bytes.size() - body;
    if (id == "fmt ") {
      if (size < 16 || available < 16) return false;
      uint16_t format = GetLeU16(bytes.data() + body);
      pcm.channels = GetLeU16(bytes.data() + body + 2);
      pcm.sampleRate = static_cast<int>(GetLeU32(bytes.data() + body + 4));
      uint16_t bits = GetLeU16(bytes.data() + body + 14);
      if (format != 1 || bits != 16 || pcm.channels < 1 || pcm.channels > 2 ||
          pcm.sampleRate <= 0)
        return false;
      haveFormat = true;
    } else if (id == "data") {
      // The channel count divides the length below, so data ahead of its format cannot be read.
      if (!haveFormat) return false;
      // A recorder that stopped without patching the header leaves a size past the end.
      size_t length = size > available ? available : size;
      // Only whole frames count: 1003 bytes of stereo become 1000, which is 500 samples or 250
      // frames.
      length -= length % (2 * pcm.channels);
      pcm.samples.resize(length / 2);
      std::memcpy(pcm.samples.data(), bytes.data() + body, length);
      return true;
    }
    if (size > available) return false;
    // RIFF pads chunks to an even length, so a 5-byte body at 20 puts the next header at 26, not
    // 25.
    at = body + size + (size & 1);
  }
  return false;
}

double CallRecorder::Rms(const Pcm& pcm) {
  if (pcm.samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : pcm.samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / pcm.samples.size());
}

bool CallRecorder::EncodeToMp3(const std::wstring& wavPath, const std::wstring& mp3Path) {
  auto bytes = Platform::ReadWholeFile(wavPath);
  Pcm pcm;
  if (!bytes || !ParseWav(*bytes, pcm)) return false;
  lame_global_flags* lame = lame_init();
  if (!lame) return false;
  lame_set_in_samplerate(lame, pcm.sampleRate);
  lame_set_num_channels(lame, pcm.channels);
  lame_set_mode(lame, pcm.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(lame, 5);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return false;
  }
  std::string mp3;
  const int kFrames = 4096;
  // LAME's worst case for one block is 1.25 times the frames plus 7200 bytes, here 12320.
  std::vector<unsigned char> buffer(kFrames * 5 / 4 + 7200);
  size_t frames = pcm.samples.size() / pcm.channels;
  bool ok = true;
  for (size_t done = 0; done < frames && ok;) {
    int count = static_cast<int>(std::min<size_t>(kFrames, frames - done));
    short* data = pcm.samples.data() + done * pcm.channels;
    // Mono passes the same samples as left and right; stereo samples are interleaved already. The
    // count is in frames, not samples.
    int written = pcm.channels == 1
                      ? lame_encode_buffer(lame, data, data, count, buffer.data(),
                                           static_cast<int>(buffer.size()))
                      : lame_encode_buffer_interleaved(lame, data, count, buffer.data(),
                                                       static_cast<int>(buffer.size()));
    if (written < 0) ok = false;
    else mp3.append(reinterpret_cast<char*>(buffer.data()), written);
    done += count;
  }
  if (ok) {
    // LAME holds back audio until it has full MP3 frames; without the flush the end of the call
    // would be lost.
    int written = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (written < 0) ok = false;
    else mp3.append(reinterpret_cast<char*>(buffer.data()), written);
  }
  lame_close(lame);
  // A recording is personal: owner-only like the WAV the library wrote.
  return ok && Platform::WriteFileAtomically(mp3Path, mp3, 0600);
}

}  // namespace Sip
