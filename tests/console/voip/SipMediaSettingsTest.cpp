/*
 * Checks the two choices that rest on the user's media settings: the order and state of the
 * codecs, and the sound devices to use. Both tests feed small fixed tables to the functions, so no
 * sound hardware is involved.
 */
#include "console/voip/SipMediaSettings.h"

#include <gtest/gtest.h>

#include "platform/core/Text.h"

namespace {

using Sip::CodecEntry;

// speex appears at two rates, so an id must match on rate as well as name. GSM starts switched
// off, which shows whether a list changes that state.
std::vector<CodecEntry> Library() {
  return {{L"opus", 48000, 2, true}, {L"speex", 16000, 1, true}, {L"speex", 8000, 1, true},
          {L"PCMU", 8000, 1, true},  {L"PCMA", 8000, 1, true},   {L"GSM", 8000, 1, false},
          {L"L16", 44100, 2, true}};
}

// "name/rate/channels" with a "-" for a disabled codec, in the resulting order.
std::vector<std::wstring> Describe(const std::vector<CodecEntry>& codecs) {
  std::vector<std::wstring> out;
  for (const auto& c : codecs)
    out.push_back((c.enabled ? L"" : L"-") + c.name + L"/" + std::to_wstring(c.clockRate) + L"/" +
                  std::to_wstring(c.channels));
  return out;
}

TEST(SipMediaSettingsTest, CodecOrderFollowsTheLists) {
  struct Case {
    const char* what;
    std::vector<std::wstring> enabled, disabled, expected;
  };
  // In the second case pcmu matches PCMU despite its letter case, moves to the front and stays
  // enabled although the disabled list names it too; GSM stays off as the library had it. In the
  // third, PCMA/8000 is read as PCMA/8000/1, while opus//2 matches nothing and leaves opus on.
  const Case cases[] = {
      {"enabled first in list order, the rest behind in library order",
       {L"PCMA/8000/1", L"speex/8000/1", L"GSM/8000/1"},
       {},
       {L"PCMA/8000/1", L"speex/8000/1", L"GSM/8000/1", L"opus/48000/2", L"speex/16000/1",
        L"PCMU/8000/1", L"L16/44100/2"}},
      {"disabled switched off, a codec in both lists ends enabled",
       {L"pcmu/8000/1"},
       {L"PCMU/8000/1", L"L16/44100/2", L"speex/16000/1"},
       {L"PCMU/8000/1", L"opus/48000/2", L"-speex/16000/1", L"speex/8000/1", L"PCMA/8000/1",
        L"-GSM/8000/1", L"-L16/44100/2"}},
      {"unknown and malformed ids are skipped; channels default to 1",
       {L"iLBC/8000/1", L"PCMA/8000", L"speex", L"PCMU/x/1", L"/8000/1"},
       {L"opus//2"},
       {L"PCMA/8000/1", L"opus/48000/2", L"speex/16000/1", L"speex/8000/1", L"PCMU/8000/1",
        L"-GSM/8000/1", L"L16/44100/2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Describe(Sip::OrderCodecs(Library(), c.enabled, c.disabled)), c.expected) << c.what;
}

TEST(SipMediaSettingsTest, DevicesAreChosenOnlyWithBothNames) {
  // The flags say whether a device can record and can play. Its position is the index expected
  // back: Mic is 2, Speakers 0.
  const std::vector<Sip::AudioDeviceEntry> devices = {
      {L"Speakers", false, true}, {L"Headset", true, true}, {L"Mic", true, false}};
  struct Case {
    const wchar_t *input, *output;
    bool chosen;
    // -1 means no usable device. Both can be -1 while chosen is true, which tells that both names
    // were given, not that they were found.
    int capture, playback;
  };
  const Case cases[] = {
      {L"", L"Headset", false, -1, -1},
      {L"Mic", L"", false, -1, -1},
      {L"Mic", L"Speakers", true, 2, 0},
      {L"Gone", L"Headset", true, -1, 1},
      {L"Speakers", L"Mic", true, -1, -1},  // a device used the way it cannot work
      {L"headset", L"Headset", true, -1, 1},  // names compare exactly
  };
  for (const auto& c : cases) {
    auto choice = Sip::ChooseAudioDevices(devices, c.input, c.output);
    EXPECT_EQ(choice.chosen, c.chosen) << Platform::WideToUtf8(c.input);
    EXPECT_EQ(choice.capture, c.capture) << Platform::WideToUtf8(c.input);
    EXPECT_EQ(choice.playback, c.playback) << Platform::WideToUtf8(c.output);
  }
}

}  // namespace
