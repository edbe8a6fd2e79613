// The codec order and the sound devices that the start-up settings ask of the SIP library,
// worked out on plain lists so that the choice does not depend on the library's objects.
#pragma once

#include <string>
#include <vector>

namespace Sip {

struct CodecEntry {
  std::wstring name;  // MIME subtype, "PCMU", "speex" ...
  int clockRate = 0;
  int channels = 1;
  bool enabled = true;
};

// Splits "name/clock rate/channels" (channels may be left out, then 1); false when malformed.
bool ParseCodecId(const std::wstring& text, CodecEntry& codec);

// The library's codecs reordered: every codec of `disabled` switched off first, then those of
// `enabled` switched on and moved to the front in list order (so one in both lists ends
// enabled); the others keep their state and order behind them. Names compare without case.
std::vector<CodecEntry> OrderCodecs(std::vector<CodecEntry> library,
                                    const std::vector<std::wstring>& enabled,
                                    const std::vector<std::wstring>& disabled);

struct AudioDeviceEntry {
  std::wstring name;
  bool canRecord = false;
  bool canPlay = false;
};

struct AudioDeviceChoice {
  bool chosen = false;  // false: both names are needed, the library's defaults stay
  int capture = -1;     // index into the device list; -1: the library's default
  int playback = -1;
};

// The first device that records under `input` and the first that plays under `output`
// (exact names); nothing is chosen unless both names are given.
AudioDeviceChoice ChooseAudioDevices(const std::vector<AudioDeviceEntry>& devices,
                                     const std::wstring& input, const std::wstring& output);

}  // namespace Sip
