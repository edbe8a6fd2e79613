/*
 * Tests the generated ring tone, the WAV parser and the MP3 encoder with sound made in memory.
 * Sine supplies the samples, MakeWav wraps them as a WAV file, and the parser's cases are byte
 * edits of that one good file. The encoder reads and writes files, so its input is first stored in
 * a temporary folder.
 */
#include "console/voip/CallRecorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "console/voip/SipTones.h"
#include "platform/core/Files.h"
#include "tests/support/TestEnv.h"

namespace {

using Sip::CallRecorder;
using Sip::SipTones;

// At 8000 samples a second, 800 samples last 0.1 s; the peak of 6000 stays well inside 16 bits.
std::vector<int16_t> Sine(int frequency, int samples) {
  std::vector<int16_t> out(samples);
  for (int i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(6000 * std::sin(2 * std::acos(-1.0) * frequency * i / 8000.0));
  return out;
}

TEST(SipTonesTest, GeneratedRingIsFourteenBurstsThenFourSecondsOfSilence) {
  auto cycle = SipTones::RingToneCycle();
  ASSERT_EQ(cycle.size(), 8000u * 61 / 10) << "14 x 150 ms + 4 s";
  int bursts = 0;
  bool inBurst = false;
  size_t lastSound = 0;
  // A burst starts where sound follows at least one whole off period (200 samples) of silence.
  size_t silentRun = 200;
  // A wave can touch zero inside a burst, so a burst ends only after 150 zeros in a row, a limit
  // below the 200-sample gap. Starting silentRun at 200 lets the very first sound count as a
  // burst.
  for (size_t i = 0; i < cycle.size(); ++i) {
    if (cycle[i] != 0) {
      if (!inBurst && silentRun >= 150) ++bursts;
      inBurst = true;
      silentRun = 0;
      lastSound = i;
    } else if (++silentRun >= 150) {
      inBurst = false;
    }
  }
  EXPECT_EQ(bursts, 14);
  EXPECT_LT(lastSound, 8000u * 21 / 10) << "sound within the first 2.1 s only";
  EXPECT_GT(lastSound, 8000u * 21 / 10 - 250);
}

TEST(CallRecorderTest, ParsesRecordingsAndRefusesOthers) {
  std::string good = SipTones::MakeWav(Sine(440, 800), 8000, 1);
  std::string odd = good;
  // The explicit length keeps the zero bytes: 4 for the id, 4 for the size, 3 of content and 1 of
  // padding. The size field says 3, so the parser must step over the padding itself.
  odd.insert(36, std::string("LIST\x03\0\0\0abc\0", 12));  // odd-sized chunk before the data
  odd[4] = static_cast<char>(odd[4] + 12);
  std::string unpatched = good;
  // Offsets 40 to 43 hold the data size; with all bits set, the real end of the bytes has to limit
  // the samples.
  unpatched[40] = unpatched[41] = unpatched[42] = unpatched[43] = '\xff';
  std::string eightBit = good;
  eightBit[34] = 8;
  std::string alaw = good;
  alaw[20] = 6;
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    size_t samples;
  };
  // In the cut data, 401 bytes make 200 whole 16-bit samples and the odd byte is dropped.
  const Case cases[] = {
      {"mono 16-bit", good, true, 800},
      {"padded chunk before the data", odd, true, 800},
      {"data size never patched", unpatched, true, 800},
      {"cut in the data", good.substr(0, 44 + 401), true, 200},
      {"cut in the header", good.substr(0, 30), false, 0},
      {"8-bit", eightBit, false, 0},
      {"A-law", alaw, false, 0},
      {"not RIFF", "RIFX" + good.substr(4), false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    CallRecorder::Pcm pcm;
    EXPECT_EQ(CallRecorder::ParseWav(c.bytes, pcm), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(pcm.samples.size(), c.samples) << c.what;
      EXPECT_EQ(pcm.sampleRate, 8000) << c.what;
    }
  }
}

TEST(CallRecorderTest, EncodesToAnOwnerOnlyMp3) {
  TestSupport::TempDir dir;
  std::wstring wav = dir.wpath() + L"/call.wav", mp3 = dir.wpath() + L"/call.mp3";
  ASSERT_TRUE(Platform::WriteFileAtomically(wav, SipTones::MakeWav(Sine(440, 16000), 8000, 1)));
  ASSERT_TRUE(CallRecorder::EncodeToMp3(wav, mp3));
  auto bytes = Platform::ReadWholeFile(mp3);
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 1000u);
  // An MPEG audio frame starts at once: eleven set sync bits.
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0xff);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]) & 0xe0, 0xe0);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() + "/call.mp3").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(Platform::WriteFileAtomically(wav, "RIFF....WAVEjunk"));
  EXPECT_FALSE(CallRecorder::EncodeToMp3(wav, dir.wpath() + L"/bad.mp3"));
  EXPECT_FALSE(CallRecorder::EncodeToMp3(dir.wpath() + L"/missing.wav", dir.wpath() + L"/m.mp3"));
}

}  // namespace
